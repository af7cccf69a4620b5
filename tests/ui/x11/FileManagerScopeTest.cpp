#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMap>
#include <QThread>
#include <map>
#include <mutex>

#include "support/EditIndex.h"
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

const QString filesAppId = QStringLiteral("org.example.Files");
const QString filesWindowPath = QStringLiteral("/org/example/Files/window/1");

// How the fake file manager answers a read of one property.
struct Answer {
    enum Kind { value, error, silence } kind = error;
    QVariant content;
};
Answer answer(QVariant content) { return {Answer::value, std::move(content)}; }
Answer failure() { return {Answer::error, {}}; }
Answer silence() { return {Answer::silence, {}}; }

// The properties of org.freedesktop.FileManager1, answered as the test says, on a thread of their
// own: the code under test waits for the answer on the main thread.
class FileManagerObject : public QDBusVirtualObject {
public:
    void set(const QString& property, Answer given) {
        std::lock_guard guard(mutex_);
        answers_[property] = std::move(given);
    }
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != QLatin1String("org.freedesktop.DBus.Properties") ||
            message.member() != QLatin1String("Get") || message.arguments().size() != 2)
            return false;
        Answer given;
        {
            std::lock_guard guard(mutex_);
            const auto found = answers_.find(message.arguments().at(1).toString());
            if (found != answers_.end()) given = found->second;
        }
        if (given.kind == Answer::value)
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(given.content))));
        else if (given.kind == Answer::error)
            connection.send(message.createErrorReply(QDBusError::UnknownProperty, QStringLiteral("no such property")));
        return true;
    }

private:
    std::mutex mutex_;
    std::map<QString, Answer> answers_;
};

// A file manager of the test's own on the test's bus: it owns the file manager's name and its
// application's, as a GTK file manager does on one connection.
class FakeFileManager {
public:
    explicit FakeFileManager(const std::string& address) {
        qDBusRegisterMetaType<WindowLocations>();
        qDBusRegisterMetaType<XidLocations>();
        thread_.start();
        object_.moveToThread(&thread_);
        QMetaObject::invokeMethod(
            &object_,
            [this, address] {
                QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(address), connectionName);
                ready_ = bus.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), &object_) &&
                         bus.registerService(QStringLiteral("org.freedesktop.FileManager1")) &&
                         bus.registerService(filesAppId);
            },
            Qt::BlockingQueuedConnection);
    }
    ~FakeFileManager() {
        QMetaObject::invokeMethod(
            &object_, [] { QDBusConnection::disconnectFromBus(connectionName); }, Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }
    bool ready() const { return ready_; }
    void answer(const Answer& windows, const Answer& xids) {
        object_.set(QStringLiteral("OpenWindowsWithLocations"), windows);
        object_.set(QStringLiteral("XUbuntuOpenLocationsXids"), xids);
    }

private:
    static inline const QString connectionName = QStringLiteral("fake-file-manager");
    QThread thread_;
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
    QDBusConnection session{QStringLiteral("unconnected")};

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
        plainWindow = std::make_unique<test::OtherProgramWindow>(0, 0, 1280, 800);
        filesWindow = std::make_unique<test::OtherProgramWindow>(100, 80, 1000, 600);
        filesWindow->setTextProperty("_NET_WM_NAME", "Tax Papers");
        markAsFileManagers(filesAppId.toStdString(), filesWindowPath.toStdString());
        test::spin(300ms);
    }
    void TearDown() override {
        QDBusConnection::disconnectFromBus(QStringLiteral("zarvo-test"));
        fileManager.reset();
        filesWindow.reset();
        plainWindow.reset();
        bus.reset();
        windowManager.reset();
    }

    void markAsFileManagers(const std::string& appId, const std::string& objectPath) {
        filesWindow->setTextProperty("_GTK_APPLICATION_ID", appId);
        filesWindow->setTextProperty("_GTK_WINDOW_OBJECT_PATH", objectPath);
    }

    // What the file manager says its first window shows, beside a second window.
    static Answer showing(const QStringList& locations) {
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
        ASSERT_TRUE(c.filesActive ? filesWindow->activate() : plainWindow->activate());
        EXPECT_EQ(FinderBridge::currentFolder(session), c.folder);
    }
}

TEST_F(FileManagerScope, UbuntusFileManagerNamesItsWindowsByTheirXIds) {
    markAsFileManagers("", "");
    fileManager->answer(failure(), answer(QVariant::fromValue(XidLocations{
                                       {plainWindow->id(), {QStringLiteral("file:///home/ann")}},
                                       {filesWindow->id(), {QStringLiteral("file:///srv/shared%20files/")}}})));
    ASSERT_TRUE(filesWindow->activate());
    EXPECT_EQ(FinderBridge::currentFolder(session), "/srv/shared files");
}

// The global shortcut over the file manager's window opens the bar offering its folder, and over
// another window without one; the picture shows the offer taken.
TEST_F(FileManagerScope, TheShortcutOverTheFileManagerOpensTheBarScopedToItsFolder) {
    ASSERT_TRUE(startReady());
    test::editIndex(model, [&](FileIndex& live) {
        FileIndex index;
        const int32_t root = index.append("", -1, true, false, 0, 0);
        const int32_t ann = index.append("ann", index.append("home", root, true, false, 0, 0), true, false, 0, 0);
        const int32_t papers = index.append("Tax Papers", ann, true, false, 0, 1765800000);
        const int32_t downloads = index.append("Downloads", ann, true, false, 0, 1765800000);
        index.append("invoice 1043 Northwind.pdf", papers, false, false, 81'113, 1765800000);
        index.append("invoice-march-2025.pdf", papers, false, false, 120'000, 1765700000);
        index.append("invoices.xlsx", downloads, false, false, 48'000, 1765800000);
        live = std::move(index);
        model.indexSerial = AppModel::newIndexSerial();
    });
    IconCache icons;
    Thumbnails thumbnails{[](const std::string&, QSize) { return std::optional<QImage>(); }};
    QuickBarController::Services services{model, center, timers, icons, thumbnails};
    services.launchers = {[](const std::string&) { return true; },
                          [](const std::vector<std::string>&) { return true; }};
    QuickBarController bar(services);
    ASSERT_TRUE(HotKey::registerShortcut([&] {
        if (bar.visible()) bar.hide();
        else bar.show(FinderBridge::currentFolder(session));
    }));
    fileManager->answer(showing({QStringLiteral("file:///home/ann/Tax%20Papers")}), failure());
    auto press = [&] {
        ASSERT_TRUE(test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+alt+space")}));
        ASSERT_TRUE(test::waitUntil([&] { return bar.visible() && bar.field()->hasFocus(); }));
    };

    ASSERT_TRUE(plainWindow->activate());
    press();
    EXPECT_FALSE(bar.scopeButton()->isVisibleTo(bar.panel()));
    bar.hide();

    ASSERT_TRUE(filesWindow->activate());
    press();
    ASSERT_TRUE(bar.scopeButton()->isVisibleTo(bar.panel()));
    EXPECT_EQ(bar.scopeButton()->text(), QStringLiteral("Only in \u201CTax Papers\u201D"));
    bar.scopeButton()->click();
    ASSERT_TRUE(test::xdotool({QStringLiteral("type"), QStringLiteral("invoice")}));
    EXPECT_TRUE(test::waitUntil([&] {
        return bar.field()->text() == QStringLiteral("invoice") && bar.results().size() == 2;
    })) << bar.results().size();
    ASSERT_TRUE(test::xdotool({QStringLiteral("mousemove"), QStringLiteral("5"), QStringLiteral("5")}));
    test::spin(500ms);
    const QImage screen = bar.panel()->screen()->grabWindow(0).toImage();
    EXPECT_TRUE(test::saveScreenshot(screen, QStringLiteral("quick-bar-scoped")));
    HotKey::unregisterShortcut();
}

}  // namespace
}  // namespace zarvo
