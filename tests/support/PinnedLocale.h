#pragma once
// ICU's default locale set for one scope: number grouping and other formatting follow it.

#include <unicode/locid.h>

namespace zarvo::test {

class PinnedLocale {
public:
    explicit PinnedLocale(const char* name) : previous_(icu::Locale::getDefault()) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(name), status);
    }
    ~PinnedLocale() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(previous_, status);
    }
    PinnedLocale(const PinnedLocale&) = delete;
    PinnedLocale& operator=(const PinnedLocale&) = delete;

private:
    icu::Locale previous_;
};

}  // namespace zarvo::test
