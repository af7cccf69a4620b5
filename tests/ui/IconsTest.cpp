/*
 * Checks the small pictures shown beside entries: icons shared by kind, thumbnails made in the
 * background, and symbols and brand glyphs judged by their pixels. The flow tests give the
 * thumbnail cache a generator that counts its calls, while the render and row tests run the real
 * one on files written to a temporary directory. A thumbnail arrives later through the event loop,
 * so tests wait for a condition and, where they count calls or results, also for the workers. The
 * icon theme name is global to the process, so a test that sets it to a missing theme has to put
 * it back.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPdfWriter>
#include <QPainter>
#include <QSvgRenderer>
#include <set>
#include <sys/stat.h>

#include "support/WindowTest.h"
#include "ui/common/Brand.h"
#include "ui/common/IconCache.h"
#include "ui/common/RowThumbnails.h"
#include "ui/common/Symbols.h"
#include "ui/common/Thumbnails.h"

namespace zarvo {
namespace {

using namespace std::chrono_literals;

struct KeyCase {
    const char* name;
    bool isDir;
    // The cache key expected for the entry: entries with equal keys share one icon.
    const char* key;
};

// A file's key is its last extension in lower case, and empty if there is none, which includes a
// leading or a trailing dot. Folder keys begin with a slash, which no file extension can hold, so
// a folder never shares a key with a file. An application's key holds its path with the case kept.
TEST(IconCache, KeysFollowTheKindOfEntry) {
    const KeyCase cases[] = {
        {"PHOTO.JPG", false, "jpg"},
        {"photo.jpg", false, "jpg"},
        {"README", false, ""},
        {"archive.tar.GZ", false, "gz"},
        {".profile", false, ""},
        {"trailing.", false, ""},
        {"Documents", true, "/dir"},
        {"A.bundle", true, "/dir.bundle"},
        {"Photos.LIBRARY", true, "/dir.library"},
        {"Safari.app", true, "app:/p/Safari.app"},
        {"Old.APP", true, "app:/p/Old.APP"},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Counts how often the path is asked for. It is passed as a callback so that building it
        // costs nothing for entries whose key does not need it.
        int asked = 0;
        const QString key = IconCache::key(c.name, c.isDir, [&] {
            ++asked;
            return std::string("/p/") + c.name;
        });
        EXPECT_EQ(key.toStdString(), c.key);
        // Only applications have an icon of their own path.
        EXPECT_EQ(asked, c.isDir && std::string(c.key).rfind("app:", 0) == 0 ? 1 : 0);
    }
}

// Copies of one pixmap have the same cacheKey, so equality here means that the very same icon was
// returned and not a second drawing that looks alike.
TEST(IconCache, KindsShareOneIconAndApplicationsKeepTheirOwn) {
    test::application();
    IconCache icons;
    auto at = [](std::string path) { return [path] { return path; }; };
    const QPixmap readme = icons.icon("README", false, at("/x/README"));
    EXPECT_EQ(icons.icon("LICENSE", false, at("/x/LICENSE")).cacheKey(), readme.cacheKey());
    EXPECT_EQ(icons.icon("PHOTO.JPG", false, at("/x/PHOTO.JPG")).cacheKey(),
              icons.icon("photo.jpg", false, at("/y/photo.jpg")).cacheKey());
    EXPECT_EQ(icons.icon("A.bundle", true, at("/x/A.bundle")).cacheKey(),
              icons.icon("B.bundle", true, at("/x/B.bundle")).cacheKey());
    // Taken after the shared kinds are in, so the two applications alone account for the growth by
    // two, although they have the same extension.
    const int before = icons.count();
    icons.icon("One.app", true, at("/Applications/One.app"));
    icons.icon("Two.app", true, at("/Applications/Two.app"));
    EXPECT_EQ(icons.count(), before + 2);
    // Dividing by the device pixel ratio gives the size in points: an icon of 32 pixels at ratio 2
    // also counts as 16.
    EXPECT_EQ(readme.size() / readme.devicePixelRatio(), QSize(16, 16));
    EXPECT_FALSE(readme.isNull()) << "no theme: our own symbol stands in";
}

// Every colour of an icon drawn opaque enough to see.
std::set<QRgb> coloursOf(const QPixmap& icon) {
    // Pixels that are only partly opaque are left out, or the smoothed edges of a plain one-colour
    // shape would pass for detail.
    std::set<QRgb> colours;
    const QImage image = icon.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) == 255) colours.insert(image.pixel(x, y) | 0xff000000u);
    return colours;
}

QPixmap iconOf(IconCache& icons, const char* name, bool isDir = false) {
    return icons.icon(name, isDir, [name] { return std::string("/x/") + name; });
}

// As on a desktop without an icon theme: our own symbols, with their detail and the colour of
// their kind.
TEST(IconCache, WithoutAThemeTheSymbolsKeepTheirDetailAndTheKindsColour) {
    test::application();
    QIcon::setThemeName(QStringLiteral("zarvo-test-no-theme"));
    IconCache icons;
    const QPixmap photo = iconOf(icons, "holiday.jpg");
    // Put back as soon as the icon is drawn. The pixmap is already made, so the checks below do
    // not depend on the theme.
    QIcon::setThemeName(test::desktopIconTheme());
    EXPECT_GE(coloursOf(photo).size(), 2u) << "the picture inside the photo frame";
    EXPECT_TRUE(coloursOf(photo).count(qRgb(255, 255, 255))) << "its detail drawn light on the kind's colour";

    QIcon::setThemeName(QStringLiteral("zarvo-test-no-theme"));
    const char* const names[] = {"notes.txt", "invoice.pdf", "sales.csv", "holiday.jpg", "song.mp3", "film.mp4"};
    std::vector<QImage> drawn;
    for (const char* name : names) drawn.push_back(iconOf(icons, name).toImage());
    QIcon::setThemeName(test::desktopIconTheme());
    // Compares each pair once, 15 pairs for the six names, so that no two kinds can end up with
    // the same picture.
    for (size_t i = 0; i < drawn.size(); ++i)
        for (size_t j = i + 1; j < drawn.size(); ++j) EXPECT_NE(drawn[i], drawn[j]) << names[i] << " and " << names[j];
}

TEST(IconCache, WithTheDesktopsThemeIconsAreTheThemes) {
    test::application();
    IconCache themed;
    const QPixmap pdf = iconOf(themed, "invoice.pdf");
    const QPixmap folder = iconOf(themed, "Documents", true);
    QIcon::setThemeName(QStringLiteral("zarvo-test-no-theme"));
    // A second cache is needed: the first already holds icons under the same keys and would hand
    // those out again, whatever the theme is now.
    IconCache plain;
    const QPixmap ownPdf = iconOf(plain, "invoice.pdf");
    const QPixmap ownFolder = iconOf(plain, "Documents", true);
    QIcon::setThemeName(test::desktopIconTheme());
    // Without an installed theme both caches would draw the same symbols. Stopping here names that
    // cause instead of reporting two equal images.
    ASSERT_FALSE(QIcon::fromTheme(QStringLiteral("folder")).isNull()) << "the desktop's icon theme is not installed";
    EXPECT_NE(pdf.toImage(), ownPdf.toImage());
    EXPECT_NE(folder.toImage(), ownFolder.toImage());
}

TEST(IconCache, StartsAgainFromEmptyPastItsCount) {
    test::application();
    IconCache icons;
    // Each turn brings a new extension and so a new key. The loop includes maxEntries itself,
    // which puts the count one above the limit.
    for (int i = 0; i <= IconCache::maxEntries; ++i)
        icons.icon("f.e" + std::to_string(i), false, [] { return std::string(); });
    EXPECT_EQ(icons.count(), IconCache::maxEntries + 1);
    // The cache is emptied by the first addition after the limit was passed, and the new icon is
    // then put in, which leaves one.
    icons.icon("f.next", false, [] { return std::string(); });
    EXPECT_EQ(icons.count(), 1);
}

// The size is cut to a whole number, so 32.9 and 32 share a thumbnail. Only the extension of the
// last path part counts, in either case: a hidden file called ".jpg" has none, nor does "readme"
// inside a folder called "a.jpg".
TEST(Thumbnails, KeysAndWhichFilesGetOne) {
    EXPECT_EQ(Thumbnails::key(16, "/a/b.pdf"), QStringLiteral("16|/a/b.pdf"));
    EXPECT_EQ(Thumbnails::key(32.9, "/a/b.pdf"), QStringLiteral("32|/a/b.pdf"));
    const std::pair<const char*, bool> cases[] = {
        {"/a/x.txt", false}, {"/a/x.PDF", true},       {"/a/photo.JPG", true}, {"/a/noext", false},
        {"/a/.jpg", false},  {"/a.jpg/readme", false}, {"/a/movie.mp4", true}, {"/a/x.docx", true},
    };
    for (const auto& [path, previewable] : cases) EXPECT_EQ(Thumbnails::isPreviewable(path), previewable) << path;
}

// A generator that counts its calls and makes a square of the asked size, or nothing for paths
// holding "missing".
struct CountingGenerator {
    // The three fields are shared pointers so that every copy of the generator reports to the same
    // counters, and a copy that outlives this struct still has them.
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::mutex> lock = std::make_shared<std::mutex>();
    std::shared_ptr<std::vector<std::string>> paths = std::make_shared<std::vector<std::string>>();
    Thumbnails::Generator generator() const {
        return [calls = calls, lock = lock, paths = paths](const std::string& path,
                                                           QSize pixels) -> std::optional<QImage> {
            // Counted on entry, before the image exists. A test that waits for a number of calls
            // therefore still has to wait for the workers before it looks at results.
            ++*calls;
            {
                // Calls may come from several threads at once, and a vector cannot be appended to
                // from two of them. The lock is let go before the image is made.
                std::lock_guard guard(*lock);
                paths->push_back(path);
            }
            if (path.find("missing") != std::string::npos) return std::nullopt;
            QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::red);
            return image;
        };
    }
};

class ThumbnailsFlow : public ::testing::Test {
protected:
    void SetUp() override { test::application(); }
    CountingGenerator counting;
};

// A view may be reused for another file before its thumbnail is ready, as happens to a row while
// scrolling. The later request replaces the earlier one, which then must neither start nor be
// delivered.
TEST_F(ThumbnailsFlow, AViewShowsOnlyTheFileItAskedForLast) {
    Thumbnails thumbnails(counting.generator());
    QObject view;
    std::vector<std::string> put;
    // The path is captured by value because the callback runs long after putAs has returned; put
    // outlives the callbacks and is captured by reference.
    auto putAs = [&](std::string path) { return [&put, path](const QImage&) { put.push_back(path); }; };
    thumbnails.show("/p/first.png", &view, 16, 1, putAs("/p/first.png"));
    thumbnails.show("/p/second.png", &view, 16, 1, putAs("/p/second.png"));
    EXPECT_TRUE(put.empty()) << "nothing before the delay";
    ASSERT_TRUE(test::waitUntil([&] { return !put.empty(); }));
    thumbnails.waitForWorkers();
    // Gives a late delivery of the first file time to show up, which would make put hold two
    // entries.
    test::spin(50ms);
    EXPECT_EQ(put, std::vector<std::string>{"/p/second.png"});
    EXPECT_EQ(*counting.paths, std::vector<std::string>{"/p/second.png"})
        << "the reused view's first file never started";

    // Cached now: shown at once, without the generator.
    put.clear();
    thumbnails.show("/p/second.png", &view, 16, 1, putAs("/p/second.png"));
    // There is no wait before this check: a cached image has to be delivered inside the call to
    // show.
    EXPECT_EQ(put, std::vector<std::string>{"/p/second.png"});
    EXPECT_EQ(*counting.calls, 1);

    // The same file at another size is made again.
    thumbnails.show("/p/second.png", &view, 32, 1, putAs("/p/second.png 32"));
    // Two, because the list was last cleared before the cached image was put into it.
    ASSERT_TRUE(test::waitUntil([&] { return put.size() == 2; }));
    EXPECT_EQ(*counting.calls, 2);
}

// A failure is kept like a result, so a file that cannot be drawn does not start the generator
// each time its row is shown. The callback is never called for it, and the view keeps what it had.
TEST_F(ThumbnailsFlow, AFailureIsRememberedAndNotAskedAgain) {
    Thumbnails thumbnails(counting.generator());
    QObject view;
    int put = 0;
    thumbnails.show("/p/missing.png", &view, 16, 1, [&](const QImage&) { ++put; });
    ASSERT_TRUE(test::waitUntil([&] { return thumbnails.knownFailures() == 1; }));
    thumbnails.show("/p/missing.png", &view, 16, 1, [&](const QImage&) { ++put; });
    // Time enough for a second attempt to show itself, since there is no event to wait for when
    // nothing should happen.
    test::spin(300ms);
    thumbnails.waitForWorkers();
    EXPECT_EQ(*counting.calls, 1);
    EXPECT_EQ(put, 0);
}

TEST_F(ThumbnailsFlow, NothingIsMadeForAViewThatIsGoneOrAFileWithoutPreview) {
    Thumbnails thumbnails(counting.generator());
    {
        QObject view;
        thumbnails.show("/p/gone.png", &view, 16, 1, [](const QImage&) {});
        // Proves that the request was really waiting when the view was destroyed. Otherwise the
        // count of 0 below could just mean that it was never accepted.
        EXPECT_TRUE(thumbnails.waitingKey(&view));
    }
    QObject other;
    thumbnails.show("/p/notes.txt", &other, 16, 1, [](const QImage&) {});
    test::spin(300ms);
    thumbnails.waitForWorkers();
    EXPECT_EQ(*counting.calls, 0);
}

// Two limits are tried at once. Every fourth path fails, giving 2500 failures against a limit of
// 1000, and the other 7500 give images of 32 by 32 pixels at 4 bytes, 4096 bytes each. That is
// about 30 million bytes against 8388608, room for about 2048 images.
TEST_F(ThumbnailsFlow, MemoryStaysBoundedWithTenThousandDistinctImages) {
    ThumbnailLimits limits;
    limits.imageBytes = 8 << 20;
    limits.failures = 1000;
    Thumbnails thumbnails(counting.generator(), limits);
    std::vector<std::unique_ptr<QObject>> views;
    for (int i = 0; i < 10000; ++i) {
        // Each request has its own view, kept alive to the end, because a second request for one
        // view replaces the first and a destroyed view cancels its own.
        views.push_back(std::make_unique<QObject>());
        const std::string path = (i % 4 == 0 ? "/p/missing" : "/p/image") + std::to_string(i) + ".png";
        thumbnails.show(path, views.back().get(), 32, 1, [](const QImage&) {});
    }
    ASSERT_TRUE(test::waitUntil([&] { return counting.calls->load() == 10000; }, 60s));
    thumbnails.waitForWorkers();
    test::spin(100ms);
    EXPECT_LE(thumbnails.cachedBytes(), limits.imageBytes);
    EXPECT_LT(thumbnails.cachedImages(), 7500);
    // Guards against a cache that meets its limit by keeping nothing.
    EXPECT_GT(thumbnails.cachedImages(), 0);
    EXPECT_LE(thumbnails.knownFailures(), limits.failures);
}

class ThumbnailRender : public ::testing::Test {
protected:
    void SetUp() override { test::application(); }
    test::TempDir dir;
};

TEST_F(ThumbnailRender, ImagesAndTheFirstPdfPageFitTheAskedSize) {
    const std::string png = (dir / "wide.png").string();
    QImage source(400, 200, QImage::Format_RGB32);
    source.fill(Qt::blue);
    ASSERT_TRUE(source.save(QString::fromStdString(png)));
    const auto image = Thumbnails::render(png, QSize(32, 32));
    ASSERT_TRUE(image);
    // The shape is kept: 400 by 200 is scaled by 0.08 to 32 by 16, not stretched to fill the
    // square.
    EXPECT_EQ(image->size(), QSize(32, 16));

    const std::string pdf = (dir / "page.PDF").string();
    {
        QPdfWriter writer(QString::fromStdString(pdf));
        // The painter is declared after the writer and so is destroyed first. The block ends
        // before rendering because the PDF is complete only once both are gone.
        QPainter painter(&writer);
        painter.fillRect(QRect(0, 0, 2000, 2000), Qt::black);
    }
    const auto page = Thumbnails::render(pdf, QSize(64, 64));
    ASSERT_TRUE(page);
    // Only the longer side is fixed; the shorter one follows from the page format.
    EXPECT_EQ(std::max(page->width(), page->height()), 64);
}

TEST_F(ThumbnailRender, FilesThatAreNoImageGiveNothingAndNeverBlock) {
    // Opening a pipe for reading normally waits until something opens it for writing, which never
    // happens here. A renderer that opened it that way would hang the test, not fail it, so the
    // name alone must not decide what is opened.
    const std::string fifo = (dir / "pipe.png").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    test::writeFile(dir / "broken.png", "not a png at all");
    test::writeFile(dir / "broken.pdf", "%PDF-1.4 broken");
    const std::string cases[] = {fifo, (dir / "broken.png").string(), (dir / "broken.pdf").string(),
                                 (dir / "absent.png").string(), dir.str()};
    for (const std::string& path : cases) EXPECT_FALSE(Thumbnails::render(path, QSize(32, 32))) << path;
}

struct BoxCase {
    const char* what;
    QSize thumbnail;  // pixels
    // Pixels to a point. At 2 the box of 16 points is 32 pixels wide, and the page of 23 by 32
    // pixels fills its height.
    qreal ratio;
};

// Thumbnails of every shape take the icon's square box, so that the name beside them stays where
// it is; a white page keeps an edge on a white row.
TEST(RowThumbnails, ThumbnailsSitCentredInTheIconBoxWithAnEdge) {
    test::application();
    const BoxCase cases[] = {
        {"narrow portrait page", QSize(12, 16), 1},
        {"landscape photo", QSize(16, 9), 1},
        {"portrait page at twice the pixels", QSize(23, 32), 2},
        {"square", QSize(16, 16), 1},
    };
    for (const BoxCase& c : cases) {
        SCOPED_TRACE(c.what);
        QImage page(c.thumbnail, QImage::Format_ARGB32_Premultiplied);
        page.fill(Qt::white);
        page.setDevicePixelRatio(c.ratio);
        const QPixmap boxed = RowThumbnails::boxed(page, 16, c.ratio);
        EXPECT_EQ(boxed.size() / boxed.devicePixelRatio(), QSize(16, 16));
        const QImage shown = boxed.toImage();
        const int side = shown.width();
        // The page's first and last columns and rows, centred.
        int left = side, right = -1, top = side, bottom = -1;
        // The bounds start inverted, so the first visible pixel sets all four. If nothing was
        // drawn, right stays -1 and the assertion below stops before pixels are read at impossible
        // places.
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                if (qAlpha(shown.pixel(x, y)) > 0) {
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                }
        ASSERT_GE(right, 0);
        // The margins may differ by one pixel because the space left over can be odd: 23 pixels in
        // 32 leave 9, which is 4 and 5. A page 12 wide in 16 has 2 on each side.
        EXPECT_LE(std::abs(left - (side - 1 - right)), 1);
        EXPECT_LE(std::abs(top - (side - 1 - bottom)), 1);
        // Read halfway down the left side, away from the corners, where two edges meet.
        const QColor edge = shown.pixelColor(left, (top + bottom) / 2);
        const QColor middle = shown.pixelColor((left + right) / 2, (top + bottom) / 2);
        EXPECT_EQ(middle, QColor(Qt::white));
        EXPECT_LT(edge.lightness(), 235) << "the page's edge shows on a white row";
    }
}

// A mostly white page shown 16 or 32 pixels high is a blank square unless it carries its kind: real
// files, made by the real thumbnail maker, reach a row through the rows' thumbnails.
TEST_F(ThumbnailRender, APageShownInARowCarriesTheBadgeOfItsKind) {
    const std::string pdf = (dir / "Invoice 2025-11.pdf").string();
    {
        QPdfWriter writer(QString::fromStdString(pdf));
        QPainter painter(&writer);
        painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
        painter.drawText(QPointF(400, 600), QStringLiteral("Invoice 2025-11, paid."));
    }
    const std::string scan = (dir / "scanned letter.png").string();
    QImage letter(600, 800, QImage::Format_RGB32);
    letter.fill(Qt::white);
    // The temporary painter ends with this statement, so the image is finished before it is saved.
    // At 16 pixels high the letter is 50 times smaller and the bar of 8 pixels shrinks to a sixth
    // of one, which leaves a nearly blank page.
    QPainter(&letter).fillRect(QRect(60, 60, 300, 8), Qt::black);
    ASSERT_TRUE(letter.save(QString::fromStdString(scan)));
    const std::string photo = (dir / "harbour.png").string();
    QImage harbour(400, 300, QImage::Format_RGB32);
    harbour.fill(QColor(0x23, 0x4e, 0x7a));
    ASSERT_TRUE(harbour.save(QString::fromStdString(photo)));

    // The kind's icon in a colour no page here has, to find its badge by.
    QPixmap kind(16, 16);
    kind.fill(QColor(0xe0, 0x20, 0x90));
    const struct {
        const char* what;
        std::string path;
        int size;
        bool badge;
    } cases[] = {
        {"a PDF in the main window", pdf, 16, true},
        {"a PDF in the quick bar", pdf, 32, true},
        {"a scanned page", scan, 16, true},
        {"a photo", photo, 32, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new one for each row of the table, so that no thumbnail is already cached and the
        // kind's icon is really what the first request returns.
        Thumbnails thumbnails;
        // Starts at -1 so that a report for row 0 can be told from no report.
        int changed = -1;
        RowThumbnails rows(
            thumbnails, [](int, int32_t) { return true; }, [&](int row) { changed = row; }, nullptr);
        const QPixmap first = rows.request(0, 7, c.path, c.size, kind);
        EXPECT_EQ(first.cacheKey(), kind.cacheKey()) << "the kind's icon until the thumbnail is made";
        ASSERT_TRUE(test::waitUntil([&] { return changed == 0; }, 30s));
        ASSERT_NE(rows.shown(0), nullptr);
        const QImage shown = rows.shown(0)->toImage().convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(shown.size() / shown.devicePixelRatio(), QSize(c.size, c.size));
        int badge = 0, page = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                const QColor pixel = shown.pixelColor(x, y);
                // Adds one for each exact match. Pixels where the badge is blended with the page
                // at its edge are not counted.
                badge += pixel == QColor(0xe0, 0x20, 0x90);
                page += pixel.alpha() == 255 && pixel.lightness() > 230;
            }
        const int area = shown.width() * shown.height();
        // An eighth is 32 of 256 pixels at size 16 and 128 of 1024 at size 32, at one pixel to a
        // point. The comparison works both ways: the photo has to stay below it.
        EXPECT_EQ(badge >= area / 8, c.badge) << badge << " of " << area << " pixels show the kind";
        if (c.badge) {
            // The kind's icon alone would pass the badge count, so the light page has to cover an
            // eighth as well.
            EXPECT_GE(page, area / 8) << "the page itself still shows";
        }
    }
}

// Two notes on a beam: open space between the stems under the beam, as in any music note.
TEST(Symbols, TheMusicNoteIsTwoNotesOnABeam) {
    test::application();
    // Tinted black at 48 pixels, twice the artwork's grid. The colour does not matter, since only
    // the opacity is read.
    const QImage note =
        Symbols::tinted(QStringLiteral("music.note"), 48, 1, Qt::black).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(note.size(), QSize(48, 48));
    const struct {
        const char* part;
        QPoint at;  // in the artwork's 24-point grid
        bool drawn;
    } cases[] = {
        {"between the stems", {14, 12}, false}, {"below the beam", {12, 13}, false}, {"the beam", {14, 5}, true},
        {"the left stem", {9, 12}, true},       {"the right stem", {19, 10}, true},  {"the left head", {6, 18}, true},
        {"the right head", {17, 15}, true},
    };
    // A grid point is doubled to find its pixel: {14, 12} is read at 28, 24. Half opacity is the
    // limit, so that a smoothed edge does not decide the result.
    for (const auto& c : cases) EXPECT_EQ(note.pixelColor(c.at * 2).alpha() > 128, c.drawn) << c.part;
}

TEST(BrandGlyph, AnUnknownSymbolGivesNothing) {
    test::application();
    EXPECT_FALSE(Brand::brandGlyph(QStringLiteral("no.such.symbol"), 13));
}

TEST(BrandGlyph, TheShapeIsFilledWithTheGradientAlone) {
    test::application();
    const auto glyph = Brand::brandGlyph(QStringLiteral("sparkles"), 48);
    ASSERT_TRUE(glyph);
    const QImage image = glyph->convertToFormat(QImage::Format_ARGB32);
    int opaque = 0, transparent = 0;
    QColor nearTopLeft, nearBottomRight;
    // Both start at the highest value, so the first fully opaque pixel is taken and later ones
    // replace it only if they lie nearer to their corner.
    int bestTopLeft = INT_MAX, bestBottomRight = INT_MAX;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() == 0) {
                ++transparent;
                continue;
            }
            // Smoothed edge pixels are neither shape nor background, and their colours are too
            // inexact to judge the gradient by.
            if (pixel.alpha() < 255) continue;
            ++opaque;
            // The artwork is black: none of it may show through.
            EXPECT_GT(pixel.red() + pixel.green() + pixel.blue(), 200) << x << "," << y;
            if (x + y < bestTopLeft) bestTopLeft = x + y, nearTopLeft = pixel;
            // Falls towards the bottom right: in a 48 pixel image it is 96 at the first pixel and
            // 2 at the last.
            const int fromEnd = (image.width() - x) + (image.height() - y);
            if (fromEnd < bestBottomRight) bestBottomRight = fromEnd, nearBottomRight = pixel;
        }
    }
    // Together the two counts rule out an empty image and a filled square, and they make sure that
    // the two corner colours were really taken from the shape.
    EXPECT_GT(opaque, 50);
    EXPECT_GT(transparent, 50);
    // Violet towards the top left, orange towards the bottom right.
    EXPECT_GT(nearTopLeft.blue(), nearTopLeft.green());
    EXPECT_GT(nearBottomRight.red(), nearBottomRight.blue());
    // Green is compared between the two ends, so a glyph filled with one flat colour fails.
    EXPECT_GT(nearBottomRight.green(), nearTopLeft.green());
}

// The desktop's menu shows the brand glyph: the icon the build makes for it draws as the glyph does.
TEST(BrandGlyph, TheDesktopIconIsTheGlyph) {
    test::application();
    // Read from the build directory, so the icon has to be built before this test runs.
    QSvgRenderer icon(QString::fromStdString((zarvo::test::binaryDir() / "share/icons/zarvo.svg").string()));
    ASSERT_TRUE(icon.isValid());
    QImage drawn(48, 48, QImage::Format_ARGB32_Premultiplied);
    // A new image has undefined contents, and drawing the icon leaves the pixels around its shape
    // untouched.
    drawn.fill(Qt::transparent);
    {
        QPainter painter(&drawn);
        icon.render(&painter);
    }
    const auto glyph = Brand::brandGlyph(QStringLiteral("magnifyingglass"), 48);
    ASSERT_TRUE(glyph);
    const QImage wanted = glyph->convertToFormat(QImage::Format_ARGB32);
    // Both images have to be in the same format without premultiplied alpha before their pixels
    // are compared.
    drawn = drawn.convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(drawn.size(), wanted.size());
    long difference = 0, shape = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            const QColor a = drawn.pixelColor(x, y), b = wanted.pixelColor(x, y);
            if (b.alpha() == 255) ++shape;
            // Opacity is compared at every pixel, so a part that is missing or added counts.
            // Colour is compared only where both are fully opaque, as a transparent pixel has no
            // colour worth comparing.
            difference += std::abs(a.alpha() - b.alpha());
            if (a.alpha() == 255 && b.alpha() == 255)
                difference +=
                    std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
        }
    }
    // Keeps the limit below meaningful, since it grows with the size of the shape.
    EXPECT_GT(shape, 100);
    // Edges may be smoothed a little differently; shapes or colours that differ would not be.
    EXPECT_LT(difference, shape * 20) << difference << " over " << shape << " pixels of the glyph";
}

}  // namespace
}  // namespace zarvo
