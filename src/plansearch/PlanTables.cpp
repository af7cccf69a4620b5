/*
 * Supplies the word lists and folders that plans are read and searched with. Two tables are fixed
 * in the code: kind to extensions, and extension to the words used for it. The dictionary and the
 * user's name words come from the machine. These four are built on the first call and kept until
 * the process ends, so later changes to their sources go unseen, while placePaths looks at the
 * disk on every call.
 */
#include "plansearch/PlanTables.h"

#include <filesystem>
#include <system_error>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "languages/WordTables.h"
#include "platform/Paths.h"
#include "platform/RegularFile.h"
#include "platform/Text.h"

namespace zarvo::AISearch {

namespace {

constexpr char dictionaryPath[] = "/usr/share/dict/words";
// 16 MiB, the limit handed to readRegularFile.
constexpr size_t dictionaryCap = 16u << 20;

// U8_NEXT reads a byte before it checks the length, so the text must not be empty. An ill-formed
// start gives a negative value, which is no letter of any case.
UChar32 firstScalar(std::string_view utf8) {
    UChar32 c = U_SENTINEL;
    int32_t at = 0;
    U8_NEXT(reinterpret_cast<const uint8_t*>(utf8.data()), at, static_cast<int32_t>(utf8.size()), c);
    return c;
}

// Pieces of the text between characters that are not letters.
std::vector<std::string> letterRuns(std::string_view text) {
    // "anna-maria o'neil" gives "anna", "maria", "o" and "neil". Ill-formed bytes make c negative
    // and end a piece just as a hyphen does.
    std::vector<std::string> pieces;
    std::string piece;
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c >= 0 && u_isalpha(c)) {
            piece.append(text.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
        } else if (!piece.empty()) {
            pieces.push_back(std::move(piece));
            // A moved-from string has no promised content, so it is emptied before the next piece
            // is appended to it.
            piece.clear();
        }
    }
    if (!piece.empty()) pieces.push_back(std::move(piece));
    return pieces;
}

// Counts the bytes that do not continue a character (those not of the form 10xxxxxx), so a
// two-byte "é" counts as one. This holds for valid UTF-8 only.
size_t scalarCount(std::string_view utf8) {
    size_t count = 0;
    for (const char c : utf8) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

}  // namespace

const WordMap<std::vector<std::string>>& kindExtensions() {
    // The table is allocated and never freed, so references to it stay good even while other
    // statics are destroyed at exit. Extensions are written in lower case without the dot, and one
    // may stand under several kinds, as svg does under "image" and "design".
    static const auto& table = *new WordMap<std::vector<std::string>>{
        {"image", {"jpg", "jpeg", "png", "heic", "heif", "gif", "webp", "tif", "tiff", "bmp", "svg",
                   "dng", "cr2",  "cr3", "nef",  "arw",  "raf", "orf",  "rw2", "pef",  "srw", "avif"}},
        {"ebook", {"epub", "mobi", "azw", "azw3"}},
        {"pdf", {"pdf"}},
        {"document", {"pdf", "doc", "docx", "pages", "rtf", "odt", "txt", "md"}},
        {"spreadsheet", {"xls", "xlsx", "numbers", "csv", "ods", "tsv"}},
        {"presentation", {"ppt", "pptx", "key", "odp"}},
        {"video", {"mov", "mp4", "m4v", "avi", "mkv", "webm"}},
        {"audio", {"mp3", "m4a", "wav", "aac", "flac", "aif", "aiff", "ogg"}},
        {"archive", {"zip", "rar", "7z", "tar", "gz", "tgz", "dmg", "xz", "txz", "zst", "tbz2", "bz2"}},
        {"code",
         {"swift", "js", "mjs", "ts", "tsx", "jsx", "py", "rb", "go", "rs", "java", "c", "h", "cpp", "html", "css",
          "json", "sh", "php"}},
        {"text", {"txt", "md", "rtf"}},
        {"font", {"ttf", "otf", "woff", "woff2"}},
        {"design", {"psd", "ai", "sketch", "fig", "xd", "indd", "afdesign", "afphoto", "svg"}},
        {"app", {"app", "desktop", "appimage"}},
        {"email", {"eml", "emlx", "msg"}},
        {"installer", {"dmg", "pkg", "mpkg", "exe", "msi", "deb", "rpm", "appimage", "flatpak", "flatpakref", "snap"}},
    };
    return table;
}

const WordMap<WordSet>& typeWords() {
    // The keys are extensions, not kinds. A value may be a phrase with a space, such as "after
    // effects" or "final cut", so splitting text into single words is not enough to meet every
    // value.
    static const auto& table = *new WordMap<WordSet>{
        {"md", {"note", "notes", "markdown"}},
        {"lrcat", {"lightroom", "catalog", "catalogue"}},
        {"psd", {"photoshop"}},
        {"ai", {"illustrator"}},
        {"indd", {"indesign"}},
        {"key", {"keynote"}},
        {"fig", {"figma"}},
        {"sketch", {"sketch"}},
        {"xd", {"xd"}},
        {"aep", {"after effects"}},
        {"prproj", {"premiere"}},
        {"blend", {"blender"}},
        {"skp", {"sketchup"}},
        {"dwg", {"autocad", "cad"}},
        {"stl", {"3d"}},
        {"ics", {"calendar", "invite", "invitation"}},
        {"vcf", {"contact", "contacts", "vcard"}},
        {"gpx", {"route", "track"}},
        {"kml", {"map"}},
        {"kmz", {"map"}},
        {"srt", {"subtitles", "captions"}},
        {"vtt", {"subtitles", "captions"}},
        {"ipynb", {"notebook", "jupyter"}},
        {"sqlite", {"database"}},
        {"db", {"database"}},
        {"torrent", {"torrent"}},
        {"band", {"garageband"}},
        {"logicx", {"logic"}},
        {"fcpbundle", {"final cut"}},
        {"pages", {"pages"}},
        {"numbers", {"numbers"}},
        {"eml", {"email"}},
        {"emlx", {"email"}},
        {"msg", {"email"}},
        {"ovpn", {"vpn"}},
        {"mobileconfig", {"profile"}},
    };
    return table;
}

// A file that cannot be read, or that has invalid UTF-8 anywhere, gives an empty set rather than
// part of the words.
WordSet readDictionary(const std::string& path) {
    WordSet words;
    const auto text = readRegularFile(path, dictionaryCap);
    if (!text || !isValidUtf8(*text)) return words;
    size_t from = 0;
    while (from < text->size()) {
        size_t end = text->find('\n', from);
        // The last line may lack its newline; it then runs to the end of the text.
        if (end == std::string::npos) end = text->size();
        const std::string_view line(text->data() + from, end - from);
        // Only lines that start with a lower-case letter are taken, which leaves out capitalised
        // entries such as "Paris". The empty check must come first, because firstScalar needs at
        // least one byte.
        if (!line.empty() && u_islower(firstScalar(line))) words.emplace(line);
        from = end + 1;
    }
    return words;
}

const WordSet& dictionaryWords() {
    static const auto& words = *new WordSet(readDictionary(dictionaryPath));
    return words;
}

// "Jane Q. Doe" leaves the pieces "jane" and "doe". The strong words are then "jane", its
// nicknames and "jdoe", and the weak one is "doe". Names between the first and the last are not
// used.
UserNames userNamesOf(std::string_view fullName) {
    std::vector<std::string> pieces;
    for (std::string& piece : letterRuns(normalisedLower(fullName))) {
        // Drops single letters, so an initial is never taken for the first or last name.
        if (scalarCount(piece) > 1) pieces.push_back(std::move(piece));
    }
    UserNames names;
    if (pieces.empty()) return names;
    const std::string& first = pieces.front();
    const std::string& last = pieces.back();
    // Holds copies, so moving its words out further down leaves first and last, which refer into
    // pieces, intact.
    std::vector<std::string> strong{first};
    for (const std::string& nickname : DescriptionParser::nicknames(first)) strong.push_back(nickname);
    // With a single piece, first and last are the same word, so there is no initial to join and no
    // weak name.
    if (pieces.size() >= 2) {
        int32_t end = 0;
        // Steps over one whole character rather than one byte, so a first letter of several bytes
        // is not cut in half.
        U8_FWD_1(reinterpret_cast<const uint8_t*>(first.data()), end, static_cast<int32_t>(first.size()));
        strong.push_back(first.substr(0, static_cast<size_t>(end)) + last);
    }
    // Words of one or two characters are left out: "Jo Li" keeps "jli" but neither "jo" nor "li".
    const auto longEnough = [](const std::string& word) { return scalarCount(word) > 2; };
    for (std::string& word : strong) {
        if (longEnough(word)) names.strong.push_back(std::move(word));
    }
    if (pieces.size() >= 2 && longEnough(last)) names.weak.push_back(last);
    return names;
}

const UserNames& userNames() {
    static const auto& names = *new UserNames(userNamesOf(Paths::userFullName()));
    return names;
}

// Returns the place's folders that exist, in the order listed here. A place not named below has no
// candidates and gives an empty list, just like one whose folders are all missing.
std::vector<std::string> placePaths(std::string_view place) {
    using Paths::UserFolder;
    const std::string home = Paths::homeDir();
    std::vector<std::string> candidates;
    if (place == "downloads") candidates = {Paths::userFolder(UserFolder::download)};
    else if (place == "desktop") candidates = {Paths::userFolder(UserFolder::desktop)};
    else if (place == "documents") candidates = {Paths::userFolder(UserFolder::documents)};
    else if (place == "pictures") candidates = {Paths::userFolder(UserFolder::pictures)};
    else if (place == "music") candidates = {Paths::userFolder(UserFolder::music)};
    else if (place == "videos") candidates = {Paths::userFolder(UserFolder::videos)};
    else if (place == "applications")
        candidates = {Paths::dataHome() + "/applications", "/usr/share/applications", home + "/Applications"};
    std::vector<std::string> existing;
    for (std::string& path : candidates) {
        std::error_code ignored;
        // With the error code passed in, exists does not throw on a file system error; a path that
        // cannot be checked counts as missing.
        if (std::filesystem::exists(path, ignored)) existing.push_back(std::move(path));
    }
    return existing;
}

}  // namespace zarvo::AISearch
