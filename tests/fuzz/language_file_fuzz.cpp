// Any bytes read as a language file give a pack or sentences for the user, never a crash or a hang.
// A pack that was read, written out as a file and read again gives the same file and the same
// tables; a description in its language is rewritten into English with single blanks.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "languages/LanguageFile.h"
#include "languages/LanguageStore.h"
#include "languages/Rewriting.h"
#include "platform/TextNormalise.h"
#include "platform/TextPieces.h"

namespace {

void check(bool holds) {
    if (!holds) std::abort();
}

std::string someWords(const zarvo::LanguagePack& pack) {
    std::string text;
    for (const auto& word : pack.functionWords) text += word + " ";
    for (const auto& [word, english] : pack.words) text += word + " 3 ";
    for (const auto& phrase : pack.phrases) text += phrase.first + " ";
    for (const auto& word : pack.agoBefore) text += word + " two days ";
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t length) {
    const std::string_view content(reinterpret_cast<const char*>(data), length);
    const auto reading = zarvo::LanguageStore::read(content, "x.json");
    for (const std::string& message : reading.messages) check(message.starts_with("x.json"));
    if (!reading.pack) {
        check(!reading.messages.empty());
        return 0;
    }
    const zarvo::LanguagePack& pack = *reading.pack;
    check(reading.messages.size() <= 2);

    const zarvo::LanguageFile file = zarvo::LanguageFile::of(pack);
    const std::string written = file.encode().dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    const auto again = zarvo::LanguageStore::read(written, "x.json");
    check(again.pack.has_value());
    const zarvo::LanguagePack& reread = *again.pack;
    check(zarvo::LanguageFile::of(reread) == file);

    auto shared = std::make_shared<const zarvo::LanguagePack>(pack);
    const std::string english =
        zarvo::Languages::toEnglish(zarvo::padded(zarvo::normalise(someWords(pack))), zarvo::Languages::Packs{shared});
    check(english.find("  ") == std::string::npos || english == "  ");
    return 0;
}
