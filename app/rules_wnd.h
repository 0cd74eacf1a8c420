#pragma once
// The rules dialog: which profile the window in front brings. Each change is saved at once
// through the application core (as `mwctl rule` saves it), so another program's change to the
// rules is never overwritten by a list this dialog showed earlier.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/app_core.h"
#include "platform/ui/ui.h"

namespace mw {

struct RulesDialogParts {
  ui::Shell& shell;
  AppCore& core;
  // The windows open now (to fill a rule in from one) and the last other program's window that
  // was in front (to test the rules against).
  std::vector<FrontWindow> open_windows;
  std::optional<FrontWindow> last_front;
  // What sees the window in front ("X11 (_NET_ACTIVE_WINDOW)"), or why nothing can here.
  std::string watcher;
  std::string why_not_seen;
  bool paused = false;
  std::function<void(bool paused)> set_paused;
};

class CRulesWnd : public ui::DialogLogic {
 public:
  static constexpr const char* kLayout = "rules.xml";
  explicit CRulesWnd(RulesDialogParts parts) : p_(std::move(parts)) {}

  void Init(ui::Window& window) override;
  std::optional<int> OnNotify(const ui::Notification& n) override;

  // A rule as a line of the list, in the user's language.
  static std::string RuleText(ui::Shell& shell, const FollowRule& rule);
  // What a window is, for people: its application and title.
  static std::string WindowText(const FrontWindow& window);

 private:
  void Fill();
  // Move, switch and remove act on the selected rule: only with one, and only where it can go.
  void EnableButtons();
  void ShowTest();
  // A change saved through the core; its refusal is said, and the list shows the rules as
  // stored either way.
  void Change(const Status& done);
  int Selected() const;

  RulesDialogParts p_;
  ui::Window* window_ = nullptr;
  FollowRules rules_;
};

}  // namespace mw
