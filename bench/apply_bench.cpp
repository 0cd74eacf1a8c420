// A full apply against the emulated mouse with real waits. Prints the wall time, the waits
// the protocol mandates for that profile and the overhead between them.
// Goal: overhead under 5 ms for a profile with 10 macro buttons.
// And a switch by the window in front once its settle has passed (the rules read, the profile
// made current and saved, the apply): goal under 20 ms beside the apply's waits.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>

#include "catalogue/functions.h"
#include "catalogue/profile_defaults.h"
#include "catalogue/pointer_settings.h"
#include "core/app_core.h"
#include "core/apply.h"
#include "store/config_store.h"
#include "platform/emulator/mouse_emulator.h"

namespace {
namespace fs = std::filesystem;

// Device settings shared by both benchmarks: lift-off on and every INI button default given the
// same five values.
mw::DeviceSettings Settings() {
  mw::DeviceSettings s;
  s.sensor = mw::FindSensor(3370);
  s.lift_off_enabled = 1;
  for (auto& b : s.ini_button_defaults) b = {0, 0, 0, 0, 1};
  return s;
}

mw::ProfileRecord TenMacroProfile() {
  mw::ProfileRecord p{};
  mw::BuildDefaultProfile(p, Settings());
  for (std::size_t i = 0; i < 10; ++i) {
    // Slots 2 to 11 become macros, leaving slots 0 and 1 (left and right in kButtonPlaces) at
    // their defaults.
    mw::ButtonBinding& b = p.buttons[i + 2];
    b.function = mw::kFunctionMacro;
    b.item_param = 1;
    b.item_count = 20;
    // Twenty actions per button whose kind alternates by index: a = 0 gives 1, a = 1 gives 2, each
    // with delay 30.
    for (std::size_t a = 0; a < 20; ++a)
      b.macro_actions[a] = mw::MacroAction{.code = 4, .kind = static_cast<std::uint8_t>(1 + a % 2), .delay = 30};
  }
  return p;
}

// Set by FullApply before its runs and read by the reporter's Finalize, which has no access to the
// benchmark state.
double g_waits_ms = 0;

void FullApply(benchmark::State& state) {
  const fs::path dir = fs::temp_directory_path() / "mw-apply-bench";
  // Clears what an earlier run left so the store starts from nothing.
  fs::remove_all(dir);
  mw::ConfigStore store(dir / "Data", Settings());
  (void)store.LoadAppState();
  (void)store.LoadAll();
  // Replaces the loaded current profile in memory; ApplyCurrentProfile reads it back from the
  // store.
  store.CurrentProfile() = TenMacroProfile();
  mw::DeviceLink link(std::make_unique<mw::MouseEmulator>());
  link.Start(0x1209, 0x4D57);
  const mw::DeviceSettings settings = Settings();
  // Computed once, outside the timed loop, from the plan for the same profile and settings, so the
  // reporter can subtract it from the wall time.
  g_waits_ms = mw::PlannedWaitMs(mw::BuildFullApplyPlan(store.CurrentProfile(), settings));
  for (auto _ : state) {
    const mw::ApplyOutcome outcome = mw::ApplyCurrentProfile(link, store, settings);
    if (!outcome.ok()) state.SkipWithError(outcome.detail.c_str());
  }
  state.counters["waits_ms"] = g_waits_ms;
  fs::remove_all(dir);
}
// Real time is used because the protocol's waits are sleeps that CPU time would leave out.
BENCHMARK(FullApply)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// Accepts every pointer call and changes nothing, so following a window leaves the host's pointer
// settings alone.
class NoPointer final : public mw::PointerSystem {
 public:
  bool SetDoubleClickTime(int) override { return true; }
  bool SetAcceleration(bool) override { return true; }
  bool SetSpeed(int) override { return true; }
  bool SetWheelScrollLines(int) override { return true; }
};

double g_switch_waits_ms = 0;

void SwitchByWindow(benchmark::State& state) {
  const fs::path dir = fs::temp_directory_path() / "mw-follow-bench";
  fs::remove_all(dir);
  mw::CoreOptions options;
  options.dir = dir;
  options.settings = Settings();
  options.bridge = std::make_unique<mw::MouseEmulator>();
  auto core = mw::AppCore::Open(std::move(options));
  // Any failing step of the setup skips the whole benchmark: the "Game" profile, opening the
  // device, and one rule per app.
  if (!core || !(*core)->AddProfile(u"Game") || !(*core)->OpenDevice() ||
      !(*core)->AddRule(mw::FollowRule{.app = "game", .exe = {}, .title = {}, .profile = 0, .profile_name = {}, .enabled = true}, "Game") ||
      !(*core)->AddRule(mw::FollowRule{.app = "editor", .exe = {}, .title = {}, .profile = 0, .profile_name = {}, .enabled = true}, "0"))
    return state.SkipWithError("the store could not be set up");
  g_switch_waits_ms = mw::PlannedWaitMs(mw::BuildFullApplyPlan((*core)->store().profiles[0], Settings()));
  NoPointer pointer;
  mw::FrontWindow window;
  // n % 2 alternates the app: iteration 1 gives "game", 2 gives "editor", so every call finds a
  // different profile to switch to.
  int n = 1;  // the first profile is current: the game's window comes first
  for (auto _ : state) {
    window.app_id = n++ % 2 ? "game" : "editor";
    auto followed = (*core)->FollowWindow(window, pointer);
    if (!followed) return state.SkipWithError(followed.error().c_str());
    // A call that does not switch, or whose apply fails, ends the run with both the missing choice
    // and the device detail in the message.
    if (!followed->switched || !followed->apply.ok())
      return state.SkipWithError(("the switch failed: " + followed->choice.missing + followed->apply.device.detail).c_str());
  }
  // Destroys the core before its folder is removed.
  core->reset();
  fs::remove_all(dir);
}
BENCHMARK(SwitchByWindow)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

class OverheadReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    // Runs named SwitchByWindow fill switch_ms_ and all others wall_ms_; GetAdjustedRealTime is in
    // milliseconds here, the unit both benchmarks set.
    for (const Run& r : runs) (r.benchmark_name().starts_with("SwitchByWindow") ? switch_ms_ : wall_ms_) = r.GetAdjustedRealTime();
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    // Overhead is wall time minus the planned waits: a wall of 404.2 ms over 400 ms of waits
    // prints 4.20 ms.
    std::printf("\nfull apply, 10 macro buttons: wall %.2f ms, mandated waits %.0f ms, overhead %.2f ms (goal < 5 ms)\n",
                wall_ms_, g_waits_ms, wall_ms_ - g_waits_ms);
    std::printf("switch by the window in front, after the settle: wall %.2f ms, mandated waits %.0f ms, overhead %.2f ms "
                "(goal < 20 ms)\n",
                switch_ms_, g_switch_waits_ms, switch_ms_ - g_switch_waits_ms);
  }

 private:
  double wall_ms_ = 0, switch_ms_ = 0;
};

}  // namespace

// Runs the benchmarks through the custom reporter so the overhead lines follow the usual table.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  OverheadReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
