#include "plansearch/PreparedGroups.h"

#include <algorithm>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "platform/Text.h"
#include "search/RegionalSpellings.h"

namespace zarvo::AISearch {

namespace {

std::string trimmed(const std::string& text) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    auto begin = 0, end = static_cast<int32_t>(text.size());
    while (begin < end) {
        int32_t next = begin;
        UChar32 c;
        U8_NEXT(s, next, end, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        begin = next;
    }
    while (end > begin) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(s, begin, previous, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = previous;
    }
    return text.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
}

}  // namespace

std::vector<PreparedGroup> prepareGroups(const SearchPlan& plan) {
    std::vector<PreparedGroup> prepared;
    for (size_t g = 0; g < plan.names.size(); ++g) {
        const std::vector<std::string>& group = plan.names[g];
        const auto size = static_cast<int64_t>(group.size());
        const int64_t ownCount = plan.own && g < plan.own->size() ? std::clamp<int64_t>((*plan.own)[g], 0, size) : size;
        PreparedGroup out;
        out.planIndex = g;
        for (size_t i = 0; i < group.size(); ++i) {
            const std::string word = trimmed(normalisedLower(group[i]));
            if (word.size() <= 1) continue;
            std::vector<std::string> forms{word};
            for (std::string& spelling : regionalSpellings(word)) forms.push_back(std::move(spelling));
            for (std::string& form : forms) {
                if (std::find(out.words.begin(), out.words.end(), form) != out.words.end()) continue;
                out.words.push_back(std::move(form));
                out.own.push_back(static_cast<int64_t>(i) < ownCount);
            }
        }
        if (!out.words.empty()) prepared.push_back(std::move(out));
    }
    return prepared;
}

}  // namespace zarvo::AISearch
