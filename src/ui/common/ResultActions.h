#pragma once
// What the user does with found entries, for every window that lists them (the main window, its
// menus, the quick bar): open, show in the file manager, copy the files or their paths, move them
// to the trash, drag them out. Entries are named by ids of the index that was live when they were
// found; before it acts, an action checks that each id still names the file the user saw, and
// refuses as a whole otherwise. Paths are the file system's bytes, never a repaired display name.
// Child processes and D-Bus requests run on a worker queue of their own: the window never waits.

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "index/IndexReader.h"
#include "platform/Workspace.h"

class QMimeData;

namespace zarvo {

class MainQueue;
class SerialQueue;

// The actions' titles in every menu that offers them.
namespace ActionTitle {
inline constexpr char open[] = "Open";
inline constexpr char reveal[] = "Show in File Manager";
inline constexpr char preview[] = "Preview";
inline constexpr char copy[] = "Copy";
inline constexpr char copyPath[] = "Copy Path";
inline constexpr char trash[] = "Move to Trash";
}  // namespace ActionTitle

// Found entries in row order, as a window shows them.
struct Selection {
    uint64_t indexSerial = 0;  // the serial of the index the ids belong to (IndexReader::serial)
    struct Item {
        int32_t id = -1;
        std::string name;  // the entry's name bytes as the row showed them
    };
    std::vector<Item> items;
    bool empty() const { return items.empty(); }
};

// What opens a file and shows files in the file manager; called on the actions' worker queue.
struct Launchers {
    std::function<bool(const std::string& path)> open = Workspace::open;
    std::function<bool(const std::vector<std::string>& paths)> reveal = Workspace::reveal;
};

class ResultActions : public QObject {
    Q_OBJECT
public:
    // Said in the status line when the ids no longer name what the window shows.
    static constexpr char staleText[] = "The list changed since it was shown: nothing was done. Search again.";
    // An alert of more failures than this names this many and says how many more there are.
    static constexpr size_t namedFailures = 5;

    ResultActions(IndexReader reader, MainQueue& main, QObject* parent = nullptr, Launchers launchers = {});

    // Each one does nothing for an empty selection.
    void open(const Selection& selection);
    void reveal(const Selection& selection);
    // The files: a URI list, the form GNOME's file managers paste, and the paths as text (one a
    // line, no line feed after the last).
    void copy(const Selection& selection);
    // The paths as text, one a line, with no line feed after the last.
    void copyPaths(const Selection& selection);
    // What lies below another selected folder goes with it; files already gone are only told of.
    void moveToTrash(const Selection& selection);

    // What a drag or a copy of these paths carries (the same three forms as copy()).
    static QMimeData* fileData(const std::vector<std::string>& paths);

    // The paths of the selection's entries, or nothing when one of them no longer names the entry
    // the window showed (another index, or another name at that id).
    std::optional<std::vector<std::string>> paths(const Selection& selection) const;

Q_SIGNALS:
    // An action was refused, failed or found its files already gone: a line for the status line.
    void refused(const QString& text);
    // Some items could not be opened, shown or moved to the trash: the alert's text, which names
    // them, and its details, which say why.
    void failed(const QString& text, const QString& details);
    // The worker finished an action's child processes (for tests and callers that wait).
    void finished();

private:
    std::optional<std::vector<std::string>> checkedPaths(const Selection& selection);
    void onWorker(std::function<void()> work);

    const IndexReader index_;
    MainQueue& main_;
    SerialQueue& worker_;
    Launchers launchers_;
};

}  // namespace zarvo
