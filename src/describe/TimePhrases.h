#pragma once
// The time-phrase reader of the description parser: finds the one phrase that says when the wanted
// file was made or changed, cuts it out of the text and writes the plan's time window, core range,
// label and date words; it also reads recency words and drops phrases about the future.

#include <string>

namespace zarvo {

struct SearchPlan;

namespace DescriptionParser {

// text: a normalised description padded with one blank at each end. now: seconds since 1970.
void parseTime(std::string& text, SearchPlan& plan, double now);

}  // namespace DescriptionParser
}  // namespace zarvo
