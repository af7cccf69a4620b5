// Any description gives a plan, at a fixed moment in a fixed zone and region, and the plan is
// written as JSON that reads back as the same plan.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "describe/DescriptionParser.h"
#include "describe/SearchPlan.h"
#include "platform/Calendar.h"

namespace {
// Kept for the whole run: every input sees the same calendar.
const zarvo::Calendar::ScopedPin* calendar = nullptr;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The built-in packs only: no languages folder and no word pairs of the user's.
    setenv("TOVRICK_LANGUAGES", "/nonexistent/zarvo-fuzz-languages", 1);
    setenv("TOVRICK_MY_WORDS", "", 1);
    calendar = new zarvo::Calendar::ScopedPin("Europe/Berlin", "en_GB", "GB");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t length) {
    constexpr double now = 1'718'193'600;  // a Wednesday noon in June
    const std::string_view text(reinterpret_cast<const char*>(data), length);
    const zarvo::SearchPlan plan = zarvo::DescriptionParser::parse(text, now);
    const auto encoded = plan.encode();
    if (zarvo::SearchPlan::decode(encoded).encode() != encoded) std::abort();
    (void)encoded.dump();
    return 0;
}
