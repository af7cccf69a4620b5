/*
 * Turns files into text and finds which of a list of candidates hold a given text. The lower-cased
 * extension picks the way of reading: bytes decoded as plain text, a rich document told apart by
 * its signature, or the pages of a PDF. A search chooses its files and copies their paths inside
 * the guarded index read, then opens the files after that read has returned, so that file reading
 * needs nothing from the index. A file that cannot be opened, exceeds the size limit or yields no
 * text gives nullopt, which a search counts as no match.
 */
#include "search/ContentReader.h"

#include <algorithm>

#include "index/FileIndex.h"
#include "platform/RegularFile.h"
#include "platform/Text.h"
#include "search/ContentAnswers.h"
#include "search/ContentText.h"
#include "search/DocText.h"
#include "search/DocumentReaders.h"
#include "search/NewestFiles.h"
#include "search/RtfText.h"

namespace zarvo::ContentReader {

namespace {

enum class Kind { plain, rich, pdf };

// Only plain files and PDFs are cut short for an opening; a rich document is read up to the full
// size limit even then.
constexpr size_t openingBytes = 4000;
constexpr int openingPdfPages = 2;
constexpr size_t limitBytes = static_cast<size_t>(sizeLimit);

// Starts at the length of "pdf" because that extension is tested by itself, apart from the two
// tables.
constexpr size_t longestExtension = [] {
    size_t most = 3;  // "pdf"
    for (const std::string_view ext : plainExts) most = std::max(most, ext.size());
    for (const std::string_view ext : richExts) most = std::max(most, ext.size());
    return most;
}();
// packed shifts by 8 bits for each character, so a ninth would push the first out of the 64 bits.
static_assert(longestExtension <= sizeof(uint64_t));

// An extension of at most 8 bytes as one number (file names hold no zero byte, so no two
// extensions share one), so that the tables are searched without hashing.
constexpr uint64_t packed(std::string_view ext) {
    // "pdf" becomes 0x706466. The cast to unsigned char keeps a byte above 0x7F from being
    // sign-extended over the characters already packed.
    uint64_t value = 0;
    for (const char c : ext) value = value << 8 | static_cast<unsigned char>(c);
    return value;
}

template <size_t N>
constexpr std::array<uint64_t, N> packedTable(const std::array<std::string_view, N>& exts) {
    std::array<uint64_t, N> table{};
    for (size_t i = 0; i < N; ++i) table[i] = packed(exts[i]);
    // The binary search in inTable needs the packed numbers in ascending order, whatever order the
    // extensions are listed in.
    std::sort(table.begin(), table.end());
    return table;
}

constexpr auto plainTable = packedTable(plainExts);
constexpr auto richTable = packedTable(richExts);

template <size_t N>
bool inTable(const std::array<uint64_t, N>& table, std::string_view ext) {
    // The length is tested before packing, since an extension of more than 8 bytes would lose its
    // leading ones and could equal a listed one.
    return ext.size() <= longestExtension && std::binary_search(table.begin(), table.end(), packed(ext));
}

bool isPlain(std::string_view ext) { return inTable(plainTable, ext); }

bool isRich(std::string_view ext) { return inTable(richTable, ext); }

// Plain is also the answer for an extension in no table, so a caller that wants only readable
// files must ask isReadableExtension first, as opening does.
Kind kindOf(std::string_view ext) {
    if (ext == "pdf") return Kind::pdf;
    if (isRich(ext)) return Kind::rich;
    return Kind::plain;
}

std::optional<RegularFile> openWithinLimit(const std::string& path) {
    auto file = RegularFile::open(path);
    if (!file || file->size() > sizeLimit) return std::nullopt;
    return file;
}

// Rich documents are told apart by their first bytes, so that a document saved under another
// rich extension (an RTF named .doc, say) is still read.
std::optional<std::string> richText(RegularFile& file, std::string_view ext, Duration timeLimit) {
    auto bytes = file.read(limitBytes);
    if (!bytes) return std::nullopt;
    if (bytes->starts_with("PK\x03\x04")) return DocumentReaders::officeText(*bytes, timeLimit);
    if (bytes->starts_with("{\\rtf")) return RtfText::text(*bytes);
    // A .doc with none of these signatures is still tried here; any other rich file without one
    // gives no text.
    if (bytes->starts_with("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1") || ext == "doc")
        return DocText::text(file.fd(), limitBytes, timeLimit);
    return std::nullopt;
}

// Empty pages are skipped before the separator is added, so pages "a", "" and "b" joined by a line
// break give two lines, not three. A PDF whose pages are all empty gives an empty string, not
// nullopt.
std::optional<std::string> pdfText(RegularFile& file, int maxPages, const char* separator, Duration timeLimit) {
    auto bytes = file.read(limitBytes);
    if (!bytes) return std::nullopt;
    auto pages = DocumentReaders::pdfPages(*bytes, maxPages, timeLimit);
    if (!pages) return std::nullopt;
    std::string joined;
    for (const std::string& page : *pages) {
        if (page.empty()) continue;
        if (!joined.empty()) joined += separator;
        joined += page;
    }
    return joined;
}

std::optional<std::string> wholeText(RegularFile& file, std::string_view ext, Duration timeLimit) {
    switch (kindOf(ext)) {
        case Kind::pdf: return pdfText(file, -1, "\n", timeLimit);
        case Kind::rich: return richText(file, ext, timeLimit);
        case Kind::plain: break;
    }
    auto bytes = file.read(limitBytes);
    if (!bytes) return std::nullopt;
    return ContentText::decodedPlain(*bytes);
}

}  // namespace

std::string extensionOf(std::string_view nameOrPath) {
    while (nameOrPath.size() > 1 && nameOrPath.back() == '/') nameOrPath.remove_suffix(1);
    // The folders go before the dot is sought; otherwise "/v1.2/readme" would give "2/readme". A
    // leading dot starts a hidden name, not an extension, so ".profile" gives an empty string.
    const size_t slash = nameOrPath.rfind('/');
    if (slash != std::string_view::npos) nameOrPath.remove_prefix(slash + 1);
    const size_t dot = nameOrPath.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    std::string ext(nameOrPath.substr(dot + 1));
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return ext;
}

bool isReadableExtension(std::string_view lowerExtension) {
    return lowerExtension == "pdf" || isPlain(lowerExtension) || isRich(lowerExtension);
}

bool isReadableName(std::string_view storedName) {
    // Repairing invalid bytes never moves a dot and never makes a readable extension (they are all
    // ASCII), so the stored bytes answer as the repaired name would.
    constexpr size_t longest = longestExtension;
    const size_t dot = storedName.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    const std::string_view ext = storedName.substr(dot + 1);
    // The length must be checked before the loop below, which writes into an array of exactly that
    // many characters.
    if (ext.empty() || ext.size() > longest || ext.find('/') != std::string_view::npos) return false;
    std::array<char, longest> lower{};
    for (size_t i = 0; i < ext.size(); ++i) {
        const char c = ext[i];
        lower[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    }
    return isReadableExtension(std::string_view(lower.data(), ext.size()));
}

// Hits come newest first. A stop request or a spent budget is noticed between files and returns
// what was found so far, with `read` telling how many files were reached.
SearchResult search(const std::string& text, const std::vector<int32_t>& candidates, GuardedIndex guarded, int limit,
                    double budget, const StopToken& cancelled, const Clock& clock, ContentAnswers* answers) {
    const auto files = guarded.read([&](const FileIndex& index) {
        // The newest first, ties in candidate order.
        NewestFiles newest(static_cast<size_t>(std::max(limit, 0)));
        const size_t count = index.count();
        for (size_t place = 0; place < candidates.size(); ++place) {
            const int32_t id = candidates[place];
            // Ids outside the index are passed over before they are used as positions in its
            // columns.
            if (id < 0 || static_cast<size_t>(id) >= count) continue;
            const auto at = static_cast<size_t>(id);
            if (index.flags[at] & (EntryFlag::folder | EntryFlag::deleted | EntryFlag::noisy)) continue;
            const auto tie = static_cast<uint32_t>(place);
            // Files too old to be kept are dropped before their names are looked at, and
            // unreadable names are never added, so they take no place within the limit.
            if (newest.wouldKeep(index.mtime[at], tie) && isReadableName(index.name(id)))
                newest.add(index.mtime[at], tie, id);
        }
        std::vector<std::pair<int32_t, std::string>> picked;
        for (const int32_t id : newest.newestFirst()) picked.emplace_back(id, index.path(id));
        return picked;
    });

    SearchResult result;
    const TimePoint start = clock.now();
    for (const auto& file : files) {
        if (cancelled.stopRequested()) return result;
        // Each file may use all that remains: with a budget of 2 seconds and 1.5 spent, the next
        // one gets 0.5.
        const Duration left = seconds(budget) - (clock.now() - start);
        if (left < Duration::zero()) return result;
        ++result.read;
        // Named, not bound: clang++ before 16, which builds the fuzzers, cannot capture a structured binding.
        const std::string& path = file.second;
        const auto read = [&] { return contains(path, text, left); };
        // With `answers`, a file already asked about this text is not opened again, though it
        // still counts in `read`.
        if (answers ? answers->holds(path, text, read) : read()) result.hits.push_back(file.first);
    }
    return result;
}

std::optional<std::string> text(const std::string& path, Duration timeLimit) {
    auto file = openWithinLimit(path);
    if (!file) return std::nullopt;
    return wholeText(*file, extensionOf(path), timeLimit);
}

bool contains(const std::string& path, const std::string& needle, Duration timeLimit) {
    // The needle is folded because it is compared with folded content; one that folds to nothing
    // is answered before the file is opened.
    const std::string foldedNeedle = normalisedLower(needle);
    if (foldedNeedle.empty()) return false;
    auto content = text(path, timeLimit);
    return content && ContentText::containsFolded(ContentText::folded(*content), foldedNeedle);
}

std::optional<std::string> opening(const std::string& path, int words) {
    if (words <= 0) return std::nullopt;
    const std::string ext = extensionOf(path);
    if (!isReadableExtension(ext)) return std::nullopt;
    auto file = openWithinLimit(path);
    if (!file) return std::nullopt;
    std::optional<std::string> content;
    switch (kindOf(ext)) {
        case Kind::pdf: content = pdfText(*file, openingPdfPages, " ", fileTimeLimit); break;
        case Kind::rich: content = richText(*file, ext, fileTimeLimit); break;
        case Kind::plain: {
            auto bytes = file->read(openingBytes);
            if (!bytes) return std::nullopt;
            // The cut at 4,000 bytes can split a character; that alone must not make the text Latin 1.
            const std::string_view whole = ContentText::withoutCutSequence(*bytes);
            // If the 4,000th byte is the first half of a two-byte "é", dropping it leaves valid
            // UTF-8. Text still invalid after that goes to the decoder with all the bytes read.
            content = isValidUtf8(whole) ? std::string(whole) : ContentText::decodedPlain(*bytes);
            break;
        }
    }
    if (!content) return std::nullopt;
    return ContentText::firstWords(*content, static_cast<size_t>(words));
}

}  // namespace zarvo::ContentReader
