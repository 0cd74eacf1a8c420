#pragma once
// The desktop's pointer settings through GSettings (GNOME's schema). A setting the desktop
// has no key for, or one its settings store did not keep (no session bus, a store that
// forgets), is refused, so the caller can say it was not applied. The desktop's library
// is opened when a setting is first used or probed, not when this is made.
#include <memory>
#include <mutex>

#include "catalogue/pointer_settings.h"

namespace mw {

// Which pointer settings the desktop has a key for; shown by `mwctl doctor`.
struct PointerBackendState {
  bool speed = false;
  bool acceleration = false;
  bool double_click = false;
  bool any() const { return speed || acceleration || double_click; }
};

class GSettingsPointer : public PointerSystem {
 public:
  GSettingsPointer();
  ~GSettingsPointer() override;
  bool SetDoubleClickTime(int ms) override;
  bool SetAcceleration(bool enhanced) override;
  bool SetSpeed(int system_speed) override;
  bool SetWheelScrollLines(int lines) override;  // no desktop setting for it: always refused
  PointerBackendState Probe() const;
  static constexpr const char* kSchema = "org.gnome.desktop.peripherals.mouse";

 private:
  struct Schemas;
  const Schemas& schemas() const;

  mutable std::once_flag opened_;
  mutable std::unique_ptr<Schemas> schemas_;
};

}  // namespace mw
