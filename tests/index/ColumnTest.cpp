#include "index/Column.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace zarvo {
namespace {

// A view over elements that a shared pointer keeps, as a mapping is kept.
Column<int> viewOf(const std::vector<int>& elements, std::weak_ptr<std::vector<int>>* watch = nullptr) {
    auto kept = std::make_shared<std::vector<int>>(elements);
    if (watch) *watch = kept;
    const int* at = kept->data();
    return Column<int>::viewOf(std::move(kept), at, elements.size());
}

// Every change of a view copies it first and then behaves as on a vector; the stretch it read is
// let go once no column reads it.
TEST(Column, ChangesOfAViewActOnACopyOfIt) {
    static const int more[] = {7, 8};
    const struct {
        const char* what;
        std::function<void(Column<int>&)> change;
        std::vector<int> expected;
    } cases[] = {
        {"push_back", [](Column<int>& c) { c.push_back(4); }, {1, 2, 3, 4}},
        {"write one element", [](Column<int>& c) { c[1] = 9; }, {1, 9, 3}},
        {"insert at the end", [](Column<int>& c) { c.insert(c.end(), more, more + 2); }, {1, 2, 3, 7, 8}},
        {"insert in the middle", [](Column<int>& c) { c.insert(c.begin() + 1, more, more + 1); }, {1, 7, 2, 3}},
        {"pop_back", [](Column<int>& c) { c.pop_back(); }, {1, 2}},
        {"resize", [](Column<int>& c) { c.resize(5); }, {1, 2, 3, 0, 0}},
        {"reserve", [](Column<int>& c) { c.reserve(1000); }, {1, 2, 3}},
        {"clear", [](Column<int>& c) { c.clear(); }, {}},
        {"assign", [](Column<int>& c) { c.assign(2, 6); }, {6, 6}},
    };
    for (const auto& c : cases) {
        std::weak_ptr<std::vector<int>> watch;
        Column<int> column = viewOf({1, 2, 3}, &watch);
        const Column<int> before = column;  // a copy reads the same stretch
        c.change(column);
        EXPECT_FALSE(column.isView()) << c.what;
        EXPECT_EQ(std::vector<int>(column.begin(), column.end()), c.expected) << c.what;
        EXPECT_EQ(column.size(), c.expected.size()) << c.what;
        EXPECT_TRUE(before.isView()) << c.what;
        EXPECT_EQ(before, Column<int>({1, 2, 3})) << c.what;
        EXPECT_FALSE(watch.expired()) << c.what << ": the copy still reads it";
    }
}

TEST(Column, CopiesAndMovesKeepTheirElementsAtHand) {
    std::weak_ptr<std::vector<int>> watch;
    Column<int> view = viewOf({5, 6}, &watch);
    Column<int> moved = std::move(view);
    EXPECT_TRUE(view.empty()) << "a column moved from reads nothing";
    EXPECT_TRUE(moved.isView());
    EXPECT_EQ(moved.back(), 6);

    Column<int> owned{1, 2};
    Column<int> copy = owned;
    owned.push_back(3);  // may move owned's elements; the copy's stay
    EXPECT_EQ(copy, Column<int>({1, 2}));
    EXPECT_EQ(owned.size(), 3u);
    copy = moved;
    EXPECT_EQ(copy, Column<int>({5, 6}));
    moved = Column<int>{};
    copy.push_back(7);
    EXPECT_TRUE(watch.expired()) << "let go once the last column reading it has a copy of its own";
    EXPECT_EQ(copy, Column<int>({5, 6, 7}));

    Column<char> bytes;
    bytes.append("ab");
    bytes.push_back('\0');
    EXPECT_EQ(std::string_view(bytes), std::string_view("ab\0", 3));
}

// A file's arrays lie wherever the arrays before them end: a view at any byte offset reads its
// elements, walks, searches and copies them as one that lies on its alignment does.
TEST(Column, ViewsReadElementsAtAnyByteOffset) {
    const std::vector<int64_t> values = {-5, 0, 7, 7, 1LL << 40, 9'000'000'000};
    for (size_t offset = 0; offset < sizeof(int64_t); ++offset) {
        auto bytes = std::make_shared<std::vector<char>>(values.size() * sizeof(int64_t) + offset);
        std::memcpy(bytes->data() + offset, values.data(), values.size() * sizeof(int64_t));
        Column<int64_t> column = Column<int64_t>::viewOf(bytes, bytes->data() + offset, values.size());
        const Column<int64_t>& read = column;
        EXPECT_EQ(std::vector<int64_t>(read.begin(), read.end()), values) << offset;
        EXPECT_EQ(read[4], values[4]) << offset;
        EXPECT_EQ(read.back(), values.back()) << offset;
        EXPECT_EQ(read.begin()[2], 7) << offset;
        EXPECT_EQ(std::upper_bound(read.begin(), read.end(), int64_t{7}) - read.begin(), 4) << offset;
        EXPECT_EQ(read.end() - read.begin(), static_cast<std::ptrdiff_t>(values.size())) << offset;
        EXPECT_EQ(read.storedBytes(), std::string_view(bytes->data() + offset, bytes->size() - offset)) << offset;
        column.push_back(3);
        EXPECT_FALSE(column.isView());
        EXPECT_EQ(column.size(), values.size() + 1);
        EXPECT_EQ(std::vector<int64_t>(column.begin(), column.end() - 1), values) << offset;
    }
}

}  // namespace
}  // namespace zarvo
