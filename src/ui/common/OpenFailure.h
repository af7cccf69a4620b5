#pragma once
// What the user is told when the desktop could not open or show something: an alert that names
// what failed and why, as for items that could not go to the Trash. Main thread only.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

namespace zarvo::OpenFailure {

// Why the desktop's opener could not open something, in a sentence: it is not installed, or it
// did not start.
QString openerProblem();
// Why the file manager could not show something: it did not answer, and the folder could not be
// opened instead.
QString revealProblem();

// The alert over `window` (on its own when there is none); not modal: the window keeps working.
void alert(QWidget* window, const QString& text, const QString& details);

// Runs `work` (the desktop asked to open or show something) off the main thread, since the tools
// it starts are waited for; when it answers false, alerts `text` and `details` over `window`.
void inBackground(std::function<bool()> work, QPointer<QWidget> window, const QString& text, const QString& details);

}  // namespace zarvo::OpenFailure
