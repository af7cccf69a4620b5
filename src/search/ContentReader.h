#pragma once
// Reading the text inside files: which candidate files contain a text, whether one file does, and
// the first words of a file. Plain text, PDF, docx, odt, rtf and (through catdoc) doc.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "index/GuardedIndex.h"
#include "platform/Clock.h"
#include "platform/StopToken.h"

namespace zarvo {

class ContentAnswers;
class FileIndex;

namespace ContentReader {

inline constexpr std::array<std::string_view, 41> plainExts = {
    "txt", "md",    "markdown", "csv", "tsv", "json", "xml",  "html", "htm", "css", "js",    "mjs", "ts",  "tsx",
    "jsx", "swift", "py",       "rb",  "go",  "rs",   "java", "kt",   "c",   "h",   "m",     "cpp", "sh",  "zsh",
    "yml", "yaml",  "toml",     "ini", "log", "sql",  "tex",  "srt",  "vtt", "svg", "plist", "env", "conf"};
inline constexpr std::array<std::string_view, 4> richExts = {"docx", "doc", "rtf", "odt"};

// Files above this size are never read.
inline constexpr int64_t sizeLimit = 26'214'400;
// How long reading one file may take when the caller has no budget of its own; a file that takes
// longer reads as unreadable.
inline constexpr Duration fileTimeLimit = std::chrono::seconds(5);

struct SearchResult {
    std::vector<int32_t> hits;  // ids whose files contain the text, in reading order
    int read = 0;  // files taken up for reading
};

// The extension of a file name or path as the reader sees it: after the last dot of the last
// component, not counting a leading dot, ASCII letters lower-cased.
std::string extensionOf(std::string_view nameOrPath);

// Whether files with this lower-case extension are read by `search` and `opening`.
bool isReadableExtension(std::string_view lowerExtension);
// The same for a name as the index stores it: what extensionOf gives for the name (invalid UTF-8
// repaired) is readable. Allocates nothing, since it is asked of every entry of large searches.
bool isReadableName(std::string_view storedName);

// Reads the newest readable candidates (not folders, deleted or noisy entries) one by one until
// `limit` files were read, the budget in seconds is spent or a stop is requested; a file
// still being read when the budget runs out reads as unreadable. Reads the index only while it
// picks the candidates and builds their paths. With `answers`, a file the request has read for the
// text already is not read again (it still counts as read).
SearchResult search(const std::string& text, const std::vector<int32_t>& candidates, GuardedIndex index, int limit,
                    double budget, const StopToken& cancelled, const Clock& clock = systemClock(),
                    ContentAnswers* answers = nullptr);

// Whether the file's text contains the needle, ignoring case and accents.
bool contains(const std::string& path, const std::string& needle, Duration timeLimit = fileTimeLimit);

// The file's text, or nullopt when it is not a regular file, is above the size limit, cannot be
// read or has not been read within the time limit. The extension decides how it is read; an
// unknown one reads as plain text.
std::optional<std::string> text(const std::string& path, Duration timeLimit = fileTimeLimit);

// The first `words` words of the file's text joined by single blanks; nullopt when the file is
// not of a readable kind, is too large, cannot be read within fileTimeLimit or holds no words.
std::optional<std::string> opening(const std::string& path, int words);

}  // namespace ContentReader
}  // namespace zarvo
