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
            const size_t valid = std::min<size_t>(blockBytes, starts - i);
            const Firsts firsts = firstsAt(bytes, i, valid);
            holders_ += static_cast<size_t>(firsts.holders);
            for (uint64_t wanted = insideWords ? firsts.places : firsts.places & ~firsts.afterWordByte; wanted != 0;
                 wanted &= wanted - 1) {
                const int bit = std::countr_zero(wanted);
                const int32_t id = id_ + std::popcount(firsts.ends & ((uint64_t{1} << bit) - 1));
                if (!place(id, fed_ + static_cast<size_t>(bit))) return false;
            }
            id_ += firsts.names;
            fed_ += valid;
            i += valid;
        }
        return true;
    }

    // How many of the names fed so far hold the needle.
    size_t holders() const { return holders_; }

    // Of the places of a block, a bit each: the first places of the needle in their names, those
    // whose byte before is a word byte, and the 0 bytes that end names; and how many of the first
    // and of the last there are.
    struct Firsts {
        uint64_t places = 0;
        uint64_t afterWordByte = 0;
        uint64_t ends = 0;
        int holders = 0;
        int names = 0;
    };
    // What a block needs of the bytes before it.
    struct Carries {
        bool startsName = true;  // a name starts at its first byte
        bool wordByteBefore = false;
        bool openName = false;  // its first byte continues a name that has not held the needle yet
    };

private:
    static constexpr size_t blockBytes = 64;

    // The block of the `valid` places from bytes[i].
    Firsts firstsAt(std::string_view bytes, size_t i, size_t valid);

    std::string needle_;
    std::vector<char> padded_;  // a block near the end of the bytes, with 0 bytes past them
    int32_t id_;  // the entry whose name holds the next byte
    size_t fed_ = 0;
    size_t holders_ = 0;
    Carries carries_;
};

}  // namespace zarvo
