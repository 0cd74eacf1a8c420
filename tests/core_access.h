#pragma once
// Tests set a store up as a case needs it (records a front end could never write directly),
// then drive the front ends through the core that holds it.
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "core/app_core.h"
#include "store/config_store.h"

namespace mw {

struct CoreTestAccess {
  static ConfigStore& Store(AppCore& core) { return *core.store_; }
};

namespace test {

// A core on the store in `dir`/Data for the mouse `settings`, without a template file (new
// profiles are the device's defaults) and without a device link, keeping its history as the
// window does.
inline std::unique_ptr<AppCore> OpenTestCore(const std::filesystem::path& dir, const DeviceSettings& settings) {
  CoreOptions options;
  options.dir = dir;
  options.settings = settings;
  options.history = true;  // as the window keeps it
  auto opened = AppCore::Open(std::move(options));
  if (!opened) throw std::runtime_error(opened.error());
  return std::move(opened).value();
}

}  // namespace test

}  // namespace mw
