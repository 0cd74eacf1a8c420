#pragma once
// The button tab: gives each of the 32 slots a function from the catalogue through the slot
// rules of the core (core/button_rules.h), runs the dialogs that collect a function's
// parameters, shows each refusal, and captions the slot buttons.
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "core/button_rules.h"
#include "pages/pages.h"
#include "core/app_core.h"
#include "platform/input/input_capture.h"
#include "platform/ui/ui.h"

namespace mw {

struct ButtonPageParts {
  ui::Shell& shell;
  AppCore& core;
  InputCapture& capture;
  // The colour picker, for the gun picker's colour (ARGB in, ARGB or nullopt out).
  // The colour picker, over the dialog that asks for it (it keeps that dialog's dimming).
  std::function<std::optional<std::uint32_t>(ui::Window* owner, std::uint32_t argb)> pick_color;
};

class CButtonPage : public Pages {
 public:
  explicit CButtonPage(ButtonPageParts parts) : p_(std::move(parts)) {}

  void Init(ui::Window& window) override;
  bool OnNotify(const ui::Notification& n) override;
  void ButtonMenuCommand(std::string_view item) override { AssignFunction(item); }
  void RefreshAll() override;
  void ShowButtonMode(int mode) override { ShowMode(mode); }

  void AssignFunction(std::string_view item);
  void RefreshSlot(int slot);
  void ShowMode(int mode);
  int selected_slot() const { return selected_slot_; }

 private:
  const StoreView& store() const { return p_.core.store(); }
  // Each fills in what its dialog collects; false when the user stopped.
  bool EditShortcut(SlotAssignment& a);
  bool EditFireClick(SlotAssignment& a);
  bool PickMacro(SlotAssignment& a);
  bool PickGun(SlotAssignment& a);
  void Refuse(const std::string& why);
  void Store(int slot, const SlotAssignment& a);
  std::string Caption(const ButtonBinding& b) const;

  ButtonPageParts p_;
  ui::Window* window_ = nullptr;
  int selected_slot_ = -1;
};

}  // namespace mw
