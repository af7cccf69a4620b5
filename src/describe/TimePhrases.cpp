#include "describe/TimePhrases.h"

namespace zarvo::DescriptionParser {

void parseTime(std::string& /*text*/, SearchPlan& /*plan*/, double /*now*/) {}

}  // namespace zarvo::DescriptionParser
