/*
 * Edits one gun of the gun library: a table of up to 30 rows, each an x step, a y step and an
 * interval, plus a bullet count that decides how many rows are shown. LibrarySide picks the gun
 * and calls LoadItem, RefreshItem or ClearEditor. The page keeps the shown values in steps_,
 * bullet_count_ and name_, and loaded_ holds the library index being edited, or -1 for none. An
 * accepted edit goes into steps_ through SetField, which writes the value back to its field and
 * calls SaveCurrent. SaveCurrent copies the steps and count into the stored record and tells the
 * library side whether the current profile's buttons use this gun.
 */
#include "pages/guns/gun_page.h"

#include <string>

#include "store/library_files.h"
#include "catalogue/library_text.h"
#include "core/library.h"
#include <algorithm>

namespace mw {
namespace {

// Builds a control name from a prefix and a 1-based row, e.g. Row("edit_zidan_x_", 7) gives
// "edit_zidan_x_7".
std::string Row(const char* prefix, int row) { return prefix + std::to_string(row); }

// "prefix" + N with N in 1..30, or 0.
int RowOf(const std::string& name, const char* prefix) {
  const std::string p(prefix);
  // At most two characters may follow the prefix, so "edit_zidan_x_123" and a bare "edit_zidan_x_"
  // both give 0, and stoi never sees more than two digits.
  if (!name.starts_with(p) || name.size() == p.size() || name.size() > p.size() + 2) return 0;
  const std::string digits = name.substr(p.size());
  if (digits.find_first_not_of("0123456789") != std::string::npos) return 0;
  const int n = std::stoi(digits);
  // A row of 0 ("..._0", "..._00") or one above kRows ("..._31") gives 0, which callers read as no
  // match.
  return n >= 1 && n <= CGunPage::kRows ? n : 0;
}

// Maps the int form of Field (0 kX, 1 kY, 2 kDelay) to its edit prefix; the loop over 0..2 in
// OnNotify relies on this order matching the enum.
const char* FieldName(int field) {
  static constexpr const char* kNames[] = {"edit_zidan_x_", "edit_zidan_y_", "edit_zidan_delay_"};
  return kNames[field];
}

}  // namespace

const LibraryNames CGunPage::kNames = {
    "gun_combo",
    "gun_list",
    "btn_add_gun_floder",
    "btn_delete_gun_floder",
    "btn_menu_gun_floder",
    "btn_add_gun",
    "btn_delete_gun",
    "btn_menu_gun",
    "edit_gun_name",
    "gundirmenu.xml",
    "gunmenu.xml",
    "delete_gun_dir_text",
    "delete_gun_text",
    NameTexts{{"add_gun_dir_text", "add_gun_text", "rename_gun_dir_text", "rename_gun_text"},
              {"input_gun_dir_text", "input_gun_text", "input_gun_dir_text", "input_gun_text"}},
    ui::FileFilter{"gun_files_text", {"*.gbin", "*.GBIN"}},
    ui::FileFilter{"gun_folder_files_text", {"*.gbins", "*.GBINS"}},
    "gbin",
    "gbins",
    "rename_gun_dir",
    "import_gun_dir",
    "export_gun_dir",
    "rename_gun",
    "import_gun",
    "export_gun",
};

// The window pointer is set before ClearEditor because every control lookup through C returns null
// without it.
void CGunPage::Init(ui::Window& window) {
  window_ = &window;
  library_.Init(window);
  ClearEditor();
}

void CGunPage::ShowRows(int count) {
  for (int row = 1; row <= kRows; ++row)
    if (auto* c = C(Row("ver_zidan_num_", row))) c->set_visible(row <= count);
}

void CGunPage::ClearEditor() {
  bullet_count_ = 0;
  // -1 marks that no gun is loaded: SaveCurrent then stores nothing, and RefreshItem falls back to
  // a full LoadItem.
  loaded_ = -1;
  if (auto* combo = C("zidan_combo")) combo->select(-1);
  ShowRows(0);
  for (int row = 1; row <= kRows; ++row) {
    if (auto* x = C(Row("edit_zidan_x_", row))) x->set_text("0");
    if (auto* y = C(Row("edit_zidan_y_", row))) y->set_text("0");
    if (auto* d = C(Row("edit_zidan_delay_", row))) d->set_text("10");
  }
  name_.clear();
  if (auto* name = C("edit_gun_name")) name->set_text("");
}

void CGunPage::LoadItem(int index) {
  const GunRecord* gun = index >= 0 && static_cast<std::size_t>(index) < store_.guns.size() ? store_.GunAt(index) : nullptr;
  // An out-of-range index or a folder record leaves the editor blank rather than showing stale
  // rows.
  if (!gun || gun->is_folder) return ClearEditor();
  loaded_ = index;
  // The stored count is capped at kRows; a count of 0 shows no rows and makes the combo select
  // entry -1 below.
  bullet_count_ = std::min<int>(gun->bullet_count, kRows);
  ShowRows(bullet_count_);
  // steps_ keeps the values as shown, so RefreshItem can later tell which fields the store
  // changed.
  steps_ = gun->steps;
  // All 30 rows are written, hidden ones too, so raising the bullet count reveals the gun's own
  // values.
  for (int row = 1; row <= kRows; ++row) {
    const GunStep& s = steps_[static_cast<std::size_t>(row - 1)];
    if (auto* x = C(Row("edit_zidan_x_", row))) x->set_text(std::to_string(s.dx));
    if (auto* y = C(Row("edit_zidan_y_", row))) y->set_text(std::to_string(s.dy));
    if (auto* d = C(Row("edit_zidan_delay_", row))) d->set_text(std::to_string(s.interval));
  }
  if (auto* combo = C("zidan_combo")) combo->select(bullet_count_ - 1);
  name_ = GetText(gun->name);
  if (auto* name = C("edit_gun_name")) name->set_text(ToUtf8(name_));
}

// Rows are neither hidden and shown again nor rewritten unless the store changed them: a
// field keeps its typing only while it is shown and keeps the focus.
void CGunPage::RefreshItem(int index) {
  const GunRecord* gun = index >= 0 && static_cast<std::size_t>(index) < store_.guns.size() ? store_.GunAt(index) : nullptr;
  // With nothing loaded yet there is no typing to preserve, so the full load runs instead.
  if (!gun || gun->is_folder || loaded_ < 0) return LoadItem(index);
  loaded_ = index;
  const int count = std::min<int>(gun->bullet_count, kRows);
  if (count != bullet_count_) {
    bullet_count_ = count;
    ShowRows(bullet_count_);
    if (auto* combo = C("zidan_combo")) combo->select(bullet_count_ - 1);
  }
  // Each field is compared with steps_, the last shown values, and rewritten only when it differs;
  // e.g. a dy going from 3 to 4 in the store rewrites only that row's y field.
  for (int row = 1; row <= kRows; ++row) {
    GunStep& shown = steps_[static_cast<std::size_t>(row - 1)];
    const GunStep& s = gun->steps[static_cast<std::size_t>(row - 1)];
    if (s.dx != shown.dx)
      if (auto* x = C(Row("edit_zidan_x_", row))) x->set_text(std::to_string(s.dx));
    if (s.dy != shown.dy)
      if (auto* y = C(Row("edit_zidan_y_", row))) y->set_text(std::to_string(s.dy));
    if (s.interval != shown.interval)
      if (auto* d = C(Row("edit_zidan_delay_", row))) d->set_text(std::to_string(s.interval));
  }
  // steps_ is replaced only after the loop, because the comparisons need the old values.
  steps_ = gun->steps;
  if (GetText(gun->name) != name_) {
    name_ = GetText(gun->name);
    if (auto* edit = C("edit_gun_name")) edit->set_text(ToUtf8(name_));
  }
}

void CGunPage::SaveCurrent() {
  if (loaded_ < 0 || static_cast<std::size_t>(loaded_) >= store_.guns.size()) return;  // edits without a gun stay here
  // The lambda captures copies of the count, narrowed to the record's uint8, and of the steps, so
  // the edit does not depend on the page's members afterwards.
  core_.EditLibraryContent<GunRecord>(loaded_, [bullets = static_cast<std::uint8_t>(bullet_count_), steps = steps_](GunRecord& r) {
    r.bullet_count = bullets;
    r.steps = steps;
  });
  // The flag passed on is true only if a button of the current profile points at this gun's index,
  // e.g. a binding with gun_index 4 while gun 4 is loaded.
  const ProfileRecord current = store_.SnapshotCurrentProfile();
  library_.NotifyLibraryChanged(std::any_of(current.buttons.begin(), current.buttons.end(),
                                            [this](const ButtonBinding& b) { return b.gun_index == loaded_; }));
}

int CGunPage::FieldValue(Field field, int row) {
  ui::Control* edit = C(Row(FieldName(static_cast<int>(field)), row));
  // A missing control reads as 0; otherwise only the text's leading integer counts.
  return edit ? LeadingInteger(edit->text()) : 0;
}

void CGunPage::SetField(Field field, int row, int value) {
  // row is 1-based; steps_ is updated first because SaveCurrent copies steps_ into the record.
  GunStep& s = steps_[static_cast<std::size_t>(row - 1)];
  if (field == Field::kX) s.dx = value;
  if (field == Field::kY) s.dy = value;
  if (field == Field::kDelay) s.interval = static_cast<std::uint16_t>(value);
  // Writing the value back replaces what was typed with the stepped or clamped number.
  if (auto* edit = C(Row(FieldName(static_cast<int>(field)), row))) edit->set_text(std::to_string(value));
  SaveCurrent();
}

bool CGunPage::OnNotify(const ui::Notification& n) {
  // The library side claims its own controls and list events first.
  if (library_.OnNotify(n)) return true;
  const std::string& s = n.sender;
  if (n.type == "itemselect" && s == "zidan_combo") {
    // Combo entries 0..29 mean 1..30 bullets; any other value is consumed and ignored.
    if (n.value < 0 || n.value >= kRows) return true;
    bullet_count_ = static_cast<int>(n.value) + 1;
    ShowRows(bullet_count_);
    SaveCurrent();
    return true;
  }
  if (n.type == "click") {
    // The buttons step from what the field shows; X "down" adds, as the skin draws it.
    struct Button {
      const char* prefix;
      Field field;
      int step;
    };
    static constexpr Button kButtons[] = {{"zidan_y_up_btn_", Field::kY, +1},     {"zidan_y_down_btn_", Field::kY, -1},
                                          {"zidan_x_down_btn_", Field::kX, +1},   {"zidan_x_up_btn_", Field::kX, -1},
                                          {"zidan_delay_up_btn_", Field::kDelay, +1}, {"zidan_delay_down_btn_", Field::kDelay, -1}};
    for (const Button& b : kButtons) {
      if (const int row = RowOf(s, b.prefix)) {
        // Example: row 3's y field shows 12 and "zidan_y_down_btn_3" is clicked; RowOf gives 3,
        // the value becomes 11, and it is written to row 3's y and saved.
        int value = FieldValue(b.field, row) + b.step;
        // The delay is clamped to 1..65535 before SetField narrows it to uint16, so stepping down
        // from 1 stays at 1 instead of wrapping.
        if (b.field == Field::kDelay) value = std::clamp(value, 1, 0xFFFF);
        SetField(b.field, row, value);
        return true;
      }
    }
    // A click on anything other than a step button is left to other handlers.
    return false;
  }
  // f runs over Field's values in FieldName order; a sender that matches no prefix moves on to the
  // next one.
  for (int f = 0; f < 3; ++f) {
    const int row = RowOf(s, FieldName(f));
    if (!row) continue;
    const Field field = static_cast<Field>(f);
    ui::Control* edit = C(s);
    // While typing, X and Y text is filtered and held to -127..127 on screen only; nothing is
    // saved until the field is left or Enter is pressed, and delay text is left as typed.
    if (n.type == "textchanged" && field != Field::kDelay && edit) {
      if (const auto filtered = FilterNumericText(edit->text())) edit->set_text(*filtered);
      const int v = LeadingInteger(edit->text());
      if (v > 127) edit->set_text("127");
      if (v < -127) edit->set_text("-127");
    } else if (n.type == "killfocus" || n.type == "return") {  // Enter takes it as leaving does
      const int v = FieldValue(field, row);
      // On commit the value is clamped to the kBulletIntervalMs or kMoveStep range, then stored
      // and saved through SetField.
      SetField(field, row, field == Field::kDelay ? std::clamp(v, kBulletIntervalMs.low, kBulletIntervalMs.high)
                                                   : std::clamp(v, kMoveStep.low, kMoveStep.high));
    }
    // Any other notification from a row field is consumed as well.
    return true;
  }
  return false;
}

}  // namespace mw
