// The picker on a pseudo-terminal, driven key by key as a user would, the screen read back as the
// terminal received it.

#include "cli/Picker.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace zarvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kClear = "\x1b[H\x1b[2J";
constexpr const char* kLeave = "\x1b[?25h\x1b[?1049l";

// The text a terminal shows for some output: every CSI sequence left out.
std::string withoutSequences(const std::string& text) {
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
            i += 2;
            while (i < text.size() && !(text[i] >= 0x40 && text[i] <= 0x7E)) ++i;
            continue;
        }
        plain += text[i];
    }
    return plain;
}

struct Frame {
    std::string raw;
    std::vector<std::string> lines;  // as drawn, with their sequences
    std::string footer;  // its text only
    std::string footerPosition;  // the cursor move before the footer, such as "\x1b[24;1H"

    // The visible text of each line above the footer.
    std::vector<std::string> text() const {
        std::vector<std::string> shown;
        for (const auto& line : lines) shown.push_back(withoutSequences(line));
        return shown;
    }
};

Frame parseFrame(const std::string& raw) {
    Frame frame{raw, {}, {}, {}};
    // Lines end in CR LF, which the terminal's output processing (left as it was) makes CR CR LF.
    std::string body = raw.substr(std::string(kClear).size());
    for (size_t end; (end = body.find('\n')) != std::string::npos; body.erase(0, end + 1)) {
        std::string line = body.substr(0, end);
        while (!line.empty() && line.back() == '\r') line.pop_back();
        frame.lines.push_back(line);
    }
    const size_t move = body.find('H');
    frame.footerPosition = body.substr(0, move + 1);
    frame.footer = withoutSequences(body.substr(move + 1));
    return frame;
}

// One picker in a child process on a terminal of its own. With `controlling`, the terminal is the
// child's controlling terminal (forkpty), as in a shell; without, closing our side hangs it up with
// no SIGHUP, so that only what the picker reads tells it the terminal is gone.
class PickerRun {
public:
    PickerRun(const std::vector<std::string>& rows, std::optional<std::string> note, unsigned short height = 24,
              unsigned short width = 80, bool controlling = true) {
        winsize size{height, width, 0, 0};
        std::fflush(nullptr);  // nothing buffered in this process may reach the child's terminal
        if (controlling) {
            pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
        } else {
            master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
            ::grantpt(master_);
            ::unlockpt(master_);
            const int terminal = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
            ::ioctl(terminal, TIOCSWINSZ, &size);
            pid_ = test::forkFlushed();
            if (pid_ == 0) {
                ::setsid();
                for (int fd = 0; fd <= 2; ++fd) ::dup2(terminal, fd);
            }
            ::close(terminal);
        }
        if (pid_ == 0) {
            ::close(master_);
            Picker::run(rows, note);
        }
    }
    ~PickerRun() {
        if (pid_ > 0 && !ended_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) ::close(master_);
    }

    // Reads what the picker writes until `done` holds for all of it, or five seconds pass.
    bool readUntil(const std::function<bool(const std::string&)>& done, std::chrono::milliseconds limit = 5s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done(output_)) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd in{master_, POLLIN, 0};
            if (::poll(&in, 1, static_cast<int>(left.count())) <= 0) continue;
            char buffer[4096];
            const ssize_t got = ::read(master_, buffer, sizeof buffer);
            if (got <= 0) return done(output_);  // the child's side is closed
            output_.append(buffer, static_cast<size_t>(got));
        }
        return true;
    }

    size_t frames() const {
        size_t count = 0;
        for (size_t at = output_.find(kClear); at != std::string::npos; at = output_.find(kClear, at + 1)) ++count;
        return count;
    }

    // The last screen drawn, once it is whole (its footer ends with the reset sequence).
    Frame waitForFrame(size_t atLeast = 1) {
        readUntil([&](const std::string& out) {
            const size_t last = out.rfind(kClear);
            return frames() >= atLeast && out.find("\x1b[0m", out.rfind("1H\x1b[2m")) != std::string::npos &&
                   out.rfind("1H\x1b[2m") > last;
        });
        const size_t last = output_.rfind(kClear);
        EXPECT_NE(last, std::string::npos) << ::testing::PrintToString(output_);
        return parseFrame(last == std::string::npos ? std::string(kClear) + "H" : output_.substr(last));
    }

    void press(const std::string& keys) {
        ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    // Presses the keys and answers the screen drawn for them.
    Frame pressAndDraw(const std::string& keys) {
        const size_t before = frames();
        press(keys);
        return waitForFrame(before + 1);
    }

    // Presses the keys and checks that nothing is drawn for them within a while.
    bool pressDrawsNothing(const std::string& keys) {
        const size_t before = frames();
        press(keys);
        readUntil([&](const std::string&) { return frames() > before; }, 400ms);
        return frames() == before;
    }

    void resize(unsigned short height, unsigned short width) {
        winsize size{height, width, 0, 0};
        ::ioctl(master_, TIOCSWINSZ, &size);
    }

    // The wait status once the child has ended (within five seconds), else -1.
    int waitForEnd(std::chrono::milliseconds limit = 5s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                ended_ = true;
                if (master_ >= 0) readUntil([](const std::string&) { return false; }, 200ms);
                return status;
            }
            if (master_ >= 0) readUntil([](const std::string&) { return false; }, 20ms);
            else std::this_thread::sleep_for(20ms);
        }
        return -1;
    }

    // What came after the picker left its screen.
    std::string afterLeaving() const {
        const size_t at = output_.rfind(kLeave);
        return at == std::string::npos ? "(never left)" : output_.substr(at + std::string(kLeave).size());
    }

    void hangUp() {
        ::close(master_);
        master_ = -1;
    }
    termios attributes() const {
        termios now{};
        ::tcgetattr(master_, &now);
        return now;
    }
    pid_t pid() const { return pid_; }
    const std::string& output() const { return output_; }

private:
    pid_t pid_ = -1;
    int master_ = -1;
    bool ended_ = false;
    std::string output_;
};

bool exitedWith(int status, int code) { return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == code; }

std::vector<std::string> numberedRows(size_t count) {
    std::vector<std::string> rows;
    for (size_t i = 1; i <= count; ++i) rows.push_back("/data/row-" + std::to_string(i) + ".txt");
    return rows;
}

class PickerTest : public ::testing::Test {
protected:
    test::TempHome home;
    test::TempDir bin;
    std::string log = (bin / "log").string();
    // Stand-ins for the desktop's opener, file manager and clipboard, writing down what they got.
    test::ScopedEnv path{"PATH", bin.str()};

    void SetUp() override { fs::create_symlink("/usr/bin/cat", bin / "cat"); }

    void tool(const std::string& name, const std::string& body) {
        test::writeFile(bin / name, "#!/bin/sh\n" + body + "\n");
        fs::permissions(bin / name, fs::perms::owner_all);
    }
    std::string logged() const {
        std::ifstream in(log, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

TEST_F(PickerTest, KeysMoveTheSelection) {
    PickerRun picker(numberedRows(30), std::nullopt, 10, 80);
    Frame frame = picker.waitForFrame();
    EXPECT_EQ(frame.footer.substr(0, 8), "1 of 30 ");
    const struct {
        std::string keys;
        size_t selected;  // 1-based, as the footer says
    } steps[] = {
        {"\x1b[A", 1},  {"k", 1},       {"\x10", 1},      {"\x1b[B", 2},   {"j", 3},        {"\x0e", 4},
        {"\x1bOB", 5},  {"\x1bOA", 4},  {"k", 3},         {"\x1b[6~", 11}, {"\x1b[6~", 19}, {"\x1b[5~", 11},
        {"\x1b[5~", 3}, {"\x1b[5~", 1}, {"G", 30},        {"j", 30},       {"\x1b[6~", 30}, {"g", 1},
        {"\x1b[F", 30}, {"\x1b[H", 1},  {"\x1bOF", 30},   {"\x1bOH", 1},   {"\x1b[4~", 30}, {"\x1b[1~", 1},
        {"x", 1},       {"\x1b[Z", 1},  {"\x1b[1;5A", 1}, {"\xc3\xa9", 1},
    };
    size_t selected = 1;
    for (const auto& step : steps) {
        if (step.selected == selected) {
            EXPECT_TRUE(picker.pressDrawsNothing(step.keys)) << ::testing::PrintToString(step.keys);
        } else {
            frame = picker.pressAndDraw(step.keys);
            EXPECT_EQ(frame.footer.substr(0, frame.footer.find("   ")), std::to_string(step.selected) + " of 30")
                << ::testing::PrintToString(step.keys);
            selected = step.selected;
        }
    }
    EXPECT_EQ(picker.waitForEnd(300ms), -1);  // no key so far ends it
}

TEST_F(PickerTest, OneRowStaysSelected) {
    PickerRun picker({"/data/only.txt"}, std::nullopt);
    picker.waitForFrame();
    for (const char* key : {"\x1b[A", "\x1b[B", "\x1b[5~", "\x1b[6~", "\x1b[H", "\x1b[F", "G", "j"}) {
        EXPECT_TRUE(picker.pressDrawsNothing(key)) << ::testing::PrintToString(key);
    }
}

TEST_F(PickerTest, ScrollsOneRowAtATimeAndByPages) {
    const struct {
        std::optional<std::string> note;
        size_t visible;
    } layouts[] = {{std::nullopt, 8}, {"a note", 7}};
    for (const auto& layout : layouts) {
        PickerRun picker(numberedRows(30), layout.note, 10, 80);
        Frame frame = picker.waitForFrame();
        const size_t noteLines = layout.note ? 1 : 0;
        ASSERT_EQ(frame.lines.size(), noteLines + layout.visible);
        EXPECT_EQ(frame.footerPosition, "\x1b[10;1H");
        for (size_t i = 1; i < layout.visible; ++i) frame = picker.pressAndDraw("j");
        // The last visible row selected: no scroll yet; one row further scrolls by one.
        EXPECT_TRUE(frame.text()[noteLines].starts_with("  row-1.txt  ")) << frame.text()[noteLines];
        frame = picker.pressAndDraw("j");
        EXPECT_TRUE(frame.text()[noteLines].starts_with("  row-2.txt  ")) << frame.text()[noteLines];
        EXPECT_TRUE(frame.text().back().starts_with(" row-" + std::to_string(layout.visible + 1) + ".txt  "));
        frame = picker.pressAndDraw("\x1b[6~");  // a page is the visible rows
        const size_t selected = layout.visible + 1 + layout.visible;
        EXPECT_EQ(frame.footer.substr(0, frame.footer.find("   ")), std::to_string(selected) + " of 30");
        EXPECT_TRUE(frame.text().back().starts_with(" row-" + std::to_string(selected) + ".txt  "));
        frame = picker.pressAndDraw("k");
        EXPECT_EQ(frame.lines.back().find("\x1b[7m"), std::string::npos);  // the bar moved up, no scroll
        EXPECT_NE(frame.lines[frame.lines.size() - 2].find("\x1b[7m"), std::string::npos);
    }
}

TEST_F(PickerTest, RowsNoteAndFooterAreDrawnAndCut) {
    const std::string homeFolder = home.str();
    const std::vector<std::string> rows = {
        homeFolder + "/Documents/report.pdf",
        "/srv/shared/plans.txt",
        homeFolder + "x/neighbour.txt",  // not inside the home folder
        homeFolder + "/evil\x1b]52;c;aGk=\x07\u202Ename.txt",
        "/data/" + std::string(100, 'n') + ".txt",
        "/data/caf\xc3\xa9 \xe2\x9c\x88\xef\xb8\x8f " + std::string(60, 'e') + ".txt",
        "/top.txt",
    };
    PickerRun picker(rows, std::string(100, 'w'), 24, 40);
    Frame frame = picker.waitForFrame();
    const auto text = frame.text();
    ASSERT_EQ(text.size(), 1 + rows.size());
    EXPECT_EQ(frame.lines[0], "\x1b[2m" + std::string(39, 'w') + "…\x1b[0m");
    EXPECT_EQ(frame.lines[1], "\x1b[7m report.pdf  ~/Documents" + std::string(40 - 2 - 23, ' ') + " \x1b[0m");
    EXPECT_EQ(frame.lines[2], "  \x1b[1mplans.txt\x1b[0m\x1b[2m  /srv/shared\x1b[0m");
    EXPECT_TRUE(text[3].starts_with("  neighbour.txt  " + homeFolder.substr(0, 10))) << text[3];
    EXPECT_EQ(frame.lines[4], "  \x1b[1mevil?]52;c;aGk=??name.txt\x1b[0m\x1b[2m  ~\x1b[0m");
    // A name longer than the width: cut, and all of it bold.
    EXPECT_EQ(frame.lines[5], "  \x1b[1m" + std::string(37, 'n') + "…\x1b[0m\x1b[2m\x1b[0m");
    // Cuts count characters, not bytes: é and the emoji with its variation selector are one each.
    EXPECT_EQ(text[6], "  café ✈️ " + std::string(37 - 7, 'e') + "…");
    EXPECT_EQ(text[7], "  top.txt  /");
    EXPECT_EQ(frame.footerPosition, "\x1b[24;1H");
    EXPECT_EQ(frame.footer, "1 of 7   ↑↓ move · Return open · r show…");

    // Fewer than 20 columns and 6 rows are drawn as 20 by 6.
    picker.resize(4, 12);
    frame = picker.waitForFrame(2);
    EXPECT_EQ(frame.footerPosition, "\x1b[6;1H");
    EXPECT_EQ(frame.lines.size(), 1u + 3u);
    EXPECT_EQ(frame.text()[1], " report.pdf  ~/Doc… ");
    EXPECT_EQ(frame.footer, "1 of 7   ↑↓ move · …");
}

// A terminal gives wide characters two columns: every row, the note and the bar are cut and padded
// by columns, so that nothing wraps in a narrow terminal.
TEST_F(PickerTest, WideCharactersAreCutAndPaddedByColumns) {
    const std::string word = "\u8acb\u6c42\u66f8";  // three wide characters
    std::string longName;
    for (int i = 0; i < 10; ++i) longName += word;
    const std::vector<std::string> rows = {
        "/data/" + word + " 2025.pdf",
        "/data/" + word + "/" + longName + ".pdf",
        "/data/\U0001F600 party.jpg",
        "/data/cafe\u0301 " + word + word + word + " notes.txt",
    };
    std::string note;
    for (int i = 0; i < 10; ++i) note += word;
    PickerRun picker(rows, note, 24, 30);
    Frame frame = picker.waitForFrame();
    const auto text = frame.text();
    ASSERT_EQ(text.size(), 1 + rows.size());
    // 14 wide characters are 28 columns; a 15th would pass the 29 left for the text before "…".
    EXPECT_EQ(text[0], note.substr(0, 14 * 3) + "…");
    // 22 columns of text: the bar adds 6 blanks to reach 28, and one blank at each end.
    EXPECT_EQ(frame.lines[1], "\x1b[7m " + word + " 2025.pdf  /data" + std::string(6, ' ') + " \x1b[0m");
    // 13 wide characters are 26 columns: a 14th would pass the 27 left before "…".
    EXPECT_EQ(frame.lines[2], "  \x1b[1m" + longName.substr(0, 13 * 3) + "…\x1b[0m\x1b[2m\x1b[0m");
    EXPECT_EQ(text[3], "  \U0001F600 party.jpg  /data");
    // Cut to 27 columns and "…", the combining mark counting for nothing.
    EXPECT_EQ(text[4], "  cafe\u0301 " + word + word + word + " not…");
    EXPECT_EQ(frame.footer, "1 of 4   \u2191\u2193 move \u00b7 Return ope\u2026");
}

TEST_F(PickerTest, ResizingRedraws) {
    PickerRun picker(numberedRows(50), std::nullopt, 24, 80);
    Frame frame = picker.waitForFrame();
    EXPECT_EQ(frame.lines.size(), 22u);
    const struct {
        unsigned short height, width;
        size_t lines;
        std::string footerPosition;
    } sizes[] = {{30, 100, 28, "\x1b[30;1H"}, {12, 60, 10, "\x1b[12;1H"}, {3, 10, 4, "\x1b[6;1H"}};
    size_t drawn = picker.frames();
    for (const auto& size : sizes) {
        picker.resize(size.height, size.width);
        frame = picker.waitForFrame(drawn + 1);
        drawn = picker.frames();
        EXPECT_EQ(frame.lines.size(), size.lines);
        EXPECT_EQ(frame.footerPosition, size.footerPosition);
    }
    EXPECT_TRUE(picker.pressDrawsNothing("\x1b[Z"));  // no change, no redraw
}

TEST_F(PickerTest, ActionsLeaveThenSayWhatTheyDid) {
    const std::string file = "/data/caf\xe9 report.txt";  // not UTF-8: handed on byte for byte
    tool("xdg-open", "printf 'open %s\\n' \"$1\" >> '" + log + "'");
    tool("dbus-send", "printf 'show %s\\n' \"$7\" >> '" + log + "'");
    tool("wl-copy", "{ printf 'wl-copy '; cat; printf '\\n'; } >> '" + log + "'");
    const struct {
        std::string key;
        std::string said;
        std::string asked;
    } actions[] = {
        {"\r", "Opened /data/caf\uFFFD report.txt\r\n", "open " + file + "\n"},
        {"\n", "Opened /data/caf\uFFFD report.txt\r\n", "open " + file + "\n"},
        {"r", "Showed in the file manager: /data/caf\uFFFD report.txt\r\n",
         "show array:string:file:///data/caf%E9%20report.txt\n"},
        {"c", "Copied /data/caf\uFFFD report.txt\r\n", "wl-copy " + file + "\n"},
    };
    for (const auto& action : actions) {
        fs::remove(log);
        PickerRun picker({"/data/first.txt", file}, "note");
        picker.waitForFrame();
        picker.pressAndDraw("j");
        picker.press(action.key);
        EXPECT_TRUE(exitedWith(picker.waitForEnd(), 0)) << ::testing::PrintToString(action.key);
        EXPECT_EQ(picker.afterLeaving(), action.said);
        // The opener is not waited for: it may write after the picker has ended.
        EXPECT_TRUE(test::eventually([&] { return logged() == action.asked; })) << logged();
        const termios restored = picker.attributes();
        EXPECT_TRUE(restored.c_lflag & ICANON);
        EXPECT_TRUE(restored.c_lflag & ECHO);
    }
}

// Without an opener or a file manager, the picker says what could not be done and fails.
TEST_F(PickerTest, AnActionTheDesktopCannotDoIsSaidAndFails) {
    const std::string missing =
        "xdg-open, which opens files and addresses with their applications, is not installed (it comes with "
        "xdg-utils).\r\n";
    const struct {
        std::string key;
        std::string said;
    } actions[] = {
        {"\r", "zarvo: couldn't open /data/a.txt: " + missing},
        {"r",
         "zarvo: couldn't show /data/a.txt in the file manager: The file manager did not answer, and the "
         "folder could not be opened instead: " +
             missing},
    };
    for (const auto& action : actions) {
        PickerRun picker({"/data/a.txt"}, std::nullopt);
        picker.waitForFrame();
        picker.press(action.key);
        EXPECT_TRUE(exitedWith(picker.waitForEnd(), 2)) << ::testing::PrintToString(action.key);
        EXPECT_EQ(picker.afterLeaving(), action.said);
        EXPECT_TRUE(picker.attributes().c_lflag & ICANON);
    }
}

TEST_F(PickerTest, CopiesThroughTheTerminalWithoutAClipboardTool) {
    const struct {
        std::string tools;
        std::string asked;
    } setups[] = {
        {"", ""},  // nothing installed
        {"xclip", "xclip -selection clipboard /data/a.txt\n"},
        {"failing", ""},  // installed but no display to talk to
    };
    for (const auto& setup : setups) {
        fs::remove(log);
        fs::remove(bin / "wl-copy");
        fs::remove(bin / "xclip");
        if (setup.tools == "xclip")
            tool("xclip", "{ printf 'xclip %s %s ' \"$1\" \"$2\"; cat; printf '\\n'; } >> '" + log + "'");
        if (setup.tools == "failing") {
            tool("wl-copy", "exit 1");
            tool("xclip", "exit 1");
        }
        PickerRun picker({"/data/a.txt"}, std::nullopt);
        picker.waitForFrame();
        picker.press("c");
        EXPECT_TRUE(exitedWith(picker.waitForEnd(), 0));
        EXPECT_EQ(logged(), setup.asked);
        const bool throughTerminal = setup.asked.empty();
        EXPECT_EQ(picker.output().find("\x1b]52;c;L2RhdGEvYS50eHQ=\x07") != std::string::npos, throughTerminal)
            << setup.tools;
        EXPECT_EQ(picker.afterLeaving(), "Copied /data/a.txt\r\n");
    }
}

TEST_F(PickerTest, QuitKeysRestoreTheTerminalAndSayNothing) {
    for (const char* key : {"\x1b", "q", "\x03", "\x04"}) {
        PickerRun picker(numberedRows(3), "note");
        picker.waitForFrame();
        picker.press(key);
        EXPECT_TRUE(exitedWith(picker.waitForEnd(), 0)) << ::testing::PrintToString(key);
        EXPECT_EQ(picker.afterLeaving(), "");
        EXPECT_TRUE(picker.attributes().c_lflag & ICANON);
        EXPECT_TRUE(picker.output().starts_with("\x1b[?1049h\x1b[?25l"));
    }
}

// A terminal that went away ends the picker instead of leaving it reading nothing forever.
TEST_F(PickerTest, HangUpEndsIt) {
    PickerRun picker(numberedRows(3), std::nullopt, 24, 80, false);
    picker.waitForFrame();
    picker.hangUp();
    EXPECT_TRUE(exitedWith(picker.waitForEnd(), 0));
}

TEST_F(PickerTest, TerminatingSignalsRestoreTheTerminal) {
    for (const int signal : {SIGTERM, SIGHUP}) {
        PickerRun picker(numberedRows(3), std::nullopt);
        picker.waitForFrame();
        ASSERT_FALSE(picker.attributes().c_lflag & ICANON);
        ::kill(picker.pid(), signal);
        const int status = picker.waitForEnd();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_EQ(picker.afterLeaving(), "");
        EXPECT_TRUE(picker.attributes().c_lflag & ICANON);
        EXPECT_TRUE(picker.attributes().c_lflag & ECHO);
    }
}

}  // namespace
}  // namespace zarvo
