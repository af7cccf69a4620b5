/*
 * Draws a scrolling list on the terminal's alternate screen and acts on one key at a time until
 * one of them ends the process. `run` switches the terminal to raw input, then loops: it draws
 * when the selection or the window size has changed, and otherwise polls `readKey`, which turns
 * bytes and escape sequences into key names. The ways out, `finish`, `fail` and the signal
 * handler, go through `leave`, which relies on the attributes `run` stored in `saved` before
 * changing them.
 */
#include "cli/Picker.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "cli/DesktopFailures.h"
#include "cli/TerminalText.h"
#include "platform/Descriptors.h"
#include "platform/Paths.h"
#include "platform/TextPieces.h"
#include "platform/Workspace.h"

namespace zarvo::Picker {

namespace {

// Standard input's attributes before the picker started; restored on every way out.
termios saved{};
// Stays false when standard input has no terminal attributes to read; `leave` then does not apply
// the empty `saved`.
bool haveSaved = false;

// What readKey answers when the terminal is gone: nothing more will ever be read.
constexpr const char* kHangUp = "hangup";

// Shows the cursor, goes back to the normal screen and restores the terminal. Uses only calls that
// are safe in a signal handler.
void leave() {
    writeAll(STDOUT_FILENO, "\x1b[?25h\x1b[?1049l");
    // TCSAFLUSH also drops input not yet read, so keys typed ahead do not end up in the shell.
    if (haveSaved) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
}

// After the terminal is restored, the signal is raised again with its default action, so the
// parent process sees a death by that signal and not a normal exit.
void onTerminatingSignal(int signal) {
    leave();
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// Only there so that a resize interrupts the wait for a key; the size is polled.
void onResize(int) {}

void install(int signal, void (*handler)(int)) {
    // The flags stay 0, without SA_RESTART, so an arriving signal makes a waiting call return with
    // EINTR.
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
}

struct WindowSize {
    int rows = 0;
    int columns = 0;
    bool operator==(const WindowSize&) const = default;
};

// Answers 0 by 0 when the size cannot be read; `run` raises small values to at least 20 columns
// and 6 rows before it calculates with them.
WindowSize windowSize() {
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return {};
    return {size.ws_row, size.ws_col};
}

enum class Read { byte, none, ended };

// One byte within a tenth of a second. A read of 0 bytes after poll said there was input is the
// end of input, as is EIO from a terminal that hung up: both are final, never "no key yet".
Read readByte(unsigned char& byte) {
    pollfd in{STDIN_FILENO, POLLIN, 0};
    const int ready = ::poll(&in, 1, 100);
    if (ready == 0) return Read::none;
    // A signal such as a resize counts as "no key yet", which lets the caller look at the window
    // size again.
    if (ready < 0) return errno == EINTR ? Read::none : Read::ended;
    const ssize_t got = ::read(STDIN_FILENO, &byte, 1);
    if (got == 1) return Read::byte;
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return Read::none;
    return Read::ended;
}

// Answers a typed character as a string, a special key by its name, and nothing when no byte came
// in time or the escape sequence is unknown.
std::optional<std::string> readKey() {
    unsigned char byte = 0;
    const Read first = readByte(byte);
    if (first == Read::ended) return kHangUp;
    if (first == Read::none) return std::nullopt;
    if (byte != 0x1B) {
        if (byte < 0x80) return std::string(1, static_cast<char>(byte));
        // A byte above 0x7F is taken as a code point and written as two UTF-8 bytes: 0xE9 becomes
        // 0xC3 0xA9. The result cannot equal one of the single-byte command keys.
        return std::string{static_cast<char>(0xC0 | (byte >> 6)), static_cast<char>(0x80 | (byte & 0x3F))};
    }
    std::string sequence;
    // A sequence ends at a pause, at a final byte from 0x40 to 0x7E, or after four bytes. The
    // first byte is exempt from the final-byte test because "[" and "O" lie in that range
    // themselves: Page Up sends "[5~" and ends at "~". Esc pressed alone is followed by a pause,
    // leaves the sequence empty and matches the first entry of the table.
    while (sequence.size() < 4) {
        const Read next = readByte(byte);
        if (next == Read::ended) return kHangUp;
        if (next == Read::none) break;
        sequence.push_back(static_cast<char>(byte));
        if (sequence.size() > 1 && byte >= 0x40 && byte <= 0x7E) break;
    }
    static const struct {
        const char* bytes;
        const char* key;
    } names[] = {
        {"", "esc"},       {"[A", "up"},        {"OA", "up"},   {"[B", "down"}, {"OB", "down"},
        {"[5~", "pageup"}, {"[6~", "pagedown"}, {"[H", "home"}, {"OH", "home"}, {"[1~", "home"},
        {"[F", "end"},     {"OF", "end"},       {"[4~", "end"},
    };
    for (const auto& name : names) {
        if (sequence == name.bytes) return std::string(name.key);
    }
    return std::nullopt;
}

// The pieces are views, so the text they come from has to outlive them.
std::vector<std::string_view> characters(std::string_view text) {
    std::vector<std::string_view> pieces;
    forEachCharacter(text, [&pieces](std::string_view piece) { pieces.push_back(piece); });
    return pieces;
}

// Takes the pieces from `from` up to but not including `to`, stopping at the end of the list.
std::string joined(const std::vector<std::string_view>& pieces, size_t from, size_t to) {
    std::string text;
    for (size_t i = from; i < to && i < pieces.size(); ++i) text += pieces[i];
    return text;
}

// The text when it takes at most `limit` columns, else what fits in limit - 1 and "…".
std::string cut(std::string_view text, size_t limit) {
    if (CLI::terminalColumns(text) <= limit) return std::string(text);
    // One column is kept for the ellipsis. The subtraction is unsigned, so `limit` must be at
    // least 1; the callers here pass 18 or more.
    return std::string(CLI::leadingColumns(text, limit - 1)) + "…";
}

// The folder as the user thinks of it: "~" for the home folder, inside it too.
std::string shownFolder(const std::string& folder, const std::string& home) {
    // With an empty home, the prefix test below would match every absolute path and put "~" before
    // it.
    if (home == "/" || home.empty()) return folder;
    if (folder == home) return "~";
    // The added slash keeps a sibling out: with home "/home/me", "/home/me/docs" becomes "~/docs"
    // but "/home/media" stays as it is.
    if (folder.starts_with(home + "/")) return "~" + folder.substr(home.size());
    return folder;
}

// Builds one row, the file name first and its folder after it. The path is made safe for the
// terminal before it is split, so the escape sequences in the row are those added here.
std::string rowLine(const std::string& path, bool selected, size_t width, const std::string& home) {
    const std::string safe = CLI::terminalSafe(path);
    const size_t slash = safe.rfind('/');
    const std::string name = slash == std::string::npos ? safe : safe.substr(slash + 1);
    const std::string folder = slash == std::string::npos || slash == 0 ? "/" : safe.substr(0, slash);

    // Measured in columns, since a wide character takes two and a combining mark none.
    const std::string line = cut(name + "  " + shownFolder(folder, home), width - 2);
    const auto pieces = characters(line);
    // Counts how many characters of the possibly shortened line belong to the name. In "a.txt
    // ~/docs" the first 5 are the head; if the cut fell inside a long name, the whole line is head
    // and the tail is empty.
    const size_t k = std::min(pieces.size(), characters(name).size());
    const std::string head = joined(pieces, 0, k);
    const std::string tail = joined(pieces, k, pieces.size());
    if (selected) {
        const size_t columns = CLI::terminalColumns(line);
        // Pads the highlight to the full width: at width 80 a line of 30 columns gets 48 spaces,
        // plus one space on each side. The comparison keeps the unsigned subtraction from
        // wrapping.
        const size_t fill = width - 2 > columns ? width - 2 - columns : 0;
        return "\x1b[7m " + head + tail + std::string(fill, ' ') + " \x1b[0m\r\n";
    }
    return "  \x1b[1m" + head + "\x1b[0m\x1b[2m" + tail + "\x1b[0m\r\n";
}

// The clipboard of the terminal itself (OSC 52), for when no desktop clipboard tool is at hand.
std::string terminalClipboard(const std::string& text) {
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string encoded;
    for (size_t i = 0; i < text.size(); i += 3) {
        const size_t n = std::min<size_t>(3, text.size() - i);
        uint32_t group = 0;
        // Packs three bytes into 24 bits, with zeros for those past the end of the text.
        for (size_t j = 0; j < 3; ++j) group = group << 8 | (j < n ? static_cast<unsigned char>(text[i + j]) : 0);
        // n bytes give n + 1 digits, and "=" fills up the group of four: "hi" has n = 2 and
        // becomes "aGk=".
        for (size_t j = 0; j < 4; ++j) encoded += j <= n ? digits[(group >> (18 - 6 * j)) & 63] : '=';
    }
    return "\x1b]52;c;" + encoded + "\x07";
}

[[noreturn]] void finish(const std::string& message) {
    // Leaving comes first, because text written on the alternate screen vanishes with it.
    leave();
    if (!message.empty()) writeAll(STDOUT_FILENO, message + "\n");
    std::exit(0);
}

// The desktop could not do what the key asked.
[[noreturn]] void fail(const std::string& line) {
    leave();
    writeAll(STDERR_FILENO, line);
    std::exit(2);
}

}  // namespace

void run(const std::vector<std::string>& rows, const std::optional<std::string>& givenNote) {
    const std::string home = Paths::home();
    // The attributes are stored before the raw mode is set and before the signal handlers that
    // restore them are installed.
    haveSaved = ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (haveSaved) {
        termios raw = saved;
        // Without ICRNL, Return arrives as "\r". Without IXON, Ctrl-S and Ctrl-Q do not pause the
        // output.
        raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
        // Without ICANON, bytes arrive before a line is complete. Without ISIG, Ctrl-C arrives as
        // byte 0x03 and is handled below as a key to quit, so the terminal is restored on that way
        // out too.
        raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ISIG | ICANON | IEXTEN);
        raw.c_cc[VMIN] = 0;
        raw.c_cc[VTIME] = 1;
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw);
    }
    writeAll(STDOUT_FILENO, "\x1b[?1049h\x1b[?25l");
    install(SIGWINCH, onResize);
    install(SIGTERM, onTerminatingSignal);
    install(SIGHUP, onTerminatingSignal);

    const std::optional<std::string> note =
        givenNote && !givenNote->empty() ? std::optional(CLI::terminalSafe(*givenNote)) : std::nullopt;
    // Rows of the screen that hold no results: the footer, the blank row above it and, when given,
    // the note.
    const size_t reserved = note ? 3 : 2;
    // Relies on `rows` not being empty, since 0 - 1 would wrap to a huge index.
    const size_t last = rows.size() - 1;
    size_t selection = 0;
    size_t top = 0;

    const auto handle = [&](const std::string& key) {
        // A page is the number of results on the screen, with the same minimum of 6 rows as the
        // drawing: 24 rows with a note give 21.
        const size_t page = static_cast<size_t>(std::max(windowSize().rows, 6)) - reserved;
        const std::string& path = rows[selection];
        // Ctrl-P and Ctrl-N arrive as the bytes 0x10 and 0x0E and move like the arrows.
        if (key == "up" || key == "k" || key == "\x10") {
            selection = selection > 0 ? selection - 1 : 0;
        } else if (key == "down" || key == "j" || key == "\x0e") {
            selection = std::min(selection + 1, last);
        } else if (key == "pageup") {
            // Compared before subtracting, because the selection is unsigned: from row 5 a page of
            // 21 goes to 0.
            selection = selection > page ? selection - page : 0;
        } else if (key == "pagedown") {
            selection = std::min(selection + page, last);
        } else if (key == "home" || key == "g") {
            selection = 0;
        } else if (key == "end" || key == "G") {
            selection = last;
        } else if (key == "\r" || key == "\n") {
            if (!Workspace::open(path)) fail(CLI::openFailure(CLI::terminalSafe(path)));
            finish("Opened " + CLI::terminalSafe(path));
        } else if (key == "r") {
            if (!Workspace::reveal({path})) fail(CLI::revealFailure(CLI::terminalSafe(path)));
            finish("Showed in the file manager: " + CLI::terminalSafe(path));
        } else if (key == "c") {
            if (!Workspace::copyToClipboard(path)) writeAll(STDOUT_FILENO, terminalClipboard(path));
            finish("Copied " + CLI::terminalSafe(path));
        } else if (key == "esc" || key == "q" || key == "\x03" || key == "\x04" || key == kHangUp) {
            finish("");
        }
    };

    WindowSize size = windowSize();
    std::optional<WindowSize> drawnSize;
    size_t drawnSelection = 0;
    for (;;) {
        if (drawnSize) {
            // Waits without redrawing while the screen is still right. `readKey` gives up after
            // about a tenth of a second, so a resize is noticed without a key press.
            while (selection == drawnSelection && size == *drawnSize) {
                if (const auto key = readKey()) handle(*key);
                size = windowSize();
            }
        }
        const size_t width = static_cast<size_t>(std::max(size.columns, 20));
        const size_t height = static_cast<size_t>(std::max(size.rows, 6));
        const size_t visible = height - reserved;
        // Scrolls no further than needed to keep the selection in view: with 22 visible rows and
        // top 0, selecting index 22 moves top to 1.
        top = std::min(top, selection);
        if (selection >= top + visible) top = selection - visible + 1;

        std::string screen = "\x1b[H\x1b[2J";
        if (note) screen += "\x1b[2m" + cut(*note, width) + "\x1b[0m\r\n";
        for (size_t row = top; row < std::min(top + visible, rows.size()); ++row) {
            screen += rowLine(rows[row], row == selection, width, home);
        }
        const std::string footer = std::to_string(selection + 1) + " of " + std::to_string(rows.size()) +
                                   "   ↑↓ move · Return open · r show in the file manager · c copy path · Esc quit";
        // The footer is placed by row number, so it stays at the bottom when the list is shorter
        // than the screen.
        screen += "\x1b[" + std::to_string(height) + ";1H\x1b[2m" + cut(footer, width) + "\x1b[0m";
        writeAll(STDOUT_FILENO, screen);
        drawnSelection = selection;
        drawnSize = size;

        if (const auto key = readKey()) handle(*key);
        size = windowSize();
    }
}

}  // namespace zarvo::Picker
