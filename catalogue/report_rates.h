#pragma once
// The report-rate options: the stored index, the name mwctl takes, the rate and the interval
// the mouse is sent (and reports back when its own button changes the rate).
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace mw {

struct ReportRateRow {
  std::int32_t index;     // report_rate_index; option prate_<index + 1>_option
  std::string_view name;  // "125hz" ... "1000hz"
  int hz;
  std::uint8_t interval_ms;
};

std::span<const ReportRateRow> ReportRateTable();
// The row of a stored index; an index no row has gives the default row (500 Hz).
const ReportRateRow& ReportRateOf(std::int32_t index);
inline constexpr std::int32_t kDefaultReportRateIndex = 2;
// The row a reported interval names, or nullptr (3, 5, 6 and 7 ms name none).
const ReportRateRow* ReportRateOfInterval(int interval_ms);
// By name ("500hz", also "500"), case-insensitive.
const ReportRateRow* FindReportRate(std::string_view name);

}  // namespace mw
