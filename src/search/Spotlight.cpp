#include "search/Spotlight.h"

#include <algorithm>

#include "index/AppModel.h"
#include "platform/TextSearch.h"
#include "search/IndexedTextSearch.h"

namespace zarvo::SearchEngine {

TextSearch& textSearch() {
    if (TextSearch* installed = TextSearch::installed()) return *installed;
    static auto* indexed = [] {
        AppModel& model = AppModel::shared();
        return new IndexedTextSearch(model.lock, model.index, AppModel::homeDir(), {});
    }();
    return *indexed;
}

std::vector<std::string> spotlight(const std::string& text, int limit) {
    if (limit <= 0) return {};
    // The backend matches word starts itself, so a "*" means nothing to it; a text of nothing but
    // asterisks or blanks would ask for every file and asks for none instead.
    std::string stem;
    std::copy_if(text.begin(), text.end(), std::back_inserter(stem), [](char c) { return c != '*'; });
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    if (std::all_of(stem.begin(), stem.end(), blank)) return {};
    return textSearch().filesWithWordsStarting({stem}, static_cast<size_t>(limit), [] { return false; });
}

}  // namespace zarvo::SearchEngine
