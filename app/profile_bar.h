#pragma once
// The profile bar: switch, add, rename, delete, reset, import and export profiles.
#include <functional>
#include <string_view>

#include "core/app_core.h"
#include "platform/ui/ui.h"

namespace mw {

struct ProfileBarParts {
  ui::Window& window;
  ui::Shell& shell;
  AppCore& core;
  std::function<void()> show_profile;   // the pages reload from the (new) current profile
  std::function<void()> request_apply;  // a reset is written to the mouse at once
};

class CProfileBar {
 public:
  explicit CProfileBar(ProfileBarParts parts) : p_(std::move(parts)) {}

  // Fills the combo and the name field from the store.
  void Fill();
  // The same after another process changed the store, keeping a name being typed.
  void Refresh();
  // True when the notification belonged to the profile bar.
  bool OnNotify(const ui::Notification& n);
  // "import_profile" / "export_profile"; true when handled.
  bool OnMenuCommand(std::string_view command);

  void Switch(int index);
  void Add();
  void Rename();
  void Delete();
  void Reset();
  void Import();
  void Export();
  // Every profile, both libraries and the rules as one text file (`mwctl config apply` takes it).
  void ExportEverything();

 private:
  const StoreView& store() const { return p_.core.store(); }
  void ShowName();
  void EnableDelete();
  void ShowError(const std::string& text);
  ui::Control* Combo() { return p_.window.Find("profile_combo"); }

  ProfileBarParts p_;
  bool combo_dirty_ = false;
  std::string shown_name_;  // the name last put in the name field
};

}  // namespace mw
