// Runs the built executable under the name "zarvo", as a user would, against a saved index of a
// fixture tree in a temporary support folder.

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "index/FileIndex.h"
#include "search/ContentFixtures.h"
#include "support/DamagedIndex.h"
#include "support/FakeRunner.h"
#include "support/IndexBuilder.h"
#include "support/ProgramRun.h"
#include "support/TestSupport.h"
#include "platform/ChildProcess.h"

extern char** environ;

namespace zarvo {
namespace {

namespace fs = std::filesystem;

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// What a stand-in opener wrote down, once it holds `count` lines: openers are not waited for.
std::string loggedLines(const fs::path& log, size_t count) {
    std::string text;
    test::eventually([&] {
        text = slurp(log);
        return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) >= count;
    });
    return text;
}

// What a search by description says without a model, in the tool's output.
const std::string rulesOnlyNote =
    "The on-device model isn't available on Linux. Only Zarvo\u2019s own rules read the description. To add a model, "
    "choose a GGUF model file with Add Your Own Model\u2026 in Zarvo\u2019s settings, and put llama-server in llama/ "
    "beside Zarvo or on PATH.\n";

class ToolEndToEnd : public ::testing::Test {
protected:
    test::TempHome home;
    // Below /tmp, whatever TMPDIR says: where the fixture lies decides which of its files are
    // system files.
    test::TempDir tree{"/tmp"};
    test::NoDeveloperSwitches noSwitches;
    // The tool reads the zone and locale (the age of the saved index): pin them for every run.
    test::ScopedEnv zone{"TZ", "UTC"};
    test::ScopedEnv locale{"LC_ALL", "C.UTF-8"};
    test::ScopedEnv region{"TOVRICK_REGION", "US"};

    void SetUp() override {
        test::writeFile(tree / "Invoices/invoice-2025-03.pdf", "%PDF-1.4");
        test::writeFile(tree / "Invoices/invoice-2025-04.pdf", "%PDF-1.4");
        test::writeFile(tree / "notes/meeting notes.txt", "agenda");
        test::writeFile(tree / "notes/odd\x1b[31mname.txt", "x");
        test::writeFile(tree / "old disk/r\xE9sum\xE9.txt", "x");  // Latin-1, not UTF-8
        test::writeFile(tree / "notes/bidi \u202Etxt.exe", "x");
    }

    // index.bin holding the fixture at its real absolute place below "/". The fixture lies below
    // /tmp, which a lean index leaves out, so the settings ask for the full index. As a home folder,
    // its files are ordinary ones, as they are below /home, not system files as below /tmp.
    void saveIndex(bool asHome = false) {
        test::writeFile(fs::path(home.str()) / ".config/Zarvo/settings.json", R"({"indexSystem": true})");
        FileIndex index;
        int32_t parent = 0;
        if (asHome) {
            test::MirrorIndex mirror{tree.path()};
            index = std::move(mirror.index);
            parent = mirror.folderId;
        } else {
            parent = test::addRoot(index);
            for (const auto& part : fs::path(tree.str()).relative_path()) {
                parent = test::add(index, {.name = part.string(), .in = parent, .folder = true});
            }
        }
        index.graft(FileIndex::scan(tree.str(), {}, false), parent, false);
        const fs::path support = fs::path(home.str()) / ".local/share/Zarvo";
        fs::create_directories(support);
        std::ofstream(support / "index.bin", std::ios::binary) << index.serialize(1);
    }

    static std::vector<std::string> command(const std::string& program, const std::vector<std::string>& words) {
        std::vector<std::string> args{zarvo::test::binaryDir().string() + "/" + program};
        args.insert(args.end(), words.begin(), words.end());
        return args;
    }

    // An `out` of -1 starts the tool with its standard output closed.
    static pid_t start(std::vector<std::string>& args, int in, int out, int err) {
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        const pid_t pid = test::forkFlushed();
        if (pid == 0) {
            ::dup2(in, 0);
            if (out >= 0) ::dup2(out, 1);
            else ::close(1);
            ::dup2(err, 2);
            ::execve(argv[0], argv.data(), environ);
            ::_exit(127);
        }
        return pid;
    }

    static int statusOf(pid_t pid) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Standard output goes to a file, or to `stdoutPath` ("" for a closed standard output).
    ToolRun zarvo(const std::vector<std::string>& words, const std::string& program = "zarvo",
                  std::optional<std::string> stdoutPath = std::nullopt) {
        const fs::path out = home.dir() / "stdout";
        const fs::path err = home.dir() / "stderr";
        std::vector<std::string> args = command(program, words);
        const int in = ::open("/dev/null", O_RDONLY);
        const std::string outPath = stdoutPath.value_or(out.string());
        const int o = outPath.empty() ? -1 : ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const pid_t pid = start(args, in, o, e);
        ::close(in);
        if (o >= 0) ::close(o);
        ::close(e);
        const int status = statusOf(pid);
        return {status, slurp(out), slurp(err)};
    }

    // Standard input, output and error all on one terminal; everything the terminal received, with
    // its line ends as the tool wrote them.
    ToolRun zarvoInTerminal(const std::vector<std::string>& words) {
        const test::ProgramRun run = test::runProgramInTerminal("zarvo", words);
        return {run.status, run.out, ""};
    }
};

TEST_F(ToolEndToEnd, WithoutUsableSavedIndex) {
    const fs::path saved = fs::path(home.str()) / ".local/share/Zarvo/index.bin";
    const std::string missing = "zarvo: no saved index yet: run Zarvo once so it can build one\n";
    const auto unreadable = [](const std::string& why) {
        return "zarvo: saved index unreadable (" + why + "): run Zarvo once so it can build one\n";
    };
    const struct {
        std::function<void()> prepare;
        std::string err;
    } cases[] = {
        {[] {}, missing},
        {[&] { test::writeFile(saved, "not an index at all"); },
         unreadable("the file does not begin as an index file does")},
        {[&] { fs::create_directories(saved); }, unreadable("it is not a regular file")},
    };
    for (const auto& c : cases) {
        fs::remove_all(saved);
        c.prepare();
        const ToolRun run = zarvo({"invoice"});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
    }
}

// A saved index damaged where its layout stays whole, under a check note that vouches for it: each
// search of it answers, or says the index is unreadable, and none crashes or runs on.
TEST_F(ToolEndToEnd, ADamagedIndexThatItsCheckNoteVouchesForNeverCrashesASearch) {
    saveIndex();
    const fs::path saved = fs::path(home.str()) / ".local/share/Zarvo/index.bin";
    const std::string good = slurp(saved);
    const std::vector<std::vector<std::string>> searches = {
        {"-l", "a"}, {"--json", "a"}, {"--count", "a"}, {"-l", "-n", "2", "notes"}, {"-l", "meting"},
        {"--count", "invoce"}, {"-l", "notes/meeting"},
    };
    for (const test::Damage& damage : test::layoutKeepingDamages()) {
        test::writeWithCheckNote(saved.string(), test::damaged(good, damage), /*lean=*/false);
        for (const std::vector<std::string>& words : searches) {
            const ToolRun run = zarvo(words);
            EXPECT_GE(run.status, 0) << damage.what << ", " << words.back() << ": " << run.err;
            EXPECT_LE(run.status, 2) << damage.what << ", " << words.back() << ": " << run.err;
        }
    }
}

// Output that never arrived is a failure, whichever form it had.
TEST_F(ToolEndToEnd, WriteErrorsFail) {
    saveIndex();
    const struct {
        std::string stdoutPath;
        std::string err;
    } sinks[] = {
        {"/dev/full", "zarvo: No space left on device\n"},
        {"", "zarvo: Bad file descriptor\n"},
    };
    const std::vector<std::string> forms[] = {
        {"-q", "meeting"},
        {"-q", "-0", "invoice"},
        {"-q", "--json", "invoice"},
        {"-q", "--count", "invoice"},
        {"-q", "--count", "zzzqqqxxx"},
        {"--help"},
    };
    for (const auto& sink : sinks) {
        for (const auto& words : forms) {
            const ToolRun run = zarvo(words, "zarvo", sink.stdoutPath);
            EXPECT_EQ(run.status, 2) << sink.stdoutPath << " " << ::testing::PrintToString(words);
            EXPECT_EQ(run.err, sink.err) << sink.stdoutPath << " " << ::testing::PrintToString(words);
        }
    }
    // Nothing to print is no failure.
    const ToolRun none = zarvo({"-q", "zzzqqqxxx"}, "zarvo", "/dev/full");
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "");
}

// Names are bytes: what is printed or handed on names the file that is there. Only JSON, which
// must be UTF-8, and a terminal show U+FFFD.
TEST_F(ToolEndToEnd, PathsAreBytes) {
    saveIndex();
    const std::string raw = (tree / "old disk/r\xE9sum\xE9.txt").string();
    const std::string shown = (tree / "old disk/r\uFFFDsum\uFFFD.txt").string();

    EXPECT_EQ(zarvo({"-q", "sum"}).out, raw + "\n");
    EXPECT_EQ(zarvo({"-q", "-0", "sum"}).out, raw + std::string(1, '\0'));
    const auto object = nlohmann::json::parse(zarvo({"-q", "--json", "sum"}).out);
    EXPECT_EQ(object["path"], shown);
    EXPECT_EQ(object["size"], 1);  // read from the file under its real name
    EXPECT_NE(zarvoInTerminal({"-q", "-l", "sum"}).out.find(shown + "\n"), std::string::npos);

    test::TempDir bin;
    const std::string log = (bin / "log").string();
    test::writeFile(bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + log + "'\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    test::ScopedEnv path{"PATH", bin.str() + ":/usr/bin:/bin"};
    ASSERT_EQ(zarvo({"-q", "--open", "sum"}).status, 0);
    EXPECT_EQ(loggedLines(log, 1), raw + "\n");
}

// A name with bidirectional controls is shown neutralised on a terminal, and piped as it is.
// Printed elsewhere, names are their bytes; on a terminal, characters that would make them read
// otherwise are shown as controls are.
TEST_F(ToolEndToEnd, BidirectionalAndInvisibleFormatCharactersOnATerminal) {
    const struct {
        std::string word;
        std::string name;
        std::string shown;
    } cases[] = {
        {"bidi", "bidi \u202Etxt.exe", "bidi ?txt.exe"},
        {"marked", "marked\u200F\u061C\u200E.txt", "marked???.txt"},
        {"lines", "lines\u2028\u2029.txt", "lines??.txt"},
        {"hidden", "hidden\u200B\u2060\uFEFF\U000E0041.txt", "hidden????.txt"},
    };
    for (const auto& c : cases)
        if (c.word != "bidi") test::writeFile(tree / "notes" / c.name, "x");
    saveIndex();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        const std::string name = (tree / "notes" / c.name).string();
        EXPECT_EQ(zarvo({"-q", c.word}).out, name + "\n");
        const ToolRun run = zarvoInTerminal({"-q", "-l", c.word});
        EXPECT_EQ(run.out, (tree / "notes" / c.shown).string() + "\n");
    }
}

TEST_F(ToolEndToEnd, OutputForms) {
    saveIndex();
    const std::string march = (tree / "Invoices/invoice-2025-03.pdf").string();
    const std::string april = (tree / "Invoices/invoice-2025-04.pdf").string();

    const ToolRun plain = zarvo({"invoice", "pdf"});
    EXPECT_EQ(plain.status, 0) << plain.err;
    std::istringstream lines(plain.out);
    std::vector<std::string> paths;
    for (std::string line; std::getline(lines, line);) paths.push_back(line);
    EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()), (std::set<std::string>{march, april}));
    EXPECT_NE(plain.err.find("Zarvo isn't open, so these come from the index it saved "), std::string::npos);
    EXPECT_EQ(plain.err.find("\x1b[2m"), std::string::npos);  // not a terminal: no dimming

    const ToolRun json = zarvo({"--json", "-0", "-q", "invoice-2025-03"});
    EXPECT_EQ(json.status, 0);
    EXPECT_EQ(json.err, "");
    const auto object = nlohmann::json::parse(json.out);
    EXPECT_EQ(object["path"], march);
    EXPECT_EQ(object["size"], 8);

    const ToolRun nul = zarvo({"-0", "-q", "invoice-"});
    EXPECT_EQ(std::count(nul.out.begin(), nul.out.end(), '\0'), 2);
    EXPECT_EQ(nul.out.find('\n'), std::string::npos);

    const ToolRun count = zarvo({"--count", "-q", "invoice"});
    EXPECT_EQ(count.out, "3\n");  // the folder Invoices too
    EXPECT_EQ(count.status, 0);

    const ToolRun limited = zarvo({"-n", "1", "-q", "invoice"});
    EXPECT_EQ(std::count(limited.out.begin(), limited.out.end(), '\n'), 1);
    EXPECT_EQ(zarvo({"--count", "-n", "1", "-q", "invoice"}).out, "3\n");  // the limit does not cut the count
    const ToolRun all = zarvo({"-n", "0", "-q", "invoice"});
    EXPECT_EQ(std::count(all.out.begin(), all.out.end(), '\n'), 3);

    // Piped output keeps names byte for byte.
    const ToolRun odd = zarvo({"-q", "odd"});
    EXPECT_NE(odd.out.find("odd\x1b[31mname.txt"), std::string::npos);
}

TEST_F(ToolEndToEnd, TheNoteTellsTheAgeOfTheSavedIndex) {
    saveIndex();
    const fs::path saved = fs::path(home.str()) / ".local/share/Zarvo/index.bin";
    const struct {
        time_t ago;
        std::string age;
    } cases[] = {
        {2 * 3600 + 30, "2 hours ago"},
        {3 * 86400 + 60, "3 days ago"},
        {5 * 60 + 1, "5 minutes ago"},
        {-(2 * 3600 + 30), "in 2 hours"},  // dated ahead of the clock
    };
    for (const auto& c : cases) {
        const timespec when[2] = {{::time(nullptr) - c.ago, 0}, {::time(nullptr) - c.ago, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, saved.c_str(), when, 0), 0);
        const ToolRun run = zarvo({"meeting"});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "Zarvo isn't open, so these come from the index it saved " + c.age + ".\n");
        EXPECT_EQ(zarvo({"-q", "meeting"}).err, "");
    }
}

// The document readers and all they pull in run only in a program of their own, libcurl is loaded
// only by a request to the model runner, and ICU is linked in: the tool's start and a name search
// load none of them (the dynamic loader lists what it loads).
TEST_F(ToolEndToEnd, StartsLoadingNoneOfTheLibrariesThatOnlySomeWorkNeeds) {
    saveIndex();
    test::ScopedEnv listLoads{"LD_DEBUG", "libs"};
    for (const std::vector<std::string>& words : {std::vector<std::string>{"--help"}, {"--count", "invoice"}}) {
        const ToolRun run = zarvo(words);
        EXPECT_EQ(run.status, 0) << words.front();
        ASSERT_NE(run.err.find("libc.so"), std::string::npos) << "no list of loaded libraries";
        for (const char* library : {"libpoppler", "libzip", "libxml2", "libicu", "libcurl"})
            EXPECT_EQ(run.err.find(library), std::string::npos) << words.front() << " loaded " << library;
    }
}

TEST_F(ToolEndToEnd, NoMatchAndUsage) {
    saveIndex();
    const ToolRun none = zarvo({"--count", "zzzqqqxxx"});
    EXPECT_EQ(none.out, "0\n");
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(zarvo({"-q", "zzzqqqxxx"}).status, 1);

    const ToolRun usage = zarvo({});
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(usage.out.rfind("Usage: zarvo [options]", 0), 0u);
}

TEST_F(ToolEndToEnd, InATerminal) {
    saveIndex();
    // Asked for a list, the terminal gets the paths; notes are dimmed and names cannot send
    // control sequences.
    const ToolRun run = zarvoInTerminal({"-l", "odd"});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("\x1b[2mZarvo isn't open, so these come from the index it saved "), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find(".\x1b[0m\n"), std::string::npos);
    EXPECT_NE(run.out.find((tree / "notes/odd?[31mname.txt").string() + "\n"), std::string::npos);
    EXPECT_EQ(run.out.find("\x1b[31m"), std::string::npos);

    const ToolRun quiet = zarvoInTerminal({"-q", "-l", "meeting"});
    EXPECT_EQ(quiet.out, (tree / "notes/meeting notes.txt").string() + "\n");

    // NUL-separated paths shown on a terminal are made safe too; JSON escapes them itself.
    const struct {
        std::vector<std::string> words;
        std::string expected;
    } forms[] = {
        {{"-q", "-0", "odd"}, (tree / "notes/odd?[31mname.txt").string() + std::string(1, '\0')},
        {{"-q", "--json", "odd"}, "odd\\u001b[31mname.txt"},
    };
    for (const auto& form : forms) {
        const ToolRun formRun = zarvoInTerminal(form.words);
        EXPECT_NE(formRun.out.find(form.expected), std::string::npos) << ::testing::PrintToString(formRun.out);
        EXPECT_EQ(formRun.out.find('\x1b'), std::string::npos) << ::testing::PrintToString(formRun.out);
    }

    // The other output forms, and no result at all, never bring up the picker.
    const struct {
        std::vector<std::string> words;
        int status;
    } noPicker[] = {
        {{"-q", "--count", "meeting"}, 0},
        {{"-q", "--open", "meeting"}, 2},
        {{"-q", "--reveal", "meeting"}, 2},
        {{"-q", "zzzqqqxxx"}, 1},
    };
    test::TempDir bin;  // no opener and no file manager: nothing is opened, which fails
    test::ScopedEnv path{"PATH", bin.str()};
    for (const auto& c : noPicker) {
        const ToolRun pickerlessRun = zarvoInTerminal(c.words);
        EXPECT_EQ(pickerlessRun.status, c.status) << ::testing::PrintToString(c.words);
        EXPECT_EQ(pickerlessRun.out.find("\x1b[?1049h"), std::string::npos)
            << ::testing::PrintToString(pickerlessRun.out);
    }
}

// tmux on a server of the test's own, so that the picker runs in a real terminal as a user sees it.
class Tmux {
public:
    Tmux(std::string executable, const fs::path& socket)
        : executable_(std::move(executable)), socket_(socket.string()) {}
    ~Tmux() { run({"kill-server"}); }
    Tmux(const Tmux&) = delete;
    Tmux& operator=(const Tmux&) = delete;

    bool run(std::vector<std::string> args, std::string* out = nullptr) {
        args.insert(args.begin(), {executable_, "-S", socket_, "-f", "/dev/null"});
        const auto result = ChildProcess::run(args, -1, 1 << 20, std::chrono::seconds(10));
        if (result && out) *out = result->stdoutText;
        return result.has_value();
    }

    // The pane's text once it shows `wanted`; what it showed last when that does not come within 5 s.
    std::string waitFor(const std::string& wanted) {
        std::string screen;
        for (int tries = 0; tries < 100; ++tries) {
            run({"capture-pane", "-p", "-t", "picker"}, &screen);
            if (screen.find(wanted) != std::string::npos) break;
            ::usleep(50'000);
        }
        return screen;
    }

private:
    std::string executable_;
    std::string socket_;
};

TEST_F(ToolEndToEnd, PickerInTmux) {
    const auto tmux = ChildProcess::findOnPath("tmux");
    if (!tmux) GTEST_SKIP() << "tmux is not installed (scripts/install-deps installs it)";
    saveIndex();
    test::TempDir bin;
    const std::string log = (bin / "log").string();
    test::writeFile(bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + log + "'\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    test::ScopedEnv path{"PATH", bin.str() + ":/usr/bin:/bin"};
    test::ScopedEnv outside{"TMUX", std::nullopt};
    const std::string zarvo = "'" + zarvo::test::binaryDir().string() + "/zarvo'";

    // Two results, the note above them; down, then Return opens the second and says so.
    {
        Tmux session(*tmux, bin / "first.sock");
        ASSERT_TRUE(session.run({"new-session", "-d", "-s", "picker", "-x", "80", "-y", "24",
                                 zarvo + " invoice-; echo status $?; sleep 60"}));
        std::string screen = session.waitFor("1 of 2");
        EXPECT_EQ(screen.rfind("Zarvo isn't open, so these come from the index it saved ", 0), 0u) << screen;
        EXPECT_NE(screen.find("invoice-2025-0"), std::string::npos) << screen;
        EXPECT_NE(screen.find("  " + (tree / "Invoices").string()), std::string::npos) << screen;
        session.run({"send-keys", "-t", "picker", "Down"});
        session.waitFor("2 of 2");
        session.run({"send-keys", "-t", "picker", "Enter"});
        screen = session.waitFor("status 0");
        const size_t opened = screen.find("Opened " + (tree / "Invoices/invoice-2025-0").string());
        ASSERT_NE(opened, std::string::npos) << screen;
        const std::string said = screen.substr(opened + 7, screen.find('\n', opened) - opened - 7);
        EXPECT_EQ(loggedLines(log, 1), said + "\n");
        EXPECT_EQ(screen.find("1 of 2"), std::string::npos) << screen;  // back on the normal screen
    }
    // A limit sets the rows; -q leaves the note out; q quits with status 0 and says nothing.
    {
        Tmux session(*tmux, bin / "second.sock");
        ASSERT_TRUE(session.run({"new-session", "-d", "-s", "picker", "-x", "80", "-y", "24",
                                 zarvo + " -q -n 1 invoice-; echo status $?; sleep 60"}));
        std::string screen = session.waitFor("1 of 1");
        EXPECT_NE(screen.find("invoice-2025-0"), std::string::npos) << screen;
        EXPECT_EQ(screen.find("Zarvo isn't open"), std::string::npos) << screen;
        session.run({"send-keys", "-t", "picker", "q"});
        screen = session.waitFor("status 0");
        EXPECT_NE(screen.rfind("status 0"), std::string::npos) << screen;
        EXPECT_EQ(screen.find("Opened"), std::string::npos) << screen;
    }
}

std::string joinedCopies(const std::string& word, size_t copies, const std::string& between) {
    std::string text;
    for (size_t i = 0; i < copies; ++i) text += (i ? between : "") + word;
    return text;
}

std::vector<std::string> repeated(const std::string& word, size_t copies) {
    std::vector<std::string> words{"-q"};
    words.insert(words.end(), copies, word);
    return words;
}

TEST_F(ToolEndToEnd, ErrorsAndTheCliOption) {
    saveIndex();
    const struct {
        std::string program;
        std::vector<std::string> words;
        int status;
        std::string out;
        std::string err;
    } cases[] = {
        {"zarvo", {"\n"}, 2, "", "zarvo: nothing to search for\n"},
        {"zarvo", {"-q", "-n", "5", "--limit"}, 2, "", "zarvo: --limit needs a whole number of 0 or more\n"},
        {"Zarvo", {"--cli", "-q", "meeting"}, 0, (tree / "notes/meeting notes.txt").string() + "\n", ""},
        {"Zarvo", {"--cli", "-q", "--", "--cli"}, 1, "", ""},
        // What one search may ask for is bounded, and told.
        {"zarvo", repeated("meeting", 256), 0, (tree / "notes/meeting notes.txt").string() + "\n", ""},
        {"zarvo", repeated("meeting", 257), 2, "", "zarvo: too many words in the search (at most 256)\n"},
        {"zarvo", {"ext:" + joinedCopies("pdf", 257, ",")}, 2, "", "zarvo: too many words in the search (at most 256)\n"},
        {"zarvo", {"in:" + joinedCopies("/x", 3000, "")}, 2, "",
         "zarvo: a word of the search is too long (at most 4096 bytes)\n"},
    };
    for (const auto& c : cases) {
        const ToolRun run = zarvo(c.words, c.program);
        EXPECT_EQ(run.status, c.status) << ::testing::PrintToString(c.words);
        EXPECT_EQ(run.out, c.out) << ::testing::PrintToString(c.words);
        EXPECT_EQ(run.err, c.err) << ::testing::PrintToString(c.words);
    }
}

TEST_F(ToolEndToEnd, OpenAndRevealTheFirstResultAfterPrinting) {
    saveIndex();
    // Stand-ins for the desktop's opener and file manager that write down what they were asked.
    test::TempDir bin;
    const std::string log = (bin / "log").string();
    test::writeFile(bin / "xdg-open", "#!/bin/sh\necho \"open $1\" >> '" + log + "'\n");
    test::writeFile(bin / "dbus-send", "#!/bin/sh\necho \"show $7\" >> '" + log + "'\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    fs::permissions(bin / "dbus-send", fs::perms::owner_all);
    test::ScopedEnv path{"PATH", bin.str() + ":/usr/bin:/bin"};

    const std::string first = zarvo({"-q", "-n", "1", "invoice-"}).out;
    ASSERT_FALSE(first.empty());
    const std::string firstPath = first.substr(0, first.size() - 1);

    const ToolRun run = zarvo({"-q", "--reveal", "--open", "-n", "2", "invoice-"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 2);
    EXPECT_EQ(run.out.rfind(first, 0), 0u);
    // The opener is started first but not waited for, so the two may write in either order.
    const std::string asked = loggedLines(log, 2);
    EXPECT_NE(asked.find("open " + firstPath + "\n"), std::string::npos) << asked;
    EXPECT_NE(asked.find("show array:string:file://"), std::string::npos) << asked;
    EXPECT_EQ(std::count(asked.begin(), asked.end(), '\n'), 2);

    // Revealing names the file by its URL; without a file manager that answers, its folder opens.
    const std::string meeting = (tree / "notes/meeting notes.txt").string();
    const struct {
        std::string fileManager;
        std::string asked;
    } reveals[] = {
        {"echo \"show $7\" >> '" + log + "'",
         "show array:string:file://" + tree.str() + "/notes/meeting%20notes.txt\n"},
        {"exit 1", "open " + tree.str() + "/notes\n"},
    };
    for (const auto& c : reveals) {
        fs::remove(log);
        test::writeFile(bin / "dbus-send", "#!/bin/sh\n" + c.fileManager + "\n");
        const ToolRun revealed = zarvo({"-q", "--reveal", "meeting"});
        EXPECT_EQ(revealed.status, 0);
        EXPECT_EQ(revealed.out, meeting + "\n");
        EXPECT_EQ(loggedLines(log, 1), c.asked);
    }

    // Nothing found: nothing is opened.
    fs::remove(log);
    EXPECT_EQ(zarvo({"-q", "--open", "zzzqqqxxx"}).status, 1);
    EXPECT_FALSE(fs::exists(log));
}

// The result is still printed; what the desktop could not do is said, and the exit fails.
TEST_F(ToolEndToEnd, AnOpenerThatIsMissingOrCannotStartIsSaidAndFails) {
    saveIndex();
    const std::string meeting = (tree / "notes/meeting notes.txt").string();
    const std::string missing =
        "xdg-open, which opens files and addresses with their applications, is not installed (it comes with "
        "xdg-utils).";
    const std::string unstartable =
        "xdg-open, which opens files and addresses with their applications, could not be "
        "started.";
    const std::string noFileManager = "The file manager did not answer, and the folder could not be opened instead: ";
    const struct {
        const char* opener;  // the script of a stand-in xdg-open, or nothing
        std::string option;
        std::string err;
    } cases[] = {
        {nullptr, "--open", "zarvo: couldn't open " + meeting + ": " + missing + "\n"},
        {"#!/nowhere/sh\n", "--open", "zarvo: couldn't open " + meeting + ": " + unstartable + "\n"},
        {nullptr, "--reveal",
         "zarvo: couldn't show " + meeting + " in the file manager: " + noFileManager + missing + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option + (c.opener ? " with an opener that cannot start" : " without an opener"));
        test::TempDir bin;  // no file manager either
        if (c.opener) {
            test::writeFile(bin / "xdg-open", c.opener);
            fs::permissions(bin / "xdg-open", fs::perms::owner_all);
        }
        test::ScopedEnv path{"PATH", bin.str()};
        const ToolRun run = zarvo({"-q", c.option, "meeting"});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, meeting + "\n");
        EXPECT_EQ(run.err, c.err);
    }
}

}  // namespace
}  // namespace zarvo

namespace zarvo {
namespace {

// Noon UTC of a day of the latest month of that number that has already ended (months from 1).
time_t inLastMonth(int month, int day) {
    const time_t now = ::time(nullptr);
    tm today{};
    ::gmtime_r(&now, &today);
    tm then{};
    then.tm_year = today.tm_mon + 1 > month ? today.tm_year : today.tm_year - 1;
    then.tm_mon = month - 1;
    then.tm_mday = day;
    then.tm_hour = 12;
    return ::timegm(&then);
}

void setTime(const fs::path& path, time_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

std::vector<std::string> linesOf(const std::string& out) {
    std::istringstream lines(out);
    std::vector<std::string> paths;
    for (std::string line; std::getline(lines, line);) paths.push_back(line);
    return paths;
}

TEST_F(ToolEndToEnd, DescriptionsFindTheirDatedFilesFirst) {
    constexpr time_t year = 365 * 86'400;
    const fs::path march = tree / "Invoices/invoice-0012.pdf";
    const fs::path older = tree / "Invoices/invoice-0007.pdf";
    const fs::path beach = tree / "Photos/beach-001.jpg";
    const fs::path oldBeach = tree / "Photos/beach-old.jpg";
    const fs::path notes = tree / "notes/invoice march notes.txt";
    for (const fs::path& path : {march, older, beach, oldBeach, notes}) test::writeFile(path, "x");
    setTime(march, inLastMonth(3, 15));
    setTime(older, inLastMonth(3, 15) - 2 * year);
    setTime(beach, inLastMonth(7, 15));
    setTime(oldBeach, inLastMonth(7, 15) - 3 * year);
    for (const char* name : {"Invoices/invoice-2025-03.pdf", "Invoices/invoice-2025-04.pdf"}) {
        setTime(tree / name, inLastMonth(3, 15) - 3 * year);
    }
    saveIndex();

    struct Case {
        std::vector<std::string> args;
        std::vector<fs::path> top;
        std::string note;
    };
    const std::vector<Case> cases = {
        // A name holding the month comes first whatever its time, then the invoice of that month.
        {{"-d", "invoices from last march"}, {notes, march}, ""},
        {{"-d", "photos from the beach last summer"}, {beach}, ""},
        {{"invoice", "march"}, {notes}, "Few exact name matches \u00B7 Description matches follow: "},
    };
    for (const Case& c : cases) {
        const ToolRun run = zarvo(c.args);
        EXPECT_EQ(run.status, 0) << run.err;
        const std::vector<std::string> paths = linesOf(run.out);
        ASSERT_GE(paths.size(), c.top.size()) << c.args.back() << ": " << run.err;
        for (size_t i = 0; i < c.top.size(); ++i)
            EXPECT_EQ(paths[i], c.top[i].string()) << c.args.back() << ": " << run.err;
        EXPECT_NE(run.err.find(c.note), std::string::npos) << run.err;
    }
    // The description's further results follow the one name that holds both words.
    const std::vector<std::string> fallback = linesOf(zarvo({"-q", "invoice", "march"}).out);
    EXPECT_NE(std::find(fallback.begin(), fallback.end(), march.string()), fallback.end());
}

TEST_F(ToolEndToEnd, AnAiSearchIsPlannedThroughTheModelElseByTheRules) {
    const fs::path van = tree / "garage/van-insurance.pdf";
    const fs::path car = tree / "garage/car-tax.pdf";
    for (const fs::path& path : {van, car}) test::writeFile(path, "x");
    saveIndex();
    test::TempDir bin, models;
    test::ScopedEnv path("PATH", bin.str());
    const fs::path runner = test::installFakeRunner(bin / "llama-server");
    const fs::path model = test::writeScript(models / "model.gguf",
                                             {{"replies",
                                               {{{"when", "Words: car"}, {"content", R"({"car": ["van", "auto"]})"}},
                                                {{"when", "Answer with one word: yes or no"}, {"content", "yes"}}}}});

    // Without a model: the rules plan's results, and why the model had no say.
    const ToolRun rules = zarvo({"-d", "car"});
    const ToolRun unrefined = zarvo({"--ai", "car"});
    EXPECT_EQ(unrefined.status, rules.status);
    EXPECT_EQ(unrefined.out, rules.out);
    EXPECT_EQ(linesOf(unrefined.out), (std::vector<std::string>{car.string()}));
    EXPECT_NE(unrefined.err.find(rulesOnlyNote), std::string::npos) << unrefined.err;
    EXPECT_EQ(rules.err.find("on-device"), std::string::npos) << rules.err;

    test::ScopedEnv chosen("TOVRICK_MODEL_FILE", model.string());
    const ToolRun refined = zarvo({"--ai", "car"});
    EXPECT_EQ(refined.status, 0) << refined.err;
    const std::vector<std::string> found = linesOf(refined.out);
    EXPECT_EQ(found.size(), 2u) << refined.out;
    EXPECT_NE(std::find(found.begin(), found.end(), van.string()), found.end()) << "the model's other word found it";
    EXPECT_EQ(refined.err.find("model"), std::string::npos) << refined.err;
    const auto asked = test::runnerLog(model, "completion");
    ASSERT_EQ(asked.size(), 1u) << "alternatives only: the description names no time";
    EXPECT_TRUE(test::nothingLeftOf(runner)) << "the runner ends with the tool";
}

}  // namespace
}  // namespace zarvo

namespace zarvo {
namespace {

// The home folder holds documents whose text says the words, and a FIFO and a link to /dev/zero
// that the text search must pass by without blocking.
TEST_F(ToolEndToEnd, WordsFoundInsideDocumentsFollowWithTheirHint) {
    const test::ScopedEnv searchHome{"TOVRICK_HOME", tree.str()};
    constexpr time_t day = 86'400, start = 1'700'000'000;
    const fs::path pdf = tree / "Letters/completion statement.pdf", docx = tree / "Letters/solicitor.docx",
                   odt = tree / "budget.odt", txt = tree / "notes/house.txt";
    test::writeFile(pdf, test::makePdf({"Stamp Duty Land Tax paid"}));
    test::writeFile(docx, test::makeDocx({"The deed", "Stamp duty is due"}));
    test::writeFile(odt, test::makeOdt({"Duty on stamps"}));
    test::writeFile(txt, "remember the stamp duty");
    test::writeFile(tree / "notes/other.txt", "a stamp collection");
    setTime(pdf, start + 4 * day);
    setTime(docx, start + 3 * day);
    setTime(odt, start + 2 * day);
    setTime(txt, start + 5 * day);  // newest, but plain text ranks after documents
    ASSERT_EQ(::mkfifo((tree / "notes/waiting.txt").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", tree / "notes/zero.txt");
    saveIndex(true);

    const ToolRun run = zarvo({"stamp duty"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(linesOf(run.out), (std::vector<std::string>{pdf.string(), docx.string(), odt.string(), txt.string()}));
    EXPECT_NE(run.err.find("No exact name match \u00B7 4 files mention \u201Cstamp duty\u201D\n"), std::string::npos)
        << run.err;

    const ToolRun quiet = zarvo({"-q", "stamp", "duty"});
    EXPECT_EQ(quiet.out, run.out);
    EXPECT_EQ(quiet.err.find("mention"), std::string::npos) << quiet.err;

    const ToolRun counted = zarvo({"--count", "stamp duty"});
    EXPECT_EQ(counted.out, "4\n");

    // One word that no name holds: the files that say it are the results and the count.
    const ToolRun word = zarvo({"-q", "duty"});
    EXPECT_EQ(linesOf(word.out), (std::vector<std::string>{pdf.string(), docx.string(), odt.string(), txt.string()}));
    EXPECT_EQ(zarvo({"--count", "-q", "duty"}).out, "4\n");
}

}  // namespace
}  // namespace zarvo
