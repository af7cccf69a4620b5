/*
 * Runs the welcome window, one page at a time. show() switches pages: it deletes the old page,
 * builds the new one and refits the window, while a few long-lived widgets are lifted out first
 * and reused, so their state outlasts the page. The page number is saved on the way, so that a
 * later start can resume there, unless the caller asked for a certain page. Both the last button
 * and closing the window end in finish(), which does its work once. Download, index and shortcut
 * callbacks can come after the controller is gone, so they check a guarded pointer first.
 */
#include "ui/settings/OnboardingController.h"

#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "app/AppModel.h"
#include "models/AIModelChoice.h"
#include "models/AppleModel.h"
#include "models/ModelDownload.h"
#include "models/RunnerExecutable.h"
#include "platform/DeveloperSwitches.h"
#include "platform/Settings.h"
#include "platform/SettingsKeys.h"
#include "ui/common/Brand.h"
#include "ui/common/FilesAndFolders.h"
#include "ui/quickbar/HotKey.h"
#include "ui/settings/ShortcutRecorder.h"
#include "ui/common/Sizes.h"
#include "ui/common/TextColours.h"
#include "ui/common/WindowPlacement.h"

namespace zarvo {

namespace {

// Less the side room of 2 * (20 + 36) = 112, the width of 560 leaves the 448 pixels for text.
constexpr QSize leastSize(560, 440);
// Room on each side of the text: the window's margins and the pages'.
constexpr int sideRoom = 2 * (20 + 36);

// The width the texts wrap at: 448 pixels, or some 64 average letters of a larger font, so that
// the lines keep their length as the font grows.
int wrapWidth() {
    // The two limits meet at an average letter of 7 pixels, 64 * 7 = 448; at 9 pixels the texts
    // wrap at 576 and show() widens the window to 688.
    return std::max(leastSize.width() - sideRoom, 64 * QFontMetrics(Sizes::systemFont(13)).averageCharWidth());
}
constexpr char modelReady[] = "✓  The model is ready.";
const QColor systemGreen(0x28, 0xcd, 0x41);

QString qs(const std::string& text) { return QString::fromStdString(text); }

// The fixed width gives a wrapped text one definite height, which show() needs to size the window.
// Plain text keeps Qt from reading markup into it.
QLabel* wrapping(const QString& text, qreal points, QFont::Weight weight, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter);
    label->setFont(Sizes::systemFont(points, weight));
    label->setFixedWidth(wrapWidth());
    return label;
}

// A centred note in the tertiary colour.
QLabel* noteLabel(const QString& text, QWidget* parent) {
    QLabel* label = wrapping(text, 12, QFont::Normal, parent);
    setSecondaryText(label, true);
    return label;
}

// Made without a parent; page() adopts it and it is deleted with that page.
QWidget* spacer(int height) {
    auto* space = new QWidget;
    space->setFixedHeight(height);
    return space;
}

// A failed lookup counts as missing, whatever the reason. Links are followed, so a dangling link
// is missing too, while a directory at the path counts as present.
bool existingFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

// Listed paths whose files are gone don't count, and an empty list gives false.
bool aModelIsListed() {
    const std::vector<std::string> models = Settings::d().getStringList(SettingsKey::customModels);
    return std::any_of(models.begin(), models.end(), existingFile);
}

// One key of the shortcut as a cap: the label in a rounded box.
QWidget* keyCap(const QString& text) {
    auto* cap = new QLabel(text);
    cap->setObjectName(QStringLiteral("keyCap"));
    cap->setFont(Sizes::systemFont(17));
    cap->setAlignment(Qt::AlignCenter);
    cap->setMinimumSize(40, 40);
    cap->setFixedHeight(40);
    cap->setContentsMargins(12, 0, 12, 0);
    cap->setStyleSheet(
        QStringLiteral("QLabel { background: palette(base); border: 1px solid palette(mid); "
                       "border-radius: 8px; }"));
    return cap;
}

void setGreen(QLabel* label) { setTextColour(label, systemGreen); }

}  // namespace

// Asking can also write: an index without the flag means that the program has been in use, so the
// flag is set now. Deleting the index later then does not bring the welcome window back.
bool OnboardingController::needed() {
    Settings& settings = Settings::d();
    if (settings.getBool(SettingsKey::onboarded)) return false;
    if (!existingFile(AppModel::indexURL())) return true;
    settings.setBool(SettingsKey::onboarded, true);
    return false;
}

bool OnboardingController::hasAccess() { return !DeveloperSwitches::current().onboardingNoAccess; }

OnboardingController::OnboardingController(Services services, std::optional<int> page)
    : services_(std::move(services)), persist_(!page) {
    // The widgets made from here to the download button have no parent until a page places them,
    // and show() takes them out again before it deletes that page.
    accessStatus_ = new QLabel;
    accessStatus_->setFont(Sizes::systemFont(13));
    accessStatus_->setAlignment(Qt::AlignHCenter);
    scanTitle_ = wrapping({}, 22, QFont::DemiBold, nullptr);
    scanNote_ = noteLabel({}, nullptr);
    scanBar_ = new QProgressBar;
    scanBar_->setFixedWidth(300);
    // An empty range makes the bar show activity instead of a share, as the total is unknown
    // during a scan.
    scanBar_->setRange(0, 0);
    scanBar_->setTextVisible(false);
    downloadNote_ = noteLabel({}, nullptr);
    downloadBar_ = new QProgressBar;
    downloadBar_->setFixedWidth(300);
    // The download's fraction is shown in thousandths: 0.25 becomes 250.
    downloadBar_->setRange(0, 1000);
    downloadBar_->setTextVisible(false);
    downloadButton_ = new QPushButton(QStringLiteral("Download Model (397 MB)"));
    connect(downloadButton_, &QPushButton::clicked, this, [this] { startDownload(); });

    window_ = new QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    window_->setWindowTitle(QStringLiteral("Welcome to Zarvo"));
    window_->installEventFilter(this);
    accessTimer_.setInterval(1000);
    connect(&accessTimer_, &QTimer::timeout, this, [this] { refreshAccess(); });

    // Must come before show(), which uses the layout, buttons and dots made there.
    build();
    const int64_t first = page ? *page : Settings::d().getInt(SettingsKey::onboardingPage);
    // A saved number outside the pages is brought back into range, -3 to the first page and 99 to
    // the last, before it is narrowed to an int.
    show(static_cast<int>(std::clamp<int64_t>(first, 0, pageCount - 1)));
}

OnboardingController::~OnboardingController() {
    // Removed first, so that no index notification reaches widgets that are about to go.
    if (indexObserver_) services_.notifications.removeObserver(*indexObserver_);
    // The kept views whose page is not shown belong to nobody else.
    std::vector<QWidget*> unplaced;
    for (QWidget* view : keptViews())
        if (!view->parent()) unplaced.push_back(view);
    // The list above had to be complete by now: this deletes the views placed in the window, and
    // asking those for their parent afterwards would read freed memory.
    delete window_;
    for (QWidget* view : unplaced) delete view;
}

// A widget that is to survive a page change must be listed here; otherwise show() deletes it with
// the page and its member pointer dangles.
std::vector<QWidget*> OnboardingController::keptViews() const {
    return {accessStatus_, scanTitle_, scanNote_, scanBar_, downloadNote_, downloadBar_, downloadButton_};
}

void OnboardingController::showWindow() {
    WindowPlacement::centre(window_, window_->size());
    window_->show();
    window_->raise();
    window_->activateWindow();
}

bool OnboardingController::eventFilter(QObject* watched, QEvent* event) {
    // Closing before the end counts as finishing without the command.
    if (watched == window_ && event->type() == QEvent::Close && !finished_) {
        // finish() reads this box, so it is cleared first. The box exists only on the last page;
        // elsewhere the pointer is null and finish() installs nothing.
        if (installCLI_) installCLI_->setChecked(false);
        finish();
    }
    // Return that no view took (a checkbox, a button with the focus) is the page's main button's,
    // as in a dialog.
    if (watched == window_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Enter on the number pad carries the keypad modifier, which is ignored here. With Ctrl,
        // Shift or another modifier the key is left alone.
        const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        if (plain && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            // On the access page the next button can be hidden; Return then presses "Skip".
            QPushButton* main = next_->isVisible() ? next_ : back_;
            if (main->isVisible() && main->isEnabled()) main->click();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void OnboardingController::build() {
    auto* frame = new QVBoxLayout(window_);
    // These side margins of 20 and the content's 36 below are the parts of sideRoom. Change them
    // together, or the texts no longer fit the width that show() calculates.
    frame->setContentsMargins(20, 28, 20, 20);
    frame->setSpacing(16);
    content_ = new QWidget(window_);
    contentLayout_ = new QVBoxLayout(content_);
    contentLayout_->setContentsMargins(36, 0, 36, 0);
    frame->addWidget(content_, 1);

    auto* bottom = new QHBoxLayout;
    back_ = new QPushButton(QStringLiteral("Back"), window_);
    next_ = new QPushButton(QStringLiteral("Continue"), window_);
    next_->setDefault(true);
    next_->setAutoDefault(true);
    connect(back_, &QPushButton::clicked, this, [this] { goBack(); });
    connect(next_, &QPushButton::clicked, this, [this] { goNext(); });
    auto* dots = new QHBoxLayout;
    dots->setSpacing(7);
    // The dots are only placed here; show() colours them for the current page.
    for (int i = 0; i < pageCount; ++i) {
        auto* dot = new QWidget(window_);
        dot->setFixedSize(6, 6);
        dots_.push_back(dot);
        dots->addWidget(dot);
    }
    // The back button keeps its place while hidden, so the dots stay centred.
    QSizePolicy keep = back_->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    back_->setSizePolicy(keep);
    next_->setSizePolicy(keep);
    back_->setMinimumWidth(110);
    next_->setMinimumWidth(110);
    bottom->addWidget(back_);
    bottom->addStretch(1);
    bottom->addLayout(dots);
    bottom->addStretch(1);
    bottom->addWidget(next_);
    frame->addLayout(bottom);
}

void OnboardingController::show(int page) {
    page_ = page;
    if (persist_) Settings::d().setInt(SettingsKey::onboardingPage, page);
    // Only the access page polls; accessPage() starts the timer again when it is built.
    accessTimer_.stop();
    if (pageView_) {
        // A kept view without a parent is not on the page. The others must leave it now, because
        // deleting the page deletes its children.
        for (QWidget* view : keptViews()) {
            if (view->parent()) {
                view->hide();
                view->setParent(nullptr);
            }
        }
        // Both boxes belong to the page and die with it. saveAI() and finish() take null to mean
        // that there is no such box.
        aiSwitch_ = nullptr;
        installCLI_ = nullptr;
        // Deleted at once, so no widget on the page may call show() from its own signal. The back
        // and next buttons may, as they belong to the window.
        delete pageView_;
        pageView_ = nullptr;
    }
    switch (page) {
        case 0: pageView_ = welcomePage(); break;
        case 1: pageView_ = accessPage(); break;
        case 2: pageView_ = shortcutPage(); break;
        case 3: pageView_ = aiPage(); break;
        default: pageView_ = readyPage(); break;
    }
    contentLayout_->addWidget(pageView_);
    // The window holds the page whole in any font, and never shrinks between pages.
    const int width = std::max(leastSize.width(), wrapWidth() + sideRoom);
    // Wrapped labels need more height the narrower they are, so the height is asked for at the
    // chosen width.
    const int height = window_->hasHeightForWidth() ? window_->heightForWidth(width) : window_->sizeHint().height();
    // Fixing the size also sets the minimum size, which is the floor for the next page: after a
    // page of 500 pixels, one that needs 460 stays at 500.
    window_->setFixedSize(window_->minimumSize().expandedTo(QSize(width, height)).expandedTo(leastSize));

    back_->setVisible(page != 0);
    back_->setText(page == 1 ? QStringLiteral("Skip") : QStringLiteral("Back"));
    const QColor label = window_->palette().color(QPalette::WindowText);
    for (int i = 0; i < pageCount; ++i) {
        // The opacity travels in the colour's own alpha byte, which the style sheet reads from the
        // eight-digit form.
        QColor fill = label;
        fill.setAlphaF(i == page ? 0.75f : 0.18f);
        dots_[static_cast<size_t>(i)]->setStyleSheet(
            QStringLiteral("background: %1; border-radius: 3px;").arg(fill.name(QColor::HexArgb)));
    }
    // Comes last because on the access page it overrules the visibility just given to the back
    // button.
    updateNext();
}

void OnboardingController::updateNext() {
    next_->setVisible(true);
    if (page_ == 4) {
        next_->setText(QStringLiteral("Start Searching"));
    } else if (page_ == 1) {
        // Linux has no privacy pane to open: without access the page offers only "Skip".
        next_->setText(QStringLiteral("Continue"));
        next_->setVisible(hasAccess());
        back_->setVisible(!hasAccess());
    } else {
        next_->setText(QStringLiteral("Continue"));
    }
}

void OnboardingController::goNext() {
    switch (page_) {
        case 0: show(1); break;
        case 1:
            // Access is asked again at the click, as the button reflects the last check, which can
            // be a second old.
            if (!hasAccess()) return;
            // The scan can start while the remaining pages are read. The handler must bear
            // repeated calls: goBack() and finish() make the same call, and a user can pass this
            // page twice.
            if (onReadyToScan) onReadyToScan();
            show(2);
            break;
        case 2: show(3); break;
        case 3:
            // Before show(), which deletes the switch that is read here.
            saveAI();
            show(4);
            break;
        default: finish(); break;
    }
}

void OnboardingController::goBack() {
    switch (page_) {
        case 0: break;
        // On this page the button is labelled "Skip" and leads forward, without asking for access.
        case 1:
            if (onReadyToScan) onReadyToScan();
            show(2);
            break;
        case 2: show(1); break;
        case 3:
            saveAI();
            show(2);
            break;
        default: show(3); break;
    }
}

void OnboardingController::finish() {
    if (finished_) return;
    // Set before any callback or dialog runs, so that a close event arriving meanwhile does not
    // start a second finish.
    finished_ = true;
    accessTimer_.stop();
    if (indexObserver_) services_.notifications.removeObserver(*indexObserver_);
    indexObserver_.reset();
    Settings& settings = Settings::d();
    settings.setBool(SettingsKey::onboarded, true);
    settings.remove(SettingsKey::onboardingPage);
    // Covers a window closed on an early page, from which the scan has not been asked for yet.
    if (onReadyToScan) onReadyToScan();
    std::optional<std::string> message;
    if (installCLI_ && installCLI_->isChecked() && services_.installCommand) {
        // A failure is reported with its error text. A success is reported only if its text
        // mentions PATH, since the user then has something left to do; otherwise it stays silent.
        const Installed installed = services_.installCommand();
        if (!installed) message = installed.error();
        else if (installed->find("PATH") != std::string::npos) message = *installed;
    }
    window_->hide();
    // The controller is still used below when there is a message, so this handler must not delete
    // it on the spot.
    if (onFinish) onFinish();
    if (!message) return;
    const std::string title = "One more step for the zarvo command";
    // A supplied alert takes the place of the message box, which would block here until it is
    // closed.
    if (services_.alert) {
        services_.alert(title, *message);
        return;
    }
    QMessageBox box(QMessageBox::Information, qs(title), qs(title));
    box.setInformativeText(qs(*message));
    box.exec();
}

void OnboardingController::refreshAccess() {
    if (hasAccess()) {
        accessStatus_->setText(QStringLiteral("✓  Zarvo can see all your files."));
        setGreen(accessStatus_);
    } else {
        accessStatus_->setText(QStringLiteral("Waiting for access…"));
        setSecondaryText(accessStatus_);
    }
    // page_ is already set when accessPage() calls this during show(), so the buttons are right
    // from the start.
    if (page_ == 1) updateNext();
}

void OnboardingController::saveAI() {
    // There is a switch only where the system has a model. On the other forms of the page nothing
    // is stored here, and a finished download turns the setting on by itself.
    if (page_ != 3 || !aiSwitch_) return;
    Settings& settings = Settings::d();
    settings.setBool(SettingsKey::aiSearch, aiSwitch_->isChecked());
    // Switching off leaves the chosen model as it was.
    if (aiSwitch_->isChecked()) settings.setString(SettingsKey::aiModel, "apple");
    services_.notifications.post(NotificationName::settingsChanged);
}

// Pages

QWidget* OnboardingController::page(const QString& title, const std::vector<QString>& body,
                                    const std::vector<QWidget*>& extra) {
    // Lays out what the pages share: the icon, the title, grey paragraphs and then the extra
    // widgets in order, centred between two equal stretches. The view becomes the parent of the
    // extras, kept ones included.
    auto* view = new QWidget;
    auto* outer = new QVBoxLayout(view);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addStretch(1);
    auto* stack = new QVBoxLayout;
    stack->setSpacing(10);
    stack->setAlignment(Qt::AlignHCenter);
    auto* icon = new QLabel(view);
    icon->setFixedSize(72, 72);
    icon->setAlignment(Qt::AlignCenter);
    if (const std::optional<QImage> glyph = Brand::brandGlyph(QStringLiteral("magnifyingglass"), 54))
        icon->setPixmap(QPixmap::fromImage(*glyph));
    stack->addWidget(icon, 0, Qt::AlignHCenter);
    stack->addSpacing(4);
    // A null title leaves the heading out. The last page uses this, because its heading is a kept
    // label that changes with the scan.
    if (!title.isNull()) stack->addWidget(wrapping(title, 22, QFont::DemiBold, view), 0, Qt::AlignHCenter);
    for (const QString& paragraph : body) {
        QLabel* label = wrapping(paragraph, 13, QFont::Normal, view);
        setSecondaryText(label);
        stack->addWidget(label, 0, Qt::AlignHCenter);
    }
    for (QWidget* item : extra) {
        if (!item->parent() || item->parent() != view) item->setParent(view);
        // Setting a parent hides a widget, so it has to be shown explicitly. One without the
        // property reads as false and is shown.
        item->setVisible(!item->property("startsHidden").toBool());
        stack->addWidget(item, 0, Qt::AlignHCenter);
    }
    outer->addLayout(stack);
    outer->addStretch(1);
    return view;
}

QWidget* OnboardingController::welcomePage() {
    return page(QStringLiteral("Find any file as you type"),
                {QStringLiteral("Zarvo keeps a list of every file on this computer, so results appear with each letter "
                                "you type."),
                 QStringLiteral("Can’t remember the name? Describe the file instead, like “the PDF from the cruise "
                                "last December”.")},
                {spacer(2), noteLabel(QStringLiteral("Your files stay on this computer. Zarvo sends nothing about them "
                                                     "over the internet."),
                                      nullptr)});
}

QWidget* OnboardingController::accessPage() {
    QWidget* view = page(QStringLiteral("Let Zarvo see all your files"),
                         {QStringLiteral("Zarvo lists every file and folder your account can open. Nothing needs to "
                                         "be switched on for that.")},
                         {spacer(4), accessStatus_});
    // Fills in the text and colour now; the timer's first tick comes only after a second.
    refreshAccess();
    accessTimer_.start();
    return view;
}

QWidget* OnboardingController::shortcutPage() {
    auto* caps = new QWidget;
    auto* row = new QHBoxLayout(caps);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // The caps show the shortcut in force when the page is built, which is why a change of
    // shortcut rebuilds the page.
    for (const std::string& name : HotKey::keyNames(HotKey::combo())) row->addWidget(keyCap(qs(name)));

    auto* recorder = new ShortcutRecorder;
    QPointer<OnboardingController> self(this);
    recorder->setOnChange([self] {
        if (!self) return;
        self->services_.notifications.post(NotificationName::settingsChanged);
        // Rebuilt later: the recorder that calls is part of the page.
        QMetaObject::invokeMethod(
            self,
            [self] {
                // The user may have moved on before this queued call runs, and must not be pulled
                // back.
                if (self && self->page_ == 2) self->show(2);
            },
            Qt::QueuedConnection);
    });
    const bool tray = services_.trayAvailable ? services_.trayAvailable() : QSystemTrayIcon::isSystemTrayAvailable();
    const QString where = tray ? QStringLiteral("Zarvo also sits in the panel’s tray, under the magnifying glass.")
                               : QStringLiteral("Zarvo lives in its own window, and the shortcut reaches it from any "
                                                "app, even with the window closed.");
    return page(QStringLiteral("Search from any app"),
                {QStringLiteral("Press this shortcut wherever you are. A search bar opens over what you’re doing, and "
                                "Return opens the file.")},
                {spacer(6), caps, spacer(6), recorder, spacer(2),
                 noteLabel(QStringLiteral("To change it, click the button and press the keys you want. ") + where,
                           nullptr)});
}

// Takes one of three forms: a switch if the system has a model, plain text if there is no runner
// executable, and otherwise the download in its current state.
QWidget* OnboardingController::aiPage() {
    const QString title = QStringLiteral("Describe what you’re after");
    const QString first = QStringLiteral(
        "Switch the search box to AI and type a description, such as “invoices from "
        "the plumber” or “photos from Christmas 2024”. The model reads it on this "
        "computer.");
    if (AppleModel::availability()) {
        auto* switchRow = new QWidget;
        auto* row = new QHBoxLayout(switchRow);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        aiSwitch_ = new QCheckBox(QStringLiteral("Use the on-device model"), switchRow);
        aiSwitch_->setFont(Sizes::systemFont(13));
        // What the box says is stored only by saveAI(), when Back or Continue leaves the page.
        aiSwitch_->setChecked(true);
        row->addWidget(aiSwitch_);
        return page(title, {first},
                    {spacer(6), switchRow,
                     noteLabel(QStringLiteral("Part of the system, so there’s nothing to download."), nullptr)});
    }
    if (!runnerExecutable())
        return page(title,
                    {first, QStringLiteral("This computer has no on-device model. You can add a model file later in "
                                           "Zarvo’s Settings.")},
                    {});

    // A model file that exists comes before a running download, and that before the offer.
    // Visibility is passed on as a property because page() shows its extras afterwards and would
    // undo a plain hide().
    if (aModelIsListed()) {
        downloadButton_->setProperty("startsHidden", true);
        downloadBar_->setProperty("startsHidden", true);
        downloadNote_->setText(QString::fromUtf8(modelReady));
        setGreen(downloadNote_);
    } else if (download_ && download_->running()) {
        downloadButton_->setProperty("startsHidden", true);
        downloadBar_->setProperty("startsHidden", false);
        // The page may have been rebuilt in mid-download, so bar and note are set from the
        // download rather than left until its next report.
        downloadBar_->setValue(static_cast<int>(download_->fraction() * 1000));
        downloadNote_->setText(qs(download_->note()));
    } else {
        downloadButton_->setProperty("startsHidden", false);
        downloadBar_->setProperty("startsHidden", true);
        // The note is a kept label: after a failed download it still holds the message about that,
        // which is not overwritten.
        if (downloadNote_->text().isEmpty())
            downloadNote_->setText(QStringLiteral("You can do this later in Settings."));
    }
    return page(title,
                {first, QStringLiteral("This computer has no on-device model, so Zarvo can download a small open model "
                                       "instead.")},
                {spacer(4), downloadButton_, downloadBar_, downloadNote_});
}

void OnboardingController::startDownload() {
    downloadButton_->hide();
    downloadBar_->setValue(0);
    downloadBar_->show();
    const std::string& url = AIModelChoice::suggestedDownload();
    download_ = services_.makeDownload ? services_.makeDownload(url) : std::make_unique<ModelDownload>(url);
    QPointer<OnboardingController> self(this);
    // The callback is stored in the download itself, so a plain pointer to it is enough. The
    // controller can go first and is guarded.
    ModelDownload* download = download_.get();
    download->onProgress = [self, download] {
        if (!self) return;
        self->downloadBar_->setValue(static_cast<int>(download->fraction() * 1000));
        self->downloadNote_->setText(qs(download->note()));
    };
    download->onDone = [self](Expected<std::string> path) {
        if (self) self->showDownloadDone(path);
    };
    // Started only once both callbacks are set, so that no report is missed.
    download->start();
}

void OnboardingController::showDownloadDone(const Expected<std::string>& path) {
    downloadBar_->hide();
    if (path) {
        AIModelChoice::addModelFile(*path);
        // This form of the page has no switch, so a finished download is what turns AI search on.
        Settings::d().setBool(SettingsKey::aiSearch, true);
        services_.notifications.post(NotificationName::settingsChanged);
        downloadNote_->setText(QString::fromUtf8(modelReady));
        setGreen(downloadNote_);
    } else {
        downloadButton_->setText(QStringLiteral("Try Again"));
        downloadButton_->show();
        downloadNote_->setText(
            QStringLiteral("The download didn’t finish. Check the internet connection and try again."));
        setSecondaryText(downloadNote_, true);
    }
    // Cleared once its callback has returned.
    QMetaObject::invokeMethod(
        this, [this] { download_.reset(); }, Qt::QueuedConnection);
}

QWidget* OnboardingController::readyPage() {
    auto* status = wrapping({}, 13, QFont::Normal, nullptr);
    setSecondaryText(status);
    installCLI_ = nullptr;
    std::vector<QWidget*> extra{scanTitle_, status, spacer(4), scanBar_, scanNote_};
    QCheckBox* install = nullptr;
    if (services_.installCommand) {
        install = new QCheckBox(QStringLiteral("Add the zarvo command to the terminal"));
        install->setFont(Sizes::systemFont(13));
        // The box is made anew on each visit, so the choice is kept in a member and survives going
        // back and forth.
        install->setChecked(installCommandWanted_);
        connect(install, &QCheckBox::toggled, this, [this](bool on) { installCommandWanted_ = on; });
        extra.push_back(spacer(8));
        extra.push_back(install);
    }
    QWidget* view = page(QString(), {}, extra);
    installCLI_ = install;

    // This label dies with the page, but the observer stays registered until the next visit or
    // finish(). The guarded pointer then turns null, and later notifications change nothing.
    QPointer<QLabel> statusLine(status);
    auto apply = [this, statusLine] {
        const IndexState state = services_.model.state();
        if (!statusLine) return;
        if (state.isReady()) {
            scanTitle_->setText(QStringLiteral("Ready to search"));
            statusLine->setText(
                QStringLiteral("Zarvo keeps the list up to date as files change, so this was the only "
                               "long wait."));
            scanBar_->hide();
            scanNote_->setText(
                qs(filesAndFolders(services_.model.read([](const FileIndex& index) { return index.listedCount(); }))));
        } else {
            scanTitle_->setText(QStringLiteral("Reading your files"));
            statusLine->setText(
                QStringLiteral("Zarvo is listing every file once. You can start searching now; "
                               "results fill in as it goes."));
            scanBar_->show();
            // Until the scan has counted at least one entry the note says that it is starting,
            // instead of showing a zero.
            scanNote_->setText(state.isScanning() && state.count >= 1 ? qs(filesAndFolders(state.count) + " so far")
                                                                      : QStringLiteral("Starting…"));
        }
    };
    // A second visit replaces the observer of the first, so that only one is registered.
    if (indexObserver_) services_.notifications.removeObserver(*indexObserver_);
    QPointer<OnboardingController> self(this);
    indexObserver_ =
        services_.notifications.addObserver(NotificationName::indexStateChanged, [self, apply](const std::any&) {
            if (self) apply();
        });
    // Needed once by hand, as an index that is already complete may send no further notification.
    // It has to follow page(), which shows the bar that this hides when the index is ready.
    apply();
    return view;
}

}  // namespace zarvo
