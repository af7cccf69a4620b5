#pragma once
// What the desktop's file manager tells other programs of its open windows on the session bus
// (org.freedesktop.FileManager1): the locations each window shows, one for each of its tabs.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "ui/common/X11Window.h"

namespace zarvo {

class FileManagerWindows {
public:
    explicit FileManagerWindows(QDBusConnection bus);

    // The locations (URIs) the file manager shows in the window, in its order; empty when the
    // window is none of the file manager's, or no file manager answers within half a second.
    std::vector<std::string> locations(const X11Window::ActiveWindow& window) const;

private:
    // The reply (an error too) within what is left of the lookup's one budget; nothing when none
    // came in time.
    std::optional<QDBusMessage> call(const QDBusMessage& message, const QDeadlineTimer& deadline) const;
    QString ownerOf(const QString& name, const QDeadlineTimer& deadline) const;
    std::optional<QDBusMessage> property(const char* name, const QDeadlineTimer& deadline) const;

    QDBusConnection bus_;
};

}  // namespace zarvo
