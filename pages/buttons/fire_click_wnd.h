#pragma once
// The fire-click dialog: how many clicks (0..255) and the delay between them (1..255).
#include "platform/ui/ui.h"

namespace mw {

class CFireClickWnd : public ui::DialogLogic {
 public:
  static constexpr const char* kLayout = "fireclick.xml";
  CFireClickWnd(int fire_time, int fire_delay) : time_(fire_time), delay_(fire_delay) {}

  void Init(ui::Window& window) override;
  std::optional<int> OnNotify(const ui::Notification& n) override;
  int fire_time() const { return time_; }
  int fire_delay() const { return delay_; }

 private:
  // Clamps a field's number into [low, high], writing the clamped value back when it moved.
  int TakeField(const char* field, int low, int high);

  ui::Window* window_ = nullptr;
  int time_;
  int delay_;
};

}  // namespace mw
