#include "cli/CommandLineTool.h"

#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <unicode/reldatefmt.h>
#include <unicode/uchar.h>

#include "cli/CommandSocket.h"
#include "cli/DesktopFailures.h"
#include "cli/Picker.h"
#include "cli/Requests.h"
#include "cli/TerminalText.h"
#include "app/AppModel.h"
#include "index/IndexKeeper.h"
#include "models/LlamaModel.h"
#include "platform/Descriptors.h"
#include "platform/InstanceLock.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "platform/Workspace.h"

namespace zarvo::CLI {

namespace {

constexpr const char* kWebsite = "https://zarvo.app";
// The rows of the picker and of printed results when no limit was given.
constexpr size_t kPickerRows = 500;
constexpr size_t kPrintedRows = 20;

// An optional sign and decimal digits, within the signed 64-bit range.
bool isDecimalInteger(const std::string& text, int64_t& value) {
    const size_t digits = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
    if (digits == text.size()) return false;
    for (size_t i = digits; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    const char* begin = text.data() + (text[0] == '+' ? 1 : 0);  // from_chars takes "-" but not "+"
    const auto [stop, error] = std::from_chars(begin, text.data() + text.size(), value);
    return error == std::errc() && stop == text.data() + text.size();
}

// Nothing but tabs and space separators (blank, no-break and ideographic spaces and the like): the
// text trims to nothing. Line breaks are not trimmed; such a text reaches the search.
bool isBlankText(const std::string& text) {
    const icu::UnicodeString decoded = decodeUtf8(text);
    for (int32_t i = 0; i < decoded.length();) {
        const UChar32 c = decoded.char32At(i);
        if (c != u'\t' && u_charType(c) != U_SPACE_SEPARATOR) return false;
        i += U16_LENGTH(c);
    }
    return true;
}

// How long ago the saved index was written, as "2 hours ago"; "earlier" when that cannot be told.
std::string savedIndexAge() {
    struct stat status {};
    if (::stat(AppModel::indexURL().c_str(), &status) != 0) return "earlier";
    const double seconds = std::difftime(std::time(nullptr), status.st_mtim.tv_sec);
    const struct {
        double length;
        URelativeDateTimeUnit unit;
    } units[] = {{365.0 * 86400, UDAT_REL_UNIT_YEAR}, {30.0 * 86400, UDAT_REL_UNIT_MONTH},
                 {7.0 * 86400, UDAT_REL_UNIT_WEEK},   {86400, UDAT_REL_UNIT_DAY},
                 {3600, UDAT_REL_UNIT_HOUR},          {60, UDAT_REL_UNIT_MINUTE}};
    // Whole units toward zero either way, so that a file dated ahead of the clock reads "in 2 hours".
    double value = seconds;
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    for (const auto& candidate : units) {
        if (std::fabs(seconds) >= candidate.length) {
            value = std::trunc(seconds / candidate.length);
            unit = candidate.unit;
            break;
        }
    }
    UErrorCode error = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter formatter(error);
    icu::UnicodeString text;
    formatter.formatNumeric(-value, unit, text, error);
    if (U_FAILURE(error) || text.isEmpty()) return "earlier";
    return toUtf8(text);
}

// A saved index that is there but was rejected (damaged, unreadable) is not called missing.
std::string noSavedIndexError(const std::string& reason) {
    struct stat status {};
    const bool missing = ::lstat(AppModel::indexURL().c_str(), &status) != 0 && (errno == ENOENT || errno == ENOTDIR);
    return std::string(missing ? "no saved index yet" : "saved index unreadable (" + reason + ")") +
           ": run Zarvo once so it can build one";
}

struct ToolResult {
    Response response;  // with only the paths the output needs
    std::vector<std::string> notes;  // the search's hint, then where the results came from and how current
};

// Why the application that holds the support folder cannot be asked; nothing when none runs.
std::optional<std::string> whyTheRunningAppIsUnreachable(const AppLink& link) {
    if (!InstanceLock::isClaimed(Paths::supportDir())) return std::nullopt;
    if (const auto ready = Paths::supportDirReady(); !ready) return ready.error();
    return "it serves no command socket at " + link.socketPath;
}

ToolResult searchTheSavedIndex(const Request& request, const std::optional<std::string>& unreachable) {
    AppModel& model = AppModel::shared();
    if (const auto loaded = model.keeper().loadForTesting(/*searchedOnce=*/true); !loaded) {
        const std::string error =
            unreachable ? "Zarvo is running but cannot be asked: " + *unreachable : noSavedIndexError(loaded.error());
        return {Response{{}, std::nullopt, error}, {}};
    }
    ToolResult result{search(request, model), {}};
    // A runner started for this one search would otherwise outlive the tool.
    if (request.ai) LlamaModel::shared().stopBeforeExit();
    return result;
}

// `withNotes` false: nobody reads them, and telling the saved index's age costs the loading of
// the date formatter's data.
ToolResult toolSearch(const Request& request, const AppLink& link, bool withNotes) {
    // Whoever may write in the folders could serve the socket or plant the saved index and settings.
    if (const auto own = Paths::checkOwnFolders(/*makeMissing=*/false); !own)
        return {Response{{}, std::nullopt, "nothing was searched: " + own.error()}, {}};
    AppAnswer answer = askApp(request, link);
    if (auto* trouble = std::get_if<NoUsableAnswer>(&answer)) return {Response{{}, std::nullopt, trouble->why}, {}};
    if (auto* response = std::get_if<Response>(&answer)) {
        ToolResult result{std::move(*response), {}};
        if (result.response.hint) result.notes.push_back(*result.response.hint);
        if (result.response.modelNote) result.notes.push_back(*result.response.modelNote);
        if (result.response.indexNote) result.notes.push_back(*result.response.indexNote);
        return result;
    }
    const std::optional<std::string> unreachable =
        std::get<NotRunning>(answer).wanted ? whyTheRunningAppIsUnreachable(link) : std::nullopt;
    ToolResult result = searchTheSavedIndex(request, unreachable);
    if (!withNotes) return result;
    if (result.response.hint) result.notes.push_back(*result.response.hint);
    if (result.response.modelNote) result.notes.push_back(*result.response.modelNote);
    const std::string source =
        unreachable ? "Zarvo is running but cannot be asked (" + *unreachable + ")" : std::string("Zarvo isn't open");
    result.notes.push_back(source + ", so these come from the index it saved " + savedIndexAge() + ".");
    return result;
}

// Output that did not arrive (a full disk, a closed or hung-up standard output) is no success.
int outputFailed() {
    writeAll(STDERR_FILENO, std::string("zarvo: ") + std::strerror(errno) + "\n");
    return 2;
}

}  // namespace

bool invoked(const std::vector<std::string>& args) {
    if (!args.empty()) {
        const std::string& zero = args[0];
        const size_t slash = zero.rfind('/');
        if (zero.compare(slash == std::string::npos ? 0 : slash + 1, std::string::npos, "zarvo") == 0) return true;
    }
    return args.size() >= 2 && args[1] == "--cli";
}

const std::string& usageText() {
    static const std::string text =
        std::string(
            "Usage: zarvo [options] <words…>\n"
            "\n"
            "Searches file names the way Zarvo's search bar does, including its syntax:\n"
            "  zarvo invoice 2025                files with both words in the name\n"
            "  zarvo ext:pdf in:Downloads tax    PDFs in Downloads\n"
            "  zarvo content:\"stamp duty\"        files whose text says it\n"
            "When few names match, the words are also read as a description and searched inside documents.\n"
            "\n"
            "Options:\n"
            "  -d, --describe   read the words as a description: \"the pdf from the cruise last december\"\n"
            "  --ai             like --describe, and let the chosen AI model suggest other words (slower)\n"
            "  -n, --limit N    how many results (default 20; 0 for all)\n"
            "  --json           one JSON object per line: path, name, size, modified, folder\n"
            "  -0               separate paths with NUL, for xargs -0\n"
            "  --count          print only how many files match\n"
            "  --open           open the first result\n"
            "  --reveal         show the first result in the file manager\n"
            "  -l, --list       print the paths even in a terminal, instead of the list to pick from\n"
            "  -q, --quiet      no note on stderr about how the words were read\n"
            "  -h, --help       this help\n"
            "\n"
            "In a terminal, results come up as a list: arrow keys to move, Return to open,\n"
            "r to show in the file manager, c to copy the path, Esc or q to quit.\n"
            "\n"
            "Install or update the command with:  Zarvo --install-cli\n"
            "More at ") +
        kWebsite;
    return text;
}

std::string rewriteWord(const std::string& word) {
    const size_t colon = word.find(':');
    if (colon == std::string::npos || word.find(' ') == std::string::npos) return word;
    if (colon + 1 < word.size() && word[colon + 1] == '"') return word;
    return word.substr(0, colon + 1) + "\"" + word.substr(colon + 1) + "\"";
}

std::variant<Options, EarlyExit> parseArguments(const std::vector<std::string>& args) {
    std::vector<std::string> rest(args.begin() + (args.empty() ? 0 : 1), args.end());
    if (!rest.empty() && rest.front() == "--cli") rest.erase(rest.begin());

    Options options;
    std::vector<std::string> words;
    bool onlyWords = false;
    for (size_t i = 0; i < rest.size(); ++i) {
        const std::string& arg = rest[i];
        if (onlyWords) {
            words.push_back(arg);
        } else if (arg == "-h" || arg == "--help") {
            return EarlyExit{0, usageText() + "\n", ""};
        } else if (arg == "-n" || arg == "--limit") {
            int64_t limit = 0;
            if (i + 1 >= rest.size() || !isDecimalInteger(rest[i + 1], limit) || limit < 0) {
                return EarlyExit{2, "", "zarvo: --limit needs a whole number of 0 or more\n"};
            }
            options.limit = limit;
            options.limitSet = true;
            ++i;
        } else if (arg == "-d" || arg == "--describe") {
            options.describe = true;
        } else if (arg == "--ai") {
            options.describe = true;
            options.ai = true;
        } else if (arg == "--json") {
            options.json = true;
        } else if (arg == "-0") {
            options.nulSeparated = true;
        } else if (arg == "--count") {
            options.count = true;
        } else if (arg == "--open") {
            options.open = true;
        } else if (arg == "--reveal") {
            options.reveal = true;
        } else if (arg == "-q" || arg == "--quiet") {
            options.quiet = true;
        } else if (arg == "-l" || arg == "--list") {
            options.list = true;
        } else if (arg == "--") {
            onlyWords = true;
        } else {
            words.push_back(arg);
        }
    }

    for (size_t i = 0; i < words.size(); ++i) {
        if (i) options.text += ' ';
        options.text += rewriteWord(words[i]);
    }
    if (isBlankText(options.text)) return EarlyExit{2, usageText() + "\n", ""};
    return options;
}

std::optional<std::string> jsonLine(const std::string& path, const std::optional<EntryFacts>& facts) {
    const size_t slash = path.rfind('/');
    nlohmann::json line;
    line["path"] = path;
    line["name"] = slash == std::string::npos ? path : path.substr(slash + 1);
    line["folder"] = slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
    line["isFolder"] = facts && facts->folder;
    if (facts) {
        if (!facts->folder) line["size"] = facts->size;
        std::tm utc{};
        const time_t seconds = facts->modified;
        if (gmtime_r(&seconds, &utc)) {
            char stamp[32];
            if (std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc)) line["modified"] = stamp;
        }
    }
    try {
        // A name that is not UTF-8 is written with U+FFFD rather than dropped or thrown on.
        return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

int runTool(const std::vector<std::string>& args, const AppLink& link) {
    holdClosedStandardDescriptors();
    const auto parsed = parseArguments(args);
    if (const auto* early = std::get_if<EarlyExit>(&parsed)) {
        if (!writeAll(STDOUT_FILENO, early->out)) return outputFailed();
        writeAll(STDERR_FILENO, early->err);
        return early->status;
    }
    const Options& options = std::get<Options>(parsed);

    const bool otherForm =
        options.list || options.json || options.nulSeparated || options.count || options.open || options.reveal;
    const bool stdoutTerminal = ::isatty(STDOUT_FILENO);
    const bool mayPick = !otherForm && stdoutTerminal && ::isatty(STDIN_FILENO);
    // Only what is shown is asked for.
    Request request{options.text, options.describe, options.ai};
    request.countOnly = options.count;
    request.withFacts = options.json;
    // Only a count prints how many there are.
    request.exactTotal = options.count;
    request.limit = options.limitSet ? static_cast<size_t>(options.limit) : mayPick ? kPickerRows : kPrintedRows;
    ToolResult result = toolSearch(request, link, !options.quiet);
    // An application from before limits were asked for sends every path.
    if (request.limit > 0 && result.response.paths.size() > request.limit) result.response.paths.resize(request.limit);
    if (result.response.error) {
        writeAll(STDERR_FILENO, "zarvo: " + *result.response.error + "\n");
        return 2;
    }

    const std::vector<std::string>& paths = result.response.paths;
    if (mayPick && !paths.empty()) {
        std::optional<std::string> note;
        if (!options.quiet && !result.notes.empty()) {
            note = result.notes.front();
            for (size_t i = 1; i < result.notes.size(); ++i) *note += " · " + result.notes[i];
        }
        Picker::run(paths, note);
    }

    const bool stderrTerminal = ::isatty(STDERR_FILENO);
    if (!options.quiet) {
        for (const std::string& note : result.notes) {
            if (stderrTerminal) writeAll(STDERR_FILENO, "\x1b[2m" + terminalSafe(note) + "\x1b[0m\n");
            else writeAll(STDERR_FILENO, note + "\n");
        }
    }

    if (options.count) {
        const size_t total = result.response.total;
        if (!writeAll(STDOUT_FILENO, std::to_string(total) + "\n")) return outputFailed();
        return total == 0 ? 1 : 0;
    }

    const std::vector<EntryFacts>& facts = result.response.facts;
    std::string out;
    for (size_t i = 0; i < paths.size(); ++i) {
        const std::string& path = paths[i];
        if (options.json) {
            if (auto line = jsonLine(path, i < facts.size() ? std::optional(facts[i]) : std::nullopt))
                out += *line + "\n";
        } else if (options.nulSeparated) {
            out += stdoutTerminal ? terminalSafe(path) : path;
            out += '\0';
        } else {
            out += (stdoutTerminal ? terminalSafe(path) : path) + "\n";
        }
    }
    if (!writeAll(STDOUT_FILENO, out)) return outputFailed();

    if (paths.empty()) return 1;
    const std::string& first = paths.front();
    const auto shown = [&] { return stderrTerminal ? terminalSafe(first) : first; };
    int status = 0;
    if (options.open && !Workspace::open(first)) {
        writeAll(STDERR_FILENO, openFailure(shown()));
        status = 2;
    }
    if (options.reveal && !Workspace::reveal({first})) {
        writeAll(STDERR_FILENO, revealFailure(shown()));
        status = 2;
    }
    return status;
}

}  // namespace zarvo::CLI
