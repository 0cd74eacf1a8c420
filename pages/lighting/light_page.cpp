/*
 * Drives the lighting tab by showing the current profile's effect, colours and catalogue settings,
 * and by turning each control notification into an edit of the current profile through the core.
 * ShowProfile fills every control from one snapshot of the profile, while OnNotify edits the
 * profile and updates only the controls that edit affects. The effect mode decides which setting
 * groups are visible, both when a profile is shown and when the mode choice changes. The fixed and
 * cycle colour buttons open the modal colour picker and store a colour only when the picker
 * returns one.
 */
#include "pages/lighting/light_page.h"

#include <string>

#include "config/colors.h"
#include "catalogue/light_effects.h"
#include "pages/catalogue_controls.h"
#include "pages/lighting/color_fields.h"
#include "pages/lighting/select_color_wnd.h"

namespace mw {
namespace {

// Packs three bytes as red, green and blue into an opaque ARGB value: {0x12, 0x34, 0x56} gives
// 0xFF123456.
std::uint32_t ArgbOfBytes(const std::array<std::uint8_t, 3>& rgb) {
  return 0xFF000000u | (static_cast<std::uint32_t>(rgb[0]) << 16) | (static_cast<std::uint32_t>(rgb[1]) << 8) | rgb[2];
}

// "<prefix>N" -> N, or 0.
int IndexAfter(const std::string& name, const std::string& prefix) {
  if (!name.starts_with(prefix)) return 0;
  const std::string digits = name.substr(prefix.size());
  // Only one or two decimal digits count, so "btn_cycle_color_3" gives 3, while "btn_cycle_color_"
  // and "btn_cycle_color_123" give 0; callers read 0 as "not a cycle button".
  if (digits.empty() || digits.size() > 2 || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
  return std::stoi(digits);
}

}  // namespace

void CLightPage::SetVisibleByMode(int mode) {
  const LightEffectRow* found = FindLightEffect(mode);
  const LightEffectRow& e = found ? *found : kUnknownLightEffect;  // an unknown mode hides nothing
  // Each group is shown exactly when the effect row uses it; the parameter label and the params
  // group show when the effect uses any setting at all.
  const std::pair<const char*, bool> groups[] = {{"brightness_ver", e.brightness}, {"breathing_ver", e.speed},
                                                 {"color_setting", e.color}, {"label_parameter", e.UsesAnySetting()},
                                                 {"color_ver", e.color_mode}, {"params", e.UsesAnySetting()}};
  for (const auto& [name, visible] : groups)
    if (auto* c = window_->Find(name)) c->set_visible(visible);
}

void CLightPage::ShowEffectColor(std::uint32_t argb, bool fields) {
  if (auto* preview = window_->Find("current_color_control")) preview->set_color(argb);
  if (fields) ShowComponents(*window_, argb);
}

void CLightPage::Init(ui::Window& window) {
  window_ = &window;
  BuildUnplacedSettings(window, "lighting");
  ApplyCatalogueRanges(window);
}

void CLightPage::ShowProfile() {
  if (!window_) return;
  const ProfileRecord p = store_.SnapshotCurrentProfile();
  ShowCatalogueValues(*window_, shell_, p);
  const std::uint32_t effect = ArgbFromStored(p.light_color);
  ShowEffectColor(effect, true);
  if (auto* palette = window_->Find("select_color_Pallet")) palette->set_color(effect);
  if (auto* fixed = window_->Find("btn_fix_color")) fixed->set_color(ArgbOfBytes(p.fixed_color));
  // The eight cycle buttons map by their number suffix to light_colors[0] through light_colors[7].
  for (int n = 1; n <= 8; ++n)
    if (auto* cycle = window_->Find("btn_cycle_color_" + std::to_string(n)))
      cycle->set_color(ArgbFromStored(p.light_colors[static_cast<std::size_t>(n - 1)]));
  SetVisibleByMode(p.light_mode);
}

void CLightPage::PickButtonColor(const std::string& button) {
  const ProfileRecord p = store_.SnapshotCurrentProfile();
  const int cycle = IndexAfter(button, "btn_cycle_color_");
  // A cycle button starts the picker from its stored cycle colour, and any other button starts it
  // from the fixed colour.
  const std::uint32_t current = cycle ? ArgbFromStored(p.light_colors[static_cast<std::size_t>(cycle - 1)])
                                      : ArgbOfBytes(p.fixed_color);
  const auto chosen = PickColor(shell_, window_, current);
  if (!chosen) return;
  if (auto* b = window_->Find(button)) b->set_color(*chosen);
  // The button shows the chosen colour before the profile is edited; the fixed colour is stored as
  // its red, green and blue bytes, and alpha is dropped.
  Edit([=](ProfileRecord& q) {
    if (cycle)
      q.light_colors[static_cast<std::size_t>(cycle - 1)] = StoredFromArgb(*chosen);
    else
      q.fixed_color = {static_cast<std::uint8_t>(*chosen >> 16), static_cast<std::uint8_t>(*chosen >> 8),
                       static_cast<std::uint8_t>(*chosen)};
  });
}

bool CLightPage::OnNotify(const ui::Notification& n) {
  if (!window_) return false;
  if (const auto chosen = PageChoice("lighting", n)) {
    Edit([field = chosen->setting->field, stored = chosen->stored](ProfileRecord& p) { p.*field = stored; });
    // A change of effect mode also decides again which setting groups are shown.
    if (chosen->setting->field == &ProfileRecord::light_mode) SetVisibleByMode(chosen->stored);
    return true;
  }
  if (const FlagSetting* f = FlagSettingOfControl(n.sender); f && (n.type == "selectchanged" || n.type == "checkclick")) {
    Edit([field = f->field, on = n.value != 0](ProfileRecord& p) { p.*field = on ? 1 : 0; });
    return true;
  }
  if (const NumberSetting* c = NumberSettingOfControl(n.sender); c && n.type == "valuechanged") {
    ShowCatalogueValue(*window_, shell_, *c, static_cast<int>(n.value));
    Edit([set = c->set, value = static_cast<int>(n.value)](ProfileRecord& p) { set(p, value); });
    return true;
  } else if (n.sender == "select_color_Pallet" && (n.type == "colorchanged" || n.type == "colorchangedbuttonup")) {
    // The palette colour is made opaque before it is previewed or stored.
    const std::uint32_t argb = window_->Find("select_color_Pallet")->color() | 0xFF000000u;
    ShowEffectColor(argb, true);  // a drag previews; only the release stores
    if (n.type == "colorchangedbuttonup") Edit([=](ProfileRecord& p) { p.light_color = StoredFromArgb(argb); });
    return true;
  } else if (n.type == "textchanged" && (n.sender == "r_edit" || n.sender == "g_edit" || n.sender == "b_edit")) {
    const int value = TakeComponent(*window_->Find(n.sender));
    // The new component is laid over the stored effect colour, so the other two components come
    // from the profile and not from their fields.
    const std::uint32_t argb = WithComponent(ArgbFromStored(store_.SnapshotCurrentProfile().light_color), n.sender, value);
    if (auto* palette = window_->Find("select_color_Pallet")) palette->set_color(argb);
    // The fields are not rewritten here, so the field being typed in keeps its text.
    ShowEffectColor(argb, false);
    Edit([=](ProfileRecord& p) { p.light_color = StoredFromArgb(argb); });
    return true;
  } else if (n.type == "click") {
    // Only the fixed colour button, or a cycle button with a one- or two-digit number, opens the
    // picker.
    if (n.sender == "btn_fix_color" || IndexAfter(n.sender, "btn_cycle_color_") != 0) {
      PickButtonColor(n.sender);
      return true;
    }
  }
  return false;
}

}  // namespace mw
