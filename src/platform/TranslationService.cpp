/*
 * Supplies a system service that supports no language and hands out null sessions, so callers must
 * check before translating.
 */
#include "platform/TranslationService.h"

namespace zarvo {

namespace {

class NoTranslation final : public TranslationService {
public:
    bool exists() const override { return false; }
    Availability availability(std::string_view) override { return Availability::unsupported; }
    std::shared_ptr<Session> makeSession(std::string_view) override { return nullptr; }
};

}  // namespace

std::shared_ptr<TranslationService> TranslationService::system() {
    // Held on the heap, it stays usable while other statics are being destroyed.
    static auto& service = *new std::shared_ptr<TranslationService>(std::make_shared<NoTranslation>());
    return service;
}

}  // namespace zarvo
