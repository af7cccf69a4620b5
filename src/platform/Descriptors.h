#pragma once
// Writing to file descriptors without losing bytes or errors.

#include <string_view>

namespace zarvo {

// Writes every byte, going on after short writes and EINTR. False, with errno set, on an error.
bool writeAll(int fd, std::string_view bytes);

// Puts /dev/null, opened read-only, on each of descriptors 0, 1 and 2 that is closed: a file the
// process opens later cannot land there and receive what was meant for the terminal, and writes to
// a closed standard output still fail (EBADF) instead of vanishing.
void holdClosedStandardDescriptors();

}  // namespace zarvo
