// The parse of a description into a search plan, and its translation path.

#include "describe/DescriptionParser.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "languages/Detection.h"
#include "languages/LanguageStore.h"
#include "languages/Rewriting.h"
#include "platform/Regex.h"
#include "platform/TextPieces.h"
#include "platform/Text.h"

namespace zarvo::DescriptionParser {

namespace {

// Caps the name groups of a plan in both forms of parse; later names are dropped.
constexpr size_t maxNameGroups = 8;
constexpr size_t maxContentWords = 5;
// The holding word must come within this many words after the folder word, and a kind within
// this many words after the holding word.
constexpr size_t holdingReach = 6;

// The words that say what a file's text holds ("that mentions", "with the words").
constexpr std::string_view contentVerbs =
    "(?:that |which |where it )?(?:mentions?|mentioning|says|saying|contains?|containing|talks about"
    "|talking about|with the (?:words?|text|phrase)|has the (?:words?|text|phrase))";

// The compiled result is dereferenced at once, so this is only for fixed patterns known to
// compile.
Regex compiled(std::string_view before, std::string_view middle, std::string_view after) {
    std::string pattern(before);
    pattern.append(middle).append(after);
    return *Regex::compile(pattern);
}

// The phrases are fixed, so each is compiled once and shared between threads.
struct Patterns {
    Regex mine = *Regex::compile("\\bmy\\b");
    // The group runs to the end of the text, so everything after the first content verb belongs to
    // the phrase. contentLead then strips the verb itself from the matched piece.
    Regex contentPhrase = compiled(" ", contentVerbs, " (.+)$");
    Regex contentLead = compiled("^ ", contentVerbs, " ");
    // Also accepts the end of the text, because it is run on the part cut off just before the
    // blank that opens the content phrase.
    Regex folderBefore = *Regex::compile(" (?:folders?|director(?:y|ies))(?: |$)");
    Regex folderWord = *Regex::compile(" (?:folder|directory) ");
    // One other word may stand between the length and the medium, as in "long holiday video".
    Regex longMedia = *Regex::compile(
        " (?:long|longest|longer|lengthy) (?:[a-z]+ )?(?:videos?|movies?|clips?|recordings?|audio|podcasts?|footage) ");
};

const Patterns& patterns() {
    // Built on first use, which the language makes thread-safe, and never destroyed, so the
    // patterns stay valid during shutdown.
    static const auto& compiled = *new Patterns();
    return compiled;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

template <class List, class Value>
bool holds(const List& list, const Value& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

bool isLetterOrNumber(UChar32 c) { return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) != 0; }
bool isMark(UChar32 c) { return (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0; }

// A capitalised word as a proper name: lower case, a final "'s" dropped, letters and numbers only.
// A mark stays with the letter it sits on, as accents do in the user's own spelling.
std::string properName(std::string_view piece) {
    icu::UnicodeString word = decodeUtf8(piece);
    word.toLower(icu::Locale::getRoot());
    // The typographic apostrophe becomes the plain one first, so that the next line drops either
    // form of "'s".
    word.findAndReplace(icu::UnicodeString(static_cast<UChar32>(0x2019)), icu::UnicodeString(u'\''));
    if (word.endsWith(icu::UnicodeString(u"'s"))) word.truncate(word.length() - 2);
    icu::UnicodeString kept;
    bool lastKept = false;
    for (int32_t i = 0; i < word.length(); i = word.moveIndex32(i, 1)) {
        UChar32 c = word.char32At(i);
        // A mark is kept only directly after something kept, so an accent on a dropped character
        // goes with it, while several marks on one letter all stay.
        lastKept = isLetterOrNumber(c) || (lastKept && isMark(c));
        if (lastKept) kept.append(c);
    }
    return toUtf8(kept);
}

std::vector<std::string> properNames(std::string_view input) {
    std::vector<std::string> names;
    std::vector<std::string_view> pieces = splitAtSpaces(input);
    // Starts at the second word, since a capital on the first one may merely open the sentence.
    for (size_t i = 1; i < pieces.size(); ++i) {
        icu::UnicodeString piece = decodeUtf8(pieces[i]);
        // Only the first code point is tested, so capitals further inside a word do not make it a
        // name.
        if (!u_hasBinaryProperty(piece.char32At(0), UCHAR_UPPERCASE)) continue;
        std::string name = properName(pieces[i]);
        if (!name.empty()) names.push_back(std::move(name));
    }
    return names;
}

// Folder words are among the kind words too; they are left out here because a folder does not
// count as a file held by a folder.
bool isFileKindWord(std::string_view word) { return kindWords().contains(word) && !isFolderWord(word); }

// Whether the text asks for a folder that holds files of some kind: a kind right next to the first
// folder word, or a holding word soon after it followed closely by a kind.
bool holdsFiles(std::string_view text) {
    std::vector<std::string> words;
    for (std::string_view piece : splitAtSpaces(text)) {
        std::string word(piece);
        replaceAll(word, "'s", "");
        words.push_back(std::move(word));
    }
    auto folder = std::find_if(words.begin(), words.end(), [](const std::string& w) { return isFolderWord(w); });
    if (folder == words.end()) return false;
    size_t at = static_cast<size_t>(folder - words.begin());
    if (at + 1 < words.size() && isFileKindWord(words[at + 1])) return true;
    if (at > 0 && isFileKindWord(words[at - 1])) return true;
    // Only the first holding word after the folder decides. With the folder at position 1 it must
    // stand at 7 or earlier, and a kind must follow within 6 words of it; otherwise the answer is
    // no, without trying a later holding word.
    for (size_t h = at + 1; h < words.size(); ++h) {
        if (!holdingWords().contains(words[h])) continue;
        if (h - at > holdingReach) return false;
        for (size_t k = h + 1; k < words.size() && k <= h + holdingReach; ++k)
            if (isFileKindWord(words[k])) return true;
        return false;
    }
    return false;
}

// The words the text should contain, cut out of the working text; the folder guard keeps
// "a folder containing pdfs" for the holding search.
void readContent(std::string& text, SearchPlan& plan) {
    std::optional<Regex::Match> phrase = patterns().contentPhrase.firstMatch(text);
    if (!phrase) return;
    std::string matched = phrase->groups[0];
    std::string rest = matched;
    if (auto lead = patterns().contentLead.firstMatch(matched)) rest.erase(lead->begin, lead->end - lead->begin);
    std::vector<std::string_view> candidates;
    for (std::string_view word : splitAtSpaces(rest))
        if (!stopWords().contains(word)) candidates.push_back(word);

    std::string_view before = std::string_view(text).substr(0, phrase->begin);
    // Returns with the text untouched, so that readWords and holdsFiles still see the holding word
    // and the kind.
    if (!candidates.empty() && isFileKindWord(candidates.front()) && patterns().folderBefore.contains(before)) return;

    std::string content;
    size_t taken = 0;
    for (std::string_view word : candidates) {
        // Kind, place and time words are passed over without using up one of the five content
        // words.
        if (kindWords().contains(word) || placeWords().contains(word) || timeWords().contains(word)) continue;
        if (taken == maxContentWords) break;
        if (taken++ > 0) content += ' ';
        content += word;
    }
    // With no usable word left the phrase stays in the text for the later steps.
    if (taken == 0) return;
    plan.content = std::move(content);
    text.erase(phrase->begin, phrase->end - phrase->begin);
    // The phrase began at a blank and ran to the end, so the closing blank went with it. Later
    // searches look for words with a blank on each side and need it back.
    text += ' ';
}

bool readPlace(std::string& text, SearchPlan& plan) {
    // The order of the keys decides when several places are mentioned: the first one found wins.
    // Each key must also be in placeWords, because the lookup below is dereferenced unchecked.
    for (std::string_view key : placeWordOrder()) {
        const std::string word = padded(key);
        if (!contains(text, word)) continue;
        // The bare word "documents" may just mean files, so it counts as a place only in one of
        // these three phrases.
        if (key == "documents" && !contains(text, " documents folder") && !contains(text, " in documents") &&
            !contains(text, " my documents"))
            continue;
        plan.place = placeWords().find(key)->second;
        // One blank is left behind so that the neighbouring words stay separate.
        replaceAll(text, word, " ");
        return true;
    }
    return false;
}

struct Words {
    std::vector<std::string> names;
    // The names again, so that a long description is not searched word by word for repeats.
    WordSet named;
    std::vector<std::string> kinds;
    // True until a connector follows a name. While it is open, the last name is the head;
    // afterwards fixedHead is the head's index in names.
    bool headOpen = true;
    size_t fixedHead = 0;
};

void addName(Words& read, std::string word) {
    if (read.named.insert(word).second) read.names.push_back(std::move(word));
}

void addKinds(std::vector<std::string>& list, const std::vector<std::string>& kinds) {
    for (const std::string& kind : kinds)
        if (!holds(list, kind)) list.push_back(kind);
}

Words readWords(const std::string& text, SearchPlan& plan, const LanguagePack* pack) {
    Words read;
    // Tested once on the whole text, because the single words in the loop no longer show what
    // stands next to them.
    const bool longMedia = patterns().longMedia.contains(text);
    for (std::string_view piece : splitAtSpaces(text)) {
        std::string w(piece.ends_with("'s") ? piece.substr(0, piece.size() - 2) : piece);
        std::erase(w, '\'');
        if (characterCount(w) < 2) continue;

        // Without a long medium in the text the word falls through and is treated like any other.
        if ((w == "long" || w == "longest" || w == "longer" || w == "lengthy") && longMedia) {
            plan.size = "large";
            continue;
        }
        // A size word that the user wrote as a proper name is kept as a name. This needs
        // names_proper, which parse fills before the call and clears for languages that capitalise
        // nouns.
        if (auto size = sizeWords().find(w);
            size != sizeWords().end() && !(plan.names_proper && holds(*plan.names_proper, w))) {
            plan.size = size->second;
            continue;
        }
        // "source code" gives just the kind "code": this word is dropped and the next one adds the
        // kind.
        if (w == "source" && contains(text, " source code ")) continue;
        if (w == "code" && (contains(text, " code file") || contains(text, " source code "))) {
            addKinds(read.kinds, {"code"});
            continue;
        }
        if (auto kind = kindWords().find(w); kind != kindWords().end()) {
            // Once the head is closed, a kind word describes the subject and becomes a name.
            // Folder words stay kinds, and so does every kind word after a folder was read, since
            // it may say what the folder holds.
            if (read.headOpen || isFolderWord(w) || holds(read.kinds, "folder")) {
                addKinds(read.kinds, kind->second);
                // Any form of the word is also searched for by name, in the singular.
                if (w.starts_with("screenshot")) {
                    read.names.emplace_back("screenshot");
                    read.named.emplace("screenshot");
                }
            } else {
                addName(read, std::move(w));
            }
            continue;
        }
        // Runs before the stop-word checks so that a connector which is also a stop word still
        // closes the head. In "tax letter from anna" the names so far are "tax" and "letter", so
        // fixedHead becomes 1. A connector before the first name closes nothing.
        if ((prepositions().contains(w) || w == "that" || w == "which" || w == "who") && read.headOpen &&
            !read.names.empty()) {
            read.fixedHead = read.names.size() - 1;
            read.headOpen = false;
        }
        if (pack && pack->isStopWord(w)) continue;
        if (stopWords().contains(w)) continue;
        addName(read, std::move(w));
    }
    return read;
}

// Drops the holding words from the names; the fixed head keeps pointing at the word it chose, or at
// the one before it when that word itself was a holding word.
void dropHoldingWords(Words& read) {
    std::vector<std::string> kept;
    size_t head = read.fixedHead;
    for (size_t i = 0; i < read.names.size(); ++i) {
        if (!holdingWords().contains(read.names[i])) {
            kept.push_back(std::move(read.names[i]));
            continue;
        }
        // Each word dropped before the head moves it down by one. With the head at 2 and a holding
        // word at 1, it becomes 1. The test against 0 keeps the unsigned index from wrapping when
        // the head itself is dropped.
        if (i < read.fixedHead || (i == read.fixedHead && head > 0)) --head;
    }
    read.names = std::move(kept);
    read.fixedHead = head;
}

}  // namespace

const PackAccess& installedPacks() {
    // The function asks the store at each call rather than keeping the packs from the first one.
    static const PackAccess& store = *new PackAccess{[] { return LanguageStore::shared().snapshot()->packs; }};
    return store;
}

bool readThroughPack(std::string_view description, const PackAccess& access) {
    const Languages::Packs packs = access.packs();
    // Prepares the text by the same steps as parse, so that both judge the language on the same
    // words.
    return Languages::detect(padded(normalise(repairedUtf8(description))), packs) != nullptr;
}

SearchPlan parse(std::string_view description, double now, const PackAccess& access) {
    // Comes first, because everything below works on this repaired copy.
    const std::string input = repairedUtf8(description);
    SearchPlan plan;

    // Must read the input before it is normalised to lower case, as the capitals are the only sign
    // of a proper name.
    plan.names_proper = properNames(input);

    icu::UnicodeString lower = decodeUtf8(input);
    lower.toLower(icu::Locale::getRoot());
    // Looks at the user's own words, before translation. The check below repeats it on the English
    // text, where another language's word for "my" may have appeared.
    if (patterns().mine.contains(toUtf8(lower))) plan.mine = true;

    const Languages::Packs packs = access.packs();
    std::string text = Languages::toEnglish(padded(normalise(input)), packs);
    const std::shared_ptr<const LanguagePack> pack = Languages::active(text, packs);
    if (pack) {
        // Where all nouns are capitalised a capital proves nothing, so the list is absent rather
        // than empty.
        if (pack->capitalisesNouns) plan.names_proper.reset();
        if (contains(text, " my ")) plan.mine = true;
    }

    // The order matters: each step cuts its words out of the text, so words the file should
    // contain are not read as dates or places, and what remains for readWords is kinds, sizes and
    // names.
    readContent(text, plan);
    parseTime(text, plan, now);

    bool placeFound = readPlace(text, plan);
    // After a place the folder word only belongs to it, as in "downloads folder", and must not add
    // a kind. Otherwise "directory" is turned into "folder".
    text = patterns().folderWord.replaceAll(text, placeFound ? " " : " folder ");

    Words read = readWords(text, plan, pack.get());

    // With a folder and another kind both named, the wish is for a folder holding such files: the
    // kinds then describe the contents and the holding words are no longer names.
    if (!placeFound && holds(read.kinds, "folder") && read.kinds.size() >= 2 && holdsFiles(text)) {
        std::erase(read.kinds, "folder");
        plan.holds = true;
        dropHoldingWords(read);
    }

    plan.kinds = std::move(read.kinds);
    for (size_t i = 0; i < read.names.size() && i < maxNameGroups; ++i) plan.names.push_back(variants(read.names[i]));

    if (plan.names.size() >= 2) {
        size_t last = plan.names.size() - 1;
        // The head may lie beyond the cap on name groups, so it is held to the last group. A
        // single name gets no head.
        plan.head = static_cast<int64_t>(read.headOpen ? last : std::min(last, read.fixedHead));
        if (pack && pack->mainWordFirst) plan.head = 0;
    }
    return plan;
}

SearchPlan parse(std::string_view description, const std::optional<Translator::Result>& translation, double now) {
    if (!translation) return parse(description, now);
    // Kinds, place, time and the other fields come from the English text; the names are replaced
    // below by the user's own words.
    SearchPlan plan = parse(translation->english, now);

    std::optional<std::string> englishHead;
    // A plan with fewer than two names has no head, so the last name stands in for it.
    if (plan.head && *plan.head >= 0 && static_cast<size_t>(*plan.head) < plan.names.size() &&
        !plan.names[static_cast<size_t>(*plan.head)].empty())
        englishHead = plan.names[static_cast<size_t>(*plan.head)].front();
    else if (!plan.names.empty() && !plan.names.back().empty()) englishHead = plan.names.back().front();

    std::vector<std::vector<std::string>> groups;
    bool headOpen = true;
    size_t fixedHead = 0;
    // The two lists are read in step, so the shorter one sets the limit.
    const size_t positions = std::min(translation->tokens.size(), translation->wordEnglish.size());
    for (size_t i = 0; i < positions && groups.size() < maxNameGroups; ++i) {
        const std::string token = repairedUtf8(translation->tokens[i]);
        if (unspacedParticles().contains(token)) continue;
        std::vector<std::string_view> english;
        std::string normalisedEnglish = normalise(translation->wordEnglish[i]);
        english = splitAtSpaces(normalisedEnglish);
        // A token whose English consists wholly of rule words makes no name group. A token without
        // any English is kept.
        if (!english.empty() && std::all_of(english.begin(), english.end(), isRuleWord)) continue;
        if (englishHead && holds(english, std::string_view(*englishHead))) {
            headOpen = false;
            // This is the index the token's group is about to get. If several tokens translate to
            // the head, the last one wins.
            fixedHead = groups.size();
        }
        bool ascii =
            std::all_of(token.begin(), token.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        // Variants are formed only for plain ASCII tokens; a token in another script is searched
        // for exactly as it stands.
        groups.push_back(ascii ? variants(token) : std::vector<std::string>{token});
    }

    plan.names = std::move(groups);
    // The old head counted positions among the English names and means nothing for the new groups.
    plan.head.reset();
    if (plan.names.size() >= 2) plan.head = static_cast<int64_t>(headOpen ? plan.names.size() - 1 : fixedHead);
    plan.names_proper = std::vector<std::string>();
    return plan;
}

}  // namespace zarvo::DescriptionParser
