#include "search/ByteSearch.h"

#include <cstring>
#include <random>
#include <string>

#include <gtest/gtest.h>

namespace zarvo {
namespace {

const char* reference(const std::string& haystack, const std::string& needle) {
    return static_cast<const char*>(memmem(haystack.data(), haystack.size(), needle.data(), needle.size()));
}

// Small alphabets make near misses common; lengths cross the 16-byte blocks at every offset.
TEST(ByteSearch, FindsWhatMemmemFinds) {
    std::mt19937 random(7);
    for (int round = 0; round < 100000; ++round) {
        const std::string alphabet = round % 2 ? std::string("ab\0", 3) : "abcdefgh";
        std::string haystack(random() % 70, 'a');
        for (char& c : haystack) c = alphabet[random() % alphabet.size()];
        std::string needle(1 + random() % 9, 'a');
        for (char& c : needle) c = alphabet[random() % alphabet.size()];
        ASSERT_EQ(ByteSearch::find(haystack.data(), haystack.size(), needle), reference(haystack, needle))
            << haystack.size() << " " << needle;
    }
}

// The bytes tested first are the needle's rarest, wherever they stand in it: common and rare bytes
// mixed, in haystacks long enough for the widest blocks, and needles that end at the very end.
TEST(ByteSearch, FindsWhatMemmemFindsWhereverTheRareBytesStand) {
    std::mt19937 random(11);
    const std::string alphabets[] = {"eeeeea.q", std::string("e1\xc3\xa9zz", 6), "qxe"};
    for (int round = 0; round < 40000; ++round) {
        const std::string& alphabet = alphabets[static_cast<size_t>(round) % std::size(alphabets)];
        std::string haystack(random() % 300, 'e');
        for (char& c : haystack) c = alphabet[random() % alphabet.size()];
        std::string needle(2 + random() % 12, 'e');
        for (char& c : needle) c = alphabet[random() % alphabet.size()];
        if (round % 3 == 0 && haystack.size() >= needle.size())
            haystack.replace(haystack.size() - needle.size(), needle.size(), needle);
        ASSERT_EQ(ByteSearch::find(haystack.data(), haystack.size(), needle), reference(haystack, needle))
            << haystack << " " << needle;
    }
}

TEST(ByteSearch, EdgesOfTheBuffer) {
    const std::string text = std::string(100, 'x') + "needle";
    EXPECT_EQ(ByteSearch::find(text.data(), text.size(), "needle"), text.data() + 100);
    EXPECT_EQ(ByteSearch::find(text.data(), text.size() - 1, "needle"), nullptr);  // never reads past the end
    EXPECT_EQ(ByteSearch::find(text.data(), text.size(), ""), text.data());
    EXPECT_EQ(ByteSearch::find(text.data(), 3, "xxxx"), nullptr);
    EXPECT_EQ(ByteSearch::find(text.data(), text.size(), "e"), text.data() + 101);
    const std::string high = "\xc3\xa9t\xc3\xa9";
    EXPECT_EQ(ByteSearch::find(high.data(), high.size(), "t\xc3\xa9"), high.data() + 2);
}

}  // namespace
}  // namespace zarvo
