#pragma once
// Everything a plain-language description asks for, as one plain value: the words a file's name
// should carry, kinds, a place, a size, time windows, words of the file's text and a few flags.
// The description reader builds it, the time-phrase reader fills its times, plan search runs and
// widens it, and the model layer reads and writes it as JSON. Times are seconds since 1970.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace zarvo {

struct SearchPlan {
    // One group per word asked for: the word first, then its variants and later alternatives.
    std::vector<std::vector<std::string>> names;
    std::vector<std::string> kinds;
    std::optional<double> after;
    std::optional<double> before;
    std::optional<std::string> timeLabel;
    std::optional<std::string> place;
    std::optional<std::string> content;
    std::optional<std::vector<std::string>> names_proper;
    std::optional<std::vector<std::string>> dateWords;
    // Per name group: how many leading words stand for the user's own word.
    std::optional<std::vector<int64_t>> own;
    std::optional<std::string> size;
    // Index into names of the group holding the main word.
    std::optional<int64_t> head;
    std::optional<bool> holds;
    std::optional<bool> mine;
    std::optional<double> coreAfter;
    std::optional<double> coreBefore;
    std::optional<std::string> recency;

    // The JSON keys, in field order; the order keys are written in.
    static const std::vector<std::string_view>& codingKeys();

    struct CodingError : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    // One JSON object, keys in field order, absent fields left out. Throws CodingError for a time
    // that is not a finite number.
    nlohmann::ordered_json encode() const;

    // Reads one JSON object: names and kinds required, other keys optional (null = absent), unknown
    // keys ignored, every value of its exact type. Throws CodingError; never a partial plan.
    static SearchPlan decode(const nlohmann::json& object);
    static SearchPlan decode(const nlohmann::ordered_json& object);
};

}  // namespace zarvo
