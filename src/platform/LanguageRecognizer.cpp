#include "platform/LanguageRecognizer.h"

#include <atomic>
#include <cstdlib>

namespace zarvo {

namespace {

class NoRecognizer final : public LanguageRecognizer {
public:
    std::vector<Hypothesis> hypotheses(std::string_view, const std::vector<std::string>&, size_t) override {
        return {};
    }
};

LanguageRecognizer& none() {
    static LanguageRecognizer& recognizer = *new NoRecognizer;
    return recognizer;
}

std::atomic<LanguageRecognizer*> current{nullptr};

void addLanguage(std::vector<std::string>& languages, std::string_view name) {
    // Cut before testing, so that "C.UTF-8" becomes "C" and is dropped too.
    name = name.substr(0, name.find_first_of("_.@"));
    if (name.empty() || name == "C" || name == "POSIX") return;
    languages.emplace_back(name);
}

}  // namespace

LanguageRecognizer& LanguageRecognizer::installed() {
    LanguageRecognizer* backend = current.load(std::memory_order_acquire);
    return backend ? *backend : none();
}

void LanguageRecognizer::install(LanguageRecognizer* backend) { current.store(backend, std::memory_order_release); }

std::vector<std::string> preferredLanguages() {
    std::vector<std::string> languages;
    if (const char* list = std::getenv("LANGUAGE")) {
        std::string_view rest(list);
        while (!rest.empty()) {
            size_t colon = rest.find(':');
            addLanguage(languages, rest.substr(0, colon));
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        }
    }
    // A language named by several variables appears several times.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* value = std::getenv(variable)) addLanguage(languages, value);
    return languages;
}

}  // namespace zarvo
