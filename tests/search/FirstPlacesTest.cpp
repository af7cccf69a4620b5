#include "search/FirstPlaces.h"

#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace zarvo {
namespace {

constexpr int32_t firstId = 7;

bool isWordByte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x80 || (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z');
}

struct Found {
    size_t holders = 0;
    std::vector<std::pair<int32_t, size_t>> places;  // id, offset in the names
};

// Name by name: the first place of the needle in each, and those not after a word byte.
Found reference(const std::vector<std::string>& names, const std::string& needle, bool insideWords) {
    Found found;
    size_t offset = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        const size_t place = names[i].find(needle);
        if (place != std::string::npos) {
            ++found.holders;
            if (insideWords || place == 0 || !isWordByte(names[i][place - 1]))
                found.places.emplace_back(firstId + static_cast<int32_t>(i), offset + place);
        }
        offset += names[i].size() + 1;
    }
    return found;
}

// The names' bytes fed in windows of `window` starts, each with the needle's length less one byte
// after them where the names go on, as a scan of a file reads them.
Found fed(const std::vector<std::string>& names, const std::string& needle, bool insideWords, size_t window) {
    std::string bytes;
    for (const std::string& name : names) bytes += name + '\0';
    FirstPlaces places(needle, firstId);
    Found found;
    for (size_t at = 0; at < bytes.size(); at += window) {
        const size_t starts = std::min(window, bytes.size() - at);
        const std::string_view view = std::string_view(bytes).substr(at, starts + needle.size() - 1);
        places.feed(view, starts, insideWords, [&](int32_t id, size_t offset) {
            found.places.emplace_back(id, offset);
            return true;
        });
    }
    found.holders = places.holders();
    return found;
}

// Names from a small alphabet that holds word bytes, other bytes and the bytes of an accented
// letter, so that a needle is often found several times in a name, at its start, after a word byte
// and after another byte; some names are empty and some run over several blocks.
TEST(FirstPlaces, FindsEachNamesFirstPlaceAsASearchOfEachNameDoes) {
    std::mt19937 random(65);
    const std::string alphabet = "ee.-a _B1\xc3\xa9";
    const std::string needles[] = {"e", "ea", "e.e", "\xc3\xa9", "a e-B"};
    for (int round = 0; round < 300; ++round) {
        std::vector<std::string> names(1 + random() % 60);
        for (std::string& name : names) {
            name.resize(random() % 8 == 0 ? 65 + random() % 140 : random() % 12);
            for (char& c : name) c = alphabet[random() % alphabet.size()];
        }
        const std::string& needle = needles[static_cast<size_t>(round) % std::size(needles)];
        for (const bool insideWords : {true, false}) {
            const Found expected = reference(names, needle, insideWords);
            for (const size_t window : {size_t{1}, size_t{5}, size_t{63}, size_t{64}, size_t{100}, size_t{1} << 20}) {
                const Found found = fed(names, needle, insideWords, window);
                ASSERT_EQ(found.holders, expected.holders) << needle << " " << window;
                ASSERT_EQ(found.places, expected.places) << needle << " " << window << " " << insideWords;
            }
        }
    }
}

// A place answered false stops the feed there.
TEST(FirstPlaces, StopsAtThePlaceThatAnswersFalse) {
    const std::string bytes = std::string("e1\0e2\0e3\0", 9);
    FirstPlaces places("e", firstId);
    std::vector<int32_t> ids;
    EXPECT_FALSE(places.feed(bytes, bytes.size(), true, [&](int32_t id, size_t) {
        ids.push_back(id);
        return ids.size() < 2;
    }));
    EXPECT_EQ(ids, (std::vector<int32_t>{firstId, firstId + 1}));
}

}  // namespace
}  // namespace zarvo
