/*
 * Runs compiled ICU patterns over UTF-8 text. The searches wrap the caller's bytes in a UText, so
 * that ICU's positions are byte offsets already, and currentMatch copies the captures out as
 * strings. Replacement goes through UTF-16 and back instead. containsBounded differs from the
 * other searches in keeping its matcher and UText per thread between calls, and in setting a time
 * limit and a stop callback. When ICU reports a failure, a search ends as no match and a
 * replacement gives the text unchanged.
 */
#include "platform/Regex.h"

#include <unicode/regex.h>
#include <unicode/utext.h>

namespace zarvo {

namespace {

// A UText over UTF-8 bytes: the matcher then reports byte offsets into those bytes.
struct Utf8Text {
    // The UText points at the caller's bytes and does not copy them, so they must stay in place as
    // long as this object and a matcher reading from it are in use.
    explicit Utf8Text(std::string_view bytes) {
        UErrorCode status = U_ZERO_ERROR;
        text = utext_openUTF8(nullptr, bytes.data(), static_cast<int64_t>(bytes.size()), &status);
    }
    ~Utf8Text() { utext_close(text); }
    Utf8Text(const Utf8Text&) = delete;
    Utf8Text& operator=(const Utf8Text&) = delete;
    UText* text = nullptr;
};

// The matcher is made without a text and given one by reset(). It goes on using the pattern and
// the text's bytes, so both must outlive it.
std::unique_ptr<icu::RegexMatcher> matcherOn(const icu::RegexPattern& pattern, UText* text) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(status));
    if (U_FAILURE(status) || !matcher) return nullptr;
    matcher->reset(text);
    return matcher;
}

// To be called right after a find() that succeeded, while the matcher still stands on that match;
// `text` must be the same bytes the matcher reads, since its offsets are used to cut them.
Regex::Match currentMatch(icu::RegexMatcher& matcher, std::string_view text) {
    Regex::Match match;
    UErrorCode status = U_ZERO_ERROR;
    match.begin = static_cast<size_t>(matcher.start64(status));
    match.end = static_cast<size_t>(matcher.end64(status));
    const int32_t groups = matcher.groupCount();
    match.groups.reserve(static_cast<size_t>(groups) + 1);
    // groupCount() leaves out capture 0, hence the "<=" here and the extra place reserved above.
    for (int32_t g = 0; g <= groups; ++g) {
        // ICU calls do nothing when handed a status that already holds a failure, so without this
        // reset one bad group would blank all those after it.
        status = U_ZERO_ERROR;
        const int64_t start = matcher.start64(g, status);
        const int64_t end = matcher.end64(g, status);
        // A group that took no part has the start -1. It still gets an entry, so that indexes
        // match group numbers: (a)|(b) on "b" gives "b", "", "b".
        if (U_FAILURE(status) || start < 0 || end < start) match.groups.emplace_back();
        else match.groups.emplace_back(text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
    }
    return match;
}

}  // namespace

std::optional<Regex> Regex::compile(std::string_view pattern, bool caseInsensitive) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    const icu::UnicodeString source =
        icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size())));
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(source, caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0, parseError, status));
    if (U_FAILURE(status) || !compiled) return std::nullopt;
    // Copies of a Regex share this one compiled pattern instead of compiling it again.
    return Regex(std::shared_ptr<const icu::RegexPattern>(std::move(compiled)), std::string(pattern));
}

std::optional<Regex::Match> Regex::firstMatch(std::string_view text, size_t from) const {
    Utf8Text utext(text);
    auto matcher = matcherOn(*compiled_, utext.text);
    // `from` may equal the size, where an empty match is still possible; beyond it there is
    // nothing to search.
    if (!matcher || from > text.size()) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // The search begins at `from` but the whole text stays in view, so ^ still stands for the
    // start of the text and not for `from`.
    if (!matcher->find(static_cast<int64_t>(from), status) || U_FAILURE(status)) return std::nullopt;
    return currentMatch(*matcher, text);
}

std::vector<Regex::Match> Regex::allMatches(std::string_view text) const {
    std::vector<Match> matches;
    Utf8Text utext(text);
    auto matcher = matcherOn(*compiled_, utext.text);
    if (!matcher) return matches;
    // Each find() goes on where the last match ended, and ICU steps past an empty match by itself,
    // so the loop ends. Matches do not overlap: "aa" in "aaaa" is found at 0 and at 2.
    UErrorCode status = U_ZERO_ERROR;
    while (matcher->find(status) && U_SUCCESS(status)) matches.push_back(currentMatch(*matcher, text));
    return matches;
}

bool Regex::contains(std::string_view text) const {
    Utf8Text utext(text);
    auto matcher = matcherOn(*compiled_, utext.text);
    if (!matcher) return false;
    UErrorCode status = U_ZERO_ERROR;
    return matcher->find(status) && U_SUCCESS(status);
}

std::string Regex::replaceAll(std::string_view text, std::string_view replacement) const {
    // Work on UTF-16 here: ICU's replaceAll builds a UnicodeString anyway.
    const icu::UnicodeString input =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    // The matcher refers to `input` rather than copying it, so the string has to live until the
    // replacement is done.
    std::unique_ptr<icu::RegexMatcher> matcher(compiled_->matcher(input, status));
    if (U_FAILURE(status) || !matcher) return std::string(text);
    const icu::UnicodeString replaced = matcher->replaceAll(
        icu::UnicodeString::fromUTF8(icu::StringPiece(replacement.data(), static_cast<int32_t>(replacement.size()))),
        status);
    // A template that names a group the pattern lacks fails here, and the text comes back as it
    // was.
    if (U_FAILURE(status)) return std::string(text);
    std::string out;
    replaced.toUTF8String(out);
    return out;
}

namespace {

// ICU calls this now and then during a match and gives up when it answers false, hence the
// negation. The context is the StopToken whose address containsBounded passes.
UBool pollStop(const void* context, int32_t /*steps*/) {
    return !static_cast<const StopToken*>(context)->stopRequested();
}

}  // namespace

bool Regex::containsBounded(std::string_view text, const StopToken& stop, int32_t timeLimitMs) const {
    // Scans call this once per name: keep one matcher and one text per thread for the pattern last
    // used, instead of making both anew each time. The cache holds the pattern alive.
    struct Reused {
        std::shared_ptr<const icu::RegexPattern> pattern;
        std::unique_ptr<icu::RegexMatcher> matcher;
        UText text = UTEXT_INITIALIZER;
        ~Reused() { utext_close(&text); }
    };
    thread_local Reused reused;
    UErrorCode status = U_ZERO_ERROR;
    // Compares the identity of the compiled pattern, not its source: copies of one Regex share the
    // matcher, two separate compilations of the same source do not. Because the cache holds the
    // pattern, its address cannot be taken by a new one.
    if (reused.pattern != compiled_ || !reused.matcher) {
        reused.matcher.reset(compiled_->matcher(status));
        reused.pattern = compiled_;
        if (U_FAILURE(status) || !reused.matcher) {
            // Forgotten again, so that the next call tries anew instead of finding a pattern
            // without a usable matcher.
            reused.pattern.reset();
            return false;
        }
    }
    // Opening into a UText already in use reuses it, which saves an allocation per name.
    utext_openUTF8(&reused.text, text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_FAILURE(status)) return false;
    icu::RegexMatcher& matcher = *reused.matcher;
    matcher.reset(&reused.text);
    // Limit and callback are set on every call, because the kept matcher still has those of the
    // call before, whose StopToken may be gone. To ICU a limit of 0 means none.
    matcher.setTimeLimit(timeLimitMs, status);
    matcher.setMatchCallback(pollStop, &stop, status);
    if (U_FAILURE(status)) return false;
    const bool found = matcher.find(status);
    // A time-out or a stop is reported as a failure status: no match.
    return found && U_SUCCESS(status);
}

}  // namespace zarvo
