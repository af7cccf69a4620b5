#pragma once
// A look at the selected files without opening them: an image, the first page of a PDF, the start
// of a text file, else the file's details. A tool window that never takes the focus from the
// table, so that the arrow keys keep moving the selection; keys that reach it anyway go on to the
// table. Contents are read on a worker thread and only the latest request is shown.

#include <QImage>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <QWidget>
#include <cstdint>
#include <string>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QStackedLayout;

namespace zarvo {

class PreviewWindow : public QWidget {
    Q_OBJECT
public:
    struct Content {
        enum class Kind { image, text, details };
        Kind kind = Kind::details;
        QImage image;
        QString text;  // the text's start, or the details
    };
    // The first bytes of a text file that are shown.
    static constexpr size_t textBytes = 64 * 1024;
    static constexpr int defaultWidth = 560, defaultHeight = 480;

    // Blocking, for a worker: what the file at `path` (its bytes) shows within `pixels`.
    static Content load(const std::string& path, QSize pixels);

    // keysTo: the widget that gets the keys pressed here.
    PreviewWindow(QWidget* parent, QWidget* keysTo);
    ~PreviewWindow() override;

    // Previews the first of the paths (bytes); the title names it and how many there are.
    void showPaths(std::vector<std::string> paths);
    const std::vector<std::string>& paths() const { return paths_; }

    // For tests.
    bool loading() const { return loading_; }
    const Content& shown() const { return shown_; }
    QLabel* imageView() const { return image_; }
    QPlainTextEdit* textView() const { return text_; }
    QLabel* detailsView() const { return details_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void present(Content content);
    void fitImage();

    QPointer<QWidget> keysTo_;
    QStackedLayout* stack_ = nullptr;
    QLabel* image_ = nullptr;
    QPlainTextEdit* text_ = nullptr;
    QLabel* details_ = nullptr;
    std::vector<std::string> paths_;
    Content shown_;
    uint64_t request_ = 0;
    bool loading_ = false;
    QThreadPool worker_;
};

}  // namespace zarvo
