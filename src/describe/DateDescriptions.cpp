// A date range written back out: as the short English label of the date readers, and as the
// words a file name may use for the months or years it covers.

#include <algorithm>
#include <cstdio>

#include "describe/DateRanges.h"
#include "platform/Calendar.h"

namespace zarvo::DateRanges {
namespace {

// Six consecutive months last at most 184 days, so a half year is still named month by month;
// anything past 190 days is named by its years alone.
constexpr double longestNamedByMonths = 190 * Calendar::secondsPerDay;
// Three years with a leap day are 1,096 days and still fit; a longer range gets no words at all.
constexpr double longestNamed = 1098 * Calendar::secondsPerDay;

// Keeps first-seen order and drops repeats: "may" is its own three-letter form, and a range named
// by years offers the same year once for each month.
void add(std::vector<std::string>& words, std::string word) {
    if (std::find(words.begin(), words.end(), word) == words.end()) words.push_back(std::move(word));
}

std::string twoDigits(int month) {
    char text[4];
    std::snprintf(text, sizeof text, "%02d", month);
    return text;
}

}  // namespace

std::string describe(double start, double end) {
    // `end` is exclusive, so the label names the day of the second before it: a range up to 1
    // April ends on 31 March.
    const double lastMoment = end - 1;
    const Calendar::Components first = Calendar::components(start);
    const Calendar::Components after = Calendar::components(end);
    const Calendar::Components last = Calendar::components(lastMoment);

    // Only a range running from the first of one month to the first of another can be named by
    // months or years; any other is written in days.
    if (first.day != 1 || after.day != 1) {
        std::string text = Calendar::format(start, "d MMM yyyy");
        if (first.year != last.year || first.month != last.month || first.day != last.day)
            text += " to " + Calendar::format(lastMoment, "d MMM yyyy");
        return text;
    }
    // Both ends on 1 January make whole years: 1 January 2022 to 1 January 2024 skips this block
    // and reads "2022 to 2023".
    if (first.month != 1 || after.month != 1) {
        const std::string firstName = Calendar::format(start, "MMMM");
        const std::string lastName = Calendar::format(lastMoment, "MMMM");
        if (first.year == last.year && first.month == last.month) return firstName + " " + std::to_string(first.year);
        if (first.year != last.year)
            return firstName + " " + std::to_string(first.year) + " to " + lastName + " " + std::to_string(last.year);
        return firstName + " to " + lastName + " " + std::to_string(first.year);
    }
    if (first.year == last.year) return std::to_string(first.year);
    return std::to_string(first.year) + " to " + std::to_string(last.year);
}

std::vector<std::string> nameWords(double start, double end, bool withYear) {
    std::vector<std::string> words;
    const double length = end - start;
    // Written as a negation so that a NaN length is refused too.
    if (!(length > 0) || length > longestNamed) return words;
    const Calendar::Components first = Calendar::components(start);
    // Starts at the first of the month holding `start`, so a partly covered month counts: 20 March
    // to 5 April names both.
    std::optional<double> month = Calendar::date(first.year, first.month, 1);
    while (month && *month < end) {
        const Calendar::Components at = Calendar::components(*month);
        const std::string yearText = std::to_string(at.year);
        if (length <= longestNamedByMonths) {
            const std::string name(monthNames[static_cast<size_t>(at.month - 1)]);
            for (const std::string& word : {name, name.substr(0, 3)}) {
                if (!withYear) {
                    add(words, word);
                    continue;
                }
                for (const char* separator : {" ", "-", "_", ""}) {
                    add(words, word + separator + yearText);
                    add(words, yearText + separator + word);
                }
            }
            const std::string monthText = twoDigits(at.month);
            add(words, yearText + "-" + monthText);
            add(words, yearText + "_" + monthText);
            add(words, yearText + monthText);
        } else {
            add(words, yearText);
        }
        month = Calendar::adding(*month, Calendar::Unit::month, 1);
    }
    return words;
}

}  // namespace zarvo::DateRanges
