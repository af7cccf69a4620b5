/*
 * Runs the settings window: two scrolling tabs whose controls are filled from the stored settings
 * and write back as they change. A change is stored first and only then announced with
 * settingsChanged or handed to the app model, so whoever reads the settings in response finds the
 * new values. The text in the try box is read on a pool thread, and its answer returns through a
 * call queued on the application object. Such callbacks hold a QPointer, since the controller can
 * be gone before they run. The user's own words go through a delayed writer, which is hurried
 * along when the window hides or the controller is destroyed.
 */
#include "ui/settings/SettingsWindowController.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QThreadPool>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>

#include "describe/DescriptionParser.h"
#include "app/AppModel.h"
#include "index/ExcludedFolders.h"
#include "languages/Detection.h"
#include "languages/LanguageFile.h"
#include "languages/LanguageStore.h"
#include "languages/Translator.h"
#include "models/AIModelChoice.h"
#include "models/LlamaModel.h"
#include "models/RunnerExecutable.h"
#include "platform/DeveloperSwitches.h"
#include "platform/Paths.h"
#include "platform/Settings.h"
#include "platform/SettingsKeys.h"
#include "platform/TextPieces.h"
#include "platform/Workspace.h"
#include "plansearch/PlanLabels.h"
#include "plansearch/RulesPlan.h"
#include "ui/settings/ShortcutRecorder.h"
#include "ui/common/ClosingKeys.h"
#include "ui/common/OpenFailure.h"
#include "ui/common/Sizes.h"
#include "ui/common/TextColours.h"
#include "ui/common/WindowPlacement.h"

namespace zarvo {

namespace {

// Wider than the 576 points given: with the desktop's larger default font the notes wrap less, and
// the window, AI search's rows and all, fits a 1366 by 768 screen below its title bar.
constexpr int tabWidth = 740;
// Added to the rows' spacing between the sections of the General tab.
constexpr int sectionGap = 4;
// The item data of the last entry in the model list. modelChosen() tests for it before it takes
// the data for a model's key, so no model may have this key.
constexpr char addModelKey[] = "add";

QString qs(const std::string& text) { return QString::fromStdString(text); }

QLabel* heading(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(Sizes::systemFont(13, QFont::Bold));
    return label;
}

// Notes and explanations: 12-point wrapping text in the secondary colour.
QLabel* note(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // The text can hold error messages, file names and paths. QLabel guesses the format by
    // default, and would show a text that looks like markup as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(Sizes::systemFont(12));
    setSecondaryText(label);
    return label;
}

// Problems the user can mend: a note in orange, hidden until there is one.
QLabel* problemNote(QWidget* parent) {
    QLabel* label = note({}, parent);
    // note() has already given the label the secondary colour, so the orange has to be set after
    // it.
    setTextColour(label, QColor(0xff, 0x95, 0x00));
    label->setVisible(false);
    return label;
}

// Puts the items side by side at the left. Adding them to the layout makes the holder their
// parent, whatever parent they were made with, so hiding or deleting the holder takes them along;
// the stretch at the end takes the spare width.
QWidget* row(std::initializer_list<QWidget*> items, QWidget* parent) {
    auto* holder = new QWidget(parent);
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    for (QWidget* item : items) layout->addWidget(item);
    layout->addStretch(1);
    return holder;
}

// The column of rows that fills a tab.
QVBoxLayout* tabColumn(QWidget* tab) {
    // TabScroll::sizeHint() reads this minimum back, so it is the least width a tab asks for.
    tab->setMinimumWidth(tabWidth);
    auto* stack = new QVBoxLayout(tab);
    stack->setContentsMargins(20, 10, 20, 10);
    stack->setSpacing(8);
    return stack;
}

// A tab's column, scrolled when the screen is too low for it. It asks for room for its whole
// column, and for the scroll bar beside it, so that a column that scrolls never scrolls sideways.
class TabScroll : public QScrollArea {
public:
    // The scroll area takes ownership of the column and keeps it as wide as the viewport. With the
    // horizontal bar switched off, a column too wide for the viewport would be cut off, which is
    // why sizeHint() reserves the width of the vertical bar.
    explicit TabScroll(QWidget* column) {
        setWidget(column);
        setWidgetResizable(true);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    // The width is the larger of the column's minimum and its hint, plus the bar: a minimum of
    // 740, a hint of 700 and a bar of 14 pixels give 754. The bar's room is asked for even when
    // nothing has to scroll.
    QSize sizeHint() const override {
        const QWidget* column = widget();
        const int width = std::max(column->minimumWidth(), column->sizeHint().width());
        // Wrapping notes grow taller as they get narrower, so the height is asked for at the width
        // just chosen; the plain hint may belong to another width.
        const int height = column->hasHeightForWidth() ? column->heightForWidth(width) : column->sizeHint().height();
        const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
        return QSize(width + bar, std::max(height, column->minimumSizeHint().height())) +
               QSize(2 * frameWidth(), 2 * frameWidth());
    }
};

// A code without a known English name is shown as it is, so a sentence built from it never has a
// gap.
std::string englishName(const std::string& code) { return englishLanguageName(code).value_or(code); }

// A path as the folder list shows it: the home folder as "~".
QString shownPath(const std::string& path) {
    // With the home folder /home/ann, "/home/ann" becomes "~" and "/home/ann/Docs" becomes
    // "~/Docs", while "/home/anna" stays whole because the character after the prefix is not a
    // slash. The size test leaves out an empty home, which would otherwise put "~" before every
    // full path, and a home of "/".
    const std::string home = Paths::home();
    if (home.size() > 1 && (path == home || (path.starts_with(home) && path[home.size()] == '/')))
        return qs("~" + path.substr(home.size()));
    return qs(path);
}

// The folder a chosen path names: links resolved, since the index holds the real paths and a
// link's own path would match nothing in it.
std::string resolved(const std::string& path) {
    char real[PATH_MAX];
    if (::realpath(path.c_str(), real)) return real;
    // realpath() fails when the path does not exist or cannot be reached; the path is then kept as
    // it was given.
    return path;
}

// The try box's text: spaces and tabs at the ends dropped, line feeds kept.
std::string tryText(const QLineEdit* field) { return std::string(stripped(field->text().toStdString())); }

}  // namespace

// Fills the services with the instances shared by the whole process, in the order of the struct's
// fields. The last one is a function: the controller calls it to stop the model runner when
// another model is chosen or AI search is switched off.
SettingsWindowController::Services SettingsWindowController::sharedServices() {
    return {AppModel::shared(),      NotificationCenter::shared(), TimerQueue::shared(),
            LanguageStore::shared(), Translator::shared(),         [] { LlamaModel::shared().stop(); }};
}

SettingsWindowController::SettingsWindowController(Services services)
    : services_(std::move(services)), myWordsWriter_(services_.timers) {
    // Loaded before the tabs are built, because buildGeneral() fills its folder list from this
    // member.
    folders_ = Settings::d().getStringList(SettingsKey::excludedFolders);
    LanguageStore* languages = &services_.languages;
    QPointer<SettingsWindowController> self(this);
    // Runs after the words have been written. It reaches the language store through a pointer of
    // its own, so the store is cleared even if the controller has gone by then. The refresh
    // touches widgets, so it is queued to the application object's thread, and the QPointer is
    // tested only there.
    myWordsWriter_.setOnWritten([languages, self] {
        // The next snapshot is read with the pairs just written.
        languages->clear();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self] {
                if (self) self->refreshLanguages();
            },
            Qt::QueuedConnection);
    });

    // The window has no parent, so the controller owns it and deletes it in its destructor.
    window_ = new QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    window_->setWindowTitle(QStringLiteral("Zarvo Settings"));
    window_->installEventFilter(this);
    ClosingKeys::install(window_);
    auto* content = new QVBoxLayout(window_);
    content->setContentsMargins(12, 12, 12, 12);
    tabs_ = new QTabWidget(window_);
    content->addWidget(tabs_);
    // The order here fixes the tab indexes used below: 0 is General and 1 is Languages. The
    // columns are made without a parent; each gets its owner when TabScroll takes it.
    const std::pair<QWidget*, QString> columns[] = {{buildGeneral(), QStringLiteral("General")},
                                                    {buildLanguages(), QStringLiteral("Languages")}};
    for (const auto& [column, title] : columns) {
        // Rows that show or hide change what the window has to hold.
        column->installEventFilter(this);
        tabs_->addTab(new TabScroll(column), title);
    }
    // The names go on the scroll areas, which are the tabs' widgets, and not on the columns inside
    // them.
    tabs_->widget(0)->setObjectName(QStringLiteral("general"));
    tabs_->widget(1)->setObjectName(QStringLiteral("languages"));
    // Not resizable by the user: it takes the size of its content.
    window_->setFixedSize(window_->sizeHint());

    const DeveloperSwitches& switches = DeveloperSwitches::current();
    if (switches.settingsTab == "languages") tabs_->setCurrentIndex(1);
    if (switches.settingsTry) {
        tryField_->setText(QString::fromStdString(*switches.settingsTry));
        updateTry();
    }
    WindowPlacement::centre(window_, window_->sizeHint());

    // The cast by pointer gives null for an object of another type, so such a notification is
    // ignored instead of throwing. The token is kept because the destructor has to remove the
    // observer.
    observers_.push_back(
        services_.notifications.addObserver(NotificationName::translationReady, [self](const std::any& object) {
            const auto* text = std::any_cast<std::string>(&object);
            if (self && text) self->translationArrived(*text);
        }));
}

// The observers go first, so no notification reaches a controller that is being taken down. Words
// still waiting are then handed on while the writer exists, and deleting the window deletes the
// tabs and fields in it.
SettingsWindowController::~SettingsWindowController() {
    for (const auto token : observers_) services_.notifications.removeObserver(token);
    storeMyWordsNow();
    delete window_;
}

void SettingsWindowController::showWindow() {
    recorder_->refresh();
    // This may store another model, so it runs before reloadModels(), which fills the list and its
    // note from what is stored.
    startOnWorkingModel();
    reloadModels();
    window_->show();
    window_->raise();
    window_->activateWindow();
    refreshLanguages();
}

bool SettingsWindowController::eventFilter(QObject* watched, QEvent* event) {
    // Showing or hiding a row raises a layout request on its column. The flag and the zero timer
    // gather several requests into one fit after the current events are done: toggling AI search
    // changes the note and the download row, yet the window is fitted once. Requests of the window
    // itself are left out, since fitToContent() is what changes its layout.
    if (event->type() == QEvent::LayoutRequest && watched != window_ && !fitPending_) {
        fitPending_ = true;
        QTimer::singleShot(0, this, [this] {
            // Cleared before the fit, so a request raised by the fit itself can plan another one.
            fitPending_ = false;
            fitToContent();
        });
    }
    if (watched == window_) {
        // The user may come back from editing a language file in another program, so the texts are
        // made anew each time the window becomes active.
        if (event->type() == QEvent::WindowActivate) refreshLanguages();
        if (event->type() == QEvent::Hide) storeMyWordsNow();
    }
    // The events are only watched: the base class's answer lets them go on to their widgets.
    return QObject::eventFilter(watched, event);
}

void SettingsWindowController::fitToContent() {
    // The window's layout keeps the size its tabs asked for before their rows changed.
    tabs_->updateGeometry();
    // activate() works the layout out at once instead of at the next event, so the size hint read
    // on the next line already counts the changed rows.
    window_->layout()->activate();
    WindowPlacement::resizeOnScreen(window_, window_->sizeHint());
}

// General tab

QWidget* SettingsWindowController::buildGeneral() {
    auto* tab = new QWidget;
    QVBoxLayout* stack = tabColumn(tab);
    Settings& settings = Settings::d();

    stack->addWidget(heading(QStringLiteral("Keyboard shortcut"), tab));
    recorder_ = new ShortcutRecorder(tab);
    QPointer<SettingsWindowController> self(this);
    // The recorder stores and grabs the new shortcut itself.
    recorder_->setOnChange([self] {
        if (self) self->services_.notifications.post(NotificationName::settingsChanged);
    });
    stack->addWidget(row({new QLabel(QStringLiteral("Open Zarvo with:"), tab), recorder_}, tab));
    // Nothing on Linux takes the shortcut first, so the note never asks to free it elsewhere.
    shortcutNote_ =
        note(QStringLiteral("Press it from any app to bring Zarvo forward. To change it, click the shortcut "
                            "and press the keys you want, such as Super-Space."),
             tab);
    stack->addWidget(shortcutNote_);
    stack->addSpacing(sectionGap);
    quickBar_ = new QCheckBox(QStringLiteral("Open a search bar over everything"), tab);
    // The box says the opposite of its setting: it is ticked while shortcutOpensWindow is false.
    // toggled() turns the value round again when it stores it.
    quickBar_->setChecked(!settings.getBool(SettingsKey::shortcutOpensWindow));
    stack->addWidget(quickBar_);
    stack->addSpacing(sectionGap);

    stack->addWidget(heading(QStringLiteral("AI search"), tab));
    aiSearch_ = new QCheckBox(QStringLiteral("Search by description"), tab);
    aiSearch_->setChecked(settings.getBool(SettingsKey::aiSearch));
    stack->addWidget(aiSearch_);
    stack->addWidget(
        note(QStringLiteral("Standard search already reads descriptions such as “the pdf I downloaded this "
                            "morning”. AI search adds a language model that suggests other words for "
                            "yours, such as “contract” for “agreement”. It takes a few seconds and runs on "
                            "this computer: your descriptions and file names never leave it."),
             tab));
    modelPopup_ = new QComboBox(tab);
    modelPopup_->setMinimumWidth(260);
    // activated comes only from a choice by the user. A signal that also follows changes made in
    // code would call modelChosen() whenever reloadModels() refills the list.
    connect(modelPopup_, &QComboBox::activated, this, [this] { modelChosen(); });
    stack->addWidget(row({new QLabel(QStringLiteral("Model:"), tab), modelPopup_}, tab));
    modelNote_ = note({}, tab);
    stack->addWidget(modelNote_);
    downloadModel_ = new QPushButton(QStringLiteral("Download the Suggested Model (400 MB)…"), tab);
    connect(downloadModel_, &QPushButton::clicked, this, [this] {
        // The address is taken at the click and copied into the job, which runs in the background.
        const std::string address = AIModelChoice::suggestedDownload();
        OpenFailure::inBackground([address] { return Workspace::open(address); }, window_,
                                  QStringLiteral("The browser could not be opened to download the model."),
                                  OpenFailure::openerProblem());
    });
    downloadRow_ = row({downloadModel_}, tab);
    stack->addWidget(downloadRow_);
    stack->addSpacing(sectionGap);
    // Needs the list, the note, the download button and its row, so it comes after all four are
    // made.
    reloadModels();

    stack->addWidget(heading(QStringLiteral("Results"), tab));
    includeSystem_ = new QCheckBox(QStringLiteral("Include system files and app data"), tab);
    includeSystem_->setChecked(settings.getBool(SettingsKey::indexSystem));
    stack->addWidget(includeSystem_);
    stack->addWidget(note(QStringLiteral("Off: Zarvo keeps your own files and apps, using about a tenth of the memory. "
                                         "System and app folders still appear by name. On: everything on the disk, "
                                         "with system files below your own."),
                          tab));
    stack->addSpacing(2);
    finderScope_ = new QCheckBox(
        QStringLiteral("Offer to search the open file manager folder when the shortcut is pressed in the file manager"),
        tab);
    // Stored the other way round, like the search bar box: a true noFinderScope leaves this one
    // unticked.
    finderScope_->setChecked(!settings.getBool(SettingsKey::noFinderScope));
    stack->addWidget(finderScope_);
    stack->addSpacing(sectionGap);

    stack->addWidget(heading(QStringLiteral("Leave out of the index"), tab));
    stack->addWidget(note(QStringLiteral("Zarvo won’t record or show anything inside these folders, and drops anything "
                                         "it already has."),
                          tab));
    table_ = new QListWidget(tab);
    // Four rows high; more rows scroll.
    table_->setFixedHeight(4 * 22 + 2 * table_->frameWidth());
    table_->setAlternatingRowColors(true);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setTextElideMode(Qt::ElideMiddle);
    table_->setUniformItemSizes(true);
    table_->setIconSize(QSize(16, 16));
    stack->addWidget(table_);
    folderProblemsNote_ = problemNote(tab);
    stack->addWidget(folderProblemsNote_);
    auto* addButton = new QPushButton(QStringLiteral("Add Folder…"), tab);
    removeButton_ = new QPushButton(QStringLiteral("Remove"), tab);
    removeButton_->setEnabled(false);
    connect(addButton, &QPushButton::clicked, this, [this] { chooseFolders(); });
    connect(removeButton_, &QPushButton::clicked, this, [this] { removeSelectedFolders(); });
    connect(table_, &QListWidget::itemSelectionChanged, this,
            [this] { removeButton_->setEnabled(!table_->selectedItems().isEmpty()); });
    stack->addWidget(row({addButton, removeButton_}, tab));
    stack->addSpacing(sectionGap);
    // Writes to both the list and the note about ignored folders, so both have to exist by now.
    reloadFolderList();

    stack->addWidget(heading(QStringLiteral("Privacy"), tab));
    stack->addWidget(note(QStringLiteral("Zarvo never connects to the internet. The index of your files stays on this "
                                         "computer, in your home folder."),
                          tab));
    stack->addStretch(1);

    // One handler stores all four boxes. clicked is sent for the user's clicks and not for
    // setChecked(), so filling the boxes from the settings does not write them back.
    for (QCheckBox* box : {quickBar_, aiSearch_, includeSystem_, finderScope_})
        connect(box, &QCheckBox::clicked, this, [this] { toggled(); });
    return tab;
}

// Rebuilds the model list, its note and the download row from the stored settings alone. It is
// therefore called after each step that may have changed the model, the added files or the AI
// search switch, and always once the change is stored.
void SettingsWindowController::reloadModels() {
    modelPopup_->clear();
    const std::vector<AIModelChoice> choices = AIModelChoice::all();
    for (const AIModelChoice& choice : choices) modelPopup_->addItem(qs(choice.title), qs(choice.key()));
    // The separator and the add entry follow the models, so a model's place in the vector is also
    // its place in the list.
    modelPopup_->insertSeparator(modelPopup_->count());
    modelPopup_->addItem(QStringLiteral("Add Your Own Model…"), QString::fromLatin1(addModelKey));
    const AIModelChoice current = AIModelChoice::current();
    const auto at = std::find(choices.begin(), choices.end(), current);
    // A stored model that is no longer among the choices shows the first entry; the stored setting
    // is left alone.
    modelPopup_->setCurrentIndex(at == choices.end() ? 0 : static_cast<int>(at - choices.begin()));

    Settings& settings = Settings::d();
    const bool aiSearch = settings.getBool(SettingsKey::aiSearch);
    modelPopup_->setEnabled(aiSearch);
    const auto available = current.availability();
    // The small model is offered only when no model file has been added and the current choice
    // cannot run. With no files and no runner, the note tells the user to install the runner
    // first; with no files but a runner, it goes straight to the download. With one added file
    // that cannot run, hint is false: the note gives just that model's own error and the download
    // row stays hidden.
    const bool hint = settings.getStringList(SettingsKey::customModels).empty() && !available;
    std::string text;
    if (hint && !runnerExecutable()) {
        // A downloaded model alone would not run: the runner comes first.
        text = available.error() +
               " A small open model can stand in, but it runs in llama.cpp's model runner, llama-server, which "
               "wasn't found in llama/ beside Zarvo or on PATH. Install it first, then download the suggested "
               "model, choose Add Your Own Model… above and pick the file in your Downloads folder.";
    } else if (hint) {
        text = available.error() +
               " Or use a small open model: download the suggested one, then choose Add Your Own Model… above "
               "and pick the file in your Downloads folder.";
    } else if (!available) {
        text = available.error();
    } else if (std::holds_alternative<AIModelChoice::File>(current.kind)) {
        text =
            "Open models in GGUF format work, such as Qwen, Llama, Gemma or Phi. Small ones, under 4 billion "
            "parameters, are quick and good enough for this.";
    } else {
        text = "The on-device model is part of the system, so nothing extra is stored.";
    }
    modelNote_->setText(qs(text));
    // The note is worked out even while AI search is off, but then it is hidden.
    modelNote_->setVisible(aiSearch);
    const bool download = aiSearch && hint;
    downloadModel_->setVisible(download);
    // A hidden row leaves no room behind it.
    downloadRow_->setVisible(download);
}

// Moves the stored choice away from the on-device model when that cannot run here, so that AI
// search starts with something that may. It stores and announces the change but leaves the widgets
// alone, so callers follow it with reloadModels().
void SettingsWindowController::startOnWorkingModel() {
    Settings& settings = Settings::d();
    if (!settings.getBool(SettingsKey::aiSearch)) return;
    const AIModelChoice current = AIModelChoice::current();
    // A model file the user has chosen is kept, even if it cannot run, and so is an on-device
    // model that works.
    if (!std::holds_alternative<AIModelChoice::Apple>(current.kind) || current.availability()) return;
    // The first model file that can run, else the first one listed, whose note then says what it lacks.
    std::optional<AIModelChoice> file;
    // If A cannot run and B can, A is noted first, then B replaces it and ends the search. If
    // neither can run, A stays.
    for (const AIModelChoice& choice : AIModelChoice::all()) {
        if (!std::holds_alternative<AIModelChoice::File>(choice.kind)) continue;
        if (choice.availability()) {
            file = choice;
            break;
        }
        if (!file) file = choice;
    }
    // Without a model file to turn to, the stored choice stays and nothing is announced.
    if (!file) return;
    settings.setString(SettingsKey::aiModel, file->key());
    services_.notifications.post(NotificationName::settingsChanged);
}

void SettingsWindowController::modelChosen() {
    const QString key = modelPopup_->currentData().toString();
    // An entry without a key, such as the separator, chooses nothing.
    if (key.isEmpty()) return;
    if (key == QLatin1String(addModelKey)) {
        // Nothing is stored yet, and the list goes on showing the add entry until useModelFile()
        // reloads it.
        chooseModelFile();
        return;
    }
    Settings::d().setString(SettingsKey::aiModel, key.toStdString());
    // The runner may still be serving the model chosen before, so it is stopped once the new
    // choice is stored.
    services_.stopRunner();
    reloadModels();
    services_.notifications.post(NotificationName::settingsChanged);
}

void SettingsWindowController::chooseModelFile() {
    auto* dialog = new QFileDialog(window_, QStringLiteral("Choose a model file in GGUF format."));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(QStringLiteral("GGUF models (*.gguf)"));
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Use Model"));
    QPointer<SettingsWindowController> self(this);
    // open() returns at once and the answer comes here. The dialog deletes itself after closing,
    // so the path is copied out of it now. Cancelling passes on no path instead of returning
    // early, because useModelFile() has to run then too.
    connect(dialog, &QFileDialog::finished, this, [self, dialog](int result) {
        const QStringList files = dialog->selectedFiles();
        std::optional<std::string> path;
        if (result == QDialog::Accepted && !files.isEmpty()) path = files.front().toStdString();
        if (self) self->useModelFile(path);
    });
    dialog->open();
}

void SettingsWindowController::useModelFile(const std::optional<std::string>& path) {
    if (path) AIModelChoice::addModelFile(*path);
    // After a cancelled dialog this moves the list from the add entry back to the stored model.
    reloadModels();
    services_.notifications.post(NotificationName::settingsChanged);
}

void SettingsWindowController::toggled() {
    Settings& settings = Settings::d();
    const bool aiSearch = aiSearch_->isChecked();
    // Compared with the stored value before it is overwritten, since this handler also runs for
    // the other three boxes. Only a change from off to on may pick another model.
    const bool turnedOn = aiSearch && !settings.getBool(SettingsKey::aiSearch);
    settings.setBool(SettingsKey::aiSearch, aiSearch);
    if (!aiSearch) services_.stopRunner();
    // Must follow the storing of the switch: startOnWorkingModel() reads it and returns at once
    // while it is off.
    if (turnedOn) startOnWorkingModel();
    reloadModels();
    // The model is told only if this very box changed; without the test, a click on any of the
    // others would announce a new index mode as well.
    if (settings.getBool(SettingsKey::indexSystem) != includeSystem_->isChecked()) {
        settings.setBool(SettingsKey::indexSystem, includeSystem_->isChecked());
        services_.model.indexModeChanged();
    }
    settings.setBool(SettingsKey::noFinderScope, !finderScope_->isChecked());
    settings.setBool(SettingsKey::shortcutOpensWindow, !quickBar_->isChecked());
    services_.notifications.post(NotificationName::settingsChanged);
}

void SettingsWindowController::chooseFolders() {
    // Qt's own dialog, since only it can hand back several folders at once.
    auto* dialog = new QFileDialog(window_);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Leave Out"));
    // The folders to leave out are the user's: their home, not the program's working folder.
    dialog->setDirectory(QDir::homePath());
    // Directory mode alone lets the user select one folder, so the views inside the dialog are set
    // to take several. They can be found here only because the dialog is Qt's own and not the
    // desktop's.
    for (auto* view : dialog->findChildren<QAbstractItemView*>())
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    QPointer<SettingsWindowController> self(this);
    connect(dialog, &QFileDialog::finished, this, [self, dialog](int result) {
        // Unlike the model dialog, a cancel needs no follow-up: the folder list has not changed.
        if (!self || result != QDialog::Accepted) return;
        std::vector<std::string> chosen;
        for (const QString& file : dialog->selectedFiles()) chosen.push_back(file.toStdString());
        self->addFolders(chosen);
    });
    dialog->open();
}

void SettingsWindowController::addFolders(const std::vector<std::string>& chosen) {
    for (const std::string& path : chosen) {
        // Resolved before the search for duplicates, so a link and its target count as one folder:
        // if docs is a link to /data/docs and that is already listed, nothing is added.
        std::string folder = resolved(path);
        if (std::find(folders_.begin(), folders_.end(), folder) == folders_.end())
            folders_.push_back(std::move(folder));
    }
    saveFolders();
}

void SettingsWindowController::removeSelectedFolders() {
    // Row i of the list is folders_[i], since reloadFolderList() adds the rows in that order. The
    // rows are marked first and the rest copied afterwards, because erasing one by one would shift
    // the later indexes: with a, b, c, d and rows 1 and 3 selected, a and c remain.
    std::vector<bool> selected(folders_.size(), false);
    for (const QModelIndex& index : table_->selectionModel()->selectedRows())
        if (index.row() >= 0 && static_cast<size_t>(index.row()) < folders_.size())
            selected[static_cast<size_t>(index.row())] = true;
    std::vector<std::string> kept;
    for (size_t i = 0; i < folders_.size(); ++i)
        if (!selected[i]) kept.push_back(folders_[i]);
    folders_ = std::move(kept);
    saveFolders();
}

// The common end of adding and removing. Sorting comes first, so that the settings, the rows and
// the app model all get the same order, on which the row numbers in removeSelectedFolders()
// depend.
void SettingsWindowController::saveFolders() {
    std::sort(folders_.begin(), folders_.end());
    Settings::d().setStringList(SettingsKey::excludedFolders, folders_);
    reloadFolderList();
    // The rebuilt list has no selection, so there is nothing to remove until the user picks a row.
    removeButton_->setEnabled(false);
    services_.model.setExcluded(folders_);
}

void SettingsWindowController::reloadFolderList() {
    table_->clear();
    const QIcon icon = QFileIconProvider().icon(QFileIconProvider::Folder);
    const QIcon ignoredIcon = table_->style()->standardIcon(QStyle::SP_MessageBoxWarning);
    std::vector<std::string> problems;
    for (const std::string& folder : folders_) {
        // Such an entry can only come from an edited settings file; it stays listed to be removed.
        const bool ignored = !ExcludedFolders::folderOf(folder);
        // Giving the table as parent appends the item and hands over its ownership, so no separate
        // add is needed.
        auto* item = new QListWidgetItem(ignored ? ignoredIcon : icon, shownPath(folder), table_);
        item->setToolTip(shownPath(folder).toHtmlEscaped());
        // The same 22 pixels from which buildGeneral() works out the list's height: four rows make
        // 88, plus the frame. Change both together.
        item->setSizeHint(QSize(0, 22));
        if (ignored) problems.push_back("“" + folder + "” is ignored: it is not a full path, one that begins with /.");
    }
    folderProblemsNote_->setText(qs(joined(problems, "\n")));
    folderProblemsNote_->setVisible(!problems.empty());
}

// Languages tab

QWidget* SettingsWindowController::buildLanguages() {
    auto* tab = new QWidget;
    QVBoxLayout* stack = tabColumn(tab);

    stack->addWidget(heading(QStringLiteral("Languages Zarvo reads"), tab));
    languagesNote_ = note({}, tab);
    stack->addWidget(languagesNote_);
    stack->addSpacing(2);
    auto* openFolder = new QPushButton(QStringLiteral("Open Languages Folder"), tab);
    connect(openFolder, &QPushButton::clicked, this, [this] {
        const std::string folder = LanguageStore::folder();
        // The folder is made ready before it is opened. If that fails, the user is told why and no
        // opener is started.
        if (const auto prepared = LanguageStore::prepareFolder(); !prepared) {
            OpenFailure::alert(window_, QStringLiteral("The languages folder could not be prepared."),
                               qs(prepared.error()));
            return;
        }
        OpenFailure::inBackground([folder] { return Workspace::open(folder); }, window_,
                                  QStringLiteral("The languages folder could not be opened."),
                                  qs(folder) + QStringLiteral(": ") + OpenFailure::openerProblem());
    });
    stack->addWidget(row({openFolder}, tab));
    problemsNote_ = problemNote(tab);
    stack->addWidget(problemsNote_);
    stack->addSpacing(10);

    stack->addWidget(heading(QStringLiteral("Try a description"), tab));
    tryField_ = new QLineEdit(tab);
    tryField_->setPlaceholderText(QStringLiteral("Try a description, such as “facturen van vorig jaar”"));
    connect(tryField_, &QLineEdit::textChanged, this, [this] { updateTry(); });
    stack->addWidget(tryField_);
    tryResult_ = note({}, tab);
    tryResult_->setVisible(false);
    stack->addWidget(tryResult_);
    stack->addSpacing(10);

    stack->addWidget(heading(QStringLiteral("My words"), tab));
    stack->addWidget(
        note(QStringLiteral("Your own words for things, one pair per line, such as “rego = registration” or "
                            "“nonna = grandma, nana”. Zarvo looks for either word when you search by "
                            "description."),
             tab));
    myWordsView_ = new QPlainTextEdit(tab);
    myWordsView_->setFont(Sizes::systemFont(13));
    myWordsView_->setMinimumHeight(120);
    myWordsView_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    myWordsView_->setPlainText(qs(Settings::myWords()));
    myWordsView_->document()->setDocumentMargin(5);
    // Connected after the stored words are filled in, so loading them does not count as an edit
    // and start a write.
    connect(myWordsView_, &QPlainTextEdit::textChanged, this, [this] { myWordsEdited(); });
    stack->addWidget(myWordsView_, 1);

    // Ends in updateTry(), so the try field and its result have to exist as well as the two notes.
    refreshLanguages();
    return tab;
}

void SettingsWindowController::refreshLanguages() {
    // Everything below comes from this one snapshot. The shared pointer keeps it alive even if the
    // store is cleared in the meantime.
    const std::shared_ptr<const LanguageStore::Snapshot> snapshot = services_.languages.snapshot();
    std::vector<std::string> lines;

    const Languages::Packs& builtIn = Languages::builtIn();
    std::vector<std::string> names;
    for (const auto& pack : builtIn) names.push_back(englishName(pack->code));
    std::string first = "Built in: English";
    // Each name brings the separator before it. Dutch, German and French give "Built in: English,
    // Dutch, German and French."; Dutch alone gives "English and Dutch", and no names at all leave
    // just "English".
    for (size_t i = 0; i < names.size(); ++i) first += (i + 1 == names.size() ? " and " : ", ") + names[i];
    lines.push_back(first + ".");

    if (!snapshot->userLanguages.empty()) {
        std::vector<std::string> files;
        for (const auto& language : snapshot->userLanguages)
            files.push_back(englishName(language.code) + " (" + language.file + ")");
        lines.push_back("From your files: " + joined(files, ", ") + ".");
    }

    // The system offers no translation on Linux.
    lines.push_back("Other languages need a language file: there is no system translation on Linux.");

    std::vector<std::string> missing;
    for (const std::string& code : services_.translator.missing()) missing.push_back(englishName(code));
    if (!missing.empty())
        lines.push_back("You’ve described files in " + joined(missing, " and ") +
                        ", which isn’t downloaded for translation yet.");

    languagesNote_->setText(qs(joined(lines, "\n")));
    problemsNote_->setText(qs(joined(snapshot->problems, "\n")));
    problemsNote_->setVisible(!snapshot->problems.empty());
    // New languages or words can change how the text in the try box is read, so its answer is
    // worked out again.
    updateTry();
}

void SettingsWindowController::updateTry() {
    const std::string text = tryText(tryField_);
    if (text.empty()) {
        tryResult_->clear();
        tryResult_->setVisible(false);
        return;
    }
    // The earlier answer stays in view until the new one arrives, so the line does not flicker
    // while the user types.
    tryResult_->setVisible(true);
    // The job gets a copy of the text and pointers to the services, so it reads no member of the
    // controller away from the main thread. The QPointer is only carried along and is tested after
    // the return.
    QPointer<SettingsWindowController> self(this);
    AppModel* model = &services_.model;
    LanguageStore* languages = &services_.languages;
    Translator* translator = &services_.translator;
    QThreadPool::globalInstance()->start([self, text, model, languages, translator] {
        std::string reading;
        // The installed languages come first; the translator is asked only when none of them fits,
        // and English is assumed when it names no language either.
        const auto pack = Languages::detect(padded(normalise(text)), languages->snapshot()->packs);
        if (pack) {
            reading = "Read as " + englishName(pack->code) + ".";
        } else if (const std::optional<std::string> source = translator->sourceLanguage(text)) {
            // While a translation is still on its way the answer ends in "translating…". Its
            // arrival calls translationArrived(), which runs this again and then gets the other
            // ending.
            reading = "Read as " + englishName(*source) +
                      (translator->prepared(text) ? ", through translation." : "; translating…");
        } else {
            reading = "Read as English.";
        }
        const std::string shown =
            reading + " " + AISearch::describe(AISearch::rulesPlan(text, model->reader()), {}, true);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, text, shown] {
                // Jobs can finish out of order, and the text may have moved on. If "pdf" has
                // become "pdf files" by now, the answer for "pdf" no longer matches the field and
                // is dropped.
                if (self && tryText(self->tryField_) == text) self->tryResult_->setText(qs(shown));
            },
            Qt::QueuedConnection);
    });
}

void SettingsWindowController::translationArrived(const std::string& description) {
    // The notification may be about another description than the one in the box, or one changed
    // since. Both sides are compared without the spaces at their ends, because updateTry() passes
    // the text on in that form.
    if (description == tryText(tryField_)) updateTry();
}

void SettingsWindowController::myWordsEdited() {
    // Each write locks and syncs the settings file and rebuilds the language snapshot: once a
    // pause in typing, not once a key.
    myWordsPending_ = true;
    // Each edit hands over the whole text, so the last one handed over is complete by itself.
    myWordsWriter_.setString(SettingsKey::myWords, myWordsView_->toPlainText().toStdString());
}

// Asks the writer not to wait for the pause in typing. It does not read the text field, as
// myWordsEdited() has already passed the text on. The flag makes a second call without a new edit
// do nothing, such as the destructor's after the window was hidden.
void SettingsWindowController::storeMyWordsNow() {
    if (!myWordsPending_) return;
    myWordsPending_ = false;
    myWordsWriter_.writeSoon();
}

}  // namespace zarvo
