#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "index/FileIndex.h"
#include "index/IndexCheckNote.h"
#include "index/NameCountNote.h"
#include "index/WordHolders.h"
#include "platform/RegularFile.h"
#include "support/IndexBuilder.h"
#include "support/TestSupport.h"

namespace zarvo {
namespace {

FileIndex sampleIndex() {
    FileIndex index;
    const int32_t root = test::addRoot(index);
    const int32_t home = test::add(index, {.name = "home", .in = root, .folder = true, .mtime = 1'700'000'000});
    const int32_t ann = test::add(index, {.name = "ann", .in = home, .folder = true});
    test::add(index, {.name = "R\xC3\xA9sum\xC3\xA9.pdf", .in = ann, .size = 123'456'789'012, .mtime = 4'294'967'295u});
    test::add(index, {.name = "R\xE9sum\xE9", .in = ann, .size = -1});
    test::add(index, {.name = "", .in = ann, .link = true});
    const int32_t gone = test::add(index, {.name = "gone", .in = root, .folder = true});
    test::add(index, {.name = "inside", .in = gone, .size = 9, .mtime = 9});
    index.remove(gone);
    return index;
}

void expectSameArrays(const FileIndex& a, const FileIndex& b) {
    EXPECT_EQ(a.parent, b.parent);
    EXPECT_EQ(a.firstChild, b.firstChild);
    EXPECT_EQ(a.nextSibling, b.nextSibling);
    EXPECT_EQ(a.flags, b.flags);
    EXPECT_EQ(a.size, b.size);
    EXPECT_EQ(a.mtime, b.mtime);
    EXPECT_EQ(a.nameOff, b.nameOff);
    EXPECT_EQ(a.names, b.names);
    EXPECT_EQ(a.lowerOff, b.lowerOff);
    EXPECT_EQ(a.lower, b.lower);
}

// Byte position of the count of array number `which` (0-based) in a serialized index.
size_t countOffset(const FileIndex& index, int which) {
    const size_t n = index.count();
    const size_t widths[] = {
        4 * n, 4 * n, 4 * n, n, 8 * n, 4 * n, 4 * n, index.names.size(), 4 * n, index.lower.size()};
    size_t at = 12;
    for (int i = 0; i < which; ++i) at += 8 + widths[i];
    return at;
}

// Why a read refused the file, or "accepted".
template <typename Read>
std::string refusal(const Read& read) {
    return read ? "accepted" : read.error();
}

void putInt64(std::string& data, size_t at, int64_t value) {
    for (int i = 0; i < 8; ++i)
        data[at + static_cast<size_t>(i)] = static_cast<char>((static_cast<uint64_t>(value) >> (8 * i)) & 0xFF);
}

TEST(IndexFile, RoundTripKeepsEveryArray) {
    const FileIndex index = sampleIndex();
    for (uint64_t eventId : {uint64_t{0}, uint64_t{12'345'678'901'234'567}, ~uint64_t{0}}) {
        const std::string data = index.serialize(eventId);
        EXPECT_EQ(data.size(), 92 + 33 * index.count() + index.names.size() + index.lower.size());
        EXPECT_EQ(data.substr(0, 4), "TVK1");

        const auto read = FileIndex::deserialize(data);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->second, eventId);
        expectSameArrays(read->first, index);
        EXPECT_EQ(read->first.deletedCount, 2);
        EXPECT_FALSE(read->first.lean);
    }
}

// The layout is fixed: a file saved by an earlier build, of a small tree, reads as that tree and
// writes back byte for byte.
TEST(IndexFile, AFileSavedByAnEarlierBuildReadsAndWritesBackByteForByte) {
    const char* fixture = std::getenv("ZARVO_SAVED_INDEX");
    ASSERT_NE(fixture, nullptr) << "ZARVO_SAVED_INDEX names no fixture";
    const std::string saved = readRegularFile(fixture, 1 << 20).value_or("");
    const auto read = FileIndex::readFile(fixture);
    ASSERT_TRUE(read.has_value()) << read.error();
    const FileIndex& index = read->first;
    ASSERT_EQ(index.count(), 7u);
    const auto entry = [&](const char* path) {
        const std::optional<int32_t> id = index.lookup(path);
        EXPECT_TRUE(id) << path;
        return static_cast<size_t>(id.value_or(0));
    };
    const size_t resume = entry("/home/ann/Documents/R\xC3\xA9sum\xC3\xA9.pdf");
    EXPECT_EQ(index.lowerName(static_cast<int64_t>(resume)), "resume.pdf");
    EXPECT_EQ(index.size[resume], 3);
    EXPECT_EQ(index.mtime[resume], 1'704'164'645u);
    EXPECT_EQ(index.flags[entry("/home/ann/Documents")], EntryFlag::folder);
    EXPECT_EQ(index.flags[entry("/home/ann/link")], EntryFlag::link);

    EXPECT_EQ(index.serialize(read->second), saved);
    test::TempDir dir;
    const std::string path = (dir / "index.bin").string();
    ASSERT_TRUE(index.writeFile(path, read->second));
    EXPECT_EQ(readRegularFile(path, 1 << 20), saved);
}

// The file is written from the arrays in place: it must hold exactly the serialized bytes, replace
// what was there, and fail without a trace where it cannot be written.
TEST(IndexFile, WrittenFileHoldsTheSerializedBytes) {
    test::TempDir dir;
    const FileIndex index = sampleIndex();
    const std::string path = (dir / "index.bin").string();
    test::writeFile(path, "an older and much longer file than the index that replaces it, by far");
    ASSERT_TRUE(index.writeFile(path, 77));
    EXPECT_EQ(readRegularFile(path, 1 << 20), index.serialize(77));
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    const auto read = FileIndex::readFile(path);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->second, 77u);
    expectSameArrays(read->first, index);

    std::filesystem::create_directory(dir / "folder");
    EXPECT_FALSE(index.writeFile((dir / "folder").string(), 1));
    EXPECT_FALSE(index.writeFile((dir / "missing/index.bin").string(), 1));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 2)
        << "no temporary file is left behind";
}

// The file is the program's own: a link put at its place is replaced by the index, and the file it
// leads to, or the one it would make, is left as it was.
TEST(IndexFile, ALinkAtTheFileIsReplacedNeverWrittenThrough) {
    test::TempDir dir;
    const FileIndex index = sampleIndex();
    const std::filesystem::path path = dir / "support/index.bin", notes = dir / "home/notes.txt";
    test::writeFile(notes, "my notes");
    for (const std::filesystem::path& target : {notes, dir / "home/made-by-link"}) {
        SCOPED_TRACE(target.filename().string());
        std::filesystem::remove(path);
        std::filesystem::create_directories(path.parent_path());
        std::filesystem::create_symlink(target, path);
        ASSERT_TRUE(index.writeFile(path.string(), 7));
        EXPECT_FALSE(std::filesystem::is_symlink(path));
        EXPECT_EQ(readRegularFile(path.string(), 1 << 20), index.serialize(7));
        EXPECT_EQ(readRegularFile(notes.string(), 1 << 20), "my notes");
        EXPECT_FALSE(std::filesystem::exists(dir / "home/made-by-link"));
        EXPECT_EQ(
            std::distance(std::filesystem::directory_iterator(dir / "home"), std::filesystem::directory_iterator()), 1)
            << "no temporary file beside the link's target";
    }
}

// A saved index that another user put in the support folder holds whatever they chose: a loader
// takes it for no index.
TEST(IndexFile, LoadersReadOnlyAFileOfTheirUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the file to another user";
    test::TempDir dir;
    const std::string path = (dir / "index.bin").string();
    ASSERT_TRUE(sampleIndex().writeFile(path, 3));
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    for (const auto reading : {FileIndex::Reading::copied, FileIndex::Reading::mapped})
        EXPECT_EQ(refusal(FileIndex::readForLoading(path, true, reading)), "it belongs to another user");
}

// A file of many megabytes is read by several threads, each array by one of them: the arrays must
// come back whole and in place, and damage in any one of them must still reject the file.
TEST(IndexFile, LargeFilesReadByThreadsKeepEveryArrayAndTheirChecks) {
    FileIndex index = sampleIndex();
    for (int32_t i = 0; i < 300'000; ++i) {
        const std::string name = "a rather long file name so the file passes its size " + std::to_string(i);
        test::add(index, {.name = name,
                          .in = 2,
                          .folder = i % 7 == 0,
                          .size = i * int64_t{1'000'003},
                          .mtime = static_cast<uint32_t>(i)});
    }
    // Deleted entries in every part of the file, which are tested apart.
    const size_t n = index.count();
    for (const size_t at : {n / 3, n / 2, n - 2})
        index.remove(static_cast<int32_t>(at + (index.isFolder(static_cast<int64_t>(at)) ? 1 : 0)));
    const std::string data = index.serialize(42);
    ASSERT_GT(data.size(), size_t{16} << 20);
    test::TempDir dir;
    const std::string path = (dir / "index.bin").string();
    test::writeFile(path, data);
    const auto read = FileIndex::readFile(path);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->second, 42u);
    expectSameArrays(read->first, index);
    EXPECT_EQ(read->first.deletedCount, 5);

    const struct {
        const char* what;
        size_t at;  // a byte to change
    } damages[] = {
        {"a parent after its child", countOffset(index, 0) + 8 + 4 * 5},
        {"a parent after its child, half way", countOffset(index, 0) + 8 + 4 * (n / 2) + 2},
        {"a name offset past the names", countOffset(index, 6) + 8 + 4 * (index.count() - 1) + 3},
        {"the last lower-case name without its 0 byte", data.size() - 1},
    };
    for (const auto& damage : damages) {
        std::string broken = data;
        broken[damage.at] = '\x7f';
        test::writeFile(path, broken);
        EXPECT_FALSE(FileIndex::readFile(path).has_value()) << damage.what;
    }
    test::writeFile(path, data.substr(0, data.size() - 1));
    EXPECT_FALSE(FileIndex::readFile(path).has_value()) << "one byte short";
}

TEST(IndexFile, AcceptsTrailingBytesAndEmptyNames) {
    FileIndex index;
    test::addRoot(index);
    test::add(index, {.name = "", .in = 0});
    ASSERT_TRUE(index.names.empty());
    const auto read = FileIndex::deserialize(index.serialize(7) + "trailing");
    ASSERT_TRUE(read.has_value());
    expectSameArrays(read->first, index);
}

TEST(IndexFile, RejectsDamagedFiles) {
    const FileIndex good = sampleIndex();
    const size_t n = good.count();
    using Damage = std::function<std::string()>;
    // Damage by changing the arrays before writing them, or the bytes after.
    const auto edited = [&](std::function<void(FileIndex&)> edit) {
        return [edit, &good] {
            FileIndex copy = good;
            edit(copy);
            return copy.serialize(1);
        };
    };
    const auto patched = [&](std::function<void(std::string&)> patch) {
        return [patch, &good] {
            std::string data = good.serialize(1);
            patch(data);
            return data;
        };
    };
    // Each with the reason a loader gives for it.
    const struct {
        const char* what;
        Damage data;
        const char* reason;
    } cases[] = {
        {"empty", [] { return std::string(); }, "the file is empty"},
        {"three bytes", [] { return std::string("TVK"); }, "the file is shorter than its header"},
        {"no full event id", [] { return std::string("TVK1\1\2\3\4\5\6\7"); }, "the file is shorter than its header"},
        {"wrong magic", patched([](std::string& d) { d[3] = '2'; }), "the file does not begin as an index file does"},
        {"negative count", patched([&](std::string& d) { putInt64(d, countOffset(good, 0), -1); }),
         "the count of array 1 of 10 is negative"},
        {"count whose size overflows",
         patched([&](std::string& d) { putInt64(d, countOffset(good, 4), int64_t{1} << 61); }),
         "the file ends inside array 5 of 10"},
        {"count past the end", patched([&](std::string& d) { putInt64(d, countOffset(good, 7), 1 << 20); }),
         "the file ends inside array 8 of 10"},
        {"cut in the last array", patched([](std::string& d) { d.pop_back(); }), "the file ends inside array 10 of 10"},
        {"cut before the last array", patched([&](std::string& d) { d.resize(countOffset(good, 9) + 4); }),
         "the file ends before the count of array 10 of 10"},
        {"no entries", [] { return FileIndex().serialize(1); }, "it holds no entries"},
        {"one flag too many", edited([](FileIndex& f) { f.flags.push_back(0); }),
         "array 4 of 10 holds 9 elements for 8 entries"},
        {"one time too few", edited([](FileIndex& f) { f.mtime.pop_back(); }),
         "array 6 of 10 holds 7 elements for 8 entries"},
        {"one lower offset too few", edited([](FileIndex& f) { f.lowerOff.pop_back(); }),
         "array 9 of 10 holds 7 elements for 8 entries"},
        {"name offsets decrease", edited([](FileIndex& f) { std::swap(f.nameOff[3], f.nameOff[4]); }),
         "entry 4: its name starts before the one of the entry before it"},
        {"name offset past the names",
         edited([](FileIndex& f) { f.nameOff.back() = static_cast<uint32_t>(f.names.size() + 1); }),
         "entry 7: its name starts past the end of the names"},
        {"lower offsets decrease", edited([](FileIndex& f) { std::swap(f.lowerOff[3], f.lowerOff[4]); }),
         "entry 4: its lower-case name does not start after the one of the entry before it"},
        {"lower offset past the buffer",
         edited([](FileIndex& f) { f.lowerOff.back() = static_cast<uint32_t>(f.lower.size() + 1); }),
         "entry 7: its lower-case name starts past the end of the lower-case names"},
        {"last lower name without room for its 0",
         edited([](FileIndex& f) { f.lowerOff.back() = static_cast<uint32_t>(f.lower.size()); }),
         "entry 7: its lower-case name starts past the end of the lower-case names"},
        {"lower name not ended by 0", edited([](FileIndex& f) { f.lower[f.lowerOff[2] - 1] = 'x'; }),
         "entry 2: the lower-case name before it has no 0 byte at its end"},
        {"last lower name not ended by 0", edited([](FileIndex& f) { f.lower.back() = 'x'; }),
         "the lower-case names do not end with a 0 byte"},
        {"two lower names share one 0", edited([](FileIndex& f) { f.lowerOff[6] = f.lowerOff[5]; }),
         "entry 6: its lower-case name does not start after the one of the entry before it"},
        {"lower names missing", edited([](FileIndex& f) {
             f.lower.clear();
             std::fill(f.lowerOff.begin(), f.lowerOff.end(), 0);
         }),
         "the lower-case names do not end with a 0 byte"},
        {"root with a parent", edited([](FileIndex& f) { f.parent[0] = 0; }),
         "entry 0: its parent is not an entry before it"},
        {"parent is the entry itself", edited([](FileIndex& f) { f.parent[2] = 2; }),
         "entry 1: its first child is not an entry after it that it is the parent of"},
        {"parent after the entry", edited([](FileIndex& f) { f.parent[2] = 4; }),
         "entry 1: its first child is not an entry after it that it is the parent of"},
        {"parent below -1", edited([](FileIndex& f) { f.parent[2] = -2; }),
         "entry 1: its first child is not an entry after it that it is the parent of"},
        {"next sibling is the entry itself", edited([](FileIndex& f) { f.nextSibling[4] = 4; }),
         "entry 4: its next sibling is not an entry before it with the same parent"},
        {"next sibling after the entry", edited([](FileIndex& f) { f.nextSibling[3] = 4; }),
         "entry 3: its next sibling is not an entry before it with the same parent"},
        {"next sibling below -1", edited([](FileIndex& f) { f.nextSibling[4] = -5; }),
         "entry 4: its next sibling is not an entry before it with the same parent"},
        {"next sibling of another parent", edited([](FileIndex& f) { f.nextSibling[4] = 2; }),
         "entry 4: its next sibling is not an entry before it with the same parent"},
        {"first child is the entry itself", edited([](FileIndex& f) { f.firstChild[2] = 2; }),
         "entry 2: its first child is not an entry after it that it is the parent of"},
        {"first child before the entry", edited([](FileIndex& f) { f.firstChild[2] = 1; }),
         "entry 2: its first child is not an entry after it that it is the parent of"},
        {"first child past the end", edited([&](FileIndex& f) { f.firstChild[2] = static_cast<int32_t>(n); }),
         "entry 2: its first child is not an entry after it that it is the parent of"},
        {"first child of another parent", edited([](FileIndex& f) { f.firstChild[1] = 3; }),
         "entry 1: its first child is not an entry after it that it is the parent of"},
    };
    ASSERT_TRUE(FileIndex::deserialize(good.serialize(1)).has_value());
    // readFile reads the file straight into the arrays, not through deserialize: it must reject
    // the same files.
    test::TempDir dir;
    const std::string file = (dir / "index.bin").string();
    test::writeFile(file, good.serialize(1));
    ASSERT_TRUE(FileIndex::readFile(file).has_value());
    ASSERT_TRUE(FileIndex::readFile(file, FileIndex::Reading::mapped).has_value());
    for (const auto& c : cases) {
        const std::string data = c.data();
        const auto deserialized = FileIndex::deserialize(data);
        EXPECT_FALSE(deserialized.has_value()) << c.what;
        EXPECT_EQ(refusal(deserialized), c.reason) << c.what;
        test::writeFile(file, data);
        for (const auto reading : {FileIndex::Reading::copied, FileIndex::Reading::mapped}) {
            const char* how = reading == FileIndex::Reading::copied ? ", read from a file" : ", mapped";
            const auto read = FileIndex::readFile(file, reading);
            EXPECT_FALSE(read.has_value()) << c.what << how;
            EXPECT_EQ(refusal(read), c.reason) << c.what << how;
            EXPECT_EQ(refusal(FileIndex::readForLoading(file, true, reading)), c.reason)
                << c.what << how << ", loading";
        }
    }
}

// A loader that wants a lean index asks of every folder that lists something whether a lean index
// leaves its contents out, which reads the names and parents of the folder's ancestors. A damaged
// parent among them, in a stretch of entries tested beside the folder's, must reject the file, not
// be followed.
TEST(IndexFile, LeanLoadersFollowNoDamagedParent) {
    FileIndex index;
    const int32_t root = test::addRoot(index);
    const int32_t home = test::add(index, {.name = "home", .in = root, .folder = true});
    for (int i = 0; i < 300'000; ++i) test::add(index, {.name = "file " + std::to_string(i), .in = root});
    const int32_t library = test::add(index, {.name = "Library", .in = home, .folder = true});
    test::add(index, {.name = "inside", .in = library});
    ASSERT_TRUE(index.flags[static_cast<size_t>(library)] & EntryFlag::noisy);
    std::string data = index.serialize(1);
    putInt64(data, countOffset(index, 0) + 8 + 4 * static_cast<size_t>(home), 0x40000000);  // and the next id's
    test::TempDir dir;
    const std::string path = (dir / "index.bin").string();
    test::writeFile(path, data);
    for (const auto reading : {FileIndex::Reading::copied, FileIndex::Reading::mapped})
        EXPECT_FALSE(FileIndex::readForLoading(path, true, reading).has_value());
}

// A mapped file's arrays read its pages in place, and hold what was saved, whatever the entry count
// and name lengths do to their alignment. A change copies a mapped array first and leaves the file
// as it was.
TEST(IndexFile, MappedFilesGiveTheSavedArrays) {
    test::TempDir dir;
    const std::string path = (dir / "index.bin").string();
    for (int extra = 0; extra < 8; ++extra) {
        FileIndex index = sampleIndex();
        for (int i = 0; i < extra; ++i)
            test::add(index, {.name = std::string(static_cast<size_t>(i + 1), 'n'), .in = 2, .size = i, .mtime = 1});
        const std::string data = index.serialize(5);
        test::writeFile(path, data);
        auto mapped = FileIndex::readFile(path, FileIndex::Reading::mapped);
        ASSERT_TRUE(mapped.has_value()) << extra;
        EXPECT_EQ(mapped->second, 5u);
        expectSameArrays(mapped->first, index);
        EXPECT_EQ(mapped->first.deletedCount, 2);
        FileIndex& read = mapped->first;
        for (const bool inPlace : {read.parent.isView(), read.firstChild.isView(), read.nextSibling.isView(),
                                   read.flags.isView(), read.size.isView(), read.mtime.isView(), read.nameOff.isView(),
                                   read.names.isView(), read.lowerOff.isView(), read.lower.isView()})
            EXPECT_TRUE(inPlace) << extra;
        for (int32_t id = 0; id < static_cast<int32_t>(index.count()); ++id) {
            EXPECT_EQ(read.lowerName(id), index.lowerName(id)) << extra;
            EXPECT_EQ(read.path(id), index.path(id)) << extra;
        }

        const FileIndex copy = read;
        read.remove(2);
        test::add(read, {.name = "new", .in = 0});
        EXPECT_FALSE(read.flags.isView());
        EXPECT_EQ(read.lookup("/new"), static_cast<int32_t>(index.count()));
        expectSameArrays(copy, index);
        EXPECT_EQ(readRegularFile(path, 1 << 20), data) << "the file is not written through the mapping";
    }
}

// Lets the process map only `more` bytes beyond what it maps now.
void limitAddressSpace(size_t more) {
    size_t pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%zu", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    const rlim_t limit = pages * static_cast<size_t>(::sysconf(_SC_PAGESIZE)) + more;
    const rlimit bound{limit, limit};
    if (pages == 0 || ::setrlimit(RLIMIT_AS, &bound) != 0) std::_Exit(3);
}

// Files of a few bytes on disk whose counts ask for gigabytes: a sparse file (a header, then a hole
// up to the size cap) and the same with every later count in place. Each must be turned down from
// its counts alone, before any array is allocated: the reader runs in a child that may map only
// 256 MiB more than it has.
TEST(IndexFile, HugeCountsAreRejectedBeforeAllocating) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const int64_t fileSize = int64_t{4} << 30;
    const int64_t entries = 100'000'000;  // 3.3 GB of per-entry arrays
    const struct {
        const char* what;
        std::vector<int64_t> counts;  // the first counts, each written at its place; the rest a hole
    } cases[] = {
        {"one count filling the file", {(fileSize - 20) / 4}},
        {"every count in place, the last past the end",
         {entries, entries, entries, entries, entries, entries, entries, 10, entries, fileSize}},
    };
    const size_t widths[] = {4, 4, 4, 1, 8, 4, 4, 1, 4, 1};
    for (const auto& c : cases) {
        test::TempDir dir;
        const std::string file = (dir / "index.bin").string();
        std::string header = sampleIndex().serialize(1).substr(0, 12);
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, header.data(), header.size()), static_cast<ssize_t>(header.size()));
        int64_t at = 12;
        for (size_t k = 0; k < c.counts.size(); ++k) {
            std::string count(8, '\0');
            putInt64(count, 0, c.counts[k]);
            ASSERT_EQ(::pwrite(fd, count.data(), 8, at), 8);
            at += 8 + c.counts[k] * static_cast<int64_t>(widths[k]);
        }
        ASSERT_EQ(::ftruncate(fd, fileSize), 0);
        ::close(fd);
        EXPECT_EXIT(
            {
                limitAddressSpace(size_t{256} << 20);
                bool rejected = false;
                try {
                    rejected = !FileIndex::readFile(file).has_value();
                } catch (const std::bad_alloc&) {}
                std::_Exit(rejected ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << c.what;
    }
}

// The index saved as dir/index.bin, settled, with a link at the path of its note of `suffix` to the
// test's own file "elsewhere", which holds "mine"; the saved file's path.
std::string savedBesideALink(const test::TempDir& dir, const FileIndex& index, const char* suffix) {
    const std::string path = (dir / "index.bin").string();
    test::writeFile(path, index.serialize(1));
    test::writeFile(dir / "elsewhere", "mine");
    std::filesystem::create_symlink(dir / "elsewhere", path + suffix);
    EXPECT_TRUE(test::waitUntilSettled(path));
    return path;
}

// A loader notes a settled file whose entries passed its checks, and later reads of that file take
// the note for the check. Any change to the file, in place or by a replacement, with its
// modification time set back, has the next read check it again; a note that another user could
// have written counts for nothing.
TEST(IndexFile, ACheckIsNotedForTheUnchangedFileAlone) {
    test::TempDir dir;
    const FileIndex good = sampleIndex();
    const std::string data = good.serialize(7);
    std::string damaged = data;
    const size_t firstChildOfEntry1 = countOffset(good, 1) + 8 + 4;
    damaged[firstChildOfEntry1] = 3;  // entry 3 is no child of entry 1
    const std::string reason = "entry 1: its first child is not an entry after it that it is the parent of";
    ASSERT_EQ(refusal(FileIndex::deserialize(damaged)), reason);
    const auto path = [&](const char* name) { return (dir / name).string(); };
    const auto noted = [&](const char* name) { return std::filesystem::exists(path(name) + ".checked"); };
    const auto load = [&](const char* name, FileIndex::Reading reading = FileIndex::Reading::mapped) {
        return FileIndex::readForLoading(path(name), true, reading);
    };
    for (const char* name : {"fresh.bin", "in place.bin", "replaced.bin"}) test::writeFile(path(name), data);
    test::writeFile(path("planted.bin"), damaged);

    // A file changed within a tick of the clock could keep its times: a fresh one is not noted.
    ASSERT_TRUE(load("fresh.bin").has_value());
    EXPECT_FALSE(noted("fresh.bin"));
    ASSERT_TRUE(test::waitUntilSettled(path("planted.bin")));
    for (const char* name : {"in place.bin", "replaced.bin"}) {
        const auto checked = load(name);
        ASSERT_TRUE(checked.has_value()) << name;
        ASSERT_TRUE(noted(name)) << name;
        for (const auto reading : {FileIndex::Reading::mapped, FileIndex::Reading::copied}) {
            const auto taken = load(name, reading);
            ASSERT_TRUE(taken.has_value()) << name;
            EXPECT_EQ(taken->second, 7u);
            EXPECT_EQ(taken->first.deletedCount, checked->first.deletedCount);
            expectSameArrays(taken->first, checked->first);
        }
    }

    struct stat before {};
    ASSERT_EQ(::stat(path("in place.bin").c_str(), &before), 0);
    const timespec times[] = {before.st_atim, before.st_mtim};
    test::writeFile(path("in place.bin"), damaged);
    ASSERT_EQ(::utimensat(AT_FDCWD, path("in place.bin").c_str(), times, 0), 0);
    test::writeFile(path("new.bin"), damaged);
    ASSERT_EQ(::utimensat(AT_FDCWD, path("new.bin").c_str(), times, 0), 0);
    std::filesystem::rename(path("new.bin"), path("replaced.bin"));
    for (const char* name : {"in place.bin", "replaced.bin"}) EXPECT_EQ(refusal(load(name)), reason) << name;

    // A note stands in for the check: one taken of the damaged file lets it through, until
    // others may write the note or it is not this user's.
    ASSERT_EQ(refusal(load("planted.bin")), reason);
    struct stat planted {};
    ASSERT_EQ(::stat(path("planted.bin").c_str(), &planted), 0);
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    IndexCheckNote::take(path("planted.bin"), planted, {true, 0, true, {}}, now);
    EXPECT_EQ(refusal(load("planted.bin")), "accepted");
    const std::string note = path("planted.bin") + ".checked";
    ASSERT_EQ(::chmod(note.c_str(), 0620), 0);
    EXPECT_EQ(refusal(load("planted.bin")), reason);
    ASSERT_EQ(::chmod(note.c_str(), 0600), 0);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(note.c_str(), 65534, 65534), 0);
        EXPECT_EQ(refusal(load("planted.bin")), reason);
    }
}

// A note as a case of a table writes it: with its mode, and whether a read takes it.
struct NoteCase {
    const char* what;
    std::string note;
    mode_t mode;
    bool taken;
};

// Where a note's content begins, after the lines that name its file.
size_t contentOf(const std::string& note) { return note.find('\n', note.find('\n') + 1) + 1; }

// The forms of a note that no read takes: cut, grown, naming another file, writable by the group.
std::vector<NoteCase> refusedForms(const std::string& note) {
    std::string otherFile = note;
    otherFile[note.find(' ', note.find('\n') + 1) - 1] ^= 1;  // the device's last digit
    return {
        {"cut by a byte", note.substr(0, note.size() - 1), 0600, false},
        {"grown by a byte", note + '\x01', 0600, false},
        {"naming another file", otherFile, 0600, false},
        {"writable by the group", note, 0620, false},
    };
}

// A loader's mapped read of a settled file notes how many entries share each entry's name, never
// through a link at the note's path, and later reads take the note for a count by a pass
// over every name. A note cut, grown, naming another file, or one others may write counts for
// nothing and is noted again; changed counts can only misplace names in an order: every count
// reads at least 1.
TEST(IndexFile, NameCountsNotedBesideTheFileAreTakenOnlyAsTheyStand) {
    test::TempDir dir;
    FileIndex index;
    const int32_t root = test::addRoot(index);
    for (int i = 0; i < 300; ++i) test::add(index, {.name = i % 2 ? "Report.pdf" : "report.PDF", .in = root});
    test::add(index, {.name = "notes.txt", .in = root});
    test::add(index, {.name = "Notes.txt", .in = root});
    test::add(index, {.name = "alone", .in = root});
    std::vector<int32_t> ids(index.count());
    for (size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<int32_t>(i);
    const std::vector<uint32_t> counted = index.nameCounts(ids);
    ASSERT_EQ(counted[1], 300u);
    std::vector<uint32_t> noted = counted;
    for (uint32_t& count : noted) count = std::min(count, NameCountNote::mostNoted);

    const std::string path = savedBesideALink(dir, index, ".counts");
    const std::string notePath = path + ".counts";
    const auto load = [&] {
        auto read = FileIndex::readForLoading(path, false, FileIndex::Reading::mapped);
        EXPECT_TRUE(read.has_value());
        read->first.searchedOnce = true;
        return std::move(read->first);
    };
    {
        const FileIndex linked = load();
        EXPECT_FALSE(linked.mappedNames->nameCounts);
        EXPECT_EQ(linked.nameCounts(ids), counted);
    }
    EXPECT_EQ(readRegularFile((dir / "elsewhere").string(), 1024).value_or(""), "mine");
    ASSERT_TRUE(std::filesystem::is_symlink(notePath));
    std::filesystem::remove(notePath);
    EXPECT_EQ(load().nameCounts(ids), noted) << "the read that notes the counts";
    const FileIndex taken = load();
    ASSERT_TRUE(taken.mappedNames->nameCounts);
    EXPECT_EQ(taken.nameCounts(ids), noted);
    EXPECT_EQ(taken.nameCount(1), NameCountNote::mostNoted);

    const std::string note = readRegularFile(notePath, size_t{1} << 20).value_or("");
    const size_t contentAt = contentOf(note);
    ASSERT_EQ(note.size() - contentAt, index.count());
    std::vector<NoteCase> cases = refusedForms(note);
    cases.push_back({"every count 0", note.substr(0, contentAt) + std::string(index.count(), '\0'), 0600, true});
    const auto noteNow = [&] { return readRegularFile(notePath, size_t{1} << 20).value_or(""); };
    for (const NoteCase& c : cases) {
        test::writeFile(notePath, c.note);
        ASSERT_EQ(::chmod(notePath.c_str(), c.mode), 0);
        // A note refused is noted again by the read.
        EXPECT_EQ(load().nameCounts(ids), c.taken ? std::vector<uint32_t>(ids.size(), 1) : noted) << c.what;
        EXPECT_EQ(noteNow(), c.taken ? c.note : note) << c.what;
    }
    if (::geteuid() == 0) {
        test::writeFile(notePath, note.substr(0, contentAt) + std::string(index.count(), '\0'));
        ASSERT_EQ(::chmod(notePath.c_str(), 0600), 0);
        ASSERT_EQ(::chown(notePath.c_str(), 65534, 65534), 0);
        EXPECT_EQ(load().nameCounts(ids), noted) << "another user's";
        EXPECT_EQ(noteNow(), note) << "another user's";
    }
}

// A loader's mapped read of a settled file notes the entries that hold each word of the names, never
// through a link at the note's path, and later reads take the note. A note cut, grown, naming
// another file or another entry count, or one others may write counts for nothing and is noted
// again; a list damaged inside a note of the right shape is read as damaged, never past its end.
TEST(IndexFile, WordHoldersNotedBesideTheFileAreTakenOnlyAsTheyStand) {
    test::TempDir dir;
    FileIndex index;
    const int32_t root = test::addRoot(index);
    std::vector<int32_t> reports;
    for (int i = 0; i < 300; ++i)
        reports.push_back(test::add(index, {.name = i % 2 ? "Report card.pdf" : "final report", .in = root}));
    test::add(index, {.name = "notes.txt", .in = root});

    const std::string path = savedBesideALink(dir, index, ".holders");
    const std::string notePath = path + ".holders";
    const auto load = [&] {
        auto read = FileIndex::readForLoading(path, false, FileIndex::Reading::mapped);
        EXPECT_TRUE(read.has_value());
        return std::move(read->first);
    };
    // The entries the note says hold "report", or nullopt without a note or a list that reads whole.
    const auto holdersOfReport = [](const FileIndex& read) -> std::optional<std::vector<int32_t>> {
        const WordHolders* holders = read.mappedNames ? read.mappedNames->wordHolders.get() : nullptr;
        if (!holders) return std::nullopt;
        const size_t at = holders->texts().find(std::string_view("report\0", 7));
        const auto word = at == std::string_view::npos ? std::nullopt : holders->wordAt(at);
        std::vector<int32_t> entries;
        if (!word || !holders->eachHolderOf(*word, [&](int32_t entry) { entries.push_back(entry); }))
            return std::nullopt;
        return entries;
    };
    EXPECT_FALSE(holdersOfReport(load())) << "a link at the note's path";
    EXPECT_EQ(readRegularFile((dir / "elsewhere").string(), 1024).value_or(""), "mine");
    ASSERT_TRUE(std::filesystem::is_symlink(notePath));
    std::filesystem::remove(notePath);
    EXPECT_EQ(holdersOfReport(load()), reports) << "the read that notes the holders";
    EXPECT_EQ(holdersOfReport(load()), reports) << "the read that takes the note";

    const std::string note = readRegularFile(notePath, size_t{1} << 20).value_or("");
    std::string otherCount = note;
    otherCount[contentOf(note) + 4] ^= 1;  // the entry count's lowest byte
    // The lists end the note, report's 300 entries before txt's one: zeros there are steps of 0.
    std::string zeroLists = note;
    std::fill(zeroLists.end() - 150, zeroLists.end(), '\0');
    std::vector<NoteCase> cases = refusedForms(note);
    cases.push_back({"for another entry count", otherCount, 0600, false});
    cases.push_back({"lists of steps of 0", zeroLists, 0600, true});
    const auto noteNow = [&] { return readRegularFile(notePath, size_t{1} << 20).value_or(""); };
    for (const NoteCase& c : cases) {
        test::writeFile(notePath, c.note);
        ASSERT_EQ(::chmod(notePath.c_str(), c.mode), 0);
        // A note refused is noted again by the read; a damaged list is no list.
        const FileIndex read = load();
        EXPECT_EQ(read.mappedNames && read.mappedNames->wordHolders, true) << c.what;
        EXPECT_EQ(holdersOfReport(read), c.taken ? std::nullopt : std::optional(reports)) << c.what;
        EXPECT_EQ(noteNow(), c.taken ? c.note : note) << c.what;
    }
    if (::geteuid() == 0) {
        test::writeFile(notePath, zeroLists);
        ASSERT_EQ(::chmod(notePath.c_str(), 0600), 0);
        ASSERT_EQ(::chown(notePath.c_str(), 65534, 65534), 0);
        EXPECT_EQ(holdersOfReport(load()), reports) << "another user's";
        EXPECT_EQ(noteNow(), note) << "another user's";
    }
}

TEST(IndexFile, ReadFileAcceptsOnlyRegularFiles) {
    test::TempDir dir;
    const FileIndex index = sampleIndex();
    const std::string good = index.serialize(99);
    test::writeFile(dir / "index.bin", good);
    test::writeFile(dir / "empty.bin", "");
    test::writeFile(dir / "short.bin", good.substr(0, 11));
    test::writeFile(dir / "cut.bin", good.substr(0, good.size() - 1));
    std::filesystem::create_directory(dir / "folder.bin");
    ASSERT_EQ(::mkfifo((dir / "fifo.bin").c_str(), 0600), 0);
    std::filesystem::create_symlink(dir / "index.bin", dir / "link.bin");

    const auto read = FileIndex::readFile((dir / "index.bin").string());
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->second, 99u);
    expectSameArrays(read->first, index);
    EXPECT_TRUE(FileIndex::readFile((dir / "link.bin").string()).has_value());

    const struct {
        const char* file;
        const char* reason;
    } unreadables[] = {
        {"missing.bin", "No such file or directory"},         {"empty.bin", "the file is empty"},
        {"short.bin", "the file is shorter than its header"}, {"cut.bin", "the file ends inside array 10 of 10"},
        {"folder.bin", "it is not a regular file"},           {"fifo.bin", "it is not a regular file"},
    };
    for (const auto& [unreadable, reason] : unreadables) {
        const auto copied = FileIndex::readFile((dir / unreadable).string());
        EXPECT_FALSE(copied.has_value()) << unreadable;
        EXPECT_EQ(refusal(copied), reason) << unreadable;
        const auto mapped = FileIndex::readFile((dir / unreadable).string(), FileIndex::Reading::mapped);
        EXPECT_FALSE(mapped.has_value()) << unreadable;
        EXPECT_EQ(refusal(mapped), reason) << unreadable << ", mapped";
    }
}

}  // namespace
}  // namespace zarvo
