/*
 * Fills in a small printf-like format from typed arguments and prints report lines on standard
 * output. `format` scans the text, gathers each conversion into a `Conversion` and hands it with
 * the next argument to `text` or `number`; the letters it knows are d, f and @. Numbers are left
 * to snprintf, while text is cut and padded here by characters, not bytes. The formatting overload
 * of `printLine` fills in the arguments first, so they get the same treatment for a terminal as
 * the rest of the line.
 */
#include "cli/ReportFormat.h"

#include <cinttypes>
#include <cstdio>
#include <unistd.h>
#include <vector>

#include "cli/TerminalText.h"

namespace zarvo::Report {

namespace {

// The parts stay as written, so `number` can join them again into a format for snprintf. The
// letter is 0 when the text ends before one.
struct Conversion {
    std::string flags;
    std::string width;
    std::string precision;  // with its leading ".", when given
    char letter = 0;
};

// The first call only measures; the second writes into a buffer with one byte more for the
// terminating zero. The type of `value` has to match the conversion in `format`.
std::string printed(const char* format, auto value) {
    const int length = std::snprintf(nullptr, 0, format, value);
    if (length <= 0) return {};
    std::vector<char> buffer(static_cast<size_t>(length) + 1);
    std::snprintf(buffer.data(), buffer.size(), format, value);
    return std::string(buffer.data(), static_cast<size_t>(length));
}

// The letter decides the form and the argument is converted to it: 3.9 under "d" prints 3, and 2
// under "f" prints 2.000000. Under "@" an integer prints as an integer and other numbers as reals.
std::string number(const Conversion& conversion, const Argument& argument) {
    const std::string spec = "%" + conversion.flags + conversion.width + conversion.precision;
    const bool asInteger =
        conversion.letter == 'd' || (conversion.letter == '@' && argument.kind() == Argument::Kind::integer);
    if (asInteger) {
        const int64_t value =
            argument.kind() == Argument::Kind::real ? static_cast<int64_t>(argument.real()) : argument.integer();
        return printed((spec + PRId64).c_str(), value);
    }
    const double value =
        argument.kind() == Argument::Kind::integer ? static_cast<double>(argument.integer()) : argument.real();
    return printed((spec + "f").c_str(), value);
}

// The first `count` characters, not bytes: a UTF-8 lead byte or a byte that cannot continue a
// character starts one.
std::string_view firstCharacters(std::string_view text, size_t count, size_t& taken) {
    taken = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Continuation bytes have the form 10xxxxxx and belong to the character before them. In
        // "héllo" a count of 2 gives the three bytes of "hé", with `taken` at 2.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (taken == count) return text.substr(0, i);
        ++taken;
    }
    return text;
}

std::string text(const Conversion& conversion, const Argument& argument) {
    if (argument.kind() != Argument::Kind::text) return number(conversion, argument);
    const size_t width = conversion.width.empty() ? 0 : std::stoul(conversion.width);
    // No precision means no limit, and a lone "." means 0, as in printf. For example "%-6.3@"
    // turns "abcdef" into "abc" and three spaces.
    const size_t precision = conversion.precision.size() > 1 ? std::stoul(conversion.precision.substr(1))
                             : conversion.precision.empty()  ? std::string_view::npos
                                                             : 0;
    size_t length = 0;
    std::string out(firstCharacters(argument.text(), precision, length));
    if (length < width) {
        const std::string padding(width - length, ' ');
        out = conversion.flags.find('-') != std::string::npos ? out + padding : padding + out;
    }
    return out;
}

}  // namespace

// Copies plain text and replaces conversions in the order of the arguments; arguments left over
// are ignored.
std::string format(std::string_view format, std::initializer_list<Argument> arguments) {
    std::string out;
    auto next = arguments.begin();
    size_t i = 0;
    while (i < format.size()) {
        if (format[i] != '%') {
            out += format[i++];
            continue;
        }
        Conversion conversion;
        size_t j = i + 1;
        while (j < format.size() && std::string_view("-+ 0#").find(format[j]) != std::string_view::npos)
            conversion.flags += format[j++];
        while (j < format.size() && format[j] >= '0' && format[j] <= '9') conversion.width += format[j++];
        if (j < format.size() && format[j] == '.') {
            conversion.precision += format[j++];
            while (j < format.size() && format[j] >= '0' && format[j] <= '9') conversion.precision += format[j++];
        }
        conversion.letter = j < format.size() ? format[j] : 0;
        // Only "%%" with nothing between the signs gives a percent sign this way.
        if (conversion.letter == '%' && j == i + 1) {
            out += '%';
            i = j + 1;
            continue;
        }
        // With another letter, or none, the "%" is copied as plain text and scanning resumes right
        // behind it, so "50% of" comes out unchanged.
        if (conversion.letter != 'd' && conversion.letter != 'f' && conversion.letter != '@') {
            out += format[i++];
            continue;
        }
        // A conversion without an argument left prints nothing, but is still skipped in the
        // format.
        if (next != arguments.end()) {
            out += conversion.letter == '@' ? text(conversion, *next) : number(conversion, *next);
            ++next;
        }
        i = j + 1;
    }
    return out;
}

void printLine(std::string_view text) {
    // Names, descriptions and model replies in a report may hold control sequences: a terminal
    // gets them made safe, line by line, so that the report's own line breaks stay.
    static const bool toTerminal = ::isatty(STDOUT_FILENO) == 1;
    // Declared outside the branch because `text` is made to view it and is still read by the write
    // below.
    std::string line;
    if (toTerminal) {
        for (std::string_view rest = text;;) {
            const size_t end = rest.find('\n');
            // On the last piece `end` is npos, and substr then takes the whole remainder.
            line += CLI::terminalSafe(rest.substr(0, end));
            if (end == std::string_view::npos) break;
            line += '\n';
            rest.remove_prefix(end + 1);
        }
        text = line;
    }
    // Written by length, so a zero byte in the text does not cut the line short.
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
}

void printLine(std::string_view formatText, std::initializer_list<Argument> arguments) {
    printLine(format(formatText, arguments));
}

}  // namespace zarvo::Report
