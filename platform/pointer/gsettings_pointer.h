#pragma once
// The desktop's pointer settings through GSettings (GNOME's schema), on the desktops that read
// it (GNOME and those built on its settings daemon). Elsewhere (Sway, KDE Plasma, Xfce, ...)
// every setting is refused without touching the schema: written there, nothing would read
// it. A setting the desktop has no key for, or one its settings store did not keep (no session
// bus, a store that forgets), is refused too, so the caller can say it was not applied. The
// desktop's library is opened when a setting is first used or probed, not when this is made.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "catalogue/pointer_settings.h"

namespace mw {

// Which pointer settings the desktop has a key for; shown by `mwctl doctor`.
struct PointerBackendState {
  bool speed = false;
  bool acceleration = false;
  bool double_click = false;
  bool any() const { return speed || acceleration || double_click; }
};

// Whether the desktop XDG_CURRENT_DESKTOP names ("ubuntu:GNOME", a list split by ':') reads
// GNOME's pointer settings.
bool DesktopReadsGnomePointerSettings(std::string_view current_desktop);

class GSettingsPointer : public PointerSystem {
 public:
  // `current_desktop`: XDG_CURRENT_DESKTOP (read from the environment when left out).
  explicit GSettingsPointer(std::optional<std::string> current_desktop = std::nullopt);
  ~GSettingsPointer() override;
  bool SetDoubleClickTime(int ms) override;
  bool SetAcceleration(bool enhanced) override;
  bool SetSpeed(int system_speed) override;
  bool SetWheelScrollLines(int lines) override;  // no desktop setting for it: always refused
  PointerBackendState Probe() const;
  static constexpr const char* kSchema = "org.gnome.desktop.peripherals.mouse";
  // XDG_CURRENT_DESKTOP as found, and whether that desktop reads the schema.
  const std::string& desktop() const { return desktop_; }
  bool desktop_reads() const { return desktop_reads_; }

 private:
  struct Schemas;
  const Schemas& schemas() const;

  std::string desktop_;
  bool desktop_reads_ = false;
  mutable std::once_flag opened_;
  mutable std::unique_ptr<Schemas> schemas_;
};

}  // namespace mw
