#pragma once
// The text of a legacy Word document (.doc), through the catdoc program when it is installed.

#include <optional>
#include <string>

namespace zarvo::DocText {

// catdoc reads the already opened file on its standard input, so no path reaches its argument
// list. nullopt when catdoc is not on PATH, fails, or runs longer than a few seconds.
std::optional<std::string> text(int fd, size_t outputCap);

}  // namespace zarvo::DocText
