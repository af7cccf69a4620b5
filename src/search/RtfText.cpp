/*
 * Turns an RTF document into UTF-8 text in one pass over its bytes. The loop in text() tells
 * braces, control words and plain bytes apart, and a stack of Group values brings back the outer
 * state at each closing brace. Plain and hex-escaped bytes wait in the Writer until its code page
 * converter decodes them together; whatever is written by another route flushes them first, which
 * keeps the text in order. A wrong opening or too deep a nesting gives no result, while a document
 * cut short gives the text read so far.
 */
#include "search/RtfText.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <unicode/ucnv.h>
#include <unicode/unistr.h>

namespace zarvo::RtfText {

namespace {

// Plain ASCII ranges, so the locale has no say and a negative char is simply neither.
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Destinations whose content is not text of the document.
bool isSkippedDestination(std::string_view word) {
    // Compared by exact case. The instruction of a field (fldinst) is skipped, but its result
    // comes in a destination not listed here and so stays in the text.
    static constexpr std::array<std::string_view, 31> skipped = {
        "fonttbl",   "colortbl",     "stylesheet", "info",
        "pict",      "object",       "themedata",  "colorschememapping",
        "datastore", "latentstyles", "listtable",  "listoverridetable",
        "rsidtbl",   "generator",    "xmlnstbl",   "mmathPr",
        "filetbl",   "revtbl",       "fldinst",    "header",
        "headerl",   "headerr",      "headerf",    "footer",
        "footerl",   "footerr",      "footerf",    "pgdsctbl",
        "operator",  "author",       "bkmkstart"};
    for (std::string_view s : skipped)
        if (s == word) return true;
    return false;
}

struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};

// Bytes are held rather than decoded one by one because a character of a multi-byte code page may
// arrive as two separate escapes. `out` is complete only after flush().
class Writer {
public:
    std::string out;

    // Tries the name windows-N, then cpN. When neither opens, the converter in use stays.
    void setCodePage(long page) {
        UErrorCode status = U_ZERO_ERROR;
        std::string name = "windows-" + std::to_string(page);
        UConverter* converter = ucnv_open(name.c_str(), &status);
        if (U_FAILURE(status)) {
            // ICU calls do nothing when handed a failed status, so it is reset before the second
            // try.
            status = U_ZERO_ERROR;
            name = "cp" + std::to_string(page);
            converter = ucnv_open(name.c_str(), &status);
        }
        if (U_SUCCESS(status) && converter) {
            // The waiting bytes were written under the old code page and must be decoded before it
            // is replaced.
            flush();
            converter_.reset(converter);
        }
    }

    void byte(unsigned char c) { pending_.push_back(static_cast<char>(c)); }

    // Takes UTF-16 units as well as whole code points: a high surrogate is held until its low half
    // comes, a low one without a partner is dropped, and so is a high one when another character
    // follows through here.
    void codePoint(UChar32 c) {
        flush();
        if (c >= 0xD800 && c <= 0xDBFF) {
            highSurrogate_ = c;
            return;
        }
        if (c >= 0xDC00 && c <= 0xDFFF) {
            if (highSurrogate_ == 0) return;
            // 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
            c = 0x10000 + ((highSurrogate_ - 0xD800) << 10) + (c - 0xDC00);
        }
        highSurrogate_ = 0;
        icu::UnicodeString(c).toUTF8String(out);
    }

    void ascii(char c) {
        flush();
        out.push_back(c);
    }

    void flush() {
        if (pending_.empty()) return;
        bool plain = true;
        for (char c : pending_) plain = plain && static_cast<unsigned char>(c) < 0x80;
        // Pure ASCII needs no decoding, so a converter is opened by default only once a byte of
        // 0x80 or more turns up.
        if (plain) {
            out += pending_;
        } else {
            if (!converter_) setDefault();
            UErrorCode status = U_ZERO_ERROR;
            icu::UnicodeString decoded(pending_.data(), static_cast<int32_t>(pending_.size()), converter_.get(),
                                       status);
            if (U_SUCCESS(status)) decoded.toUTF8String(out);
        }
        // Cleared even when decoding failed: those bytes are lost, but the text after them is
        // still read.
        pending_.clear();
    }

private:
    void setDefault() {
        UErrorCode status = U_ZERO_ERROR;
        converter_.reset(ucnv_open("windows-1252", &status));
    }

    std::unique_ptr<UConverter, ConverterCloser> converter_;
    std::string pending_;
    UChar32 highSurrogate_ = 0;
};

// The state a group inherits from the one around it and gives up at its closing brace; a skip
// therefore covers nested groups too.
struct Group {
    bool skip = false;
    int unicodeFallback = 1;  // \ucN: characters that follow each \u as its fallback
};

}  // namespace

std::optional<std::string> text(std::string_view rtf) {
    if (!rtf.starts_with("{\\rtf")) return std::nullopt;
    Writer writer;
    std::vector<Group> stack;
    Group current;
    int fallbackLeft = 0;  // fallback characters of the last \u still to be dropped
    bool groupStart = false;
    const size_t n = rtf.size();
    size_t i = 0;

    // A hex escape passes through here as one byte and so counts as one fallback character. The
    // skip test comes first, so skipped bytes use up no fallback.
    auto emitByte = [&](unsigned char c) {
        if (current.skip) return;
        if (fallbackLeft > 0) {
            --fallbackLeft;
            return;
        }
        writer.byte(c);
    };

    while (i < n) {
        const char c = rtf[i];
        if (c == '{') {
            if (stack.size() >= maxDepth) return std::nullopt;
            stack.push_back(current);
            groupStart = true;
            fallbackLeft = 0;
            ++i;
            continue;
        }
        if (c == '}') {
            if (stack.empty()) break;  // the end of the document
            current = stack.back();
            stack.pop_back();
            groupStart = false;
            fallbackLeft = 0;
            ++i;
            // The outermost group has closed; anything after it is ignored.
            if (stack.empty()) break;
            continue;
        }
        // Bare line breaks only lay out the source: they are no text, use up no fallback and leave
        // groupStart as it was.
        if (c == '\r' || c == '\n') {
            ++i;
            continue;
        }
        if (c != '\\') {
            emitByte(static_cast<unsigned char>(c));
            groupStart = false;
            ++i;
            continue;
        }

        // A control word or symbol.
        ++i;
        if (i >= n) break;
        const char next = rtf[i];
        // Only the first control after an opening brace can name a destination, so the flag is
        // read once and cleared; \* below hands it on to the word that follows.
        const bool atGroupStart = groupStart;
        groupStart = false;
        if (!isLetter(next)) {
            ++i;
            switch (next) {
                case '\'': {
                    // \'e9 gives 14 * 16 + 9 = 233. Without two hex digits only the \' is
                    // consumed, and what follows is read as usual.
                    if (i + 1 < n && hexValue(rtf[i]) >= 0 && hexValue(rtf[i + 1]) >= 0) {
                        emitByte(static_cast<unsigned char>(hexValue(rtf[i]) * 16 + hexValue(rtf[i + 1])));
                        i += 2;
                    }
                    break;
                }
                case '*':
                    if (atGroupStart) current.skip = true;
                    groupStart = atGroupStart;
                    break;
                case '\\':
                case '{':
                case '}': emitByte(static_cast<unsigned char>(next)); break;
                case '~':
                    if (!current.skip) writer.codePoint(0x00A0);
                    break;
                case '_':
                    if (!current.skip) writer.codePoint(0x2011);
                    break;
                // Before a CR LF pair the CR gives the newline here and the LF is dropped as a
                // bare line break, so one newline results.
                case '\r':
                case '\n':
                    if (!current.skip) writer.ascii('\n');
                    break;
                default: break;  // \- (optional hyphen), \| and others carry no text
            }
            continue;
        }

        const size_t wordStart = i;
        while (i < n && isLetter(rtf[i]) && i - wordStart < 32) ++i;
        const std::string_view word = rtf.substr(wordStart, i - wordStart);
        bool hasParameter = false;
        long parameter = 0;
        bool negative = false;
        if (i < n && rtf[i] == '-') {
            negative = true;
            ++i;
        }
        const size_t digitsStart = i;
        // Ten digits reach at most 9,999,999,999, which a 64-bit long holds; further digits are
        // read as text.
        while (i < n && isDigit(rtf[i]) && i - digitsStart < 10) {
            parameter = parameter * 10 + (rtf[i] - '0');
            ++i;
        }
        hasParameter = i > digitsStart;
        if (negative) parameter = -parameter;
        // One space ends a control word and belongs to it; a second one is text.
        if (i < n && rtf[i] == ' ') ++i;

        // Handled before the skip test, because the data inside a skipped picture may hold bytes
        // that look like braces and would upset the group stack.
        if (word == "bin") {
            // Raw binary data follows; skip it without looking inside.
            const size_t length = hasParameter && parameter > 0 ? static_cast<size_t>(parameter) : 0;
            // Comparing with what is left, rather than adding first, keeps a huge length from
            // wrapping around.
            i = length > n - i ? n : i + length;
            continue;
        }
        if (atGroupStart && isSkippedDestination(word)) {
            current.skip = true;
            continue;
        }
        if (word == "ansicpg" && hasParameter) {
            writer.setCodePage(parameter);
            continue;
        }
        if (word == "uc" && hasParameter) {
            current.unicodeFallback = parameter >= 0 && parameter < 16 ? static_cast<int>(parameter) : 1;
            continue;
        }
        if (current.skip) continue;
        if (word == "u" && hasParameter) {
            // The parameter is often written as a signed 16-bit number: -10179 + 65536 = 55357,
            // which is 0xD83D.
            const long value = parameter < 0 ? parameter + 65536 : parameter;
            if (value >= 0 && value <= 0xFFFF) writer.codePoint(static_cast<UChar32>(value));
            fallbackLeft = current.unicodeFallback;
            continue;
        }
        // Any other control word ends the fallback, so a short one cannot swallow later text.
        fallbackLeft = 0;
        // Cells become tabs and rows newlines, so a table row reads as one tabbed line. Words not
        // named here, such as those for formatting, add nothing.
        if (word == "par" || word == "line" || word == "sect" || word == "page" || word == "row") writer.ascii('\n');
        else if (word == "tab" || word == "cell") writer.ascii('\t');
        else if (word == "emdash") writer.codePoint(0x2014);
        else if (word == "endash") writer.codePoint(0x2013);
        else if (word == "bullet") writer.codePoint(0x2022);
        else if (word == "lquote") writer.codePoint(0x2018);
        else if (word == "rquote") writer.codePoint(0x2019);
        else if (word == "ldblquote") writer.codePoint(0x201C);
        else if (word == "rdblquote") writer.codePoint(0x201D);
        else if (word == "emspace" || word == "enspace" || word == "qmspace") writer.ascii(' ');
    }
    writer.flush();
    // A member of a local is not moved implicitly on return, so without std::move the whole text
    // would be copied.
    return std::move(writer.out);
}

}  // namespace zarvo::RtfText
