#include "search/Spotlight.h"

#include <algorithm>

#include "index/AppModel.h"
#include "platform/Paths.h"
#include "platform/TextSearch.h"
#include "search/IndexedTextSearch.h"

namespace zarvo::SearchEngine {

std::vector<std::string> spotlight(const std::string& text, int limit, AppModel& model) {
    return spotlight(text, limit, model.lock, model.index);
}

std::vector<std::string> spotlight(const std::string& text, int limit, std::mutex& lock, const FileIndex& index) {
    if (limit <= 0) return {};
    // The backend matches word starts itself, so a "*" means nothing to it; a text of nothing but
    // asterisks or blanks would ask for every file and asks for none instead.
    std::string stem;
    std::copy_if(text.begin(), text.end(), std::back_inserter(stem), [](char c) { return c != '*'; });
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    if (std::all_of(stem.begin(), stem.end(), blank)) return {};
    const auto never = [] { return false; };
    if (TextSearch* installed = TextSearch::installed())
        return installed->filesWithWordsStarting({stem}, static_cast<size_t>(limit), never);
    IndexedTextSearch indexed(lock, index, Paths::homeDir(), {});
    return indexed.filesWithWordsStarting({stem}, static_cast<size_t>(limit), never);
}

}  // namespace zarvo::SearchEngine
