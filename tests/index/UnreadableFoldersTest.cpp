// Folders that the live index cannot read until root opens them up, as `cp -a`, `tar x` or
// `rsync -a` run by root and `chmod 000` then `755` leave them. Permissions bind only a user they
// apply to: the model runs in a child process that has given up root, root changes the tree in
// this one, and the child checks the index after each change.

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/AppModel.h"
#include "index/IndexKeeper.h"
#include "index/Watcher.h"
#include "support/FakeEventStream.h"
#include "support/HandDrivenModel.h"
#include "support/TestSupport.h"

namespace zarvo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::TempDir;
using test::writeFile;

constexpr uid_t otherUser = 65534;
constexpr fs::perms openToAll = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec;

// The model of the child, on the real journal or on a stream that tells of nothing; its timers
// fire only when a check advances them.
class UserModel : public test::HandDrivenModel {
public:
    UserModel(fs::path tree, bool events) : tree_(std::move(tree)), events_(events) {}
    ~UserModel() { model.reset(); }

    // A start with no saved index, or one from the index the last start saved, on a journal of its
    // own as a new process would have.
    void start() {
        if (model) model->keeper().saveOnQuit();
        model.reset();
        EventJournal::Options options;
        options.latencySeconds = 0.05;
        journal_ = std::make_unique<EventJournal>(options);
        startModel(
            [this](EventStream::Handler handler) -> std::unique_ptr<EventStream> {
                if (!events_) return std::make_unique<test::FakeEventStream>(std::make_shared<test::StreamLog>());
                return std::make_unique<Watcher>(*journal_, std::move(handler), tree_.string());
            },
            tree_.string());
    }

    // Waits until the events so far are in the index.
    std::string settleEvents() {
        test::eventually([&] { return !journal_->hasPendingBatch(); }, 10s);
        settle();
        return "";
    }

    // A round of the look at the folders without a watch, a minute on the model's clock.
    void checkRound() {
        for (int slice = 0; slice < 12; ++slice) {
            clock.advance(5s);
            settle();
        }
    }

    // What the index holds and the disk does not, or holds otherwise (path: folder or size), after
    // waiting a while for it to agree; "" once it does.
    std::string disagreement() {
        std::string wrong;
        test::eventually(
            [&] {
                settle();
                wrong = compare();
                return wrong.empty();
            },
            10s);
        return wrong;
    }

    bool has(const std::string& path) {
        return test::eventually(
            [&] {
                settle();
                return model->read([&](const FileIndex& index) { return index.lookup(path).has_value(); });
            },
            10s);
    }

private:
    static std::map<std::string, int64_t> entries(const FileIndex& index) {
        std::map<std::string, int64_t> out;
        for (size_t id = 0; id < index.count(); ++id) {
            const auto entry = static_cast<int64_t>(id);
            if (!index.isDeleted(entry)) out[index.path(entry)] = index.isFolder(entry) ? -1 : index.size[id];
        }
        return out;
    }

    std::string compare() {
        const auto disk = entries(FileIndex::scan(tree_.string(), {}, false));
        const auto live = model->read([](const FileIndex& index) { return entries(index); });
        std::string wrong;
        for (const auto& [path, size] : disk) {
            const auto at = live.find(path);
            if (at == live.end()) wrong += " missing " + path;
            else if (at->second != size) wrong += " wrong size " + path;
        }
        for (const auto& [path, size] : live)
            if (!disk.count(path)) wrong += " extra " + path;
        return wrong;
    }

    fs::path tree_;
    bool events_;
    std::unique_ptr<EventJournal> journal_;
};

// One change made by root, then what the child finds wrong ("" when nothing).
struct Step {
    std::function<void()> asRoot;
    std::function<std::string(UserModel&)> check;
};

class UnreadableFolders : public ::testing::Test {
protected:
    UnreadableFolders() {
        fs::permissions(base.path(), openToAll);
        for (const char* file : {"open/a.txt", "open/b.txt", "closing/c.txt", "closing/grows.txt", "closing/gone.txt"})
            writeFile(tree / file, "x");
        for (const auto& entry : fs::recursive_directory_iterator(tree))
            ::lchown(entry.path().c_str(), otherUser, otherUser);
        ::lchown(tree.c_str(), otherUser, otherUser);
    }

    // Starts the model in a child as the other user (`starts` times, each from the index the one
    // before saved; `events`: on the real journal), then runs the steps. Answers what the child
    // found wrong, a line a step; nothing when this process is not root, which it must be to give
    // it up.
    std::optional<std::string> run(const std::vector<Step>& steps, int starts = 1, bool events = true) {
        if (::geteuid() != 0) return std::nullopt;
        int toChild[2], toParent[2];
        if (::pipe(toChild) != 0 || ::pipe(toParent) != 0) return "no pipe";
        const pid_t child = test::forkFlushed();
        if (child == 0) {
            ::close(toChild[1]);
            ::close(toParent[0]);
            if (::setgroups(0, nullptr) != 0 || ::setgid(otherUser) != 0 || ::setuid(otherUser) != 0) _exit(77);
            std::string report;
            {
                UserModel user(tree, events);
                testing::internal::CaptureStdout();  // the journal says when its watches run out
                for (int start = 0; start < starts; ++start) user.start();
                testing::internal::GetCapturedStdout();
                if (const std::string wrong = user.disagreement(); !wrong.empty()) report += "at start:" + wrong + "\n";
                for (size_t k = 0; k < steps.size(); ++k) {
                    char done = 0;
                    if (::write(toParent[1], "s", 1) != 1 || ::read(toChild[0], &done, 1) != 1) _exit(3);
                    const std::string wrong = steps[k].check(user);
                    if (!wrong.empty()) report += "step " + std::to_string(k + 1) + ":" + wrong + "\n";
                }
            }
            report = "E" + report;
            const bool sent = ::write(toParent[1], report.data(), report.size()) == static_cast<ssize_t>(report.size());
            _exit(sent ? 0 : 3);
        }
        ::close(toChild[0]);
        ::close(toParent[1]);
        std::string report;
        size_t next = 0;
        for (char byte; ::read(toParent[0], &byte, 1) == 1;) {
            if (!report.empty() || byte == 'E') {
                report += byte;
                continue;
            }
            if (next < steps.size()) steps[next++].asRoot();
            if (::write(toChild[1], "d", 1) != 1) break;
        }
        ::close(toParent[0]);
        ::close(toChild[1]);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 77) return std::nullopt;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || report.empty()) return "the child ended early";
        return report.substr(1);
    }

    // What `cp -a` as root does to a folder of another user's tree: made 0700 for root and filled,
    // each folder below it alike; opened up at the end.
    void copyInAsRoot(const fs::path& folder) {
        for (const fs::path& at : {folder, folder / "sub", folder / "sub/deeper"}) ::mkdir(at.c_str(), 0700);
        for (const char* file : {"one.txt", "sub/two.txt", "sub/deeper/three.txt"}) writeFile(folder / file, "copied");
    }
    static void openUp(const std::vector<fs::path>& folders) {
        for (const fs::path& folder : folders) fs::permissions(folder, openToAll);
    }

    // chmod 000 on a folder the user owns, and changes root makes meanwhile.
    void changeWhileClosed() {
        const fs::path folder = tree / "closing";
        fs::permissions(folder, fs::perms::none);
        writeFile(folder / "made-while-closed.txt", "new");
        fs::remove(folder / "gone.txt");
        std::ofstream(folder / "grows.txt", std::ios::app) << "appended";
        writeFile(folder / "new-folder/inside.txt", "");
    }

    static std::string found(UserModel& user, const std::string& path) {
        return user.has(path) ? "" : " not found " + path;
    }

    TempDir base;
    fs::path tree = base / "tree";
};

// Each folder is read again once an event tells that it opened up, and watched: files made there
// afterwards are found. The model's clock stands still, so no periodic look does it. Opened up at
// once, the folder is readable by the time its events are read, but had no watch when it was made.
TEST_F(UnreadableFolders, AFolderIsReadAndWatchedOnceItOpensUp) {
    const fs::path copied = tree / "open/copied";
    const std::vector<fs::path> copiedFolders = {copied / "sub/deeper", copied / "sub", copied};
    const struct {
        const char* name;
        int starts;
        bool openedAtOnce;
    } cases[] = {{"first start", 1, false}, {"start from the saved index", 2, false}, {"opened up at once", 1, true}};
    for (const auto& c : cases) {
        const auto closed = [&](std::function<void()> change, const std::vector<fs::path>& folders) -> Step {
            if (!c.openedAtOnce) return {change, [](UserModel& user) { return user.settleEvents(); }};
            return {[=] {
                        change();
                        openUp(folders);
                    },
                    [](UserModel& user) { return user.disagreement(); }};
        };
        const auto opened = [&](const std::vector<fs::path>& folders) -> Step {
            return {[=, &c] {
                        if (!c.openedAtOnce) openUp(folders);
                    },
                    [](UserModel& user) { return user.disagreement(); }};
        };
        const auto report = run(
            {
                closed([&] { changeWhileClosed(); }, {tree / "closing"}),
                opened({tree / "closing"}),
                {[&] { writeFile(tree / "closing/new-folder/later.txt", ""); },
                 [](UserModel& user) { return found(user, "/closing/new-folder/later.txt"); }},
                closed([&] { copyInAsRoot(copied); }, copiedFolders),
                opened(copiedFolders),
                {[&] { writeFile(copied / "sub/deeper/later.txt", ""); },
                 [](UserModel& user) { return found(user, "/open/copied/sub/deeper/later.txt"); }},
            },
            c.starts);
        if (!report) GTEST_SKIP() << "needs to start as root to drop to another user";
        EXPECT_EQ(*report, "") << c.name;
        fs::remove_all(tree / "closing/new-folder");
        fs::remove_all(tree / "closing/made-while-closed.txt");
        writeFile(tree / "closing/gone.txt", "x");
        fs::remove_all(copied);
    }
}

// Where no event tells that a folder opened up, the periodic look reads it within a round.
TEST_F(UnreadableFolders, WithoutAnEventAFolderIsReadWithinARoundOfOpeningUp) {
    const fs::path copied = tree / "open/copied";
    copyInAsRoot(copied);
    const auto report = run({{[&] {
                                  openUp({copied / "sub/deeper", copied / "sub", copied});
                              },
                              [](UserModel& user) {
                                  user.checkRound();
                                  return user.disagreement();
                              }}},
                            1, false);
    if (!report) GTEST_SKIP() << "needs to start as root to drop to another user";
    EXPECT_EQ(*report, "");
}

}  // namespace
}  // namespace zarvo
