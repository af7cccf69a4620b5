/*
 * Takes pictures of the application's windows as the developer switches ask. scheduleIfRequested()
 * arms the sequence, arrange() puts the windows into their state, and after a pause capture()
 * draws them and finish() reports and perhaps quits. Onboarding takes a shorter way that waits for
 * no index. The later steps run from timers, so they hold the delegate and the quick bar's panel
 * through QPointer and check them again when they run.
 */
#include "ui/shell/Snapshot.h"

#include <QApplication>
#include <QPointer>
#include <QTableView>
#include <QTimer>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "app/AppModel.h"
#include "platform/DeveloperSwitches.h"
#include "ui/common/WindowPicture.h"
#include "ui/shell/AppDelegate.h"

namespace zarvo {

namespace {

const DeveloperSwitches& switches() { return DeveloperSwitches::current(); }

// The pause before the pictures are taken.
double pause() { return Snapshot::delay(switches().delay ? switches().delay->c_str() : nullptr); }

// Seconds are rounded to milliseconds, 2.5 to 2500; the longest delay, 3600 s, gives 3,600,000 and
// fits an int. With qApp as context, the work is dropped if the application object goes first.
void after(double seconds, std::function<void()> work) {
    QTimer::singleShot(static_cast<int>(std::lround(seconds * 1000)), qApp, std::move(work));
}

// A window that cannot be drawn or a file that cannot be written is skipped without a word.
void writeImage(QWidget* window, const std::string& file) {
    if (!window) return;
    const QImage picture = windowPicture(window);
    if (picture.isNull()) return;
    picture.save(QString::fromStdString(file), "PNG");
}

// Flushed at once, because stdout into a pipe is buffered in blocks and a waiting reader would not
// see the line yet.
void line(const std::string& text) {
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}

// Comes after the last picture, so whoever waits for this line finds the files already written.
void finish(AppDelegate& delegate) {
    line("snapshot written");
    if (switches().exit) delegate.quit();
}

void capture(AppDelegate& delegate, const std::string& folder, const QPointer<QWidget>& quick) {
    // Drawn from its widgets: also when it was hidden for the quick bar.
    if (MainWindowController* main = delegate.main()) writeImage(main->window(), folder + "/main.png");
    if (ChangesWindowController* changes = delegate.changes()) writeImage(changes->window(), folder + "/changes.png");
    writeImage(delegate.settingsWindow(), folder + "/settings.png");
    // The panel may have been destroyed or hidden during the pause; it then gets neither a line
    // nor a picture.
    if (quick && quick->isVisible()) {
        line("quick window " + std::to_string(static_cast<unsigned long long>(quick->winId())));
        writeImage(quick, folder + "/quick.png");
    }
    finish(delegate);
}

// The quick bar's panel when it was opened.
QPointer<QWidget> arrange(AppDelegate& delegate) {
    MainWindowController* main = delegate.main();
    if (!main) return {};
    // A description wins over a query when both are set.
    if (const auto& description = switches().describe) {
        main->describeForTesting(*description);
    } else if (const auto& query = switches().query) {
        main->searchField()->setText(QString::fromStdString(*query));
        main->runSearch(false);
    }
    if (switches().selectFirst) {
        QPointer<QTableView> table(main->table());
        // With the default pause of 2.5 s the row is selected about 1 s before the pictures; a
        // pause below 1.5 s takes them before the selection.
        after(1.5, [table] {
            if (!table) return;
            table->setFocus();
            table->selectRow(0);
        });
    }
    if (switches().changes) delegate.showChanges();
    if (const auto& scope = switches().offerScope) main->setOfferedScope(*scope);
    if (switches().settings) delegate.showSettings();
    const auto& quickText = switches().quick;
    // Without a text for the quick bar the main window stays visible and capture() gets a null
    // pointer.
    if (!quickText || !delegate.parts().openQuickBar) return {};
    main->window()->hide();
    std::optional<QString> scope;
    if (const auto& folder = switches().quickScope) scope = QString::fromStdString(*folder);
    return delegate.parts().openQuickBar(QString::fromStdString(*quickText), scope);
}

}  // namespace

double Snapshot::delay(const char* value) {
    if (!value) return defaultDelay;
    const char* end = value + std::strlen(value);
    double seconds = 0;
    // from_chars ignores the locale and skips no blanks: " 2" fails at once, and "2s" stops at the
    // s, where stop != end turns it down. "inf" and "nan" do parse, which is why isfinite()
    // follows.
    const auto [stop, error] = std::from_chars(value, end, seconds);
    if (error != std::errc() || stop != end || value == end) return defaultDelay;
    // Outside these, the timer's milliseconds would overflow or never come.
    if (!std::isfinite(seconds) || seconds < 0 || seconds > longestDelay) return defaultDelay;
    return seconds;
}

void Snapshot::scheduleIfRequested(AppDelegate& delegate) {
    const auto& folder = switches().snapshot;
    if (!folder) return;
    QPointer<AppDelegate> self(&delegate);

    if (switches().onboarding) {
        after(pause(), [self, folder = *folder] {
            if (!self) return;
            writeImage(self->onboardingWindow(), folder + "/onboarding.png");
            finish(*self);
        });
        return;
    }

    // The sequence runs once, on the first ready state.
    auto token = std::make_shared<NotificationCenter::Token>(0);
    NotificationCenter& center = delegate.services().notifications;
    AppModel& model = delegate.services().model;
    *token = center.addObserver(NotificationName::indexStateChanged,
                                [self, token, &center, &model, folder = *folder](const std::any&) {
                                    // The handler needs a token that addObserver() returns only
                                    // after the handler is made, hence the shared one. Zero means
                                    // not yet assigned or already run.
                                    if (!self || !model.state().isReady() || *token == 0) return;
                                    // Removed before arrange(), so that a state posted while the
                                    // windows are put up cannot start the sequence again.
                                    center.removeObserver(*token);
                                    *token = 0;
                                    QPointer<QWidget> quick = arrange(*self);
                                    after(pause(), [self, folder, quick] {
                                        if (self) capture(*self, folder, quick);
                                    });
                                });
}

}  // namespace zarvo
