#pragma once
// The system's translation into English, which Linux lacks: the system service says it does not
// exist, as a system too old to have one would, so no translation is ever made. Tests pass a fake.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo {

class TranslationService {
public:
    enum class Availability {
        installed,  // translates now
        supported,  // would translate once the user downloads the language
        unsupported,
    };

    // Translates from one language into English. Translations of several texts may use one session at
    // once, so a session must be thread-safe.
    class Session {
    public:
        virtual ~Session() = default;
        // None on an error of the service.
        virtual std::optional<std::string> translate(std::string_view text) = 0;
        // Each text alone, in order; none on an error of the service.
        virtual std::optional<std::vector<std::string>> translate(const std::vector<std::string>& texts) = 0;
    };

    virtual ~TranslationService() = default;
    virtual bool exists() const = 0;
    // Whether text in the language (an identifier such as "nl") can be translated into English.
    virtual Availability availability(std::string_view language) = 0;
    // A session for an installed language, or null.
    virtual std::shared_ptr<Session> makeSession(std::string_view language) = 0;

    // The system's service: on Linux one that does not exist. Never destroyed.
    static std::shared_ptr<TranslationService> system();
};

}  // namespace zarvo
