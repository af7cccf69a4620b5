#pragma once
// Finding bytes in the index's buffer of lower-case names: memmem's contract, several times faster
// on that buffer, since glibc's memmem scans short needles a byte at a time.

#include <cstddef>
#include <string_view>

namespace zarvo::ByteSearch {

// The first occurrence of `needle` in the `length` bytes at `from`, or nullptr. An empty needle
// is found at `from`.
const char* find(const char* from, size_t length, std::string_view needle);

}  // namespace zarvo::ByteSearch
