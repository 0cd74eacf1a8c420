/*
 * Locates the program's udev rule files and decides whether any of them names a given vendor and
 * product id, by a plain text scan of each line. FindInstalledRules walks the rule folders in the
 * order given and checks both the packaged and the local rule name in each. UdevRuleFixCommands
 * combines that result with ShippedRule to build shell commands: either an install of the shipped
 * rule or an appended rule line for ids no shipped rule names. In every case the udevadm reload
 * and trigger lines follow.
 */
#include "catalogue/udev_rule.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "config/store_files.h"

namespace mw {
namespace fs = std::filesystem;
namespace {

// Lowers ASCII letters only, with no locale, which covers the rule keys and the hex digits.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool RuleCovers(const fs::path& rule, std::uint16_t vid, std::uint16_t pid) {
  std::ifstream in(rule);
  char want_vid[32], want_pid[32];
  // Both patterns must appear on one line. The ids print as four lowercase hex digits to match the
  // lowered line, so 0x0ABC is sought as "0abc", after either ATTRS{ or ATTR{.
  std::snprintf(want_vid, sizeof want_vid, "idvendor}==\"%04x\"", vid);
  std::snprintf(want_pid, sizeof want_pid, "idproduct}==\"%04x\"", pid);
  for (std::string line; std::getline(in, line);) {
    line = Lower(line);
    // Only a '#' in the first column marks a comment line.
    if (line.find('#') == 0) continue;
    std::string compact;
    // Spaces and tabs are dropped, so idVendor} == "0abc" matches as well.
    for (char c : line)
      if (c != ' ' && c != '\t') compact += c;
    if (compact.find(want_vid) != std::string::npos && compact.find(want_pid) != std::string::npos) return true;
  }
  // A file that cannot be read yields no lines, so it covers nothing.
  return false;
}

}  // namespace

std::vector<fs::path> UdevRuleDirs() {
  return {"/etc/udev/rules.d", "/run/udev/rules.d", "/usr/local/lib/udev/rules.d", "/usr/lib/udev/rules.d",
          "/lib/udev/rules.d"};
}

std::vector<InstalledRule> FindInstalledRules(std::uint16_t vid, std::uint16_t pid, const std::vector<fs::path>& dirs) {
  std::vector<InstalledRule> found;
  std::vector<fs::path> seen;  // /lib is often a link to /usr/lib: one file, listed once
  for (const fs::path& dir : dirs) {
    for (const char* name : {kUdevRuleName, kUdevLocalRuleName}) {
      const fs::path rule = dir / name;
      std::error_code ec;
      // canonical fails for a path that does not exist, so only present files are listed. For a
      // file reached from two folders, the path in the first folder is the one recorded.
      const fs::path real = fs::canonical(rule, ec);
      if (ec || std::find(seen.begin(), seen.end(), real) != seen.end()) continue;
      seen.push_back(real);
      found.push_back({rule, RuleCovers(rule, vid, pid)});
    }
  }
  return found;
}

fs::path ShippedRule(const fs::path& exe_dir) {
  // Candidates are tried in this order, and the first one PathExists accepts is returned.
  for (const fs::path& p : {exe_dir / kUdevRuleName, exe_dir.parent_path() / "lib" / "udev" / "rules.d" / kUdevRuleName,
                            exe_dir.parent_path() / "share" / "mousewright" / kUdevRuleName})
    if (PathExists(p)) return p;
  return {};
}

std::string UdevRuleFixCommands(const fs::path& exe_dir, std::uint16_t vid, std::uint16_t pid,
                                const std::vector<fs::path>& dirs) {
  std::ostringstream out;
  bool covered = false;
  // Any installed rule naming the ids is enough; in that case only the reload and trigger lines
  // are written.
  for (const InstalledRule& r : FindInstalledRules(vid, pid, dirs)) covered = covered || r.covers;
  if (!covered) {
    const fs::path shipped = ShippedRule(exe_dir);
    // The shipped file is installed only when it names the ids itself.
    if (!shipped.empty() && RuleCovers(shipped, vid, pid)) {
      out << "sudo install -m 644 '" << shipped.string() << "' /etc/udev/rules.d/" << kUdevRuleName << '\n';
    } else {
      // A model the user added is in no shipped rule; its line goes to a file of its own so
      // that it never masks the packaged rule.
      char line[256];
      std::snprintf(line, sizeof line,
                    "echo 'KERNEL==\"hidraw*\", SUBSYSTEM==\"hidraw\", ATTRS{idVendor}==\"%04x\", "
                    "ATTRS{idProduct}==\"%04x\", TAG+=\"uaccess\"' | sudo tee -a /etc/udev/rules.d/%s\n",
                    vid, pid, kUdevLocalRuleName);
      out << line;
    }
  }
  // Always written: the trigger replays add events, so nodes already attached get the rule without
  // replugging.
  out << "sudo udevadm control --reload-rules\n"
      << "sudo udevadm trigger --subsystem-match=hidraw --action=add\n";
  return out.str();
}

}  // namespace mw
