// Typing in the main window on an index of 1,000,000 entries, offscreen: for each keystroke, the
// time from the key press to the table showing that keystroke's results (the search answered,
// applied and the table painted). Prints the median and the slowest keystroke for a rare word and
// for a frequent one, each typed ten times from an empty field.

#include <QKeyEvent>
#include <QTableView>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "SyntheticIndex.h"
#include "index/IndexKeeper.h"
#include "plansearch/SearchPipeline.h"
#include "search/SearchQuery.h"
#include "support/WindowTest.h"
#include "ui/common/IconCache.h"
#include "ui/mainwindow/MainWindowController.h"
#include "ui/common/Thumbnails.h"

namespace zarvo {
namespace {

constexpr size_t entryTotal = 1'000'000;

struct Figures {
    double median = 0, slowest = 0;
};

Figures figuresOf(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.back()};
}

// Every keystroke, and apart from them the first letter into the empty field and the clearing of
// the field, which search the most (or clear the most rows).
struct Typing {
    Figures keys, firstLetter, clear;
};

// Waits for the search the edit started, and for the table to show its answer.
double untilShown(MainWindowController& controller, std::chrono::steady_clock::time_point start) {
    test::waitUntil([&] { return !controller.searching(); }, std::chrono::seconds(30));
    controller.table()->viewport()->repaint();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

Typing typeWord(MainWindowController& controller, const QString& word, int times) {
    std::vector<double> keystrokes, firsts, clears;
    for (int round = 0; round < times; ++round) {
        const auto cleared = std::chrono::steady_clock::now();
        controller.searchField()->clear();
        clears.push_back(untilShown(controller, cleared));
        for (const QChar c : word) {
            const auto start = std::chrono::steady_clock::now();
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(controller.searchField(), &press);
            keystrokes.push_back(untilShown(controller, start));
            if (c == word.front() && firsts.size() < clears.size()) firsts.push_back(keystrokes.back());
        }
    }
    return {figuresOf(keystrokes), figuresOf(firsts), figuresOf(clears)};
}

// The same keystrokes through the search pipeline alone, on the caller's thread.
Figures pipelineAlone(AppModel& model, const std::string& word, int times) {
    std::vector<double> keystrokes;
    for (int round = 0; round < times; ++round) {
        for (size_t length = 1; length <= word.size(); ++length) {
            const auto start = std::chrono::steady_clock::now();
            (void)SearchPipeline::search(SearchQuery(word.substr(0, length), true), std::nullopt, model.reader(),
                                         StopToken{});
            keystrokes.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
    }
    return figuresOf(std::move(keystrokes));
}

void print(const char* what, const Typing& typing) {
    std::printf(
        "  %s: every key median %.1f ms, slowest %.1f ms; first letter median %.1f ms, slowest %.1f ms; "
        "clearing median %.1f ms, slowest %.1f ms\n",
        what, typing.keys.median, typing.keys.slowest, typing.firstLetter.median, typing.firstLetter.slowest,
        typing.clear.median, typing.clear.slowest);
}

int run() {
    test::WindowModel window;
    if (!window.startReady()) {
        std::fprintf(stderr, "the model did not start\n");
        return 1;
    }
    window.model.keeper().live().install(bench::makeIndex(8, entryTotal));
    IconCache icons;
    Thumbnails thumbnails([](const std::string&, QSize) { return std::optional<QImage>(); });
    MainWindowController controller({window.model, window.center, window.timers, icons, thumbnails});
    controller.window()->show();
    test::spin(std::chrono::milliseconds(200));

    // One untimed word first: the vocabulary and the caches warm up as in a running application.
    typeWord(controller, QStringLiteral("warm"), 1);
    const Typing rare = typeWord(controller, QStringLiteral("kvrtzplm"), 10);
    const Typing frequent = typeWord(controller, QStringLiteral("report"), 10);
    std::printf(
        "main window typing, %zu entries, keystroke to table updated (offscreen); goals: every key median "
        "<= 50 ms, first letter and clearing median <= 100 ms:\n",
        entryTotal);
    print("rare word \"kvrtzplm\"", rare);
    print("frequent word \"report\"", frequent);
    const Figures rareAlone = pipelineAlone(window.model, "kvrtzplm", 3);
    const Figures frequentAlone = pipelineAlone(window.model, "report", 3);
    std::printf(
        "  the same keystrokes through the search pipeline alone: rare median %.1f ms, slowest %.1f ms; "
        "frequent median %.1f ms, slowest %.1f ms\n",
        rareAlone.median, rareAlone.slowest, frequentAlone.median, frequentAlone.slowest);
    return 0;
}

}  // namespace
}  // namespace zarvo

int main() { return zarvo::run(); }
