/*
 * Fills the description reader's word tables, each on the first call of its function, from lists
 * written out in the code. Plain word lists go through setOf; the kind, place, size and nickname
 * tables are built by small lambdas that run once. Two tables come from shared sources: the
 * nickname groups become an index by name, and the place rows give both a map and a trial order.
 * isRuleWord, isFolderWord and nicknames answer from these tables and need no set-up call. The
 * tables are allocated with new and never deleted, so references to them hold even while other
 * static objects are destroyed at exit.
 */
#include "languages/WordTables.h"

#include <array>
#include <initializer_list>
#include <utility>

namespace zarvo::DescriptionParser {

namespace {

// Copies each word into a string the set owns. A word listed twice is kept once, so a repeat in a
// list does no harm.
WordSet setOf(std::initializer_list<std::string_view> words) {
    WordSet set;
    for (std::string_view word : words) set.emplace(word);
    return set;
}

// Both lists only refer to their arrays and own nothing, so a row must be used up while the rows
// that declare it are in scope. kindWords copies the words and kinds into strings before it
// returns.
struct KindRow {
    std::initializer_list<std::string_view> words;
    std::initializer_list<std::string_view> kinds;
};

// Names in a group stand for one another, and the first has no special rank; position only sets
// the order of the results. Entries must be lower case, because the index is searched by exact
// match.
const std::vector<std::vector<std::string_view>>& nicknameGroups() {
    static const auto& groups = *new std::vector<std::vector<std::string_view>>{
        {"dave", "david"},
        {"mike", "michael"},
        {"chris", "christopher", "christine", "christina"},
        {"liz", "elizabeth", "beth", "lizzie"},
        {"kate", "katherine", "catherine", "katie", "kath"},
        {"jen", "jenny", "jennifer"},
        {"nick", "nicholas", "nicola"},
        {"tom", "thomas"},
        {"ben", "benjamin"},
        {"sam", "samuel", "samantha"},
        {"alex", "alexander", "alexandra"},
        {"matt", "matthew"},
        {"rob", "robert", "bob", "bobby"},
        {"will", "william", "bill", "billy", "liam"},
        {"jim", "james", "jimmy", "jamie"},
        {"joe", "joseph"},
        {"dan", "daniel", "danny"},
        {"steve", "steven", "stephen"},
        {"tony", "anthony"},
        {"andy", "andrew", "drew"},
        {"pete", "peter"},
        {"rick", "richard", "dick"},
        {"greg", "gregory"},
        {"jess", "jessica"},
        {"becky", "rebecca", "bec"},
        {"abby", "abigail"},
        {"maggie", "margaret", "meg"},
        {"sue", "susan", "suzie"},
        {"pat", "patrick", "patricia"},
        {"josh", "joshua"},
        {"jake", "jacob"},
        {"zach", "zachary"},
        {"tim", "timothy"},
        {"ed", "edward", "eddie", "ted"},
        {"fred", "frederick"},
        {"charlie", "charles", "chuck"},
        {"harry", "henry"},
        {"jack", "john", "johnny"},
        {"ally", "alison", "allison"},
        {"vicky", "victoria"},
        {"mel", "melissa", "melanie"},
        {"nat", "natalie", "natasha"},
        {"em", "emma", "emily"},
        {"ellie", "eleanor", "elena", "ellen", "elle"},
        {"sophie", "sophia"},
        {"gabe", "gabriel"},
        {"max", "maxwell", "maximilian"},
    };
    return groups;
}

// Turns the groups into a map from each name to the rest of its group, so a lookup needs no scan.
// From {"rob", "robert", "bob", "bobby"}, "bob" gets "rob", "robert", "bobby", and "rob" gets
// "robert", "bob", "bobby".
const WordMap<std::vector<std::string>>& nicknameIndex() {
    static const auto& index = *new WordMap<std::vector<std::string>>([] {
        WordMap<std::vector<std::string>> built;
        for (const auto& group : nicknameGroups())
            for (std::string_view name : group) {
                // The list is created empty at the first sight of a name and reused after that, so
                // a name put in two groups would collect the others of both instead of losing the
                // first set.
                auto& others = built[std::string(name)];
                for (std::string_view other : group)
                    if (other != name) others.emplace_back(other);
            }
        return built;
    }());
    return index;
}

// The one source for placeWords and placeWordOrder, so a word added here reaches both. Row order
// is the trial order. The array size must grow with the rows: too small does not compile, and too
// large leaves an empty pair that would enter both tables as an empty word.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> placeRows{{
    {"download", "downloads"},
    {"downloaded", "downloads"},
    {"downloads", "downloads"},
    {"desktop", "desktop"},
    {"documents", "documents"},
    {"icloud", "icloud"},
}};

}  // namespace

// Being in this set does not rule out another role: "this" is also in timeWords, "of" in
// prepositions and holdingWords, and "got" in holdingWords. Code that needs such a role has to ask
// the other table itself.
const WordSet& stopWords() {
    static const auto& words = *new WordSet(setOf({
        "a",        "an",       "the",     "my",       "our",     "your",      "his",       "her",       "their",
        "its",      "of",       "from",    "at",       "on",      "in",        "to",        "for",       "with",
        "that",     "which",    "who",     "where",    "when",    "what",      "i",         "me",        "we",
        "us",       "it",       "this",    "these",    "those",   "some",      "any",       "file",      "files",
        "thing",    "things",   "one",     "find",     "looking", "look",      "show",      "get",       "is",
        "was",      "were",     "are",     "be",       "been",    "made",      "make",      "got",       "sent",
        "received", "saved",    "save",    "had",      "have",    "has",       "did",       "do",        "and",
        "or",       "about",    "by",      "into",     "up",      "out",       "there",     "here",      "copy",
        "version",  "maybe",    "think",   "remember", "called",  "named",     "something", "like",      "just",
        "can",      "you",      "please",  "need",     "want",    "s",         "t",         "im",        "ive",
        "id",       "edited",   "created", "opened",   "took",    "taken",     "wrote",     "written",   "worked",
        "working",  "went",     "go",      "goes",     "going",   "gone",      "came",      "come",      "coming",
        "used",     "using",    "put",     "kept",     "shared",  "also",      "again",     "really",    "very",
        "all",      "within",   "since",   "doing",    "done",    "stuff",     "thingy",    "bunch",     "converted",
        "exported", "uploaded", "copied",  "moved",    "renamed", "generated", "emailed",   "forwarded", "transferred",
    }));
    return words;
}

// The kinds keep the order of their row, so "scans" gives "image" and then "pdf", while "raw"
// gives "image" alone. Inflected forms are listed one by one because nothing here strips endings.
const WordMap<std::vector<std::string>>& kindWords() {
    static const auto& table = *new WordMap<std::vector<std::string>>([] {
        const std::initializer_list<KindRow> rows{
            {{"pdf", "pdfs"}, {"pdf"}},
            {{"photo", "photos", "picture", "pictures", "pic", "pics", "image", "images", "jpg", "jpeg", "png", "heic",
              "selfie", "selfies", "screenshot", "screenshots", "snap", "snaps"},
             {"image"}},
            {{"scan", "scans", "scanned"}, {"image", "pdf"}},
            {{"spreadsheet", "spreadsheets", "excel", "sheet", "sheets", "xlsx", "csv", "numbers"}, {"spreadsheet"}},
            {{"doc", "docs", "document", "documents", "word", "docx", "letter"}, {"document"}},
            {{"presentation", "presentations", "slides", "slide", "deck", "keynote", "powerpoint", "pptx"},
             {"presentation"}},
            {{"video", "videos", "movie", "movies", "clip", "clips", "mov", "mp4", "footage"}, {"video"}},
            {{"audio", "song", "songs", "music", "mp3", "podcast", "recording", "recordings"}, {"audio"}},
            {{"zip", "zips", "zipped", "archive", "archives", "archived", "compressed"}, {"archive"}},
            {{"app", "apps", "application", "applications", "program"}, {"app"}},
            {{"folder", "folders", "directory"}, {"folder"}},
            {{"font", "fonts", "typeface"}, {"font"}},
            {{"email", "emails", "eml"}, {"email"}},
            {{"installer", "installers", "dmg", "pkg", "appimage", "appimages", "flatpak", "flatpaks"}, {"installer"}},
            {{"raw", "raws"}, {"image"}},
            {{"ebook", "ebooks", "epub", "kindle"}, {"ebook"}},
            {{"script", "scripts"}, {"code"}},
        };
        WordMap<std::vector<std::string>> built;
        // Plain assignment means that a word put in two rows would keep only the kinds of the
        // later row; the lists are not merged.
        for (const KindRow& row : rows)
            for (std::string_view word : row.words)
                built[std::string(word)] = std::vector<std::string>(row.kinds.begin(), row.kinds.end());
        return built;
    }());
    return table;
}

// Several words may lead to one place: "download", "downloaded" and "downloads" all give
// "downloads". "documents" is a kind word too, so finding it here does not settle which meaning a
// description intends.
const WordMap<std::string>& placeWords() {
    static const auto& table = *new WordMap<std::string>([] {
        WordMap<std::string> built;
        for (const auto& [word, place] : placeRows) built.emplace(word, place);
        return built;
    }());
    return table;
}

// An unordered map has no dependable order of iteration, so the order is taken from placeRows. The
// views point at string literals and stay valid for the life of the program.
const std::vector<std::string_view>& placeWordOrder() {
    static const auto& order = *new std::vector<std::string_view>([] {
        std::vector<std::string_view> words;
        for (const auto& row : placeRows) words.push_back(row.first);
        return words;
    }());
    return order;
}

// The degree of comparison is lost: "big", "bigger" and "biggest" all give "large".
const WordMap<std::string>& sizeWords() {
    static const auto& table = *new WordMap<std::string>([] {
        WordMap<std::string> built;
        for (std::string_view word :
             {"large", "larger", "largest", "big", "bigger", "biggest", "huge", "massive", "heavy", "heaviest"})
            built.emplace(word, "large");
        for (std::string_view word : {"small", "smaller", "smallest", "tiny", "little"}) built.emplace(word, "small");
        return built;
    }());
    return table;
}

// Holds "week", "month" and "year" in the singular only; their plurals are in ruleWordsExtra. This
// set is separate from the one AIPrompt::timeWords returns.
const WordSet& timeWords() {
    static const auto& words = *new WordSet(setOf({"today", "yesterday", "morning", "week", "month", "year", "recently",
                                                   "ago", "last", "this", "summer", "winter", "spring", "autumn"}));
    return words;
}

// Includes "called" and "named", which introduce a name the way a preposition does. The words here
// are in stopWords as well, so a caller that drops stop words first will no longer find them.
const WordSet& prepositions() {
    static const auto& words =
        *new WordSet(setOf({"of", "from", "for", "with", "about", "to", "by", "at", "on", "in", "called", "named"}));
    return words;
}

// isRuleWord does not consult this set. "with" and "has" are rule words because stopWords lists
// them too, while "containing", "full" and "filled" are not.
const WordSet& holdingWords() {
    static const auto& words =
        *new WordSet(setOf({"with", "of", "for", "containing", "contains", "contain", "has", "have", "having", "got",
                            "holding", "holds", "hold", "full", "filled"}));
    return words;
}

// Month names are matched without context, so "may" and "march" count as rule words even where a
// description uses them as ordinary verbs.
const WordSet& ruleWordsExtra() {
    static const auto& words = *new WordSet(setOf({
        "previous",  "past",     "next",    "ago",       "latest",  "newest",   "recent",   "current", "new",
        "old",       "oldest",   "first",   "days",      "day",     "weeks",    "months",   "years",   "hour",
        "hours",     "tonight",  "evening", "afternoon", "january", "february", "march",    "april",   "may",
        "june",      "july",     "august",  "september", "october", "november", "december", "monday",  "tuesday",
        "wednesday", "thursday", "friday",  "saturday",  "sunday",  "quarter",
    }));
    return words;
}

// Holds single characters and longer entries that begin with them, such as "私" and "私の". The set
// has no order, so code that cuts text by it must decide for itself which length to try first.
const WordSet& unspacedParticles() {
    static const auto& words = *new WordSet(setOf({
        "の", "は", "が", "を",   "に",   "で", "と", "も", "へ", "から", "まで", "や",   "な", "だ", "です", "した",
        "私", "僕", "俺", "私の", "僕の", "的", "了", "和", "在", "是",   "我",   "我的", "个", "上", "这",   "那",
    }));
    return words;
}

// "mark", "frank" and "art" are in no nickname group, so nicknames gives an empty list for them;
// the other names here do have one.
const WordSet& everydayWordNames() {
    static const auto& words = *new WordSet(setOf({"will", "bill", "billy", "pat", "sue", "max", "rob", "bob", "nick",
                                                   "jack", "mark", "drew", "dick", "chuck", "frank", "art", "ed"}));
    return words;
}

// The order of the tests affects only speed, not the result. "scans" is accepted through kindWords
// and "april" through ruleWordsExtra, while "full" is refused because only holdingWords has it.
bool isRuleWord(std::string_view word) {
    return stopWords().contains(word) || timeWords().contains(word) || kindWords().contains(word) ||
           placeWords().contains(word) || sizeWords().contains(word) || prepositions().contains(word) ||
           ruleWordsExtra().contains(word);
}

// Reads the kind table instead of naming the words again, so a word added to the folder row is
// recognised here too. An unknown word stops at the first test, before its entry is touched.
bool isFolderWord(std::string_view word) {
    auto found = kindWords().find(word);
    return found != kindWords().end() && found->second.size() == 1 && found->second.front() == "folder";
}

// A name in no group gets one shared empty list, so the returned reference stays valid for the
// life of the program in both cases. For example, "bec" gives "becky" and "rebecca".
const std::vector<std::string>& nicknames(std::string_view name) {
    static const auto& none = *new std::vector<std::string>();
    auto found = nicknameIndex().find(name);
    return found == nicknameIndex().end() ? none : found->second;
}

}  // namespace zarvo::DescriptionParser
