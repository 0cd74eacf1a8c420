/*
 * Tests the key tables. Each capture entry's virtual key must map back to its own usage, usages
 * must not repeat, and some named usages must never be captured. UsageFromKey may take a callback
 * that gives a key's scan code, so that the usage follows where a key sits rather than its label;
 * arrows skip that step. KeyName gives names for usages, or an empty string.
 */
#include "catalogue/key_tables.h"

#include <gtest/gtest.h>

#include <set>

namespace mw {
namespace {

TEST(KeyTables, CaptureTableRoundTripsEveryEntry) {
  std::set<int> usages;
  for (const CaptureEntry& e : CaptureTable()) {
    const UsageResult r = UsageFromKey(e.virtual_key);
    EXPECT_TRUE(r.found) << std::hex << e.virtual_key;
    EXPECT_EQ(r.usage, e.usage) << std::hex << e.virtual_key;
    // Scan codes are nonzero exactly for usages 4 through 69.
    EXPECT_EQ(e.scan_code != 0, e.usage >= 4 && e.usage <= 69) << e.usage;
    usages.insert(e.usage);
  }
  // A repeated usage would make the set smaller than kCaptureEntries.
  EXPECT_EQ(usages.size(), kCaptureEntries);
  // Some of these usages have names in KeyName, such as 50, 100 and 249, yet none can be captured.
  for (int missing : {50, 100, 102, 223, 232, 239, 245, 246, 249}) EXPECT_EQ(usages.count(missing), 0u) << missing;
}

TEST(KeyTables, UsageFromKeyCases) {
  EXPECT_EQ(UsageFromKey(0x41).usage, 4);
  EXPECT_EQ(UsageFromKey(0x6C).usage, 88);
  EXPECT_EQ(UsageFromKey(0x5B).usage, 227);
  EXPECT_EQ(UsageFromKey(0xF8).usage, 248);
  // A key that is not found reports usage 0.
  const UsageResult none = UsageFromKey(0xF9);
  EXPECT_FALSE(none.found);
  EXPECT_EQ(none.usage, 0);
  // F1 goes through the scan-code step: scan code 0x3B is usage 58.
  int asked = 0;
  // The callback must be called exactly once for F1.
  EXPECT_EQ(UsageFromKey(0x70, [&](int vk) { return ++asked, UsScanCodeOf(vk); }).usage, 58);
  EXPECT_EQ(asked, 1);
}

TEST(KeyTables, UsageFollowsThePhysicalPosition) {
  // A layout where the key labelled Z sits where a US keyboard has Y (scan code 0x15).
  const auto german = [](int vk) -> std::optional<int> {
    if (vk == 0x5A) return 0x15;
    if (vk == 0x59) return 0x2C;
    return UsScanCodeOf(vk);
  };
  // With the scan codes swapped, Z gives 28 and Y gives 29, the usages that belong to the physical
  // positions.
  EXPECT_EQ(UsageFromKey(0x5A, german).usage, 28);
  EXPECT_EQ(UsageFromKey(0x59, german).usage, 29);
  EXPECT_EQ(UsageFromKey(0x25, german).usage, 80);  // arrows skip the step
}

TEST(KeyTables, KeyNames) {
  EXPECT_EQ(KeyName(4), "key_A");
  EXPECT_EQ(KeyName(39), "key_0");
  EXPECT_EQ(KeyName(50), "￥");
  EXPECT_EQ(KeyName(100), "key_Xiexian");
  EXPECT_EQ(KeyName(69), "key_F12");
  EXPECT_EQ(KeyName(88), "key_Num_Enter");
  EXPECT_EQ(KeyName(231), "key_RWin");
  EXPECT_EQ(KeyName(249), "Scroll_Down");
  // Usage 247 and usage 0 have no name.
  EXPECT_EQ(KeyName(247), "");
  EXPECT_EQ(KeyName(0), "");
}

}  // namespace
}  // namespace mw
