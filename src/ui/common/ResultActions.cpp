/*
 * Carries out what the user asks for on selected rows. Each action first turns the selection's ids
 * into paths and stops if one of them no longer fits the index. Copying then fills the clipboard
 * at once, while opening, revealing and trashing go to one worker queue shared by every instance.
 * The worker collects what went wrong and posts it to the main queue, where the signals are
 * emitted if the object still exists. Work on the queue uses its own copies of the paths and
 * launchers, because the object may be gone before it runs.
 */
#include "ui/common/ResultActions.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <cerrno>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <system_error>

#include "platform/MainQueue.h"
#include "platform/SerialQueue.h"
#include "platform/Text.h"
#include "platform/Trash.h"
#include "platform/Workspace.h"
#include "ui/common/OpenFailure.h"

namespace zarvo {

namespace {

// Created once and never destroyed: a launcher still running at quit never meets a destroyed queue.
SerialQueue& actionQueue() {
    static SerialQueue* const queue = new SerialQueue("tovrick.actions");
    return *queue;
}

// The separator stands between lines only: "a" and "b" give "a", separator, "b", and an empty list
// gives no bytes.
QByteArray joined(const std::vector<std::string>& lines, const char* separator) {
    QByteArray bytes;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) bytes += separator;
        bytes += QByteArray::fromStdString(lines[i]);
    }
    return bytes;
}

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole string is returned.
std::string lastComponent(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// From the worker: tells the window, on the main thread, of the paths that `verb` ("opened",
// "moved to the Trash") failed for, each with its reason. The alert names the first few only, so
// that it stays short enough for any screen.
void reportFailures(MainQueue& main, QPointer<ResultActions> self, std::vector<std::pair<std::string, QString>> failures,
                    const char* verb) {
    if (failures.empty()) return;
    main.async([self, failures = std::move(failures), verb] {
        if (!self) return;
        // Repaired for display only, since file names may hold bytes that are not UTF-8.
        const QString name = QString::fromStdString(repairedUtf8(lastComponent(failures.front().first)));
        const QString text = failures.size() == 1
                                 ? QStringLiteral("\u201C%1\u201D could not be %2.").arg(name, QLatin1String(verb))
                                 : QStringLiteral("%1 items could not be %2.").arg(failures.size()).arg(QLatin1String(verb));
        QString details;
        // Six failures are all named, because "and 1 more" would take as much room as the sixth
        // line; seven give five names and "and 2 more".
        const size_t named =
            failures.size() > ResultActions::namedFailures + 1 ? ResultActions::namedFailures : failures.size();
        for (size_t i = 0; i < named; ++i) {
            if (!details.isEmpty()) details += QLatin1Char('\n');
            details +=
                QString::fromStdString(repairedUtf8(failures[i].first)) + QStringLiteral(": ") + failures[i].second;
        }
        if (named < failures.size()) details += QStringLiteral("\nand %1 more").arg(failures.size() - named);
        Q_EMIT self->failed(text, details);
    });
}

// From the worker: tells the status line of the paths that had already gone when asked for.
void reportGone(MainQueue& main, QPointer<ResultActions> self, const std::vector<std::string>& gone) {
    if (gone.empty()) return;
    const QString text = gone.size() == 1 ? QStringLiteral("\u201C%1\u201D is no longer there.")
                                                .arg(QString::fromStdString(repairedUtf8(lastComponent(gone.front()))))
                                          : QStringLiteral("%1 items are no longer there.").arg(gone.size());
    main.async([self, text] {
        if (self) Q_EMIT self->refused(text);
    });
}

bool isGone(const std::string& path) {
    struct stat status {};
    // lstat does not follow links, so a link whose target is missing still counts as there. Other
    // errors, such as a denied folder, do not mean gone.
    return ::lstat(path.c_str(), &status) != 0 && errno == ENOENT;
}

// The paths without those below another of them: a folder takes what it holds along.
std::vector<std::string> outermost(std::vector<std::string> paths) {
    // A copy of the whole list, since erase_if moves the strings of the vector around while the
    // test still needs every path.
    const std::set<std::string> asked(paths.begin(), paths.end());
    const auto below = [&](const std::string& path) {
        // Tries each parent up to the one just below the root: "/a/b/c" looks for "/a/b", then
        // "/a". Cutting at slashes keeps "/ab" from counting as below "/a".
        for (size_t slash = path.rfind('/'); slash != std::string::npos && slash > 0;
             slash = path.rfind('/', slash - 1))
            if (asked.count(path.substr(0, slash))) return true;
        return false;
    };
    std::erase_if(paths, below);
    return paths;
}

}  // namespace

ResultActions::ResultActions(IndexReader reader, MainQueue& main, QObject* parent, Launchers launchers)
    : QObject(parent),
      index_(std::move(reader)),
      main_(main),
      worker_(actionQueue()),
      launchers_(std::move(launchers)) {}

// One bad id gives nothing at all, so an action never runs on part of a selection. An empty
// selection of the live index gives an empty list, not a refusal.
std::optional<std::vector<std::string>> ResultActions::paths(const Selection& selection) const {
    std::vector<std::string> found;
    found.reserve(selection.items.size());
    return index_.readWithSerial(
        [&](const FileIndex& index, uint64_t serial) -> std::optional<std::vector<std::string>> {
            // Ids have a meaning only within their own index, so the serial is compared before any
            // id is used.
            if (selection.indexSerial != serial) return std::nullopt;
            for (const Selection::Item& item : selection.items) {
                if (item.id < 0 || static_cast<size_t>(item.id) >= index.count()) return std::nullopt;
                std::string path = index.pathBytes(item.id);
                // The same id may name another file by now; both sides are compared as raw bytes.
                if (lastComponent(path) != item.name) return std::nullopt;
                found.push_back(std::move(path));
            }
            return found;
        });
}

std::optional<std::vector<std::string>> ResultActions::checkedPaths(const Selection& selection) {
    // Nothing chosen is no error, so it ends without a message; only a stale selection is
    // reported.
    if (selection.empty()) return std::nullopt;
    auto found = paths(selection);
    if (!found) Q_EMIT refused(QString::fromUtf8(staleText));
    return found;
}

// The queue is captured by reference and must outlive the work. finished() is posted after the
// work has returned, and so after any report the work itself has posted; it comes for failed work
// too.
void ResultActions::onWorker(std::function<void()> work) {
    QPointer<ResultActions> self(this);
    MainQueue& main = main_;
    worker_.async([work = std::move(work), self, &main] {
        work();
        main.async([self] {
            if (self) Q_EMIT self->finished();
        });
    });
}

void ResultActions::open(const Selection& selection) {
    auto found = checkedPaths(selection);
    if (!found) return;
    // One by one in row order.
    QPointer<ResultActions> self(this);
    MainQueue& main = main_;
    onWorker([open = launchers_.open, paths = std::move(*found), self, &main] {
        std::vector<std::pair<std::string, QString>> failures;
        // A failure does not stop the loop. The reason is asked for right after the failed call,
        // on the same thread.
        for (const std::string& path : paths)
            if (!open(path)) failures.emplace_back(path, OpenFailure::openerProblem());
        reportFailures(main, self, std::move(failures), "opened");
    });
}

void ResultActions::reveal(const Selection& selection) {
    auto found = checkedPaths(selection);
    if (!found) return;
    QPointer<ResultActions> self(this);
    MainQueue& main = main_;
    onWorker([reveal = launchers_.reveal, paths = std::move(*found), self, &main] {
        // The file manager gets all paths in one request with one answer, so a failure is reported
        // for every path.
        if (reveal(paths)) return;
        std::vector<std::pair<std::string, QString>> failures;
        for (const std::string& path : paths) failures.emplace_back(path, OpenFailure::revealProblem());
        reportFailures(main, self, std::move(failures), "shown in the file manager");
    });
}

// The caller owns the result until the clipboard or a drag takes it. For "/a" and "/b" the text
// form is "/a", a line feed and "/b".
QMimeData* ResultActions::fileData(const std::vector<std::string>& paths) {
    std::vector<std::string> urls;
    urls.reserve(paths.size());
    for (const std::string& path : paths) urls.push_back(Workspace::fileUrl(path));
    auto* data = new QMimeData();
    // RFC 2483 ends every line of a URI list with CR LF.
    data->setData(QStringLiteral("text/uri-list"), joined(urls, "\r\n") + "\r\n");
    // The first line says what a paste does with the files that follow, here copying them.
    data->setData(QStringLiteral("x-special/gnome-copied-files"), "copy\n" + joined(urls, "\n"));
    data->setData(QStringLiteral("text/plain"), joined(paths, "\n"));
    return data;
}

void ResultActions::copy(const Selection& selection) {
    auto found = checkedPaths(selection);
    if (!found) return;
    QGuiApplication::clipboard()->setMimeData(fileData(*found));
}

void ResultActions::copyPaths(const Selection& selection) {
    auto found = checkedPaths(selection);
    if (!found) return;
    auto* data = new QMimeData();
    // Set as bytes, not through setText, so that a path that is not UTF-8 reaches the clipboard
    // unchanged.
    data->setData(QStringLiteral("text/plain"), joined(*found, "\n"));
    QGuiApplication::clipboard()->setMimeData(data);
}

void ResultActions::moveToTrash(const Selection& selection) {
    auto found = checkedPaths(selection);
    if (!found) return;
    // The list is not touched: moved items leave it when the index reports them gone.
    QPointer<ResultActions> self(this);
    MainQueue& main = main_;
    // Without outermost, a file inside a selected folder would be asked for again after it had
    // left with the folder, and be reported as gone.
    onWorker([paths = outermost(std::move(*found)), self, &main] {
        std::vector<std::pair<std::string, QString>> failures;
        // A row stays until the index reports its file gone: a second Delete finds nothing to move.
        std::vector<std::string> gone;
        for (const std::string& path : paths) {
            // Whether the file exists is looked up only after a failed move, to tell a vanished
            // file from one that could not be moved.
            const auto moved = Trash::moveToTrash(path);
            if (moved) continue;
            if (isGone(path)) gone.push_back(path);
            else failures.emplace_back(path, QString::fromStdString(repairedUtf8(moved.error())));
        }
        // Both reports can come from one action: of three files, one moved, one gone and one
        // denied give a status line for the second and an alert for the third.
        reportGone(main, self, gone);
        reportFailures(main, self, std::move(failures), "moved to the Trash");
    });
}

}  // namespace zarvo
