#pragma once
// The system's guess at the language of a text, which Linux lacks: the backend installed at start
// recognises nothing, so that the user's preferred languages settle what a guess would have. Tests
// install a fake. A backend is shared by every thread and must be thread-safe.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo {

class LanguageRecognizer {
public:
    struct Hypothesis {
        std::string language;  // a language identifier such as "es"
        double probability = 0;
    };

    virtual ~LanguageRecognizer() = default;

    // At most `maximum` guesses for the text among the allowed language identifiers (any language
    // when none are named), in no particular order; none when it cannot tell.
    virtual std::vector<Hypothesis> hypotheses(std::string_view text, const std::vector<std::string>& allowed,
                                               size_t maximum) = 0;

    // The installed backend; the one that recognises nothing until another is installed. Backends
    // are never destroyed.
    static LanguageRecognizer& installed();
    // nullptr puts back the one that recognises nothing.
    static void install(LanguageRecognizer* backend);
};

// The languages the user reads, most preferred first: the entries of LANGUAGE (colon-separated),
// then LC_ALL, LC_MESSAGES and LANG, each as its language part ("pt" of "pt_BR.UTF-8"); the C and
// POSIX locales name no language.
std::vector<std::string> preferredLanguages();

}  // namespace zarvo
