#pragma once
// Where a needle first lies in each of a run of lower-case names (each ended by a 0 byte), found 64
// bytes at a time. A listing that needs only a few of the many names holding a frequent needle
// counts the others from the bits of their block, with no step of its own for each name.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zarvo {

class FirstPlaces {
public:
    // The first byte fed starts the name of entry `firstId`, and the names of the entries after it
    // follow. The needle is not empty and holds no 0 byte, so that each hit lies inside one name.
    FirstPlaces(std::string_view needle, int32_t firstId);

    // Feeds the next bytes of the names: places may start in the first `starts`, and the needle's
    // length less one byte follow them unless the names end there. Calls place(id, at) with the first
    // place of the needle in each name that holds it, `at` counted from the first byte ever fed, but
    // with none whose byte before is a word byte (a letter, a digit or a byte past ASCII) unless
    // `insideWords`. False once place() answered false.
    template <typename Place>
    bool feed(std::string_view bytes, size_t starts, bool insideWords, const Place& place) {
        for (size_t i = 0; i < starts;) {
            const Block block = nextWanted(bytes, i, starts, insideWords);
            for (uint64_t wanted = block.wanted; wanted != 0; wanted &= wanted - 1) {
                const int bit = std::countr_zero(wanted);
                const int32_t id = block.firstId + std::popcount(block.ends & ((uint64_t{1} << bit) - 1));
                if (!place(id, block.fedAt + static_cast<size_t>(bit))) return false;
            }
            i = block.end;
        }
        return true;
    }

    // How many of the names fed so far hold the needle.
    size_t holders() const { return state_.holders; }
    // The entry whose name holds the next byte: past the last one fed once every name has its one 0
    // byte at its end.
    int32_t nextId() const { return state_.id; }

    // Up to 64 places of the bytes fed, as the scan hands them to feed().
    struct Block {
        uint64_t wanted = 0;  // its first places to call place() with, a bit each
        uint64_t ends = 0;  // its 0 bytes, a bit each
        int32_t firstId = 0;  // the entry whose name holds its first byte
        size_t fedAt = 0;  // its first byte, counted from the first byte ever fed
        size_t end = 0;  // the place in the bytes after it
    };
    // Where the bytes fed so far leave the scan.
    struct State {
        int32_t id = 0;  // the entry whose name holds the next byte
        size_t fed = 0;
        size_t holders = 0;
        bool startsName = true;  // a name starts at the next byte
        bool wordByteBefore = false;
        bool openName = false;  // the next byte continues a name that has not held the needle yet
    };

private:
    // The first block from bytes[i] with a first place to call place() with, or the last one before
    // `starts`; the names of the blocks up to it, it included, counted.
    Block nextWanted(std::string_view bytes, size_t i, size_t starts, bool insideWords);

    std::string needle_;
    std::vector<char> padded_;  // a block near the end of the bytes, with 0 bytes past them
    State state_;
};

}  // namespace zarvo
