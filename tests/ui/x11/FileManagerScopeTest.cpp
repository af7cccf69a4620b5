/*
 * Checks how FinderBridge::currentFolder finds the folder shown in the active X11 window by asking
 * a file manager over D-Bus. A fake file manager answers property reads from its own thread, since
 * the lookup blocks the main thread while it waits. A test sets the answers and the window's
 * properties, activates a window and then asks for the folder; the answers stay in force until
 * they are replaced. The last tests send the same lookup through the global shortcut into a quick
 * bar and search inside the folder it offers. They need an X server, a window manager and a
 * private session bus, and skip when one of these is missing.
 */
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QGuiApplication>
#include <QMap>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <map>
#include <mutex>

#include "support/IndexBuilder.h"
#include "support/SessionBus.h"
#include "support/WindowTest.h"
#include "support/X11Session.h"
#include "ui/quickbar/FinderBridge.h"
#include "ui/quickbar/HotKey.h"
#include "ui/common/IconCache.h"
#include "ui/common/PillButton.h"
#include "ui/quickbar/QuickBarController.h"
#include "ui/quickbar/QuickPanel.h"
#include "ui/common/Thumbnails.h"

namespace zarvo {
namespace {

using namespace std::chrono_literals;

using WindowLocations = QMap<QString, QStringList>;
using XidLocations = QMap<uint, QStringList>;

// Serves both as a bus name the fake claims and as the application id set on its window; a window
// with another id gets no folder even if its object path is listed.
const QString filesAppId = QStringLiteral("org.example.Files");
// Must be the same text in the window's property and in the key of the answered map, or the window
// counts as not listed.
const QString filesWindowPath = QStringLiteral("/org/example/Files/window/1");

// How the fake file manager answers a read of one property.
struct Answer {
    // The default is an error, so a property no test has set is answered as unknown.
    enum Kind { value, error, silence } kind = error;
    // The bare value, read only for the kind `value`; handleMessage wraps it in the variant that a
    // property read returns.
    QVariant content;
    // How long the file manager takes to give it.
    std::chrono::milliseconds after{0};
};
Answer answer(QVariant content) { return {Answer::value, std::move(content)}; }
Answer failure() { return {Answer::error, {}}; }
Answer silence() { return {Answer::silence, {}}; }
// Works on its own copy, so the answer passed in keeps its delay. A delay on silence() has no
// effect, as handleMessage returns before it looks at the time.
Answer late(Answer given, std::chrono::milliseconds after) {
    given.after = after;
    return given;
}

// The properties of org.freedesktop.FileManager1, answered as the test says, on a thread of their
// own: the code under test waits for the answer on the main thread.
class FileManagerObject : public QDBusVirtualObject {
public:
    // Called on the test's thread while handleMessage may be reading on the object's thread, hence
    // the lock. A second answer for a property replaces the first.
    void set(const QString& property, Answer given) {
        std::lock_guard guard(mutex_);
        answers_[property] = std::move(given);
    }
    // The properties asked for since the last call, in order.
    std::vector<QString> takeAsked() {
        // The exchange empties the list under the lock, so a question is reported by one call
        // only. A test can therefore call this once just to forget what earlier cases asked.
        std::lock_guard guard(mutex_);
        return std::exchange(asked_, {});
    }
    QString introspect(const QString&) const override { return {}; }
    // Runs on the thread the object was moved to. False leaves a message to Qt, as for anything
    // but a two-argument Properties.Get; true claims it, whether or not a reply follows.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != QLatin1String("org.freedesktop.DBus.Properties") ||
            message.member() != QLatin1String("Get") || message.arguments().size() != 2)
            return false;
        Answer given;
        {
            // The question is recorded before its answer is looked up, so one that gets silence or
            // an error still counts as asked. The lock ends with this block and is not held while
            // replying.
            std::lock_guard guard(mutex_);
            asked_.push_back(message.arguments().at(1).toString());
            const auto found = answers_.find(asked_.back());
            if (found != answers_.end()) given = found->second;
        }
        // Claiming the message without replying keeps Qt from sending an error in its place, so
        // the caller waits until its own time limit.
        if (given.kind == Answer::silence) return true;
        // Properties.Get returns a variant, so the content goes inside a QDBusVariant; sent bare,
        // the reply would have another signature.
        const QDBusMessage reply =
            given.kind == Answer::value
                ? message.createReply(QVariant::fromValue(QDBusVariant(given.content)))
                : message.createErrorReply(QDBusError::UnknownProperty, QStringLiteral("no such property"));
        // A timer delays the reply without blocking this thread, which can go on taking messages.
        // The lambda holds copies, because the references passed in may be gone when it fires.
        QTimer::singleShot(given.after, this, [connection, reply] { connection.send(reply); });
        return true;
    }

private:
    // Guards both the answers and the list of questions, which the two threads share.
    std::mutex mutex_;
    std::map<QString, Answer> answers_;
    std::vector<QString> asked_;
};

// A file manager of the test's own on the test's bus: it owns the file manager's name and its
// application's, as a GTK file manager does on one connection.
class FakeFileManager {
public:
    explicit FakeFileManager(const std::string& address) {
        // Qt can put these maps in a message only once their types are registered, here as
        // dictionaries from a string or an unsigned number to a list of strings.
        qDBusRegisterMetaType<WindowLocations>();
        qDBusRegisterMetaType<XidLocations>();
        thread_.start();
        object_.moveToThread(&thread_);
        // The thread must be running and own the object by now, or this blocking call would not
        // return. Because it waits, ready_ is written before the constructor ends and needs no
        // lock.
        QMetaObject::invokeMethod(
            &object_,
            [this, address] {
                QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(address), connectionName);
                // The object is in place before the names are claimed, so whoever finds a name
                // also finds the object. The first step that fails ends the chain and leaves
                // ready_ false.
                ready_ = bus.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), &object_) &&
                         bus.registerService(QStringLiteral("org.freedesktop.FileManager1")) &&
                         bus.registerService(filesAppId);
            },
            Qt::BlockingQueuedConnection);
    }
    ~FakeFileManager() {
        // The connection is closed on the thread that serves it, while its event loop still runs.
        // Only then is the thread stopped and waited for, so that no message is being handled when
        // the object is destroyed.
        QMetaObject::invokeMethod(
            &object_, [] { QDBusConnection::disconnectFromBus(connectionName); }, Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }
    bool ready() const { return ready_; }
    // The first list names windows by object path, the second by X id. They are set one after the
    // other, so call this between lookups, not during one.
    void answer(const Answer& windows, const Answer& xids) {
        object_.set(QStringLiteral("OpenWindowsWithLocations"), windows);
        object_.set(QStringLiteral("XUbuntuOpenLocationsXids"), xids);
    }
    std::vector<QString> asked() { return object_.takeAsked(); }

private:
    // Qt keeps connections by name for the whole process, so two of these fakes alive at once
    // would share one connection.
    static inline const QString connectionName = QStringLiteral("fake-file-manager");
    QThread thread_;
    // Declared after the thread, so it is destroyed first; the destructor has stopped the thread
    // by then.
    FileManagerObject object_;
    bool ready_ = false;
};

// On a real X server with a window manager and a session bus of the test's own: a window that GTK
// would mark as the file manager's, and a plain window of another program.
class FileManagerScope : public ::testing::Test, protected test::WindowModel {
protected:
    test::ScopedEnv zone{"TZ", "UTC"};
    test::ScopedEnv locale{"LC_ALL", "C.UTF-8"};
    std::unique_ptr<test::WindowManager> windowManager;
    std::unique_ptr<test::SessionBus> bus;
    std::unique_ptr<FakeFileManager> fileManager;
    std::unique_ptr<test::OtherProgramWindow> filesWindow;
    std::unique_ptr<test::OtherProgramWindow> plainWindow;
    // QDBusConnection has no default constructor; a name that nobody opened gives an unconnected
    // one, which SetUp replaces.
    QDBusConnection session{QStringLiteral("unconnected")};

    // Each step needs the one before: the fake needs the bus address, and the windows need a
    // window manager to be activated. A skip leaves SetUp at once, with the later pointers still
    // null.
    void SetUp() override {
        if (!test::haveX11()) GTEST_SKIP() << "no X server (xvfb-run is missing)";
        windowManager = std::make_unique<test::WindowManager>();
        if (!windowManager->running()) GTEST_SKIP() << "openbox is missing";
        bus = std::make_unique<test::SessionBus>();
        if (bus->address().empty()) GTEST_SKIP() << "dbus-daemon is missing";
        fileManager = std::make_unique<FakeFileManager>(bus->address());
        ASSERT_TRUE(fileManager->ready());
        session = QDBusConnection::connectToBus(QString::fromStdString(bus->address()), QStringLiteral("zarvo-test"));
        ASSERT_TRUE(session.isConnected());
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        plainWindow = std::make_unique<test::OtherProgramWindow>(0, 0, screen.width(), screen.height());
        filesWindow = std::make_unique<test::OtherProgramWindow>(100, 80, 1000, 600);
        // The title matters when a window lists several locations, as it picks among them. The
        // first case of the table below lists two, and this title names the folder expected there.
        filesWindow->setTextProperty("_NET_WM_NAME", "Tax Papers");
        markAsFileManagers(filesAppId.toStdString(), filesWindowPath.toStdString());
        // Gives the window manager time to take in the new windows before a test activates one.
        test::spin(300ms);
    }
    // Connections go before the daemon they lead to, and windows before their window manager. This
    // also runs after a skip, when resetting a null pointer does nothing.
    void TearDown() override {
        QDBusConnection::disconnectFromBus(QStringLiteral("zarvo-test"));
        fileManager.reset();
        filesWindow.reset();
        plainWindow.reset();
        bus.reset();
        windowManager.reset();
    }

    // Both properties are written on each call, so a case that changes one leaves nothing behind
    // for the next.
    void markAsFileManagers(const std::string& appId, const std::string& objectPath) {
        filesWindow->setTextProperty("_GTK_APPLICATION_ID", appId);
        filesWindow->setTextProperty("_GTK_WINDOW_OBJECT_PATH", objectPath);
    }

    // What the file manager says its first window shows, beside a second window.
    static Answer showing(const QStringList& locations) {
        // QMap sorts by key, so window/1 is sent first although it is written second. The other
        // window shows /home/ann, so picking the wrong entry gives a wrong folder instead of
        // passing unnoticed.
        return answer(QVariant::fromValue(
            WindowLocations{{QStringLiteral("/org/example/Files/window/2"), {QStringLiteral("file:///home/ann")}},
                            {filesWindowPath, locations}}));
    }
};

TEST_F(FileManagerScope, TheActiveFileManagerWindowGivesItsFolderAndEveryFailureNone) {
    const QString taxPapers = QStringLiteral("file:///home/ann/Tax%20Papers/");
    const struct {
        const char* name;
        bool filesActive;
        std::string appId;
        std::string objectPath;
        Answer windows;
        Answer xids;
        // Empty means that no folder is given, which is also what errors, silence and answers of
        // the wrong type must come to.
        std::optional<std::string> folder;
    } cases[] = {
        {"its first location, decoded, without the final /", true, filesAppId.toStdString(),
         filesWindowPath.toStdString(), showing({taxPapers, QStringLiteral("file:///home/ann/Tax%20Papers/2025.pdf")}),
         failure(), "/home/ann/Tax Papers"},
        {"the root stays /", true, filesAppId.toStdString(), filesWindowPath.toStdString(),
         showing({QStringLiteral("file:///")}), failure(), "/"},
        {"two final slashes lose one", true, filesAppId.toStdString(), filesWindowPath.toStdString(),
         showing({QStringLiteral("file:///home/ann//")}), failure(), "/home/ann/"},
        {"another window is active", false, filesAppId.toStdString(), filesWindowPath.toStdString(),
         showing({taxPapers}), failure(), std::nullopt},
        {"the file manager answers an error", true, filesAppId.toStdString(), filesWindowPath.toStdString(), failure(),
         failure(), std::nullopt},
        {"a location that is no file", true, filesAppId.toStdString(), filesWindowPath.toStdString(),
         showing({QStringLiteral("trash:///")}), failure(), std::nullopt},
        {"a location on another machine", true, filesAppId.toStdString(), filesWindowPath.toStdString(),
         showing({QStringLiteral("file://server/home/ann")}), failure(), std::nullopt},
        {"a window with no locations", true, filesAppId.toStdString(), filesWindowPath.toStdString(), showing({}),
         failure(), std::nullopt},
        {"a window the file manager does not list", true, filesAppId.toStdString(), "/org/example/Files/window/9",
         showing({taxPapers}), failure(), std::nullopt},
        {"the listed path on another application's window", true, "org.example.Other", filesWindowPath.toStdString(),
         showing({taxPapers}), failure(), std::nullopt},
        {"an answer of another type", true, filesAppId.toStdString(), filesWindowPath.toStdString(), answer(taxPapers),
         failure(), std::nullopt},
        {"a file manager that never answers", true, filesAppId.toStdString(), filesWindowPath.toStdString(), silence(),
         silence(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        markAsFileManagers(c.appId, c.objectPath);
        fileManager->answer(c.windows, c.xids);
        // With the plain window active, the file manager's window keeps its marks and stays
        // listed, so only the active window makes the difference.
        ASSERT_TRUE(c.filesActive ? filesWindow->activate() : plainWindow->activate());
        EXPECT_EQ(FinderBridge::currentFolder(session), c.folder);
    }
}

// The marks are blanked and the first list fails, which leaves the X id as the only way to the
// folder. Both windows are listed, so the id has to choose. The title, still "Tax Papers", does
// not match "shared files", yet a single location is accepted.
TEST_F(FileManagerScope, UbuntusFileManagerNamesItsWindowsByTheirXIds) {
    markAsFileManagers("", "");
    fileManager->answer(failure(), answer(QVariant::fromValue(XidLocations{
                                       {plainWindow->id(), {QStringLiteral("file:///home/ann")}},
                                       {filesWindow->id(), {QStringLiteral("file:///srv/shared%20files/")}}})));
    ASSERT_TRUE(filesWindow->activate());
    EXPECT_EQ(FinderBridge::currentFolder(session), "/srv/shared files");
}

// The file manager lists one location for each tab of a window, in tab order, and titles the
// window after the tab it shows.
TEST_F(FileManagerScope, AWindowWithTabsGivesTheFolderOfTheTabItShows) {
    const QStringList tabs = {QStringLiteral("file:///home/ann/Music"), QStringLiteral("file:///home/ann/Pictures")};
    // A title that names no tab, such as that of a search, must give no folder rather than the
    // first tab's.
    const struct {
        const char* title;
        std::optional<std::string> folder;
    } cases[] = {
        {"Pictures", "/home/ann/Pictures"},
        {"Music", "/home/ann/Music"},
        {"Search for \u201Cinvoice\u201D", std::nullopt},
    };
    fileManager->answer(showing(tabs), failure());
    ASSERT_TRUE(filesWindow->activate());
    for (const auto& c : cases) {
        // The window stays active while its title changes, so the title has to be read anew at
        // each lookup.
        filesWindow->setTextProperty("_NET_WM_NAME", c.title);
        EXPECT_EQ(FinderBridge::currentFolder(session), c.folder) << c.title;
    }
}

// A dialog of the file manager (its properties, a rename) carries none of the marks of its windows.
TEST_F(FileManagerScope, ADialogOfTheFileManagerGivesTheFolderOfItsWindow) {
    fileManager->answer(showing({QStringLiteral("file:///home/ann/Tax%20Papers")}), failure());
    const struct {
        const char* name;
        test::OtherProgramWindow* owner;
        std::optional<std::string> folder;
    } cases[] = {
        {"of the file manager's window", filesWindow.get(), "/home/ann/Tax Papers"},
        {"of another program's window", plainWindow.get(), std::nullopt},
    };
    for (const auto& c : cases) {
        // The last argument ties the dialog to its owner, the only way from it to a folder, as it
        // has no marks itself. It closes at the end of each pass, before the next case opens its
        // own.
        test::OtherProgramWindow dialog(300, 200, 400, 300, c.owner->id());
        dialog.setTextProperty("_NET_WM_NAME", "Properties");
        ASSERT_TRUE(dialog.activate()) << c.name;
        EXPECT_EQ(FinderBridge::currentFolder(session), c.folder) << c.name;
    }
}

// The shortcut waits for the whole lookup once: a file manager that does not answer its first
// list leaves no time for the second, and one that answered is not asked again.
TEST_F(FileManagerScope, TheFileManagerIsAskedWithinOneBudgetAndOnlyUntilItAnswers) {
    const QString windows = QStringLiteral("OpenWindowsWithLocations"), xids = QStringLiteral("XUbuntuOpenLocationsXids");
    // Gives /srv, a folder the first list never names, so the result shows which list it came
    // from.
    const Answer byXid = answer(QVariant::fromValue(XidLocations{{filesWindow->id(), {QStringLiteral("file:///srv")}}}));
    // Only an error on the first list leads to the second. Silence uses up the whole wait, and an
    // answer without the window is final, so in both cases /srv is not found although the second
    // list holds it.
    const struct {
        const char* name;
        Answer windows;
        Answer xids;
        std::vector<QString> asked;
        std::optional<std::string> folder;
    } cases[] = {
        {"hung", silence(), silence(), {windows}, std::nullopt},
        {"hung, with the window in its second list", silence(), byXid, {windows}, std::nullopt},
        {"the window listed", showing({QStringLiteral("file:///home/ann")}), byXid, {windows}, "/home/ann"},
        {"the window not listed",
         answer(QVariant::fromValue(WindowLocations{{QStringLiteral("/org/example/Files/window/2"), {}}})),
         byXid,
         {windows},
         std::nullopt},
        {"the first list unknown to it", failure(), byXid, {windows, xids}, "/srv"},
    };
    ASSERT_TRUE(filesWindow->activate());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set first, then the questions of earlier cases are dropped, so that the check below sees
        // this lookup's alone.
        fileManager->answer(c.windows, c.xids);
        (void)fileManager->asked();
        EXPECT_EQ(FinderBridge::currentFolder(session), c.folder);
        // What was asked in time has reached the file manager once the answer is given up.
        test::spin(100ms);
        EXPECT_EQ(fileManager->asked(), c.asked);
    }
}

// What the first question leaves of the half second is all the second gets.
TEST_F(FileManagerScope, ASlowAnswerLeavesOnlyTheRestOfTheBudgetForTheNextQuestion) {
    // The error comes after 300 ms and leaves about 200 ms of the 500, but the second answer needs
    // 300 ms more. If each question had its own half second, this would give /srv.
    fileManager->answer(
        late(failure(), 300ms),
        late(answer(QVariant::fromValue(XidLocations{{filesWindow->id(), {QStringLiteral("file:///srv")}}})), 300ms));
    ASSERT_TRUE(filesWindow->activate());
    EXPECT_EQ(FinderBridge::currentFolder(session), std::nullopt);
}

// A quick bar over a small home that the global shortcut opens and closes, offering what the file
// manager gives as the application's shortcut does.
class ShortcutBar {
public:
    ShortcutBar(test::WindowModel& window, const QDBusConnection& session) {
        test::IndexBuilder home;
        for (const char* folder : {"Tax Papers", "Downloads", "Pictures", "Music"})
            home.add({.name = std::string("home/ann/") + folder, .folder = true, .mtime = 1765800000});
        // Two names with "invoice" lie in Tax Papers and one in Downloads, so a search for it
        // finds 2 in the folder and 3 in the whole home. "holiday" works the same way: 2 in
        // Pictures, 1 in Music.
        home.add({.name = "home/ann/Tax Papers/invoice 1043 Northwind.pdf", .size = 81'113, .mtime = 1765800000});
        home.add({.name = "home/ann/Tax Papers/invoice-march-2025.pdf", .size = 120'000, .mtime = 1765700000});
        home.add({.name = "home/ann/Downloads/invoices.xlsx", .size = 48'000, .mtime = 1765800000});
        home.add({.name = "home/ann/Pictures/holiday 2025 beach.jpg", .size = 2'400'000, .mtime = 1765800000});
        home.add({.name = "home/ann/Pictures/holiday 2025 harbour.jpg", .size = 2'100'000, .mtime = 1765700000});
        home.add({.name = "home/ann/Music/holiday songs.m3u", .size = 1'200, .mtime = 1765800000});
        home.installIn(window.model);
        QuickBarController::Services services{window.model, window.center, window.timers, icons_, thumbnails_};
        // Both launchers report success without starting a program.
        services.launchers = {[](const std::string&) { return true; },
                              [](const std::vector<std::string>&) { return true; }};
        bar = std::make_unique<QuickBarController>(services);
        // The folder is looked up before show() runs, while the window under the shortcut is still
        // the active one; once the bar has the keyboard, that window no longer is. A press while
        // the bar is visible only hides it.
        registered_ = HotKey::registerShortcut([this, session] {
            if (bar->visible()) bar->hide();
            else bar->show(FinderBridge::currentFolder(session));
        });
    }
    // The handler holds `this`, so it is removed before the members it uses are destroyed.
    ~ShortcutBar() { HotKey::unregisterShortcut(); }
    bool registered() const { return registered_; }

    // The shortcut's press, from the keyboard, until the bar has the keys.
    bool press() {
        // Waiting for the focus matters because xdotool types into whichever window has the
        // keyboard.
        return test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+space")}) &&
               test::waitUntil([&] { return bar->visible() && bar->field()->hasFocus(); });
    }
    // Asks whether the button would show inside the panel, so the answer does not depend on the
    // panel itself being on screen.
    bool offers() const { return bar->scopeButton()->isVisibleTo(bar->panel()); }

    // Takes the offer, types `text` and waits for `count` results, then pictures the screen.
    void searchOfferedFolder(const QString& text, size_t count, const QString& picture) {
        // A failed ASSERT ends only this method; the calling test goes on.
        bar->scopeButton()->click();
        ASSERT_TRUE(test::xdotool({QStringLiteral("type"), text}));
        // The count alone is not enough: "inv" already finds the same two files as "invoice", so
        // the full text must have arrived too.
        EXPECT_TRUE(test::waitUntil([&] { return bar->field()->text() == text && bar->results().size() == count; }))
            << bar->results().size();
        ASSERT_TRUE(test::xdotool({QStringLiteral("mousemove"), QStringLiteral("5"), QStringLiteral("5")}));
        test::spin(500ms);
        // Window 0 stands for the whole screen, so the picture also holds the windows behind the
        // bar.
        const QImage screen = bar->panel()->screen()->grabWindow(0).toImage();
        EXPECT_TRUE(test::saveScreenshot(screen, picture));
    }

    std::unique_ptr<QuickBarController> bar;

private:
    IconCache icons_;
    Thumbnails thumbnails_{[](const std::string&, QSize) { return std::optional<QImage>(); }};
    bool registered_ = false;
};

// The global shortcut over the file manager's window opens the bar offering its folder, and over
// another window without one; the picture shows the offer taken.
TEST_F(FileManagerScope, TheShortcutOverTheFileManagerOpensTheBarScopedToItsFolder) {
    ASSERT_TRUE(startReady());
    ShortcutBar shortcut(*this, session);
    ASSERT_TRUE(shortcut.registered());
    fileManager->answer(showing({QStringLiteral("file:///home/ann/Tax%20Papers")}), failure());

    ASSERT_TRUE(plainWindow->activate());
    ASSERT_TRUE(shortcut.press());
    EXPECT_FALSE(shortcut.offers());
    // Without this, the next press would find the bar visible and hide it instead of looking up
    // the folder.
    shortcut.bar->hide();

    ASSERT_TRUE(filesWindow->activate());
    ASSERT_TRUE(shortcut.press());
    ASSERT_TRUE(shortcut.offers());
    EXPECT_EQ(shortcut.bar->scopeButton()->text(), QStringLiteral("Only in \u201CTax Papers\u201D"));
    shortcut.searchOfferedFolder(QStringLiteral("invoice"), 2, QStringLiteral("quick-bar-scoped"));
}

// Over a window with two tabs, the bar offers the folder of the tab shown, not the first tab's.
TEST_F(FileManagerScope, TheShortcutOverAWindowWithTabsOffersTheShownTabsFolder) {
    ASSERT_TRUE(startReady());
    ShortcutBar shortcut(*this, session);
    ASSERT_TRUE(shortcut.registered());
    fileManager->answer(
        showing({QStringLiteral("file:///home/ann/Music"), QStringLiteral("file:///home/ann/Pictures")}), failure());
    filesWindow->setTextProperty("_NET_WM_NAME", "Pictures");
    // The offer does not depend on this painting: the tab test above gets its folder from the
    // title alone.
    filesWindow->paintTabs({"Music", "Pictures"}, 1);

    ASSERT_TRUE(filesWindow->activate());
    ASSERT_TRUE(shortcut.press());
    ASSERT_TRUE(shortcut.offers());
    EXPECT_EQ(shortcut.bar->scopeButton()->text(), QStringLiteral("Only in \u201CPictures\u201D"));
    // The count tells the scopes apart: Pictures holds 2 matches, the first tab's Music 1 and the
    // whole home 3.
    shortcut.searchOfferedFolder(QStringLiteral("holiday"), 2, QStringLiteral("quick-bar-tabs"));
}

}  // namespace
}  // namespace zarvo
