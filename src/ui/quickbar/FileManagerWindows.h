#pragma once
// What the desktop's file manager tells other programs of its open windows on the session bus
// (org.freedesktop.FileManager1): the locations each window shows, its folder first.

#include <QDBusConnection>
#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "ui/common/X11Window.h"

class QDBusArgument;

namespace zarvo {

class FileManagerWindows {
public:
    explicit FileManagerWindows(QDBusConnection bus);

    // The locations (URIs) the file manager shows in the window, in its order; empty when the
    // window is none of the file manager's, or no file manager answers.
    std::vector<std::string> locations(const X11Window::ActiveWindow& window) const;

private:
    std::optional<QDBusArgument> property(const char* name) const;
    QString ownerOf(const QString& name) const;

    QDBusConnection bus_;
};

}  // namespace zarvo
