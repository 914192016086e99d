// The photo browser: the grid asks each photo for version 4 and binds only
// the thumbnails near the view (a 1000-photo source stays within the memory
// bound), the one-photo view's order of versions (1 and 3 from memory, 4 as
// a preview while 1 loads), stepping by keys, buttons and swipes up to the
// ends, the neighbours' preloading, the title, the source's loading events,
// the rotation answer, pictures that fail, and layouts that would go
// negative.
#include "HttpTestServer.h"

#include "PhotoSource.h"

#include "Platform/UI/ActivityIndicatorView.h"
#include "Platform/UI/DiskCache.h"
#include "Platform/UI/ImageCache.h"
#include "Platform/UI/PhotoBrowser.h"
#include "Platform/UI/PhotoBrowserBar.h"
#include "Platform/UI/PhotoBrowserToolbar.h"
#include "Platform/UI/PhotoPagingView.h"
#include "Platform/UI/PhotoThumbnailGrid.h"
#include "Platform/UI/PhotoView.h"
#include "Platform/UI/RemoteImageView.h"
#include "Platform/UI/RequestQueue.h"
#include "tests/support/ClubServer.h"
#include "tests/support/WebAppUserAgent.h"

#include <QApplication>
#include <QBuffer>
#include <QPainter>
#include <QToolButton>
#include <QtTest>

#include <cmath>
#include <memory>
#include <set>
#include <vector>

// Makes std::set<int> known to Qt's meta type system, which the data table needs to store the
// versionsAsked column and QFETCH needs to read it back. It has to stand outside the anonymous
// namespace.
Q_DECLARE_METATYPE(std::set<int>)

namespace {

// The upper limit of a wait, not its length: the QTRY macros go on as soon as their condition
// holds, so only a failing check spends the whole 15 s.
constexpr int kWaitMs = 15000;

// Encodes a one-colour picture in memory, as the server sends it. JPEG is lossy, so tests that
// look at the drawn pixels compare with thresholds and not with the exact colour.
QByteArray jpeg(int width, int height, QColor colour) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

// A decoded picture that goes straight into the image cache, without a server or a decode.
QImage filled(int width, int height, QColor colour) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Answers with status 200 and a Content-Length taken from the body. The delay runs from the moment
// the request has been read, so the request is counted before its answer leaves.
ScriptedReply picture(const QByteArray& bytes, int delayMs = 0) {
    ScriptedReply reply;
    reply.body = bytes;
    reply.delayMs = delayMs;
    reply.headers = {{"Content-Type", "image/jpeg"}};
    return reply;
}

// Every request is read and left unanswered: its load stays under way.
void neverAnswer(HttpTestServer& server) {
    // The handler takes the place of all routes. The server records a request before it calls the
    // handler, so requestCount() also counts those that get no answer.
    server.handler = [](const RecordedRequest&) {
        ScriptedReply reply;
        reply.neverAnswer = true;
        return reply;
    };
}

// A photo whose versions have addresses of their own ("/large3", "/small3",
// "/thumb3" under base), and that notes which versions it was asked for.
class FakePhoto : public ui::PhotoModel {
public:
    // The source is a plain pointer without ownership: FakeSource owns its photos and passes
    // itself in, so it outlives them.
    FakePhoto(ui::PhotoSourceModel* source, QString base, int index)
        : source_(source), base_(std::move(base)), index_(index) {}
    ui::PhotoSourceModel* photoSource() const override { return source_; }
    // A default QSizeF is invalid (-1 by -1), so the photo tells nothing of its size beforehand.
    QSizeF size() const override { return {}; }
    int index() const override { return index_; }
    std::optional<QString> caption() const override { return std::nullopt; }
    // Notes the version before looking for its address, so a version without one is noted too. As
    // asked is a set, it tells which versions were wanted but not how often.
    std::optional<QString> URLForVersion(int version) const override {
        asked.insert(version);
        switch (version) {
        case ui::PhotoVersionLarge:
            return address("large");
        case ui::PhotoVersionSmall:
            return address("small");
        case ui::PhotoVersionThumbnail:
            return address("thumb");
        default:
            return std::nullopt;
        }
    }
    QString address(const char* kind) const { return base_ + "/" + kind + QString::number(index_); }
    // Mutable because URLForVersion is const in the interface and still has to write here.
    mutable std::set<int> asked;

private:
    ui::PhotoSourceModel* source_;
    QString base_;
    int index_;
};

// A source of FakePhotos whose state and count the test sets, and that
// notes the loads it is asked for.
class FakeSource : public ui::PhotoSourceModel {
public:
    // answeredCount starts equal to the real number of photos but is a field of its own, so a test
    // can make the source answer a count that does not match its list.
    FakeSource(const QString& base, int count) {
        for (int i = 0; i < count; ++i) photos.push_back(std::make_unique<FakePhoto>(this, base, i));
        answeredCount = count;
    }
    QString title() const override { return QStringLiteral("Fake Gallery"); }
    int numberOfPhotos() const override { return answeredCount; }
    // Goes by the real list, not by answeredCount, and gives -1 for a source without photos.
    int maxPhotoIndex() const override { return int(photos.size()) - 1; }
    ui::PhotoModel* photoAtIndex(int index) const override {
        return index >= 0 && index < int(photos.size()) ? photos[std::size_t(index)].get() : nullptr;
    }
    bool isLoaded() const override { return loaded; }
    bool isLoading() const override { return loading; }
    // Only begins a load and never ends it: loaded stays as it was and loading stays true. The
    // flag is set before didStartLoad(), so an observer that asks isLoading() from within the
    // event gets the new state.
    void load(int cachePolicy, bool) override {
        loads.push_back(cachePolicy);
        loading = true;
        didStartLoad();
    }
    // For the tests' own use: it gives the FakePhoto with its record and does not check the index,
    // unlike photoAtIndex, which answers null outside the list.
    FakePhoto* photo(int index) const { return photos[std::size_t(index)].get(); }

    // Held by pointer so that a photo keeps its address while the vector grows; photoAtIndex hands
    // out plain pointers to them.
    std::vector<std::unique_ptr<FakePhoto>> photos;
    int answeredCount = 0;
    bool loaded = true;
    bool loading = false;
    std::vector<int> loads;
};

// A browser laid out as the window shows it, 320 by 480 points.
std::unique_ptr<ui::PhotoBrowser> openBrowser(std::shared_ptr<ui::PhotoSourceModel> source) {
    // The size is set first because the expected grid follows from it: a margin of 4 and four
    // strides of 79 make 320. viewWillAppear is called by hand, since the browser stands alone
    // here with nothing around it to announce its appearance.
    auto browser = std::make_unique<ui::PhotoBrowser>();
    browser->resize(320, 480);
    browser->setPhotoSource(std::move(source));
    browser->loadViewIfNeeded();
    browser->show();
    browser->viewWillAppear(false);
    return browser;
}

// Builds a real PhotoSource. Both lists are read with the same index, so small needs at least as
// many entries as large. The type is a set of PhotoSource flags; 0 sets none, and the photos are
// there at once.
std::shared_ptr<PhotoSource> sourceOf(const std::vector<QString>& large, const std::vector<QString>& small, int type) {
    PhotoSource::PhotoList photos;
    for (std::size_t i = 0; i < large.size(); ++i)
        photos.push_back(std::make_shared<Photo>(large[i], small[i], QSizeF(0, 0), std::nullopt));
    return std::make_shared<PhotoSource>(type, QStringLiteral("Photo Gallery"), photos, std::nullopt);
}

// The remote image views of the process (the grid's loaders, bound or
// spare, and the one-photo view's), and how many of them hold a picture.
struct HeldPictures {
    int views = 0;
    int pictures = 0;
};

HeldPictures heldPictures() {
    HeldPictures held;
    for (QWidget* widget : QApplication::allWidgets()) {
        if (auto* view = qobject_cast<ui::RemoteImageView*>(widget)) {
            ++held.views;
            if (!view->image().isNull()) ++held.pictures;
        }
    }
    return held;
}

// A function of its own because the QTRY macros leave the enclosing function with a plain return,
// which a lambda that returns bool cannot hold. On a timeout the failure is recorded and only this
// helper is left; the calling test goes on.
void waitForSlide(ui::PhotoPagingView* paging) {
    QTRY_VERIFY_WITH_TIMEOUT(!paging->isSliding(), kWaitMs);
}

}  // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// fills the table for the slot of the same name, which then runs once per row.
class PhotoBrowserTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void theGridAsksForThumbnailsOnly();
    void theGridBindsOnlyTheThumbnailsNearTheView();
    void aThousandPhotosStayWithinTheMemoryBound();
    void aTapOnAThumbnailOpensThatPhoto();
    void theOnePhotoViewTakesVersionsInOrder_data();
    void theOnePhotoViewTakesVersionsInOrder();
    void thePreviewGivesWayToTheFullPicture();
    void keysButtonsAndSwipesStepThroughThePhotos();
    void theNeighboursFullPicturesLoadMeanwhile();
    void theBarShowsTheTitleAndSwitchesViews();
    void loadingEventsFromTheSource();
    void aSourceNeitherLoadedNorLoadingIsAskedToLoad();
    void theBrowserStopsObservingWhenItGoes();
    void itAnswersTheRotationQuestionItself();
    void picturesThatFailShowAStandIn_data();
    void picturesThatFailShowAStandIn();
    void layoutsThatWouldGoNegativeStayAtZero();
};

// Runs before each test function and before each row of a table. Both caches are shared by the
// whole process, and several tests use the same addresses on port 1, so a picture left behind
// would change what is shown at once and how many requests are counted.
void PhotoBrowserTest::init() {
    ui::ImageCache::shared().removeAll();
    ui::DiskCache::shared().removeAll();
}

// Runs after a failed test as well, where the failing macro has already left the function early.
void PhotoBrowserTest::cleanup() {
    ui::ImageCache::shared().removeAll();
    ui::DiskCache::shared().removeAll();
}

void PhotoBrowserTest::theGridAsksForThumbnailsOnly() {
    HttpTestServer server;
    QVERIFY(server.listen());
    for (int i = 0; i < 8; ++i) server.route("/thumb" + QByteArray::number(i), picture(jpeg(150, 150, Qt::red)));
    auto source = std::make_shared<FakeSource>(server.url(""), 8);
    auto browser = openBrowser(source);
    ui::PhotoThumbnailGrid* grid = browser->thumbnailGrid();
    QCOMPARE(grid->numberOfPhotos(), 8);
    QCOMPARE(grid->columns(), 4);
    QCOMPARE(grid->thumbnailSide(), 75.0);
    QCOMPARE(grid->rectForThumbnail(5), QRectF(4 + 79, 44 + 4 + 79, 75, 75));
    QTRY_VERIFY_WITH_TIMEOUT(grid->hasThumbnail(7), kWaitMs);
    for (int i = 0; i < 8; ++i) {
        QCOMPARE(source->photo(i)->asked, std::set<int>{ui::PhotoVersionThumbnail});
        QCOMPARE(grid->thumbnailAddress(i), source->photo(i)->address("thumb"));
        QCOMPARE(server.requestCount("/thumb" + QByteArray::number(i)), 1);
    }
    QCOMPARE(server.requestCount(), 8);
    for (const RecordedRequest& request : server.requests())
        QCOMPARE(request.headers.value("user-agent"), QByteArray(testsupport::kWebAppUserAgent));
    // Drawn: the thumbnails' red where they lie, black between them.
    const QImage drawn = browser->grab().toImage();
    const QColor inside = drawn.pixelColor(QPoint(4 + 79 + 37, 48 + 37) * drawn.devicePixelRatio());
    QVERIFY2(inside.red() > 200 && inside.green() < 60, qPrintable(inside.name()));
    QCOMPARE(drawn.pixelColor(QPoint(2, 300) * drawn.devicePixelRatio()), QColor(Qt::black));
}

void PhotoBrowserTest::theGridBindsOnlyTheThumbnailsNearTheView() {
    // Nothing answers: the loads stay under way while the grid moves.
    HttpTestServer server;
    QVERIFY(server.listen());
    neverAnswer(server);
    auto source = std::make_shared<FakeSource>(server.url(""), 1000);
    auto browser = openBrowser(source);
    ui::PhotoThumbnailGrid* grid = browser->thumbnailGrid();
    const qreal stride = 79;
    // 480 / 79 is 6.08, rounded up to 7 rows. One more is added because a scrolled view can cut a
    // row at its top and another at its bottom: 8 rows, with the preloaded rows above and below on
    // top of that.
    const int rowsInView = int(std::ceil(480 / stride)) + 1;
    const std::size_t most = std::size_t(4 * (rowsInView + 2 * ui::PhotoThumbnailGrid::kPreloadRows));
    // The last offset is the whole content height, further than the grid can scroll. It shows that
    // the grid stops at its end.
    for (const qreal offset : {0.0, 3000.0, 40000.0, grid->contentSize().height()}) {
        grid->setContentOffset(QPointF(0, offset));
        // Read back from the grid and not taken from offset, because the grid may have stopped
        // short of what was asked.
        const qreal top = grid->contentOffset().y();
        const std::vector<int> bound = grid->boundIndexes();
        QVERIFY2(!bound.empty() && bound.size() <= most, qPrintable(QString::number(bound.size())));
        for (int index : bound) {
            const QRectF rect = grid->rectForThumbnail(index);
            // One row more than the preloaded ones, for the row that the edge of the view cuts.
            const qreal margin = (ui::PhotoThumbnailGrid::kPreloadRows + 1) * stride;
            QVERIFY2(rect.bottom() >= top - margin && rect.top() <= top + 480 + margin,
                     qPrintable(QStringLiteral("photo %1 at %2, view at %3").arg(index).arg(rect.top()).arg(top)));
        }
    }
    // The loop left the grid at its end, so the last bound thumbnail has to be the last of the
    // 1000 photos.
    QCOMPARE(grid->boundIndexes().back(), 999);
    // Photos that were in view once and left asked for their thumbnail once
    // each, and nothing else was asked.
    QTRY_VERIFY(server.requestCount() > 0);
    // Four offsets were visited and each binds at most that many thumbnails. The wait before this
    // line matters: with no request arrived yet, the limit would hold without proving anything.
    QVERIFY(server.requestCount() <= int(4 * most));
    for (int i = 0; i < 1000; ++i) QVERIFY(source->photo(i)->asked.count(ui::PhotoVersionLarge) == 0);
}

// The browser holds the pictures of the thumbnails near the view and no
// others: a loader that leaves the band lets go of its picture and is used
// again, so neither the pictures held nor the loaders grow with the photos
// seen (the memory cache bounds only what it keeps itself).
void PhotoBrowserTest::aThousandPhotosStayWithinTheMemoryBound() {
    HttpTestServer server;
    QVERIFY(server.listen());
    const QByteArray thumb = jpeg(150, 150, Qt::darkCyan);
    server.handler = [&](const RecordedRequest&) { return picture(thumb); };
    auto source = std::make_shared<FakeSource>(server.url(""), 1000);
    auto browser = openBrowser(source);
    ui::PhotoThumbnailGrid* grid = browser->thumbnailGrid();
    // Besides the grid's loaders, all of them bound so far.
    const int otherViews = heldPictures().views - int(grid->boundIndexes().size());
    const int band = 4 * (int(std::ceil(480 / 79.0)) + 1 + 2 * ui::PhotoThumbnailGrid::kPreloadRows);
    std::size_t mostBound = 0;
    int shown = 0;
    // Scrolled through at a reader's pace: each screenful waits for its thumbnails.
    for (qreal offset = 0; offset <= grid->contentSize().height(); offset += 400) {
        grid->setContentOffset(QPointF(0, offset));
        const std::vector<int> bound = grid->boundIndexes();
        mostBound = std::max(mostBound, bound.size());
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(bound.begin(), bound.end(), [&](int i) { return grid->hasThumbnail(i); }),
                                 kWaitMs);
        shown += int(bound.size());
        const HeldPictures held = heldPictures();
        const QString figures = QStringLiteral("at %1: %2 pictures held by %3 remote image views, %4 bound")
                                    .arg(offset).arg(held.pictures).arg(held.views).arg(bound.size());
        QVERIFY2(held.pictures <= int(bound.size()), qPrintable(figures));
        QVERIFY2(held.views <= otherViews + band, qPrintable(figures));
    }
    QVERIFY(shown >= 1000);
    QVERIFY2(mostBound <= std::size_t(band), qPrintable(QString::number(mostBound)));
    // Every thumbnail fetched, none twice while it stayed near the view.
    QVERIFY(server.requestCount() >= 1000);
    QVERIFY2(server.requestCount() <= 1100, qPrintable(QString::number(server.requestCount())));
}

void PhotoBrowserTest::aTapOnAThumbnailOpensThatPhoto() {
    // Nothing is expected to answer on port 1. This test needs only positions and addresses, never
    // a picture.
    auto source = std::make_shared<FakeSource>(QStringLiteral("http://127.0.0.1:1"), 9);
    auto browser = openBrowser(source);
    QCOMPARE(browser->mode(), ui::PhotoBrowser::Mode::Thumbnails);
    QVERIFY(!browser->toolbar()->isVisible());
    // Indexes count from 0, so index 5 is the sixth photo, and the toolbar later says "6 of 9".
    // The grid has not been scrolled, so the rectangle can serve as a position in the viewport.
    const QRectF sixth = browser->thumbnailGrid()->rectForThumbnail(5);
    QTest::mouseClick(browser->thumbnailGrid()->viewport(), Qt::LeftButton, {}, sixth.center().toPoint());
    QCOMPARE(browser->mode(), ui::PhotoBrowser::Mode::Photo);
    QCOMPARE(browser->currentIndex(), 5);
    QVERIFY(browser->pagingView()->isVisible());
    QVERIFY(!browser->thumbnailGrid()->isVisible());
    QCOMPARE(browser->toolbar()->positionText(), QStringLiteral("6 of 9"));
    QCOMPARE(browser->pagingView()->currentPage()->largeAddress(), source->photo(5)->address("large"));
    // A press that drags the grid is no tap.
    browser->showThumbnails();
    QWidget* viewport = browser->thumbnailGrid()->viewport();
    // The same start as the tap above, but with a move of 40 points before the release. Only the
    // movement tells the two gestures apart.
    QTest::mousePress(viewport, Qt::LeftButton, {}, sixth.center().toPoint());
    QTest::mouseMove(viewport, sixth.center().toPoint() + QPoint(0, 40));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, sixth.center().toPoint() + QPoint(0, 40));
    QCOMPARE(browser->mode(), ui::PhotoBrowser::Mode::Thumbnails);
}

// shownAtOnce is the version on the page right after showPhoto, with 0 for none. The versions are
// tried in the order 1, 3, 4, and the search ends at the first one in memory, hence {1}, {1, 3}
// and {1, 3, 4}. The requested column leaves out the grid's own request.
void PhotoBrowserTest::theOnePhotoViewTakesVersionsInOrder_data() {
    QTest::addColumn<bool>("largeInMemory");
    QTest::addColumn<bool>("smallInMemory");
    QTest::addColumn<int>("shownAtOnce");
    QTest::addColumn<std::set<int>>("versionsAsked");
    QTest::addColumn<QList<QByteArray>>("requested");
    QTest::newRow("full picture in memory") << true << true << 1 << std::set<int>{1} << QList<QByteArray>{};
    QTest::newRow("small picture in memory")
        << false << true << 3 << std::set<int>{1, 3} << QList<QByteArray>{"/large0"};
    QTest::newRow("neither: the thumbnail as a preview")
        << false << false << 0 << std::set<int>{1, 3, 4} << QList<QByteArray>{"/thumb0", "/large0"};
}

void PhotoBrowserTest::theOnePhotoViewTakesVersionsInOrder() {
    QFETCH(bool, largeInMemory);
    QFETCH(bool, smallInMemory);
    QFETCH(int, shownAtOnce);
    QFETCH(std::set<int>, versionsAsked);
    QFETCH(QList<QByteArray>, requested);
    HttpTestServer server;
    QVERIFY(server.listen());
    neverAnswer(server);
    auto source = std::make_shared<FakeSource>(server.url(""), 1);
    FakePhoto* photo = source->photo(0);
    // Stored under the same address the photo will answer for that version, which is the key the
    // page looks it up by.
    if (largeInMemory) ui::ImageCache::shared().storeImage(photo->address("large"), filled(96, 64, Qt::green));
    if (smallInMemory) ui::ImageCache::shared().storeImage(photo->address("small"), filled(30, 30, Qt::blue));
    auto browser = openBrowser(source);
    // The grid's own thumbnail request, first.
    QTRY_COMPARE_WITH_TIMEOUT(server.requestCount(), 1, kWaitMs);
    // The grid has already asked for version 4. Without this line that would show up in the rows
    // where the page itself must not ask for it.
    photo->asked.clear();
    browser->showPhoto(0);
    ui::PhotoView* page = browser->pagingView()->currentPage();
    // Checked without returning to the event loop, so no answer from the network can have arrived:
    // what is shown came from memory.
    QCOMPARE(page->shownVersion(), shownAtOnce);
    QCOMPARE(page->isLoading(), !largeInMemory);
    QCOMPARE(photo->asked, versionsAsked);
    // What memory did not have is asked of the network, the quicker first.
    QTRY_COMPARE_WITH_TIMEOUT(server.requestCount(), 1 + int(requested.size()), kWaitMs);
    // Gives a request too many the time to arrive. The wait above ends as soon as the expected
    // number is reached and would not see it.
    QTest::qWait(100);
    QCOMPARE(server.requestCount(), 1 + int(requested.size()));
    // Index 0 is the grid's request, so the page's own start at 1. In the last row the page asks
    // for /thumb0 again, because the grid's request was never answered and left nothing in memory.
    for (qsizetype i = 0; i < requested.size(); ++i) QCOMPARE(server.requests()[i + 1].target, requested[i]);
}

void PhotoBrowserTest::thePreviewGivesWayToTheFullPicture() {
    HttpTestServer server;
    QVERIFY(server.listen());
    server.route("/thumb0", picture(jpeg(150, 150, Qt::blue)));
    // The delay of 800 ms leaves time to check the preview and the loading state before the full
    // picture takes its place.
    server.route("/large0", picture(jpeg(960, 640, Qt::yellow), 800));
    auto source = std::make_shared<FakeSource>(server.url(""), 1);
    auto browser = openBrowser(source);
    // The grid's thumbnail is in memory by now: it is the preview, at once.
    QTRY_VERIFY_WITH_TIMEOUT(browser->thumbnailGrid()->hasThumbnail(0), kWaitMs);
    browser->showPhoto(0);
    ui::PhotoView* page = browser->pagingView()->currentPage();
    QCOMPARE(page->shownVersion(), int(ui::PhotoVersionThumbnail));
    QVERIFY(page->isLoading());
    QTRY_COMPARE_WITH_TIMEOUT(page->shownVersion(), int(ui::PhotoVersionLarge), kWaitMs);
    QVERIFY(!page->isLoading());
    QCOMPARE(page->image().size(), QSize(960, 640));
    // Scaled to fit the view, centred, on black.
    QCOMPARE(page->imageRect(), QRectF(0, (480 - 320 * 640 / 960.0) / 2, 320, 320 * 640 / 960.0));
    const QImage drawn = browser->grab().toImage();
    const qreal ratio = drawn.devicePixelRatio();
    const QColor middle = drawn.pixelColor(QPoint(160, 240) * ratio);
    QVERIFY2(middle.red() > 200 && middle.green() > 200 && middle.blue() < 80, qPrintable(middle.name()));
    QCOMPARE(drawn.pixelColor(QPoint(160, 100) * ratio), QColor(Qt::black));
    // Still one request after both views showed the thumbnail: the page took the grid's copy from
    // memory.
    QCOMPARE(server.requestCount("/thumb0"), 1);
    QCOMPARE(server.requestCount("/large0"), 1);
    // Back on the grid, the one-photo view lets go of its pictures.
    browser->showThumbnails();
    QCOMPARE(browser->pagingView()->currentPage()->shownVersion(), 0);
}

void PhotoBrowserTest::keysButtonsAndSwipesStepThroughThePhotos() {
    auto source = std::make_shared<FakeSource>(QStringLiteral("http://127.0.0.1:1"), 4);
    auto browser = openBrowser(source);
    browser->showPhoto(0);
    ui::PhotoPagingView* paging = browser->pagingView();
    ui::PhotoBrowserToolbar* toolbar = browser->toolbar();
    // Waits for the slide to end, then compares the pager's index, the toolbar's text and the
    // address of the page in the middle. All three have to agree, so a step that updates only some
    // of them fails. Addresses are enough, as no picture can load here.
    auto at = [&](int index) {
        waitForSlide(paging);
        return paging->currentIndex() == index && toolbar->positionText() == QStringLiteral("%1 of 4").arg(index + 1) &&
               paging->currentPage()->largeAddress() == source->photo(index)->address("large");
    };
    QVERIFY(!toolbar->previousButton()->isEnabled());
    QVERIFY(toolbar->nextButton()->isEnabled());

    // The keys; Left at the first photo stays there.
    QTest::keyClick(paging, Qt::Key_Left);
    QVERIFY(at(0));
    QTest::keyClick(paging, Qt::Key_Right);
    // Checked before the event loop runs again: the key itself has to start the slide.
    QVERIFY(paging->isSliding());
    QVERIFY(at(1));
    QTest::keyClick(paging, Qt::Key_Right);
    QVERIFY(at(2));
    QTest::keyClick(paging, Qt::Key_Left);
    QVERIFY(at(1));

    // The buttons; Next at the last photo is disabled and stays there.
    QTest::mouseClick(toolbar->nextButton(), Qt::LeftButton);
    QVERIFY(at(2));
    QTest::mouseClick(toolbar->nextButton(), Qt::LeftButton);
    QVERIFY(at(3));
    QVERIFY(!toolbar->nextButton()->isEnabled());
    // The call has to answer false at the last photo, besides the button being disabled, since the
    // keys and swipes do not go through the button.
    QVERIFY(!paging->showNext());
    QTest::keyClick(paging, Qt::Key_Right);
    QVERIFY(at(3));
    QTest::mouseClick(toolbar->previousButton(), Qt::LeftButton);
    QVERIFY(at(2));

    // Swipes: a long one to the left moves on, one to the right comes back,
    // a short slow one springs back, none goes past the last photo.
    auto swipe = [&](int dx, int waitMs) {
        // Moves in four steps, spread over about waitMs, so that the distance and the speed of a
        // swipe can be chosen apart. The division is of whole numbers: a dx of -10 moves to -2,
        // -5, -7 and -10, and ends exactly on dx.
        const QPoint from(160, 240);
        QTest::mousePress(paging, Qt::LeftButton, {}, from);
        for (int step = 1; step <= 4; ++step) {
            QTest::qWait(waitMs / 4);
            QTest::mouseMove(paging, from + QPoint(dx * step / 4, 0));
        }
        QTest::mouseRelease(paging, Qt::LeftButton, {}, from + QPoint(dx, 0));
    };
    // 160 points are half of the width of 320, well past the quarter (80) that turns the page. The
    // same swipe is then repeated at the last photo, where it must change nothing.
    swipe(-160, 80);
    QVERIFY(at(3));
    swipe(-160, 80);
    QVERIFY(at(3));
    swipe(160, 80);
    QVERIFY(at(2));
    swipe(-10, 400);
    QVERIFY(at(2));
    // 60 points are less than 80, and over 400 ms they are slow too, so the page springs back. The
    // flick below is shorter still, 40 points, but takes about 20 ms: there the speed decides and
    // not the distance.
    swipe(60, 400);
    QVERIFY(at(2));
    // A quick flick goes on with less than a quarter of the width.
    swipe(40, 20);
    QVERIFY(at(1));
    // A press and release without moving is a tap: the bars go and come.
    QTest::mouseClick(paging, Qt::LeftButton, {}, QPoint(160, 240));
    // The click is sent to the paging view itself, so it must be told apart from the swipes above,
    // which begin with the same press at the same point.
    QVERIFY(browser->barsHidden());
    QVERIFY(!browser->bar()->isVisible());
    QVERIFY(!toolbar->isVisible());
    QTest::mouseClick(paging, Qt::LeftButton, {}, QPoint(160, 240));
    QVERIFY(browser->bar()->isVisible() && toolbar->isVisible());
    // Escape leads back to the grid, with that photo in view.
    QTest::keyClick(paging, Qt::Key_Escape);
    QCOMPARE(browser->mode(), ui::PhotoBrowser::Mode::Thumbnails);
}

void PhotoBrowserTest::theNeighboursFullPicturesLoadMeanwhile() {
    HttpTestServer server;
    QVERIFY(server.listen());
    server.handler = [](const RecordedRequest& request) {
        // The full pictures are 480 by 60 and the others 60 by 60, all from one handler that looks
        // at the start of the path.
        return picture(jpeg(request.target.startsWith("/large") ? 480 : 60, 60, Qt::magenta));
    };
    auto source = std::make_shared<FakeSource>(server.url(""), 5);
    auto browser = openBrowser(source);
    browser->showPhoto(2);
    ui::PhotoPagingView* paging = browser->pagingView();
    QCOMPARE(paging->previousPage()->largeAddress(), source->photo(1)->address("large"));
    QCOMPARE(paging->nextPage()->largeAddress(), source->photo(3)->address("large"));
    QTRY_COMPARE_WITH_TIMEOUT(paging->nextPage()->shownVersion(), int(ui::PhotoVersionLarge), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(paging->previousPage()->shownVersion(), int(ui::PhotoVersionLarge), kWaitMs);
    QCOMPARE(server.requestCount("/large1"), 1);
    QCOMPARE(server.requestCount("/large3"), 1);
    // The next photo is there the moment it is shown, and the one after it loads.
    QTest::keyClick(paging, Qt::Key_Right);
    waitForSlide(paging);
    // Compared directly, with no wait for a load: the picture has to be there from the time this
    // page was the next one.
    QCOMPARE(paging->currentPage()->shownVersion(), int(ui::PhotoVersionLarge));
    QCOMPARE(paging->nextPage()->largeAddress(), source->photo(4)->address("large"));
    QTRY_COMPARE_WITH_TIMEOUT(server.requestCount("/large4"), 1, kWaitMs);
    QCOMPARE(server.requestCount("/large3"), 1);
    // Photo 0 was never shown nor next to the one shown: photo 2 has the neighbours 1 and 3, and
    // photo 3 has 2 and 4.
    QCOMPARE(server.requestCount("/large0"), 0);
}

void PhotoBrowserTest::theBarShowsTheTitleAndSwitchesViews() {
    auto source = sourceOf({"http://127.0.0.1:1/1.jpg", "http://127.0.0.1:1/2.jpg"},
                           {"http://127.0.0.1:1/thumb1.jpg", "http://127.0.0.1:1/thumb2.jpg"}, 0);
    auto browser = openBrowser(source);
    ui::PhotoBrowserBar* bar = browser->bar();
    QCOMPARE(bar->title(), QStringLiteral("Photo Gallery"));
    QVERIFY(bar->isVisible());
    QVERIFY(!bar->switchLeadsToGrid());
    QTest::mouseClick(bar->switchButton(), Qt::LeftButton);
    QCOMPARE(browser->mode(), ui::PhotoBrowser::Mode::Photo);
    // No thumbnail was tapped, so the switch opens the first photo.
    QCOMPARE(browser->currentIndex(), 0);
    QVERIFY(bar->switchLeadsToGrid());
    QCOMPARE(bar->title(), QStringLiteral("Photo Gallery"));
    QTest::mouseClick(bar->switchButton(), Qt::LeftButton);
    QCOMPARE(browser->mode(), ui::PhotoBrowser::Mode::Thumbnails);
    // Without photos there is nothing to switch to, and the browser says so.
    auto empty = openBrowser(sourceOf({}, {}, 0));
    QVERIFY(!empty->bar()->switchButton()->isEnabled());
    QCOMPARE(empty->statusText(), QStringLiteral("No photos in this gallery."));
    // showPhoto on an empty gallery must leave the grid in place, as there is no page to show.
    empty->showPhoto(0);
    QCOMPARE(empty->mode(), ui::PhotoBrowser::Mode::Thumbnails);
}

void PhotoBrowserTest::loadingEventsFromTheSource() {
    const std::vector<QString> large{"http://127.0.0.1:1/1.jpg", "http://127.0.0.1:1/2.jpg", "http://127.0.0.1:1/3.jpg"};
    const std::vector<QString> small{"http://127.0.0.1:1/thumb1.jpg", "http://127.0.0.1:1/thumb2.jpg",
                                     "http://127.0.0.1:1/thumb3.jpg"};
    // Delayed delivery: the photos come 2 s after the load starts.
    auto delayed = sourceOf(large, small, PhotoSource::kDelayed);
    auto browser = openBrowser(delayed);
    // Opening the browser must not set the indicator going for this source. The test starts the
    // load itself, and the indicator is then expected to run as soon as load() returns.
    QVERIFY(!browser->activityIndicator()->isAnimating());
    delayed->load(ui::CachePolicyNetwork, false);
    QVERIFY(browser->activityIndicator()->isAnimating());
    QCOMPARE(browser->thumbnailGrid()->numberOfPhotos(), 0);
    // The count is 0 while the load is under way, but the text stays empty: "No photos in this
    // gallery." would be wrong until the load has ended.
    QCOMPARE(browser->statusText(), QString());
    QTRY_VERIFY_WITH_TIMEOUT(!browser->activityIndicator()->isAnimating(), kWaitMs);
    QCOMPARE(browser->thumbnailGrid()->numberOfPhotos(), 3);
    // The address the grid uses for a Photo's thumbnail is the second one it was made with.
    QCOMPARE(browser->thumbnailGrid()->thumbnailAddress(2), small[2]);
    QCOMPARE(browser->statusText(), QString());

    // Delayed and failing: the browser says the photos could not be loaded.
    auto failing = sourceOf(large, small, PhotoSource::kDelayed | PhotoSource::kLoadError);
    auto second = openBrowser(failing);
    // The one-photo view is opened before the load starts, so the photos vanish while one of them
    // is on show. Its page has to let go of the address at once, and the browser must be back on
    // the grid when the load has failed.
    second->showPhoto(1);
    failing->load(ui::CachePolicyNetwork, false);
    QVERIFY(second->activityIndicator()->isAnimating());
    QCOMPARE(second->pagingView()->currentPage()->largeAddress(), QString());
    QTRY_VERIFY_WITH_TIMEOUT(!second->activityIndicator()->isAnimating(), kWaitMs);
    QCOMPARE(second->statusText(), QStringLiteral("The photos could not be loaded."));
    QCOMPARE(second->thumbnailGrid()->numberOfPhotos(), 0);
    QCOMPARE(second->mode(), ui::PhotoBrowser::Mode::Thumbnails);
    QVERIFY(!failing->isLoaded() && !failing->isLoading());
}

void PhotoBrowserTest::aSourceNeitherLoadedNorLoadingIsAskedToLoad() {
    auto idle = std::make_shared<FakeSource>(QStringLiteral("http://127.0.0.1:1"), 3);
    idle->loaded = false;
    auto browser = openBrowser(idle);
    // Comparing the whole list checks two things: the policy, and that the load was asked for
    // exactly once.
    QCOMPARE(idle->loads, std::vector<int>{ui::CachePolicyDefault});
    QVERIFY(browser->activityIndicator()->isAnimating());
    // One already loading is waited for, not asked again.
    auto busy = std::make_shared<FakeSource>(QStringLiteral("http://127.0.0.1:1"), 3);
    busy->loaded = false;
    // Set before the browser sees the source, so no event announces this load. The indicator can
    // only run if the browser looks at the source's state when it gets it.
    busy->loading = true;
    auto second = openBrowser(busy);
    QVERIFY(busy->loads.empty());
    QVERIFY(second->activityIndicator()->isAnimating());
    // A loaded one is shown as it is.
    auto ready = std::make_shared<FakeSource>(QStringLiteral("http://127.0.0.1:1"), 3);
    auto third = openBrowser(ready);
    QVERIFY(ready->loads.empty());
    QVERIFY(!third->activityIndicator()->isAnimating());
}

void PhotoBrowserTest::theBrowserStopsObservingWhenItGoes() {
    auto source = std::make_shared<FakeSource>(QStringLiteral("http://127.0.0.1:1"), 3);
    {
        auto browser = openBrowser(source);
        QCOMPARE(source->observers().size(), std::size_t(1));
        // A browser given another source leaves the first one.
        auto other = std::make_shared<FakeSource>(QStringLiteral("http://127.0.0.1:1"), 2);
        browser->setPhotoSource(other);
        QVERIFY(source->observers().empty());
        QCOMPARE(other->observers().size(), std::size_t(1));
        // The first source is put back so that the browser is observing it when the block ends.
        // Its destruction is then what has to remove the observer.
        browser->setPhotoSource(source);
        QVERIFY(other->observers().empty());
    }
    QVERIFY(source->observers().empty());
    // The source lives on and loads; nothing reaches the browser that went.
    source->load(ui::CachePolicyDefault, false);
}

void PhotoBrowserTest::itAnswersTheRotationQuestionItself() {
    // Neither a source nor a view is set up, so the answers must not depend on them.
    ui::PhotoBrowser browser;
    QVERIFY(browser.shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientationPortrait));
    QVERIFY(browser.shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientationLandscapeLeft));
    QVERIFY(browser.shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientationLandscapeRight));
    QVERIFY(!browser.shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientationPortraitUpsideDown));
    QVERIFY(browser.hidesBottomBarWhenPushed());
}

void PhotoBrowserTest::picturesThatFailShowAStandIn_data() {
    QTest::addColumn<QString>("mode");
    QTest::newRow("not a picture") << "not-picture";
    QTest::newRow("30000 by 30000 pixels") << "huge-dimensions";
    QTest::newRow("past 20 MB") << "huge-file";
    QTest::newRow("404") << "404";
}

void PhotoBrowserTest::picturesThatFailShowAStandIn() {
    QFETCH(QString, mode);
    testsupport::ClubServer club({"--webapp-pictures-mode", mode.toStdString()});
    QVERIFY(club.running());
    std::vector<QString> large, small;
    for (int i = 1; i <= 3; ++i) {
        large.push_back(QString::fromStdString(club.url("/webapp/img/galleries/opening-party/" + std::to_string(i) + ".jpg")));
        small.push_back(
            QString::fromStdString(club.url("/webapp/img/galleries/opening-party/thumb" + std::to_string(i) + ".jpg")));
    }
    auto browser = openBrowser(sourceOf(large, small, 0));
    ui::PhotoThumbnailGrid* grid = browser->thumbnailGrid();
    for (int i = 0; i < 3; ++i) QTRY_VERIFY_WITH_TIMEOUT(grid->thumbnailFailed(i), 30000);
    QVERIFY(!grid->hasThumbnail(0));
    browser->showPhoto(0);
    ui::PhotoView* page = browser->pagingView()->currentPage();
    QTRY_VERIFY_WITH_TIMEOUT(page->failed(), 30000);
    QCOMPARE(page->shownVersion(), 0);
    QVERIFY(!page->isLoading());
    QCOMPARE(page->statusText(), QStringLiteral("This photo could not be loaded"));
    // The stand-in is drawn: grey on black in the middle of the page.
    const QImage drawn = browser->grab().toImage();
    const QRect middle = QRect(110, 170, 100, 80);
    int grey = 0;
    for (int y = middle.top(); y < middle.bottom(); y += 2)
        for (int x = middle.left(); x < middle.right(); x += 2) {
            const QColor c = drawn.pixelColor(QPoint(x, y) * drawn.devicePixelRatio());
            if (c.red() > 80 && std::abs(c.red() - c.blue()) < 20) ++grey;
        }
    QVERIFY2(grey > 40, qPrintable(QString::number(grey)));
    // Every picture was asked through the request queue, with its User-Agent.
    QVERIFY(club.countLog("request: GET /webapp/img/galleries/opening-party/1.jpg") >= 1);
    QVERIFY(club.countLog("request: GET /webapp/img/galleries/opening-party/thumb1.jpg") >= 1);
    QCOMPARE(club.countLog(testsupport::kWebAppUserAgentLogLine),
             club.countLog("request: GET /webapp/img/"));
}

void PhotoBrowserTest::layoutsThatWouldGoNegativeStayAtZero() {
    // A source that answers a negative count shows nothing.
    auto odd = std::make_shared<FakeSource>(QStringLiteral("http://127.0.0.1:1"), 3);
    // The three photos still exist; only the answered count is wrong. The grid and the pager both
    // have to treat it as 0, or sizes worked out from it would go below zero.
    odd->answeredCount = -5;
    auto browser = openBrowser(odd);
    QCOMPARE(browser->thumbnailGrid()->numberOfPhotos(), 0);
    QCOMPARE(browser->pagingView()->numberOfPhotos(), 0);
    QVERIFY(browser->thumbnailGrid()->contentSize().height() >= 0);
    QVERIFY(browser->thumbnailGrid()->boundIndexes().empty());
    // A browser squeezed to nothing leaves no room, not a negative one, and
    // still draws and steps.
    auto source = std::make_shared<FakeSource>(QStringLiteral("http://127.0.0.1:1"), 8);
    auto squeezed = openBrowser(source);
    // 0 by 0 has no area at all, 5 by 5 is narrower than the two side margins of 4, and 30 by 20
    // is lower than the 44 points kept free above the thumbnails. In each case a plain subtraction
    // would go negative.
    for (const QSize size : {QSize(0, 0), QSize(5, 5), QSize(30, 20)}) {
        squeezed->resize(size);
        // Lets pending layout and resize events run, so that the checks see the new size.
        QCoreApplication::processEvents();
        ui::PhotoThumbnailGrid* grid = squeezed->thumbnailGrid();
        QVERIFY(grid->thumbnailSide() >= 0);
        const QSizeF content = grid->contentSize();
        QVERIFY2(content.width() >= 0 && content.height() >= 0,
                 qPrintable(QStringLiteral("%1 x %2").arg(content.width()).arg(content.height())));
        // A toolbar placed up from the bottom edge by its own height would land above the top in a
        // view this low.
        QVERIFY(squeezed->toolbar()->y() >= 0);
        squeezed->grab();
        // Photo 3 of 8 has a neighbour on both sides, so the key starts a real step even when the
        // page has no width.
        squeezed->showPhoto(3);
        QTest::keyClick(squeezed->pagingView(), Qt::Key_Right);
        waitForSlide(squeezed->pagingView());
        squeezed->grab();
        // Back to the grid, so that the next size starts from the same view.
        squeezed->showThumbnails();
    }
}

// Supplies main() with the application object the widgets need. The .moc file is included below it
// because a class with Q_OBJECT defined in a .cpp file needs its generated code in the same unit.
QTEST_MAIN(PhotoBrowserTest)
#include "PhotoBrowser_qtest.moc"
