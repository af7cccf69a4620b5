#include "describe/SearchPlan.h"

#include <cmath>
#include <limits>
#include <tuple>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "platform/Text.h"

namespace zarvo {

namespace {

using Error = SearchPlan::CodingError;

// One field of the plan as JSON: its key and its member. The member's type says how it is written,
// checked and read; an optional member may be absent, any other is required.
template <class T>
struct Field {
    std::string_view key;
    T SearchPlan::*member;
};
// Spelled out for compilers without deduction for aggregates (clang 14, which builds the fuzzers).
template <class T>
Field(std::string_view, T SearchPlan::*) -> Field<T>;

// Every field, in the order in which keys are written.
constexpr std::tuple fields{
    Field{"names", &SearchPlan::names},         Field{"kinds", &SearchPlan::kinds},
    Field{"after", &SearchPlan::after},         Field{"before", &SearchPlan::before},
    Field{"timeLabel", &SearchPlan::timeLabel}, Field{"place", &SearchPlan::place},
    Field{"content", &SearchPlan::content},     Field{"names_proper", &SearchPlan::names_proper},
    Field{"dateWords", &SearchPlan::dateWords}, Field{"own", &SearchPlan::own},
    Field{"size", &SearchPlan::size},           Field{"head", &SearchPlan::head},
    Field{"holds", &SearchPlan::holds},         Field{"mine", &SearchPlan::mine},
    Field{"coreAfter", &SearchPlan::coreAfter}, Field{"coreBefore", &SearchPlan::coreBefore},
    Field{"recency", &SearchPlan::recency},
};

template <class Visit>
void forEachField(Visit&& visit) {
    std::apply([&](const auto&... field) { (visit(field), ...); }, fields);
}

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

// Times (the plan's only numbers with a fraction) must be finite to be written.
template <class T>
void requireTime(std::string_view key, const T& value) {
    if constexpr (IsOptional<T>::value) {
        if (value) requireTime(key, *value);
    } else if constexpr (std::is_same_v<T, double>) {
        if (!std::isfinite(value)) throw Error("cannot write " + std::string(key) + ": not a finite number");
    }
}

// The JSON writer's dump refuses invalid UTF-8; refusing it here keeps every encoded plan writable.
template <class T>
void requireText(std::string_view key, const T& value) {
    if constexpr (IsOptional<T>::value) {
        if (value) requireText(key, *value);
    } else if constexpr (IsVector<T>::value) {
        for (const auto& element : value) requireText(key, element);
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!isValidUtf8(value)) throw Error("cannot write " + std::string(key) + ": text is not valid UTF-8");
    }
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
        if (number <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return static_cast<int64_t>(number);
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

// A value of the member type T, every element of its exact type.
template <class T, class Json>
T read(std::string_view key, const Json& value) {
    if constexpr (IsVector<T>::value) {
        if (!value.is_array()) wrongType(key, "an array", value);
        T out;
        out.reserve(value.size());
        for (const Json& element : value) out.push_back(read<typename T::value_type>(key, element));
        return out;
    } else if constexpr (std::is_same_v<T, std::string>) {
        return readString(key, value);
    } else if constexpr (std::is_same_v<T, double>) {
        return readDouble(key, value);
    } else if constexpr (std::is_same_v<T, int64_t>) {
        return readInt(key, value);
    } else {
        static_assert(std::is_same_v<T, bool>, "a plan field of a type the coding does not know");
        return readBool(key, value);
    }
}

// A missing key and a null value both leave an optional field absent, and fail a required one.
template <class Json, class T>
void readField(const Json& object, std::string_view key, T& field) {
    auto found = object.find(key);
    if constexpr (IsOptional<T>::value) {
        if (found == object.end() || found->is_null()) return;
        field = read<typename T::value_type>(key, *found);
    } else {
        if (found == object.end()) throw Error("\"" + std::string(key) + "\" is missing");
        if (found->is_null()) throw Error("\"" + std::string(key) + "\" is null");
        field = read<T>(key, *found);
    }
}

template <class Json>
SearchPlan decodePlan(const Json& object) {
    if (!object.is_object()) throw Error(std::string("a plan must be a JSON object, not ") + object.type_name());
    SearchPlan plan;
    forEachField([&](const auto& field) { readField(object, field.key, plan.*field.member); });
    return plan;
}

}  // namespace

const std::vector<std::string_view>& SearchPlan::codingKeys() {
    static const std::vector<std::string_view> keys = [] {
        std::vector<std::string_view> all;
        forEachField([&](const auto& field) { all.push_back(field.key); });
        return all;
    }();
    return keys;
}

nlohmann::ordered_json SearchPlan::encode() const {
    forEachField([&](const auto& field) { requireTime(field.key, this->*field.member); });
    forEachField([&](const auto& field) { requireText(field.key, this->*field.member); });

    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    forEachField([&](const auto& field) {
        const auto& value = this->*field.member;
        if constexpr (IsOptional<std::decay_t<decltype(value)>>::value) {
            if (value) out[std::string(field.key)] = *value;
        } else {
            out[std::string(field.key)] = value;
        }
    });
    return out;
}

SearchPlan SearchPlan::decode(const nlohmann::json& object) { return decodePlan(object); }

SearchPlan SearchPlan::decode(const nlohmann::ordered_json& object) { return decodePlan(object); }

}  // namespace zarvo
