/*
 * Shows warnings about failed desktop requests and runs such requests on the global thread pool,
 * coming back to the main thread only when one failed.
 */
#include "ui/common/OpenFailure.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QThreadPool>

#include "platform/Workspace.h"

namespace zarvo::OpenFailure {

QString openerProblem() { return QString::fromStdString(Workspace::openerProblem()); }

QString revealProblem() { return QString::fromStdString(Workspace::revealProblem()); }

void alert(QWidget* window, const QString& text, const QString& details) {
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Zarvo"), text, QMessageBox::Ok, window);
    // A file name may contain something like "<b>", which must show as written and not as markup.
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(details);
    // open() returns at once, so the box deletes itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void inBackground(std::function<bool()> work, QPointer<QWidget> window, const QString& text, const QString& details) {
    QThreadPool::globalInstance()->start([work = std::move(work), window, text, details] {
        if (work()) return;
        // Widgets belong to the main thread, so the alert is queued to the application object. If
        // the window closed meanwhile, the pointer is null and the box stands alone.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [window, text, details] { alert(window, text, details); },
            Qt::QueuedConnection);
    });
}

}  // namespace zarvo::OpenFailure
