/*
 * Writes the texts put to the model and turns its short replies into a yes or no or a position.
 * Both kinds of question start with the same description and date lines. finalPickPrompt and
 * pickedPosition must be given the same order: the first numbers the lines by it and the second
 * uses it to turn the number back into a position. The time comes in as a parameter, so nothing
 * here reads the clock.
 */
#include "models/CandidatePrompts.h"

#include <charconv>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "platform/Calendar.h"
#include "platform/Text.h"
#include "platform/TextPieces.h"

namespace zarvo::AISearch {

namespace {

constexpr std::string_view datePattern = "d MMM yyyy";

std::string dateLines(std::string_view description, double now) {
    std::string text = "Description: ";
    text += description;
    text += "\nToday: ";
    text += Calendar::format(now, datePattern);
    text += "\n";
    return text;
}

}  // namespace

const std::string_view judgeInstructions =
    "A person is looking for one of their files and described it. You are shown one file. Answer yes if this is "
    "likely the file they mean. People describe files from memory: they misspell names, use nicknames (Dave for "
    "David), and use everyday words for formal ones (contract for agreement). Answer no when the file clearly "
    "doesn't fit: a different kind of document, about someone or something else, or from the wrong time. Judge by "
    "its type, name, folder, date and opening words. Formal documents, such as contracts, agreements, invoices, "
    "statements, certificates and reports, are usually PDF or Word files, rarely notes, code or web files; the "
    "figures given for this computer show which types usually carry each word. Answer with one word: yes or no.";

const std::string_view finalPickInstructions =
    "A person is looking for one of their files and described it. Several files may fit. Choose the one they most "
    "likely mean, judging by meaning: what kind of document, whose, what about and when. Answer with its number "
    "only.";

std::string judgingHeader(std::string_view description, std::string_view hintText, double now) {
    std::string header = dateLines(description, now);
    header += hintText;
    header += "\nFile: ";
    return header;
}

bool saysYes(std::string_view reply) {
    const std::vector<std::string_view> words = categoryRuns(reply, U_GC_L_MASK);
    // A reply without letters, an empty one included, counts as no.
    if (words.empty()) return false;
    // Only the last word decides: "Yes." is a yes, while "yes, it is" ends in "is" and is a no.
    icu::UnicodeString last = decodeUtf8(words.back());
    last.toLower(icu::Locale::getRoot());
    return last == icu::UnicodeString(u"yes");
}

std::string finalPickPrompt(std::string_view description, const std::vector<std::string>& lines,
                            const std::vector<size_t>& order, const std::vector<std::string>& hints, double now) {
    std::string prompt = dateLines(description, now);
    for (const std::string& hint : hints) prompt += hint + "\n";
    prompt += "\nFiles:\n";
    for (size_t k = 0; k < order.size(); ++k) {
        if (k > 0) prompt += "\n";
        // With order 2, 0, 1 the line numbered 1 is lines[2]. at throws if a position lies outside
        // the lines.
        prompt += std::to_string(k + 1) + ". " + lines.at(order[k]);
    }
    return prompt;
}

std::optional<int64_t> firstNumber(std::string_view reply) {
    for (std::string_view run : categoryRuns(reply, U_GC_N_MASK)) {
        int64_t value = 0;
        const auto [end, error] = std::from_chars(run.data(), run.data() + run.size(), value);
        // Only ASCII digits throughout: a run with other numerals is not a plain decimal number.
        if (error == std::errc() && end == run.data() + run.size()) return value;
    }
    return std::nullopt;
}

std::optional<size_t> pickedPosition(std::string_view reply, const std::vector<size_t>& order) {
    const std::optional<int64_t> k = firstNumber(reply);
    // The test against 1 comes first, so a zero or negative number never reaches the unsigned
    // cast.
    if (!k || *k < 1 || static_cast<uint64_t>(*k) > order.size()) return std::nullopt;
    // With order 2, 0, 1 the reply "2" gives order[1], which is position 0.
    return order[static_cast<size_t>(*k - 1)];
}

}  // namespace zarvo::AISearch
