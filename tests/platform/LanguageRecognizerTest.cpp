/*
 * Checks the process-wide language recognizer and the list of preferred languages read from the
 * environment. Both depend on global state, so the tests change it through scoped objects that
 * live for one block or one loop pass.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/LanguageRecognizer.h"
#include "support/FakeLanguageRecognizer.h"
#include "support/TestSupport.h"

namespace zarvo {
namespace {

TEST(LanguageRecognizer, TheInstalledBackendRecognisesNothing) {
    EXPECT_TRUE(LanguageRecognizer::installed().hypotheses("foto del mare", {"es", "it"}, 2).empty());
}

TEST(LanguageRecognizer, AFakeServesItsScopeOnly) {
    LanguageRecognizer* before = &LanguageRecognizer::installed();
    {
        // Declared before the scope, so it is destroyed after it and the installed pointer never
        // outlives the fake.
        test::FakeLanguageRecognizer fake({{"it", 0.8}});
        test::ScopedLanguageRecognizer scope(&fake);
        const auto guesses = LanguageRecognizer::installed().hypotheses("foto del mare", {"es", "it"}, 2);
        // ASSERT rather than EXPECT, since indexing an empty vector below would be undefined.
        ASSERT_EQ(guesses.size(), 1u);
        EXPECT_EQ(guesses[0].language, "it");
        ASSERT_EQ(fake.requests().size(), 1u);
        EXPECT_EQ(fake.requests()[0].allowed, (std::vector<std::string>{"es", "it"}));
    }
    EXPECT_EQ(&LanguageRecognizer::installed(), before);
}

TEST(PreferredLanguages, FromLanguageThenTheLocaleVariables) {
    struct Case {
        std::optional<std::string> language, all, messages, lang;
        std::vector<std::string> expected;
    };
    // Variables add to the list in turn instead of overriding each other: LC_ALL de_DE@euro,
    // LC_MESSAGES es_ES and LANG fr_FR give de, es, fr. Region, encoding and modifier are cut,
    // while empty entries, C and POSIX add nothing.
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}},
        {std::nullopt, std::nullopt, std::nullopt, "it_IT.UTF-8", {"it"}},
        {"pt_BR:fr::de", std::nullopt, std::nullopt, "en_GB.UTF-8", {"pt", "fr", "de", "en"}},
        {std::nullopt, "de_DE@euro", "es_ES", "fr_FR", {"de", "es", "fr"}},
        {"", "C", "POSIX", "C.UTF-8", {}},
        {"C:it", std::nullopt, "", "es", {"it", "es"}},
    };
    for (const Case& c : cases) {
        test::ScopedEnv language("LANGUAGE", c.language), all("LC_ALL", c.all), messages("LC_MESSAGES", c.messages),
            lang("LANG", c.lang);
        EXPECT_EQ(preferredLanguages(), c.expected) << c.language.value_or("-") << " " << c.lang.value_or("-");
    }
}

}  // namespace
}  // namespace zarvo
