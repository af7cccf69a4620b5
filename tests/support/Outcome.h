#pragma once
// A result as a check compares it: the reason of a failure, or `done`, so that a check that fails
// prints why.

#include <string>

#include "platform/Expected.h"

namespace zarvo {

inline const std::string done = "done";

template <typename T>
std::string outcomeOf(const Expected<T>& result) {
    return result ? done : result.error();
}

}  // namespace zarvo
