// The reader of one date expression ("the 5th of may", "end of march 2023", "q3", "summer holidays
// last year", "05 03 2024") into a Raw record, and the word tests it rests on.

#include <charconv>
#include <initializer_list>

#include "describe/DateRanges.h"
#include "platform/Calendar.h"

namespace zarvo::DateRanges {
namespace {

// ASCII digits only: a digit of another script is no number here.
std::optional<int64_t> decimal(std::string_view word) {
    // from_chars would accept a leading minus, so the first character is tested for a digit here.
    if (word.empty() || word[0] < '0' || word[0] > '9') return std::nullopt;
    int64_t value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    // The whole word must be used up: "3rd" and a number too large for 64 bits both give nothing.
    if (error != std::errc() || end != word.data() + word.size()) return std::nullopt;
    return value;
}

bool isIn(std::string_view word, std::initializer_list<std::string_view> list) {
    for (std::string_view entry : list)
        if (word == entry) return true;
    return false;
}

std::optional<std::string> partOf(std::string_view word) {
    if (word == "early") return "early";
    if (word == "late") return "late";
    if (word == "mid" || word == "middle") return "middle";
    if (word == "start" || word == "beginning") return "start";
    if (word == "end") return "end";
    return std::nullopt;
}

// "last" and "final" mean the fourth quarter only because the caller also demands the word
// "quarter" next; elsewhere "last" stays free for "last year".
std::optional<int> quarterOrdinal(std::string_view word) {
    if (word == "first") return 1;
    if (word == "second") return 2;
    if (word == "third") return 3;
    if (word == "fourth" || word == "last" || word == "final") return 4;
    return std::nullopt;
}

std::optional<std::string_view> seasonOf(std::string_view word) {
    if (word == "summer" || word == "winter" || word == "autumn" || word == "spring") return word;
    if (word == "fall") return "autumn";
    return std::nullopt;
}

bool endsWith(std::string_view word, std::string_view tail) {
    return word.size() >= tail.size() && word.substr(word.size() - tail.size()) == tail;
}

// Reads past the end of the words as the empty word, which matches nothing.
class Cursor {
public:
    // Holds a reference, so the words must outlive the cursor. A copy is a cheap way to look ahead
    // without moving the original.
    Cursor(const std::vector<std::string>& words, size_t at) : words_(words), at_(at) {}

    std::string_view word(size_t offset = 0) const {
        const size_t index = at_ + offset;
        return index < words_.size() ? std::string_view(words_[index]) : std::string_view();
    }
    size_t at() const { return at_; }
    void advance(size_t by = 1) { at_ += by; }
    void skip(std::initializer_list<std::string_view> list) {
        while (isIn(word(), list)) advance();
    }

private:
    const std::vector<std::string>& words_;
    size_t at_;
};

bool isYearOrRelative(std::string_view word) { return year(word) || word == "last" || word == "this"; }

// "of 2023", "last year", "this year" after a month, a day or Christmas.
size_t yearTail(Raw& raw, Cursor q) {
    // "of" is dropped only when a year or a relative word follows, so an unrelated "of" stays
    // outside the date. The returned index is that of the first word not read.
    if (q.word() == "of" && isYearOrRelative(q.word(1))) q.advance();
    if (const auto y = year(q.word())) {
        raw.year = *y;
        q.advance();
    } else if ((q.word() == "last" || q.word() == "this") && q.word(1) == "year") {
        // An offset in years from the current one: -1 for "last year", 0 for "this year".
        raw.yearRel = q.word() == "last" ? -1 : 0;
        q.advance(2);
    }
    return q.at();
}

}  // namespace

std::optional<int64_t> count(std::string_view word) {
    for (const auto& [name, value] : numberWords)
        if (name == word) return value;
    return decimal(word);
}

std::optional<int> month(std::string_view word) {
    for (size_t i = 0; i < monthNames.size(); ++i)
        if (word == monthNames[i]) return static_cast<int>(i) + 1;
    // "sept" has four letters, so the three-letter rule below would miss it.
    if (word == "sept") return 9;
    if (word.size() == 3)
        for (size_t i = 0; i < monthNames.size(); ++i)
            if (monthNames[i].substr(0, 3) == word) return static_cast<int>(i) + 1;
    return std::nullopt;
}

std::optional<int> year(std::string_view word) {
    // Exactly four digits from 1970 to 2099 make a year; "1200" or "1969" is left as an ordinary
    // word.
    if (word.size() != 4) return std::nullopt;
    const auto value = decimal(word);
    if (!value || *value < 1970 || *value > 2099) return std::nullopt;
    return static_cast<int>(*value);
}

std::optional<int> dayNumber(std::string_view word) {
    // The ending is not checked against the number, so "3th" reads as 3. A bare "th" becomes the
    // empty word, which decimal() refuses.
    for (std::string_view suffix : {"st", "nd", "rd", "th"})
        if (endsWith(word, suffix)) word.remove_suffix(suffix.size());
    if (word.size() > 2) return std::nullopt;
    const auto value = decimal(word);
    // 31 is allowed whatever the month, since the month is not known here.
    if (!value || *value < 1 || *value > 31) return std::nullopt;
    return static_cast<int>(*value);
}

bool monthFirst() { return Calendar::region() == "US"; }

// Reads one date from word `start` on and returns it with the index of the first word after it. An
// optional prefix (a part, half, quarter or week) is taken first, then the first form that fits
// decides: season, Christmas, day and month, year, relative year, three numbers. The order
// matters, because each form assumes that those before it did not match.
std::optional<std::pair<Raw, size_t>> parse(const std::vector<std::string>& words, size_t start, bool allowMay) {
    Raw raw;
    Cursor p(words, start);
    p.skip({"the"});
    // "last march" is the most recent March, which resolving a year-less month gives anyway.
    if (p.word() == "last" && month(p.word(1))) p.advance();

    // "end of march 2023" stores the part "end", skips "of", and leaves "march 2023" to the forms
    // below.
    if (const auto part = partOf(p.word())) {
        raw.part = *part;
        p.advance();
        p.skip({"of", "the"});
    } else if ((p.word() == "first" || p.word() == "second") && p.word(1) == "half") {
        raw.special = p.word() == "first" ? "h1" : "h2";
        p.advance(2);
        // Only q1 to q4 pass; "q5" is no quarter and falls through.
        p.skip({"of", "the"});
    } else if (p.word().size() == 2 && p.word()[0] == 'q' && p.word()[1] >= '1' && p.word()[1] <= '4') {
        raw.special = std::string(p.word());
        p.advance();
        p.skip({"of", "the"});
    } else if (const auto ordinal = quarterOrdinal(p.word()); ordinal && p.word(1) == "quarter") {
        raw.special = "q" + std::to_string(*ordinal);
        p.advance(2);
        p.skip({"of", "the"});
    } else if ((p.word() == "week" || p.word() == "weekend") && p.word(1) == "of") {
        // "week" needs "of" after it here, and further down a day as well: "week of 5 march"
        // reads, "week of march" does not.
        raw.special = std::string(p.word());
        p.advance(2);
        p.skip({"the"});
    }

    // A season is read only with its year: "summer" alone says too little.
    if (const auto season = seasonOf(p.word())) {
        if (raw.part || raw.special) return std::nullopt;
        raw.special = "season:" + std::string(*season);
        // For "summer holidays last year" the lookahead passes "holidays", finds "last year", and
        // returns yearRel -1 with an end four words after the season began.
        Cursor q(words, p.at() + 1);
        if (isIn(q.word(), {"holidays", "holiday", "break"})) q.advance();
        if (q.word() == "of" && isYearOrRelative(q.word(1))) q.advance();
        if (const auto y = year(q.word())) {
            raw.year = *y;
            return std::make_pair(raw, q.at() + 1);
        }
        if ((q.word() == "last" || q.word() == "this") && q.word(1) == "year") {
            raw.yearRel = q.word() == "last" ? -1 : 0;
            return std::make_pair(raw, q.at() + 2);
        }
        return std::nullopt;
    }

    if (p.word() == "christmas" || p.word() == "xmas") {
        if (raw.part || raw.special) return std::nullopt;
        raw.special = "christmas";
        // Unlike a season, Christmas may stand without a year; yearTail() adds one if it is there.
        Cursor q(words, p.at() + 1);
        if (isIn(q.word(), {"day", "eve", "holidays", "holiday", "break", "time"})) q.advance();
        return std::make_pair(raw, yearTail(raw, q));
    }

    // Set once a day or month has been read. It stays empty when a number has no month after it,
    // so that "05 03 2024" can still reach the numeric form below.
    std::optional<size_t> afterDate;
    // In "5th of may" the word after the day is "of", so the month is looked for one word further
    // on and the date ends three words after it began.
    if (const auto d = dayNumber(p.word())) {
        if (const auto m = month(p.word(1))) {
            raw.day = *d;
            raw.month = *m;
            afterDate = p.at() + 2;
        } else if (p.word(1) == "of") {
            if (const auto m2 = month(p.word(2))) {
                raw.day = *d;
                raw.month = *m2;
                afterDate = p.at() + 3;
            }
        }
    }
    if (!afterDate) {
        if (const auto m = month(p.word())) {
            // "may" is the month only where a date is expected or a day or year follows it, so
            // that "photos i may have moved" holds no date.
            const bool mayAsMonth = p.word() != "may" || allowMay || dayNumber(p.word(1)) || year(p.word(1));
            if (mayAsMonth) {
                raw.month = *m;
                Cursor q(words, p.at() + 1);
                q.skip({"the"});
                // In "march 2023" dayNumber() refuses the four digits, which leaves them to
                // yearTail() as the year; in "march 20 2023" the day is 20 and the year follows.
                if (const auto d = dayNumber(q.word())) {
                    raw.day = *d;
                    q.advance();
                }
                afterDate = q.at();
            }
        }
    }
    if (afterDate) {
        if ((raw.special == "week" || raw.special == "weekend") && !raw.day) return std::nullopt;
        return std::make_pair(raw, yearTail(raw, Cursor(words, *afterDate)));
    }

    // A bare year also completes a prefix, as in "q3 2023" or "end of 2023", but a week cannot be
    // placed by a year alone.
    if (const auto y = year(p.word())) {
        if (raw.special == "week" || raw.special == "weekend") return std::nullopt;
        raw.year = *y;
        return std::make_pair(raw, p.at() + 1);
    }
    if ((p.word() == "last" || p.word() == "this") && p.word(1) == "year") {
        raw.yearRel = p.word() == "last" ? -1 : 0;
        return std::make_pair(raw, p.at() + 2);
    }
    if (p.word() == "year" && p.word(1) == "before" && p.word(2) == "last") {
        if (raw.part || raw.special) return std::nullopt;
        raw.yearRel = -2;
        return std::make_pair(raw, p.at() + 3);
    }
    if (p.word().size() <= 2 && p.word(1).size() <= 2 && year(p.word(2))) {
        const auto first = decimal(p.word());
        const auto second = decimal(p.word(1));
        if (first && second) {
            // The region settles the order: "05 03 2024" is 3 May in the US and 5 March elsewhere.
            // The two are never swapped to make a date fit, so "25 12 2024" is refused under the
            // US order.
            const bool usOrder = monthFirst();
            const int64_t m = usOrder ? *first : *second;
            const int64_t d = usOrder ? *second : *first;
            if (m < 1 || m > 12 || d < 1 || d > 31) return std::nullopt;
            raw.day = static_cast<int>(d);
            raw.month = static_cast<int>(m);
            raw.year = year(p.word(2));
            // Marks the date as written in digits, which lets the scanner accept it with no
            // relation word in front.
            raw.numeric = true;
            return std::make_pair(raw, p.at() + 3);
        }
    }
    // A quarter or half may stand without a year.
    if (raw.special && (raw.special->front() == 'q' || raw.special->front() == 'h')) return std::make_pair(raw, p.at());
    // A part or week prefix with no date behind it ends here: "early" alone is no date.
    return std::nullopt;
}

}  // namespace zarvo::DateRanges
