#pragma once
// The command-line tool "zarvo": reads its options and words, gets the results from the running
// application or from the saved index, and prints them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/CommandSocket.h"

namespace zarvo::CLI {

// Started under the name "zarvo", or with "--cli" as argument 1.
bool invoked(const std::vector<std::string>& args);

struct Options {
    bool describe = false;
    bool ai = false;
    bool json = false;
    bool nulSeparated = false;
    bool count = false;
    bool open = false;
    bool reveal = false;
    bool quiet = false;
    bool list = false;
    int64_t limit = 20;  // 0: all
    bool limitSet = false;
    std::string text;  // the rewritten words joined by blanks, untrimmed
};

// How the tool ends without searching: the status and what goes to each stream.
struct EarlyExit {
    int status = 0;
    std::string out;
    std::string err;
};

std::variant<Options, EarlyExit> parseArguments(const std::vector<std::string>& args);

// A word such as in:My Folder, whose quotes the shell removed, gets them back: in:"My Folder".
std::string rewriteWord(const std::string& word);

const std::string& usageText();

// One line of --json output for a path, with the index's facts of its entry: with none (an answer
// from an application that sends none), it is no folder and has no size or time. Nothing when
// the line cannot be encoded.
std::optional<std::string> jsonLine(const std::string& path, const std::optional<EntryFacts>& facts);

// The tool from start to end; returns the exit status, or, in a terminal, hands the results to the
// picker, which ends the process itself. Paths are printed, opened and revealed
// byte for byte as the file system spells them; only a terminal gets them made safe.
int runTool(const std::vector<std::string>& args, const AppLink& link = {});

}  // namespace zarvo::CLI
