#pragma once
// The system's translation of descriptions in languages that no pack reads. A window never waits:
// a translation that is not ready answers nothing at once, runs in the background for the text
// that is still the latest after a short pause, and is announced by "ZarvoTranslationReady" with
// the text as its object. Every other caller (the command-line tool) waits for it, up to 20 s.
// Results are cached by text; a text whose translation gave nothing is not tried again.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "languages/WordPartners.h"
#include "platform/Clock.h"
#include "platform/TranslationService.h"

namespace zarvo {

namespace NotificationName {
// Posted on the main queue when a background translation is ready; the object is the trimmed
// description (a std::string).
inline constexpr char translationReady[] = "ZarvoTranslationReady";
}  // namespace NotificationName

class Translator {
public:
    // One translated description.
    struct Result {
        // The source language as the recogniser names it ("nl", "ja", "zh-Hans").
        std::string language;
        // The English of the whole description, exactly as the translation gave it.
        std::string english;
        // The description's words: the normalised description split at spaces.
        std::vector<std::string> tokens;
        // Position by position, the English of each token alone, folded to lower case.
        std::vector<std::string> wordEnglish;

        bool operator==(const Result&) const = default;
    };

    struct Timing {
        // How long a background request waits to see whether a newer text replaces it.
        Duration settle = std::chrono::milliseconds(400);
        // How long a waiting caller waits for its translation.
        Duration wait = std::chrono::seconds(20);
    };

    // The translator of the process, on the system's service; created on first use, never destroyed.
    static Translator& shared();
    explicit Translator(std::shared_ptr<TranslationService> service);
    Translator(std::shared_ptr<TranslationService> service, Timing timing);

    // Whether callers are answered at once and told later (the windowed application). Unless
    // TOVRICK_TRANSLATE_WAIT is set, which makes every caller wait.
    void setAnswersAtOnce(bool atOnce);

    // The translation of the description, from the cache, or made now (waiting), or none.
    std::optional<Result> prepared(std::string_view description);
    // Whether the cache holds the description's translation; asks for none.
    bool holds(std::string_view description) const;

    // The language to translate the text from: none when a pack reads it, when it is English, and,
    // for text in Latin letters, unless the guess is firm (two words or more, no English word).
    std::optional<std::string> sourceLanguage(std::string_view text) const;

    // For each token, the English content words it stands for (rule words and the token dropped).
    static Languages::WordPartners pairs(const Result& result);

    // Languages the service could translate once downloaded, the most recently met last.
    std::vector<std::string> missing() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace zarvo
