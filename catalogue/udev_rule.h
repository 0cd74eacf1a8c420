#pragma once
// The udev rule that lets the desktop user open the mouse's hidraw nodes: where it is
// installed, whether it covers a given mouse, and the exact commands that install it.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace mw {

inline constexpr const char* kUdevRuleName = "70-mousewright.rules";
// Lines for models the user added to the device database.
inline constexpr const char* kUdevLocalRuleName = "70-mousewright-local.rules";

// The folders udev reads rules from, in its order of precedence.
std::vector<std::filesystem::path> UdevRuleDirs();

struct InstalledRule {
  std::filesystem::path path;
  bool covers = false;  // names the vendor and product id asked about
};

// Our rules wherever udev reads them (none when not installed).
std::vector<InstalledRule> FindInstalledRules(std::uint16_t vendor_id, std::uint16_t product_id,
                                              const std::vector<std::filesystem::path>& dirs = UdevRuleDirs());

// The rule file shipped with this copy of the program: beside it (build tree, unpacked
// folder) or under the installation prefix; empty when there is none.
std::filesystem::path ShippedRule(const std::filesystem::path& exe_dir);

// Shell commands, one a line, that give this user access: install the shipped rule (or,
// when it is installed already, have udev read it again) and apply it to attached nodes.
std::string UdevRuleFixCommands(const std::filesystem::path& exe_dir, std::uint16_t vendor_id, std::uint16_t product_id,
                                const std::vector<std::filesystem::path>& dirs = UdevRuleDirs());

}  // namespace mw
