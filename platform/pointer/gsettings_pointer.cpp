#include "platform/pointer/gsettings_pointer.h"

#include <dlfcn.h>
#include <gio/gio.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string_view>

#include "config/text.h"

namespace mw {
namespace {

constexpr const char* kMouseSchema = "org.gnome.desktop.peripherals.mouse";

// GIO, opened the first time a pointer setting is used rather than linked: the window does
// not pay for it (and its modules and the settings daemon's files) at every start.
struct Gio {
  decltype(&g_settings_schema_source_get_default) source_get_default = nullptr;
  decltype(&g_settings_schema_source_lookup) source_lookup = nullptr;
  decltype(&g_settings_schema_has_key) schema_has_key = nullptr;
  decltype(&g_settings_schema_unref) schema_unref = nullptr;
  decltype(&g_settings_new) settings_new = nullptr;
  decltype(&g_object_unref) object_unref = nullptr;
  decltype(&g_settings_set_int) set_int = nullptr;
  decltype(&g_settings_set_string) set_string = nullptr;
  decltype(&g_settings_set_double) set_double = nullptr;
  decltype(&g_settings_sync) sync = nullptr;
  // To see whether the store kept a write.
  decltype(&g_object_get) object_get = nullptr;
  decltype(&g_type_name_from_instance) type_name = nullptr;
  decltype(&g_bus_get_sync) bus_get_sync = nullptr;
  decltype(&g_error_free) error_free = nullptr;
  decltype(&g_settings_get_int) get_int = nullptr;
  decltype(&g_settings_get_string) get_string = nullptr;
  decltype(&g_settings_get_double) get_double = nullptr;
  decltype(&g_free) free = nullptr;
};

template <class F>
bool Resolve(void* library, const char* name, F& fn) {
  fn = reinterpret_cast<F>(::dlsym(library, name));
  return fn != nullptr;
}

// Null when the library or one of its functions is missing: then no setting has a key.
// The library stays loaded for the process (GLib's type system cannot be unloaded).
std::optional<Gio> OpenGio() {
  void* library = ::dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
  if (!library) return std::nullopt;
  Gio gio;
  const bool all = Resolve(library, "g_settings_schema_source_get_default", gio.source_get_default) &&
                   Resolve(library, "g_settings_schema_source_lookup", gio.source_lookup) &&
                   Resolve(library, "g_settings_schema_has_key", gio.schema_has_key) &&
                   Resolve(library, "g_settings_schema_unref", gio.schema_unref) &&
                   Resolve(library, "g_settings_new", gio.settings_new) &&
                   Resolve(library, "g_object_unref", gio.object_unref) &&
                   Resolve(library, "g_settings_set_int", gio.set_int) &&
                   Resolve(library, "g_settings_set_string", gio.set_string) &&
                   Resolve(library, "g_settings_set_double", gio.set_double) &&
                   Resolve(library, "g_settings_sync", gio.sync) &&
                   Resolve(library, "g_object_get", gio.object_get) &&
                   Resolve(library, "g_type_name_from_instance", gio.type_name) &&
                   Resolve(library, "g_bus_get_sync", gio.bus_get_sync) &&
                   Resolve(library, "g_error_free", gio.error_free) &&
                   Resolve(library, "g_settings_get_int", gio.get_int) &&
                   Resolve(library, "g_settings_get_string", gio.get_string) &&
                   Resolve(library, "g_settings_get_double", gio.get_double) &&
                   Resolve(library, "g_free", gio.free);
  if (!all) return std::nullopt;
  return gio;
}

// The settings object when the schema is installed and has the key, else null.
GSettings* SettingsWithKey(const Gio& gio, const char* schema_id, const char* key) {
  GSettingsSchemaSource* source = gio.source_get_default();
  if (!source) return nullptr;
  GSettingsSchema* schema = gio.source_lookup(source, schema_id, TRUE);
  if (!schema) return nullptr;
  const bool has_key = gio.schema_has_key(schema, key);
  gio.schema_unref(schema);
  return has_key ? gio.settings_new(schema_id) : nullptr;
}

}  // namespace

struct GSettingsPointer::Schemas {
  // Nothing is opened where the desktop does not read the schema (no library, no dconf).
  explicit Schemas(bool desktop_reads) : gio(desktop_reads ? OpenGio() : std::nullopt) {
    if (!gio) return;
    speed = SettingsWithKey(*gio, kMouseSchema, "speed");
    accel = SettingsWithKey(*gio, kMouseSchema, "accel-profile");
    double_click = SettingsWithKey(*gio, kMouseSchema, "double-click");
  }
  ~Schemas() {
    for (GSettings* s : {speed, accel, double_click})
      if (s) gio->object_unref(s);
  }
  Schemas(const Schemas&) = delete;
  Schemas& operator=(const Schemas&) = delete;

  // A write is handed to the settings daemon at once, and counts only when the store kept
  // it: dconf reaches its service over the session bus and, without one, still answers every
  // write with "done" and forgets it (saying so on stderr); the memory backend (no dconf)
  // forgets at exit. So nothing is written to a store that cannot keep it, and what is read
  // back after the sync must be what was written.
  bool Kept(GSettings* settings, const std::function<bool()>& write, const std::function<bool()>& reads_back) const {
    if (!StoreKeeps(settings)) return false;
    const bool written = write();
    gio->sync();
    return written && reads_back();
  }
  bool StoreKeeps(GSettings* settings) const {
    GObject* backend = nullptr;
    gio->object_get(settings, "backend", &backend, nullptr);
    const bool memory = backend && std::string_view(gio->type_name(reinterpret_cast<GTypeInstance*>(backend))) ==
                                       "GMemorySettingsBackend";
    if (backend) gio->object_unref(backend);
    if (memory) return false;
    GError* error = nullptr;
    GDBusConnection* bus = gio->bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (error) gio->error_free(error);
    if (!bus) return false;
    gio->object_unref(bus);
    return true;
  }

  std::optional<Gio> gio;
  GSettings* speed = nullptr;
  GSettings* accel = nullptr;
  GSettings* double_click = nullptr;
};

bool DesktopReadsGnomePointerSettings(std::string_view current_desktop) {
  // GNOME itself and the desktops that run its settings daemon on the same schema.
  constexpr std::string_view kReaders[] = {"GNOME", "GNOME-Classic", "GNOME-Flashback", "Unity", "Budgie", "Pantheon"};
  while (!current_desktop.empty()) {
    const std::size_t colon = current_desktop.find(':');
    const std::string_view name = current_desktop.substr(0, colon);
    for (std::string_view reader : kReaders)
      if (EqualsNoCase(name, reader)) return true;
    if (colon == std::string_view::npos) break;
    current_desktop.remove_prefix(colon + 1);
  }
  return false;
}

GSettingsPointer::GSettingsPointer(std::optional<std::string> current_desktop) {
  if (!current_desktop) {
    const char* found = std::getenv("XDG_CURRENT_DESKTOP");
    current_desktop = found ? found : "";
  }
  desktop_ = std::move(*current_desktop);
  desktop_reads_ = DesktopReadsGnomePointerSettings(desktop_);
}
GSettingsPointer::~GSettingsPointer() = default;

const GSettingsPointer::Schemas& GSettingsPointer::schemas() const {
  std::call_once(opened_, [this] { schemas_ = std::make_unique<Schemas>(desktop_reads_); });
  return *schemas_;
}

PointerBackendState GSettingsPointer::Probe() const {
  const Schemas& s = schemas();
  return {s.speed != nullptr, s.accel != nullptr, s.double_click != nullptr};
}

bool GSettingsPointer::SetDoubleClickTime(int ms) {
  const Schemas& s = schemas();
  return s.double_click && s.Kept(
                                s.double_click, [&] { return s.gio->set_int(s.double_click, "double-click", ms) != 0; },
                                [&] { return s.gio->get_int(s.double_click, "double-click") == ms; });
}

bool GSettingsPointer::SetAcceleration(bool enhanced) {
  const Schemas& s = schemas();
  const char* profile = enhanced ? "adaptive" : "flat";
  return s.accel && s.Kept(s.accel, [&] { return s.gio->set_string(s.accel, "accel-profile", profile) != 0; }, [&] {
    gchar* now = s.gio->get_string(s.accel, "accel-profile");
    const bool same = now && std::string_view(now) == profile;
    s.gio->free(now);
    return same;
  });
}

bool GSettingsPointer::SetSpeed(int system_speed) {
  const Schemas& s = schemas();
  if (!s.speed) return false;
  // The system scale 1..20 with 10 in the middle maps onto GNOME's -1..1.
  const double speed = std::max(-1.0, (system_speed - 10) / 10.0);
  return s.Kept(s.speed, [&] { return s.gio->set_double(s.speed, "speed", speed) != 0; },
                [&] { return std::abs(s.gio->get_double(s.speed, "speed") - speed) < 1e-9; });
}

bool GSettingsPointer::SetWheelScrollLines(int) { return false; }

}  // namespace mw
