#include "platform/pointer/gsettings_pointer.h"

#include <gio/gio.h>

namespace mw {
namespace {

constexpr const char* kMouseSchema = "org.gnome.desktop.peripherals.mouse";

// The settings object when the schema is installed and has the key, else null.
GSettings* SettingsWithKey(const char* schema_id, const char* key) {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return nullptr;
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, schema_id, TRUE);
  if (!schema) return nullptr;
  const bool has_key = g_settings_schema_has_key(schema, key);
  g_settings_schema_unref(schema);
  return has_key ? g_settings_new(schema_id) : nullptr;
}

struct SettingsDeleter {
  void operator()(GSettings* s) const {
    if (s) g_object_unref(s);
  }
};
using SettingsPtr = std::unique_ptr<GSettings, SettingsDeleter>;

}  // namespace

struct GSettingsPointer::Schemas {
  SettingsPtr speed{SettingsWithKey(kMouseSchema, "speed")};
  SettingsPtr accel{SettingsWithKey(kMouseSchema, "accel-profile")};
  SettingsPtr double_click{SettingsWithKey(kMouseSchema, "double-click")};
};

GSettingsPointer::GSettingsPointer() : schemas_(std::make_unique<Schemas>()) {}
GSettingsPointer::~GSettingsPointer() = default;

PointerBackendState GSettingsPointer::Probe() const {
  return {schemas_->speed != nullptr, schemas_->accel != nullptr, schemas_->double_click != nullptr};
}

bool GSettingsPointer::SetDoubleClickTime(int ms) {
  if (!schemas_->double_click) return false;
  const bool ok = g_settings_set_int(schemas_->double_click.get(), "double-click", ms);
  g_settings_sync();
  return ok;
}

bool GSettingsPointer::SetAcceleration(bool enhanced) {
  if (!schemas_->accel) return false;
  const bool ok = g_settings_set_string(schemas_->accel.get(), "accel-profile", enhanced ? "adaptive" : "flat");
  g_settings_sync();
  return ok;
}

bool GSettingsPointer::SetSpeed(int system_speed) {
  if (!schemas_->speed) return false;
  // The system scale 1..20 with 10 in the middle maps onto GNOME's -1..1.
  const double speed = (system_speed - 10) / 10.0;
  const bool ok = g_settings_set_double(schemas_->speed.get(), "speed", speed < -1.0 ? -1.0 : speed);
  g_settings_sync();
  return ok;
}

bool GSettingsPointer::SetWheelScrollLines(int) { return false; }

}  // namespace mw
