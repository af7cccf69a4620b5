#include "describe/SearchPlan.h"

#include <cmath>
#include <limits>

#include "platform/Text.h"

namespace zarvo {

namespace {

using Error = SearchPlan::CodingError;

void requireTime(std::string_view key, const std::optional<double>& value) {
    if (value && !std::isfinite(*value))
        throw Error("cannot write " + std::string(key) + ": not a finite number");
}

// The JSON writer's dump refuses invalid UTF-8; refusing it here keeps every encoded plan writable.
void requireText(std::string_view key, std::string_view text) {
    if (!isValidUtf8(text)) throw Error("cannot write " + std::string(key) + ": text is not valid UTF-8");
}

void requireTexts(std::string_view key, const std::vector<std::string>& texts) {
    for (const std::string& text : texts) requireText(key, text);
}

template <class Json>
[[noreturn]] void wrongType(std::string_view key, const char* expected, const Json& value) {
    throw Error("\"" + std::string(key) + "\" must be " + expected + ", not " + value.type_name());
}

template <class Json>
std::string readString(std::string_view key, const Json& value) {
    if (!value.is_string()) wrongType(key, "a string", value);
    return value.template get<std::string>();
}

template <class Json>
double readDouble(std::string_view key, const Json& value) {
    if (!value.is_number()) wrongType(key, "a number", value);
    double number = value.template get<double>();
    if (!std::isfinite(number)) throw Error("\"" + std::string(key) + "\" is not a finite number");
    return number;
}

// An integer also when written with a zero fraction (1.0), as a decoder that reads numbers exactly does.
template <class Json>
int64_t readInt(std::string_view key, const Json& value) {
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.template get<int64_t>();
    if (value.is_number_unsigned()) {
        uint64_t number = value.template get<uint64_t>();
        if (number <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
            return static_cast<int64_t>(number);
    } else if (value.is_number_float()) {
        double number = value.template get<double>();
        // -2^63 is exact; 2^63 is the first double above the range.
        if (std::isfinite(number) && number == std::trunc(number) && number >= -9223372036854775808.0 &&
            number < 9223372036854775808.0)
            return static_cast<int64_t>(number);
    } else {
        wrongType(key, "an integer", value);
    }
    throw Error("\"" + std::string(key) + "\" does not fit a 64-bit integer");
}

template <class Json>
bool readBool(std::string_view key, const Json& value) {
    if (!value.is_boolean()) wrongType(key, "true or false", value);
    return value.template get<bool>();
}

template <class Json, class Read>
auto readArray(std::string_view key, const Json& value, Read readElement) {
    if (!value.is_array()) wrongType(key, "an array", value);
    std::vector<decltype(readElement(key, value))> out;
    out.reserve(value.size());
    for (const Json& element : value) out.push_back(readElement(key, element));
    return out;
}

template <class Json>
std::vector<std::string> readStrings(std::string_view key, const Json& value) {
    return readArray(key, value, readString<Json>);
}

// A missing key and a null value both leave the field absent.
template <class Json, class T, class Read>
void readOptional(const Json& object, std::string_view key, std::optional<T>& field, Read read) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return;
    field = read(key, *found);
}

template <class Json>
const Json& required(const Json& object, std::string_view key) {
    auto found = object.find(key);
    if (found == object.end()) throw Error("\"" + std::string(key) + "\" is missing");
    if (found->is_null()) throw Error("\"" + std::string(key) + "\" is null");
    return *found;
}

template <class Json>
SearchPlan decodePlan(const Json& object) {
    if (!object.is_object()) throw Error(std::string("a plan must be a JSON object, not ") + object.type_name());
    SearchPlan plan;
    plan.names = readArray("names", required(object, "names"), readStrings<Json>);
    plan.kinds = readStrings("kinds", required(object, "kinds"));
    readOptional(object, "after", plan.after, readDouble<Json>);
    readOptional(object, "before", plan.before, readDouble<Json>);
    readOptional(object, "timeLabel", plan.timeLabel, readString<Json>);
    readOptional(object, "place", plan.place, readString<Json>);
    readOptional(object, "content", plan.content, readString<Json>);
    readOptional(object, "names_proper", plan.names_proper, readStrings<Json>);
    readOptional(object, "dateWords", plan.dateWords, readStrings<Json>);
    readOptional(object, "own", plan.own,
                 [](std::string_view key, const Json& value) { return readArray(key, value, readInt<Json>); });
    readOptional(object, "size", plan.size, readString<Json>);
    readOptional(object, "head", plan.head, readInt<Json>);
    readOptional(object, "holds", plan.holds, readBool<Json>);
    readOptional(object, "mine", plan.mine, readBool<Json>);
    readOptional(object, "coreAfter", plan.coreAfter, readDouble<Json>);
    readOptional(object, "coreBefore", plan.coreBefore, readDouble<Json>);
    readOptional(object, "recency", plan.recency, readString<Json>);
    return plan;
}

}  // namespace

nlohmann::ordered_json SearchPlan::encode() const {
    requireTime("after", after);
    requireTime("before", before);
    requireTime("coreAfter", coreAfter);
    requireTime("coreBefore", coreBefore);
    for (const auto& group : names) requireTexts("names", group);
    requireTexts("kinds", kinds);
    for (const auto& [key, text] : {std::pair{"timeLabel", &timeLabel}, std::pair{"place", &place},
                                    std::pair{"content", &content}, std::pair{"size", &size},
                                    std::pair{"recency", &recency}})
        if (*text) requireText(key, **text);
    if (names_proper) requireTexts("names_proper", *names_proper);
    if (dateWords) requireTexts("dateWords", *dateWords);

    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["names"] = names;
    out["kinds"] = kinds;
    auto put = [&out](const char* key, const auto& field) {
        if (field) out[key] = *field;
    };
    put("after", after);
    put("before", before);
    put("timeLabel", timeLabel);
    put("place", place);
    put("content", content);
    put("names_proper", names_proper);
    put("dateWords", dateWords);
    put("own", own);
    put("size", size);
    put("head", head);
    put("holds", holds);
    put("mine", mine);
    put("coreAfter", coreAfter);
    put("coreBefore", coreBefore);
    put("recency", recency);
    return out;
}

SearchPlan SearchPlan::decode(const nlohmann::json& object) { return decodePlan(object); }

SearchPlan SearchPlan::decode(const nlohmann::ordered_json& object) { return decodePlan(object); }

}  // namespace zarvo
