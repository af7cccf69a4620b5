#pragma once
// What the model is told when it judges candidates for a description, one at a time (yes or no)
// or all together (the number of the likeliest), and how its short replies are read. Pure
// functions; any thread. Dates are written "d MMM yyyy" in the user's locale and zone.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo::AISearch {

// The system text of every yes-or-no question about one candidate.
extern const std::string_view judgeInstructions;

// The text put before every candidate line: the description, today's date, the hint text (each
// hint line already followed by a line feed), an empty line and "File: ".
std::string judgingHeader(std::string_view description, std::string_view hintText, double now);

// Yes exactly when the reply's last run of letters, lower-cased, is "yes".
bool saysYes(std::string_view reply);

// The system text of the final pick among several candidates.
extern const std::string_view finalPickInstructions;

// The description, today's date, the hint lines, an empty line, "Files:" and the lines in the
// presentation order, numbered from 1. `order` holds positions in `lines`.
std::string finalPickPrompt(std::string_view description, const std::vector<std::string>& lines,
                            const std::vector<size_t>& order, const std::vector<std::string>& hints, double now);

// The first run of number characters in the reply that is a plain decimal number fitting 64 bits.
std::optional<int64_t> firstNumber(std::string_view reply);

// The position in the lines of the file chosen by the reply: order[k - 1] for the reply's first
// number k; nothing when there is none or it lies outside 1 to order.size().
std::optional<size_t> pickedPosition(std::string_view reply, const std::vector<size_t>& order);

}  // namespace zarvo::AISearch
