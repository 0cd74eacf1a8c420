#pragma once
// The settings dialog of the title bar's settings button: the language (or the desktop's),
// start at login, and whether that start keeps the window in the tray.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/ui.h"

namespace mw {

struct UserChoices {
  std::vector<std::pair<std::string, std::string>> languages;  // code, the language's own name
  std::string language;  // a code, or empty to follow the desktop
  bool autostart = false;
  bool start_hidden = false;
  bool autostart_possible = true;  // false without a configuration folder
};

class CSettingsWnd : public ui::DialogLogic {
 public:
  static constexpr const char* kLayout = "settings.xml";
  // The dialog's result when its Quit was pressed: the program ends (a way out where no tray
  // shows a menu). Nothing chosen in the dialog is kept.
  static constexpr int kQuit = 2;
  // The result when "Profiles by application" was pressed: its dialog opens next.
  static constexpr int kRules = 3;
  CSettingsWnd(ui::Shell& shell, UserChoices current) : shell_(shell), choices_(std::move(current)) {}

  void Init(ui::Window& window) override;
  std::optional<int> OnNotify(const ui::Notification& n) override;
  const UserChoices& chosen() const { return choices_; }

 private:
  void EnableHidden();

  ui::Shell& shell_;
  UserChoices choices_;
  ui::Window* window_ = nullptr;
};

}  // namespace mw
