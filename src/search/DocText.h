#pragma once
// The text of a legacy Word document (.doc), through the catdoc program when it is installed.

#include <optional>
#include <string>

#include "platform/Clock.h"

namespace zarvo::DocText {

// catdoc reads the already opened file on its standard input, so no path reaches its argument
// list. nullopt when catdoc is not on PATH, fails, or runs longer than the time limit.
std::optional<std::string> text(int fd, size_t outputCap, Duration timeLimit);

}  // namespace zarvo::DocText
