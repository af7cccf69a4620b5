/*
 * Flattens each name group of a plan into one list of distinct search forms, filling words and own
 * in step so that one index reads both.
 */
#include "plansearch/PreparedGroups.h"

#include <algorithm>

#include <unicode/uchar.h>

#include "platform/Text.h"
#include "platform/TextPieces.h"
#include "search/RegionalSpellings.h"

namespace zarvo::AISearch {

std::vector<PreparedGroup> prepareGroups(const SearchPlan& plan) {
    std::vector<PreparedGroup> prepared;
    for (size_t g = 0; g < plan.names.size(); ++g) {
        const std::vector<std::string>& group = plan.names[g];
        const auto size = static_cast<int64_t>(group.size());
        // In a group of 3, a count of 5 becomes 3 and -1 becomes 0; without a count it is 3.
        const int64_t ownCount = plan.own && g < plan.own->size() ? std::clamp<int64_t>((*plan.own)[g], 0, size) : size;
        PreparedGroup out;
        out.planIndex = g;
        for (size_t i = 0; i < group.size(); ++i) {
            const std::string folded = normalisedLower(group[i]);
            const std::string word(trimmedWhere(folded, [](UChar32 c) { return u_isUWhiteSpace(c); }));
            if (word.size() <= 1) continue;
            std::vector<std::string> forms{word};
            for (std::string& spelling : regionalSpellings(word)) forms.push_back(std::move(spelling));
            for (std::string& form : forms) {
                // A form met again keeps its first flag, so a later added word cannot undo an own
                // one.
                if (std::find(out.words.begin(), out.words.end(), form) != out.words.end()) continue;
                out.words.push_back(std::move(form));
                // Tests the source word's place i, not the place in out.words, so spellings share
                // their word's flag.
                out.own.push_back(static_cast<int64_t>(i) < ownCount);
            }
        }
        if (!out.words.empty()) prepared.push_back(std::move(out));
    }
    return prepared;
}

}  // namespace zarvo::AISearch
