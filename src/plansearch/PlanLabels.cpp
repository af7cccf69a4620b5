/*
 * Builds the texts that tell the user how a plan was understood. describe collects one piece for
 * each part of the plan, upper-cases their first characters, joins them with dots and then adds
 * which parts were ignored to get results. The helpers word name groups and kinds, and change case
 * by whole characters through ICU. kindLabel also serves the labels of other searches.
 */
#include "plansearch/PlanLabels.h"

#include <algorithm>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "describe/DescriptionParser.h"
#include "platform/Text.h"
#include "platform/TextPieces.h"

namespace zarvo::AISearch {

namespace {

// Further alternatives are left out of the text without a sign that there were more.
constexpr size_t alternativesShown = 4;
constexpr char nothingToLookFor[] = "Not sure what to look for. Try a word from the name, a file type or a time.";

// The group's other words that are not mere variants of its first word.
std::vector<std::string> alternatives(const std::vector<std::string>& group) {
    std::vector<std::string> others;
    if (group.empty()) return others;
    const std::vector<std::string> variants = DescriptionParser::variants(group.front());
    for (size_t i = 1; i < group.size(); ++i) {
        if (std::find(variants.begin(), variants.end(), group[i]) == variants.end()) others.push_back(group[i]);
    }
    return others;
}

// {invoice, bill, receipt} reads "invoice (or bill, receipt)", provided neither is a variant of
// "invoice". A group with nothing but variants shows its first word alone.
std::string groupText(const std::vector<std::string>& group) {
    if (group.empty()) return "";
    std::vector<std::string> others = alternatives(group);
    if (others.empty()) return group.front();
    if (others.size() > alternativesShown) others.resize(alternativesShown);
    return group.front() + " (or " + joined(others, ", ") + ")";
}

std::string groupTexts(const SearchPlan& plan) {
    std::vector<std::string> texts;
    for (const auto& group : plan.names) texts.push_back(groupText(group));
    return joined(texts, ", ");
}

std::string kindLabels(const std::vector<std::string>& kinds) {
    std::vector<std::string> labels;
    for (const std::string& kind : kinds) labels.push_back(kindLabel(kind));
    return joined(labels, " or ");
}

icu::UnicodeString unicode(std::string_view text) { return decodeUtf8(text); }

// The first character upper-cased, the rest as it is.
std::string upperFirst(std::string_view text) {
    if (text.empty()) return "";
    const icu::UnicodeString all = unicode(text);
    // Moves by one code point, not one UTF-16 unit, so a character stored as a surrogate pair is
    // not cut in half.
    const int32_t end = all.moveIndex32(0, 1);
    icu::UnicodeString first(all, 0, end);
    // The root locale gives the same result whatever the user's language; under Turkish rules "i"
    // would become a dotted capital.
    first.toUpper(icu::Locale::getRoot());
    return toUtf8(first) + toUtf8(icu::UnicodeString(all, end));
}

// Each word (a run between blanks) with its first character upper-cased and the others lower-cased.
std::string capitalized(std::string_view text) {
    std::string result;
    std::string word;
    const auto flush = [&] {
        if (word.empty()) return;
        const icu::UnicodeString all = unicode(word);
        const int32_t end = all.moveIndex32(0, 1);
        icu::UnicodeString first(all, 0, end), rest(all, end);
        first.toUpper(icu::Locale::getRoot());
        rest.toLower(icu::Locale::getRoot());
        result += toUtf8(first) + toUtf8(rest);
        word.clear();
    };
    // Going byte by byte is fine for UTF-8, since no byte of a multi-byte character equals one of
    // these blanks. The blanks are copied as they are, so the spacing stays the same.
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            flush();
            result += c;
        } else {
            word += c;
        }
    }
    flush();
    return result;
}

bool relaxes(const std::vector<std::string>& relaxed, std::string_view facet) {
    return std::find(relaxed.begin(), relaxed.end(), facet) != relaxed.end();
}

}  // namespace

// Kinds not listed get a plain s, so "video" gives "videos". holdingLabel makes its singular from
// these texts, by removing a final s or by matching "audio" exactly, so a new wording has to suit
// it too.
std::string kindLabel(std::string_view kind) {
    if (kind == "pdf") return "PDFs";
    if (kind == "image") return "images";
    if (kind == "code") return "code files";
    if (kind == "text") return "text files";
    if (kind == "app") return "apps";
    if (kind == "audio") return "audio";
    if (kind == "design") return "design files";
    return std::string(kind) + "s";
}

std::string describe(const SearchPlan& plan, const std::vector<std::string>& relaxed, bool detailed) {
    std::vector<std::string> pieces;
    const bool named = !plan.names.empty();
    if (plan.holds) {
        pieces.push_back("Folders of " + (plan.kinds.empty() ? std::string("files") : kindLabels(plan.kinds)));
        if (detailed && named) pieces.push_back("named " + groupTexts(plan));
    } else {
        if (detailed && named) {
            pieces.push_back("Names with " + groupTexts(plan));
        } else if (named) {
            // The short form does not list the words. It mentions similar words only if some group
            // has an alternative beyond the variants of its first word.
            const bool similar = std::any_of(plan.names.begin(), plan.names.end(),
                                             [](const auto& group) { return !alternatives(group).empty(); });
            pieces.push_back(similar ? "Searching names and similar words" : "Searching names");
        }
        if (!plan.kinds.empty()) pieces.push_back(kindLabels(plan.kinds));
    }
    if (plan.content && !plan.content->empty()) pieces.push_back("containing \u201C" + *plan.content + "\u201D");
    // A time or place that was relaxed is left out here, because the results no longer keep to it;
    // the closing note names it instead.
    if (plan.timeLabel && !relaxes(relaxed, "time")) pieces.push_back(*plan.timeLabel);
    if (plan.place && !relaxes(relaxed, "place")) {
        std::string place = capitalized(*plan.place);
        // capitalized has just turned "icloud" into "Icloud", which is the spelling to look for
        // here.
        replaceAll(place, "Icloud", "iCloud Drive");
        pieces.push_back("in " + place);
    }
    // A size order hides the recency order, so the label names one order at most.
    if (plan.size) pieces.push_back(*plan.size == "large" ? "largest first" : "smallest first");
    else if (plan.recency) pieces.push_back(*plan.recency == "newest" ? "newest first" : "oldest first");

    std::string label = nothingToLookFor;
    if (!pieces.empty()) {
        // Only the first character changes, so "last week" becomes "Last week" while "PDFs" and
        // the names inside a piece keep their case.
        for (std::string& piece : pieces) piece = upperFirst(piece);
        label = joined(pieces, " \u00B7 ");
    }

    std::vector<std::string> ignored;
    // A facet is mentioned only if the plan asked for it. Relaxing time and kind on a plan with
    // both adds "No exact match, so the time and the file type are ignored"; with one facet the
    // verb is "is".
    for (const std::string& facet : relaxed) {
        if (facet == "time" && (plan.after || plan.before)) ignored.push_back("the time");
        else if (facet == "place" && plan.place) ignored.push_back("the folder");
        else if (facet == "kind" && !plan.kinds.empty()) ignored.push_back("the file type");
    }
    if (!ignored.empty()) {
        label += " \u00B7 No exact match, so " + joined(ignored, " and ") + (ignored.size() == 1 ? " is" : " are") +
                 " ignored";
    }
    return label;
}

}  // namespace zarvo::AISearch
