#pragma once
// A result, or the reason there is none, for failures whose caller tells someone why. Read like an
// optional (`if (result)`, `*result`, `result->`), with `error()` for the reason.

#include <string>
#include <utility>
#include <variant>

namespace zarvo {

// The reason of a failed result, kept apart from the value so that a result that is itself a
// string is never taken for one.
struct Failure {
    std::string reason;
    // The errno behind the reason, for a caller that tells one failure of the system from another;
    // 0 for a failure that is not the system's.
    int systemError = 0;
};

template <typename T>
class [[nodiscard]] Expected {
public:
    Expected(T value) : held_(std::in_place_index<0>, std::move(value)) {}
    Expected(Failure failure) : held_(std::in_place_index<1>, std::move(failure)) {}

    bool has_value() const { return held_.index() == 0; }
    explicit operator bool() const { return has_value(); }

    T& operator*() & { return std::get<0>(held_); }
    const T& operator*() const& { return std::get<0>(held_); }
    T&& operator*() && { return std::get<0>(std::move(held_)); }
    T* operator->() { return &std::get<0>(held_); }
    const T* operator->() const { return &std::get<0>(held_); }

    // Why there is no result; asked only of a failure.
    const std::string& error() const { return failure().reason; }
    const Failure& failure() const { return std::get<1>(held_); }

private:
    std::variant<T, Failure> held_;
};

// For an action that yields nothing but may fail: `Expected<void>{}` is success.
template <>
class [[nodiscard]] Expected<void> {
public:
    Expected() = default;
    Expected(Failure failure) : failure_(std::move(failure)), failed_(true) {}

    bool has_value() const { return !failed_; }
    explicit operator bool() const { return has_value(); }

    // Why the action failed; asked only of a failure.
    const std::string& error() const { return failure_.reason; }
    const Failure& failure() const { return failure_; }

private:
    Failure failure_;
    bool failed_ = false;
};

}  // namespace zarvo
