#pragma once
// The developer modes' report lines: printf-style formats in which "%@" takes a text, with the
// flags, width and precision of "%d" and "%f"; for "%@" the width pads and the precision cuts,
// both counted in characters.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

namespace zarvo::Report {

class Argument {
public:
    Argument(std::string_view text) : kind_(Kind::text), text_(text) {}
    Argument(const std::string& text) : kind_(Kind::text), text_(text) {}
    Argument(const char* text) : kind_(Kind::text), text_(text) {}
    template <typename Integer, std::enable_if_t<std::is_integral_v<Integer>, int> = 0>
    Argument(Integer value) : kind_(Kind::integer), integer_(static_cast<int64_t>(value)) {}
    Argument(double value) : kind_(Kind::real), real_(value) {}

    enum class Kind { text, integer, real };
    Kind kind() const { return kind_; }
    std::string_view text() const { return text_; }
    int64_t integer() const { return integer_; }
    double real() const { return real_; }

private:
    Kind kind_;
    std::string_view text_;
    int64_t integer_ = 0;
    double real_ = 0;
};

// Conversions: d, f, @ and %%. An argument of another kind than its conversion asks for is
// converted (a number given for "%@" is written as "%d" or "%f" would write it); a conversion
// without an argument writes nothing, and a "%" followed by anything else is written as it stands.
std::string format(std::string_view format, std::initializer_list<Argument> arguments);

// The formatted text and a line break on standard output.
void printLine(std::string_view format, std::initializer_list<Argument> arguments);
// The text and a line break on standard output; on a terminal each of its lines made safe as the
// command-line tool makes names safe (CLI::terminalSafe).
void printLine(std::string_view text);

}  // namespace zarvo::Report
