/*
 * Holds the four report rates, each with its stored index, name, frequency and polling interval in
 * ms, and finds rows by index, interval or name.
 */
#include "catalogue/report_rates.h"

#include <algorithm>
#include <array>

#include "config/text.h"

namespace mw {
namespace {

constexpr std::array<ReportRateRow, 4> kRates = {{
    {0, "125hz", 125, 8},
    {1, "250hz", 250, 4},
    {2, "500hz", 500, 2},
    {3, "1000hz", 1000, 1},
}};

// The static_assert checks that each index equals its position and that kDefaultReportRateIndex
// lies inside the table, since indexing past the end cannot be evaluated at compile time.
constexpr bool IndexesArePositions() {
  for (std::size_t i = 0; i < kRates.size(); ++i)
    if (kRates[i].index != static_cast<std::int32_t>(i)) return false;
  return kRates[kDefaultReportRateIndex].index == kDefaultReportRateIndex;
}
static_assert(IndexesArePositions());

}  // namespace

std::span<const ReportRateRow> ReportRateTable() { return kRates; }

const ReportRateRow& ReportRateOf(std::int32_t index) {
  // An index out of range gives the default row, not an error, so the returned reference always
  // names a row.
  if (index < 0 || static_cast<std::size_t>(index) >= kRates.size()) return kRates[kDefaultReportRateIndex];
  return kRates[static_cast<std::size_t>(index)];
}

const ReportRateRow* ReportRateOfInterval(int interval_ms) {
  // Only an exact interval matches: 2 ms finds "500hz", and 3 ms gives nullptr.
  const auto it = std::find_if(kRates.begin(), kRates.end(), [&](const ReportRateRow& r) { return r.interval_ms == interval_ms; });
  return it == kRates.end() ? nullptr : &*it;
}

const ReportRateRow* FindReportRate(std::string_view name) {
  const auto it = std::find_if(kRates.begin(), kRates.end(), [&](const ReportRateRow& r) {
    // A name matches with or without its last two characters, which in each row are "hz": "500"
    // and "500HZ" both find row 2.
    return EqualsNoCase(r.name, name) || EqualsNoCase(r.name.substr(0, r.name.size() - 2), name);
  });
  return it == kRates.end() ? nullptr : &*it;
}

}  // namespace mw
