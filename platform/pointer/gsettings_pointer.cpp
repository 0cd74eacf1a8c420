#include "platform/pointer/gsettings_pointer.h"

#include <gio/gio.h>

#include <string_view>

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

// A store that keeps what it is told: dconf reaches its service over the session bus, and
// without one it still answers every write with "done" and forgets it; the memory backend
// (no dconf installed) forgets at exit.
bool StoreKeeps(GSettings* settings) {
  GSettingsBackend* backend = nullptr;
  g_object_get(settings, "backend", &backend, nullptr);
  const bool memory = backend && std::string_view(G_OBJECT_TYPE_NAME(backend)) == "GMemorySettingsBackend";
  if (backend) g_object_unref(backend);
  if (memory) return false;
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (error) g_error_free(error);
  if (!bus) return false;
  g_object_unref(bus);
  return true;
}

// Writes a key and says whether the store took it: written, synced, and read back the same.
bool Commit(GSettings* settings, const char* key, GVariant* value) {
  g_variant_ref_sink(value);
  bool ok = settings && StoreKeeps(settings) && g_settings_set_value(settings, key, value);
  g_settings_sync();
  if (ok) {
    GVariant* now = g_settings_get_value(settings, key);
    ok = g_variant_equal(now, value);
    g_variant_unref(now);
  }
  g_variant_unref(value);
  return ok;
}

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

bool GSettingsPointer::SetDoubleClickTime(int ms) { return Commit(schemas_->double_click.get(), "double-click", g_variant_new_int32(ms)); }

bool GSettingsPointer::SetAcceleration(bool enhanced) {
  return Commit(schemas_->accel.get(), "accel-profile", g_variant_new_string(enhanced ? "adaptive" : "flat"));
}

bool GSettingsPointer::SetSpeed(int system_speed) {
  // The system scale 1..20 with 10 in the middle maps onto GNOME's -1..1.
  const double speed = (system_speed - 10) / 10.0;
  return Commit(schemas_->speed.get(), "speed", g_variant_new_double(speed < -1.0 ? -1.0 : speed));
}

bool GSettingsPointer::SetWheelScrollLines(int) { return false; }

}  // namespace mw
