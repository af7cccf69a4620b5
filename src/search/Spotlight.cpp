#include "search/Spotlight.h"

#include <algorithm>

#include "platform/Paths.h"
#include "platform/TextSearch.h"
#include "search/IndexedTextSearch.h"

namespace zarvo::SearchEngine {

namespace {

std::vector<std::string> ask(const std::vector<std::string>& texts, int limit, GuardedIndex index,
                             const StopToken& cancelled) {
    if (limit <= 0) return {};
    // The backend matches word starts itself, so a "*" means nothing to it; a text of nothing but
    // asterisks or blanks would ask for every file and is left out instead.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    std::vector<std::string> stems;
    for (const std::string& text : texts) {
        std::string stem;
        std::copy_if(text.begin(), text.end(), std::back_inserter(stem), [](char c) { return c != '*'; });
        if (!std::all_of(stem.begin(), stem.end(), blank)) stems.push_back(std::move(stem));
    }
    if (stems.empty()) return {};
    if (TextSearch* installed = TextSearch::installed())
        return installed->filesWithWordsStarting(stems, static_cast<size_t>(limit), cancelled);
    IndexedTextSearch indexed(index, Paths::homeDir(), {});
    return indexed.filesWithWordsStarting(stems, static_cast<size_t>(limit), cancelled);
}

const StopToken never;

}  // namespace

std::vector<std::string> spotlight(const std::string& text, int limit, GuardedIndex index) {
    return ask({text}, limit, index, never);
}

std::vector<std::string> spotlight(const std::vector<std::string>& texts, int limit, GuardedIndex index,
                                   const StopToken& cancelled) {
    return ask(texts, limit, index, cancelled);
}

}  // namespace zarvo::SearchEngine
