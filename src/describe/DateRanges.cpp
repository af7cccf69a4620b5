#include "describe/DateRanges.h"

namespace zarvo::DateRanges {

std::optional<Found> read(std::string&, double) { return std::nullopt; }
std::optional<Found> readAgo(std::string&, double) { return std::nullopt; }
std::optional<std::vector<std::string>> match(std::string&, std::string_view) { return std::nullopt; }
std::optional<int64_t> count(std::string_view) { return std::nullopt; }
bool namesMonthOrYear(std::string_view) { return false; }
double margin(const Range&) { return 0; }
std::optional<std::pair<Raw, size_t>> parse(const std::vector<std::string>&, size_t, bool) { return std::nullopt; }
std::optional<int> month(std::string_view) { return std::nullopt; }
std::optional<int> year(std::string_view) { return std::nullopt; }
std::optional<int> dayNumber(std::string_view) { return std::nullopt; }
bool monthFirst() { return false; }
bool south() { return false; }
std::optional<Range> resolve(const Raw&, double) { return std::nullopt; }
std::optional<Range> span(Raw, Raw, double) { return std::nullopt; }
std::string describe(double, double) { return {}; }
std::vector<std::string> nameWords(double, double, bool) { return {}; }

}  // namespace zarvo::DateRanges
