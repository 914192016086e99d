// The gallery list against club-server's web application: its rows from
// the demo feed, the numbering of a gallery's photos (a table of counts as
// the feed may write them, clamped to a sane bound), a tap that opens the
// photo browser with those photos, the pictures it asks for with the
// User-Agent, a source of its own for each opening, what coming back does,
// the rotation answer while the browser is on the gallery tab, and feeds
// whose values have the wrong types.
#include "GaleriaCell.h"
#include "GaleriaViewController.h"
#include "MainViewController.h"
#include "SpecialTabBarController.h"
#include "VelmoraColors.h"
#include "VelmoraOrisoAppDelegate.h"

#include "Datos.h"
#include "Platform/UI/ActivityIndicatorView.h"
#include "Platform/UI/DiskCache.h"
#include "Platform/UI/Fonts.h"
#include "Platform/UI/ImageCache.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/PhotoBrowser.h"
#include "Platform/UI/PhotoBrowserBar.h"
#include "Platform/UI/PhotoThumbnailGrid.h"
#include "Platform/UI/PropertyList.h"
#include "Platform/UI/RequestQueue.h"
#include "Platform/UI/TableView.h"
#include "Platform/UI/TextDrawing.h"
#include "Platform/UI/TransitionOverlay.h"
#include "Platform/UI/Window.h"
#include "tests/support/ClubServer.h"
#include "tests/support/WebAppUserAgent.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QToolButton>
#include <QtTest>

#include <cmath>
#include <functional>
#include <memory>

namespace {

// In milliseconds, and an upper limit rather than a delay: the waits below end as soon as their
// condition holds, so its length is felt when a test is about to fail.
constexpr int kWaitMs = 15000;

// In the feed's order, so an index here is also a row number in the table. The tests rely on this
// when they tap by row: 0 is Opening Party with 24 photos, 1 White Night with 18, 2 Foam Party
// with 32, 3 Terrace Sunsets with 12.
const QStringList kDemoGalleries{"Opening Party", "White Night", "Foam Party", "Terrace Sunsets", "Closing Party"};

// Waits for done while the event loop runs (the requests go out from it).
bool eventually(const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    // The condition is asked before the clock. One that already holds returns without running the
    // event loop, and one that comes true during the last 20 ms wait still counts even if the
    // limit has just passed.
    while (!done()) {
        if (clock.elapsed() > kWaitMs) return false;
        QTest::qWait(20);
    }
    return true;
}

// What is drawn on black in an area of a shot (points): the box of the
// pixels that are not black, whether some are the house red itself, and
// how many are of a colour that no shade of it on black gives.
struct InkOnBlack {
    // In points from the shot's top left corner, not from the area's; stays null when the area is
    // wholly black.
    QRectF box;
    bool houseRed = false;
    int otherColour = 0;
};

// Scans the area pixel by pixel. Points become pixels on the way in and pixels become points on
// the way out, so callers need not know the screen's scale.
InkOnBlack inkOnBlack(const QImage& shot, const QRectF& area) {
    const qreal ratio = shot.devicePixelRatio();
    // At a ratio of 2, an area at 10,4 of 100 by 40 points is scanned as pixels 20,8 of 200 by 80.
    // toAlignedRect rounds outwards so that a partly covered edge pixel is included, and the
    // intersection keeps pixelColor within the image.
    const QRect pixels = QRectF(area.topLeft() * ratio, area.size() * ratio).toAlignedRect().intersected(shot.rect());
    const QColor red = velmoraRedColor();
    InkOnBlack ink;
    QRect box;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
        for (int x = pixels.left(); x <= pixels.right(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            if (c == QColor(Qt::black)) continue;
            // Uniting with a null rectangle gives the other one, so the first inked pixel starts
            // the box without a special case.
            box |= QRect(x, y, 1, 1);
            // One pixel this close to the full red is enough. Thin strokes may be mostly smoothed
            // edge, so a count would depend on the font's rendering.
            if (std::abs(c.red() - red.red()) <= 3 && std::abs(c.green() - red.green()) <= 3 &&
                std::abs(c.blue() - red.blue()) <= 3)
                ink.houseRed = true;
            // Smoothed edges: the red faded towards black.
            if (c.green() > c.red() / 4 + 3 || c.blue() > c.red() / 4 + 3) ++ink.otherColour;
        }
    }
    // A box 50 pixels wide at a ratio of 2 comes out as 25 points, the unit in which the name's
    // width is measured later.
    if (!box.isNull()) ink.box = QRectF(QPointF(box.topLeft()) / ratio, QSizeF(box.size()) / ratio);
    return ink;
}

// Polls, because a request reaches the server's log some time after the screen asks for it. The
// text may be a part of a line, as the callers pass beginnings of requests.
bool logged(const testsupport::ClubServer& server, const std::string& line) {
    return eventually([&] { return server.countLog(line) > 0; });
}

std::string userAgentLine() {
    return testsupport::kWebAppUserAgentLogLine;
}

// The list as the gallery tab holds it: the root of a navigation
// controller, in a window of the app's size (which tells it it appears).
struct GalleryTab {
    ui::Window window;
    ui::NavigationController* navigation;
    GaleriaViewController* list;

    // The list has to exist first, since the navigation controller takes it as its root. The
    // window is shown last, when the whole chain is in place, so that the list appears inside it.
    GalleryTab() {
        list = new GaleriaViewController;
        navigation = new ui::NavigationController(list);
        window.addSubview(navigation);
        window.show();
    }

    // The check for a null table comes first, so this can be polled before the list has made its
    // table.
    bool hasRows(int rows) const { return list->iboTableView && list->iboTableView->numberOfRowsInSection(0) == rows; }
    // Waits (running the event loop) for the demo feed's five rows.
    bool showsTheDemoGalleries() const {
        // The five is the length of kDemoGalleries; the two have to change together.
        return eventually([this] { return hasRows(5); });
    }

    void tap(int row) const {
        ui::TableView* table = list->iboTableView;
        // The row's rectangle is in the content's coordinates, and taking off the scroll offset
        // turns it into the viewport's, where the click is sent. Row 1, 52 points high, has its
        // centre at y 78; scrolled by 20 it would be clicked at 58. The row must be in view for
        // the click to land on it.
        const QPoint centre = table->rectForRowAtIndexPath(ui::IndexPath::forRow(row, 0)).center().toPoint() -
                              table->contentOffset().toPoint();
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, centre);
    }

    // Null while the list itself, or anything else that is not a photo browser, is on top, so it
    // also tells whether a tap opened one.
    ui::PhotoBrowser* browser() const { return qobject_cast<ui::PhotoBrowser*>(navigation->topViewController()); }
};

// A feed of one gallery, written as the web application writes it.
QByteArray feedWith(const QString& countElement, const QString& base) {
    // The two parameters leave their key out differently: the count when it is empty, the base
    // when it is null. An empty but non-null base would still be written, as an empty string. The
    // count goes in as raw XML so that a test can choose its type, while the base is escaped
    // because it is plain text.
    QString gallery = "<key>nombreGaleria</key><string>G</string>";
    if (!countElement.isEmpty()) gallery += "<key>numImgsGaleria</key>" + countElement;
    if (!base.isNull()) gallery += "<key>imgBaseURL</key><string>" + base.toHtmlEscaped() + "</string>";
    return ("<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>galeria</key><array><dict>" +
            gallery + "</dict></array></dict></plist>")
        .toUtf8();
}

// Runs the feed through the real property list reader, so the values have the types the screen
// would be given. A feed that cannot be read, a missing array or an empty one all end as an empty
// map.
QVariantMap firstGallery(const QByteArray& feed) {
    const std::optional<QVariantMap> root = ui::dictionaryWithContentsOfData(feed);
    if (!root) return {};
    return ui::dictionaryAt(ui::arrayValue(*root, "galeria").value_or(QVariantList()), 0).value_or(QVariantMap());
}

}  // namespace

// Qt Test finds its functions among the private slots: init and cleanup run around each test, and
// around every row of a test that has a function ending in _data.
class GaleriaViewControllerTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void photoNumbering_data();
    void photoNumbering();
    void rowsFromTheDemoFeed();
    void aTapOpensTheBrowserWithTheGallerysPhotos();
    void thePicturesAreAskedWithTheUserAgent();
    void twoGalleriesOpenedOneAfterTheOtherGetSeparateSources();
    void comingBackHidesTheBarAndDeselectsTheRow();
    void theBrowserDecidesTheRotationOnTheGalleryTab();
    void feedsWithWrongTypesGiveDefinedRows_data();
    void feedsWithWrongTypesGiveDefinedRows();

private:
    // Made in init and let go in cleanup. The test of wrong types swaps in a server of its own
    // halfway, so nothing should keep a reference to the first one across that point.
    std::unique_ptr<testsupport::ClubServer> server_;
};

void GaleriaViewControllerTest::init() {
    server_ = std::make_unique<testsupport::ClubServer>();
    // A failed check in init keeps the test itself from running, so the tests can use the server
    // without asking again.
    QVERIFY(server_->running());
    // Has to be set before a screen is built, since the screens get the web application's address
    // from here.
    qputenv("VELMORA_WEBAPP_URL", QByteArray::fromStdString(server_->url("/webapp/")));
    qputenv("LANGUAGE", "en");
    Datos::sharedDatos().reset();
    // Both caches are emptied because a picture found in one would not be asked for again, and the
    // tests that wait for its request in the log would time out.
    ui::DiskCache::shared().removeAll();
    ui::ImageCache::shared().removeAll();
    MainViewController::resetProcessState();
    // The maker hands back an empty pointer, so no streaming starts behind the gallery tests.
    MainViewController::setFacadeMaker([] { return std::shared_ptr<RadioFacade>(); });
}

void GaleriaViewControllerTest::cleanup() {
    // What the screens of a test left is gone before the next one starts.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Done after the deferred deletions above, which Qt otherwise holds back until an event loop
    // runs, so no leftover screen sees the shared state being reset.
    MainViewController::resetProcessState();
    MainViewController::setFacadeMaker(nullptr);
    Datos::sharedDatos().reset();
    ui::DiskCache::shared().removeAll();
    // Last, so the server is still there while the screens and shared data that use it are taken
    // down.
    server_.reset();
}

void GaleriaViewControllerTest::photoNumbering_data() {
    QTest::addColumn<QString>("count");  // the element of "numImgsGaleria", none when empty
    QTest::addColumn<QString>("base");
    QTest::addColumn<int>("photos");
    QTest::addColumn<QString>("firstLarge");
    QTest::addColumn<QString>("firstSmall");
    QTest::addColumn<QString>("lastLarge");
    const QString b = "http://h/g/";
    // The same count as text and as a number, since a feed may write either; both have to give the
    // same twelve photos.
    QTest::newRow("the string 12") << "<string>12</string>" << b << 12 << "http://h/g/1.jpg" << "http://h/g/thumb1.jpg"
                                   << "http://h/g/12.jpg";
    QTest::newRow("the number 12") << "<integer>12</integer>" << b << 12 << "http://h/g/1.jpg"
                                   << "http://h/g/thumb1.jpg" << "http://h/g/12.jpg";
    // The base is joined to the number as it stands, with no slash put between them.
    QTest::newRow("1: B1.jpg and Bthumb1.jpg") << "<integer>1</integer>" << "B" << 1 << "B1.jpg" << "Bthumb1.jpg"
                                               << "B1.jpg";
    QTest::newRow("a base with a space") << "<string>3</string>" << "http://h/noche blanca/" << 3
                                         << "http://h/noche%20blanca/1.jpg" << "http://h/noche%20blanca/thumb1.jpg"
                                         << "http://h/noche%20blanca/3.jpg";
    // The letter is escaped as its two UTF-8 bytes, C3 and B1, not as one Latin-1 byte.
    QTest::newRow("a base with a non-ASCII letter") << "<string>2</string>" << "http://h/espuma-año/" << 2
                                                    << "http://h/espuma-a%C3%B1o/1.jpg"
                                                    << "http://h/espuma-a%C3%B1o/thumb1.jpg"
                                                    << "http://h/espuma-a%C3%B1o/2.jpg";
    // Catches a number put in with QString::arg on a string that already holds the base, where the
    // base's own %1 would be replaced. The per cent sign must come through escaped, giving %251.
    QTest::newRow("a base holding %1") << "<string>2</string>" << "http://h/%1/" << 2 << "http://h/%251/1.jpg"
                                       << "http://h/%251/thumb1.jpg" << "http://h/%251/2.jpg";
    // The leading digits count: the blank before them is skipped and the word after them ignored.
    QTest::newRow("12 fotos") << "<string> 12 fotos</string>" << b << 12 << "http://h/g/1.jpg"
                              << "http://h/g/thumb1.jpg" << "http://h/g/12.jpg";
    // Cut off, not rounded, which would give 13.
    QTest::newRow("a real's whole part") << "<real>12.9</real>" << b << 12 << "http://h/g/1.jpg"
                                         << "http://h/g/thumb1.jpg" << "http://h/g/12.jpg";
    // This row and the next stand on both sides of the bound: 1000 is taken as it is, 1001 becomes
    // 1000.
    QTest::newRow("1000 exactly") << "<integer>1000</integer>" << b << 1000 << "http://h/g/1.jpg"
                                  << "http://h/g/thumb1.jpg" << "http://h/g/1000.jpg";
    QTest::newRow("1001: clamped") << "<string>1001</string>" << b << 1000 << "http://h/g/1.jpg"
                                   << "http://h/g/thumb1.jpg" << "http://h/g/1000.jpg";
    // Twenty digits do not fit in 64 bits, so a plain conversion would fail and could be taken for
    // 0. The row asks for the bound instead.
    QTest::newRow("huge: clamped") << "<string>99999999999999999999</string>" << b << 1000 << "http://h/g/1.jpg"
                                   << "http://h/g/thumb1.jpg" << "http://h/g/1000.jpg";
    QTest::newRow("the largest 64-bit integer") << "<integer>9223372036854775807</integer>" << b << 1000
                                                << "http://h/g/1.jpg" << "http://h/g/thumb1.jpg"
                                                << "http://h/g/1000.jpg";
    // This is 2 to the 64th less 1, whose bits read as a signed number are -1. Together with the
    // row for -5 it pins both sides: a huge unsigned count is clamped to 1000, a negative one
    // gives no photos.
    QTest::newRow("the largest unsigned 64-bit integer") << "<integer>18446744073709551615</integer>" << b << 1000
                                                         << "http://h/g/1.jpg" << "http://h/g/thumb1.jpg"
                                                         << "http://h/g/1000.jpg";
    // Casting a double beyond the integer's range is undefined in C++, so the bound has to be
    // applied before any conversion.
    QTest::newRow("1e300") << "<real>1e300</real>" << b << 1000 << "http://h/g/1.jpg" << "http://h/g/thumb1.jpg"
                           << "http://h/g/1000.jpg";
    // libplist 2.2 hands a negative integer over as a huge unsigned one.
    QTest::newRow("-5") << "<integer>-5</integer>" << b << 0 << "" << "" << "";
    // The one 64-bit value whose negation overflows, so taking its absolute value would not work
    // either.
    QTest::newRow("the smallest 64-bit integer") << "<integer>-9223372036854775808</integer>" << b << 0 << "" << ""
                                                 << "";
    QTest::newRow("the string -12") << "<string>-12</string>" << b << 0 << "" << "" << "";
    QTest::newRow("-0.5") << "<real>-0.5</real>" << b << 0 << "" << "" << "";
    QTest::newRow("0") << "<integer>0</integer>" << b << 0 << "" << "" << "";
    QTest::newRow("muchas") << "<string>muchas</string>" << b << 0 << "" << "" << "";
    QTest::newRow("an empty string") << "<string></string>" << b << 0 << "" << "" << "";
    // The containers in this row and the next hold a usable 3, which must not be dug out of them.
    QTest::newRow("an array") << "<array><integer>3</integer></array>" << b << 0 << "" << "" << "";
    QTest::newRow("a dictionary") << "<dict><key>n</key><integer>3</integer></dict>" << b << 0 << "" << "" << "";
    // A boolean is not taken as the number 1.
    QTest::newRow("a boolean") << "<true/>" << b << 0 << "" << "" << "";
    QTest::newRow("missing") << "" << b << 0 << "" << "" << "";
    // A null base makes feedWith leave the key out, and a good count of 5 then still gives no
    // photos.
    QTest::newRow("no base to number from") << "<integer>5</integer>" << QString() << 0 << "" << "" << "";
}

void GaleriaViewControllerTest::photoNumbering() {
    QFETCH(QString, count);
    QFETCH(QString, base);
    QFETCH(int, photos);
    QFETCH(QString, firstLarge);
    QFETCH(QString, firstSmall);
    QFETCH(QString, lastLarge);
    const QVariantMap gallery = firstGallery(feedWith(count, base));
    // Proves the feed was read. Without it, the rows that expect no photos would also pass on a
    // feed that failed to parse.
    QCOMPARE(gallery.value("nombreGaleria").toString(), QStringLiteral("G"));
    const PhotoSource::PhotoList list = GaleriaViewController::photosOfGallery(gallery);
    QCOMPARE(int(list.size()), photos);
    // An empty list has no front or back to look at, and the rows without photos carry no
    // addresses to compare.
    if (photos == 0) return;
    QCOMPARE(list.front()->URLForVersion(ui::PhotoVersionLarge), std::optional<QString>(firstLarge));
    QCOMPARE(list.front()->URLForVersion(ui::PhotoVersionThumbnail), std::optional<QString>(firstSmall));
    // The small version shares the thumbnail's address, as the feed's numbering offers two
    // pictures per photo.
    QCOMPARE(list.front()->URLForVersion(ui::PhotoVersionSmall), std::optional<QString>(firstSmall));
    QCOMPARE(list.back()->URLForVersion(ui::PhotoVersionLarge), std::optional<QString>(lastLarge));
    // The feed gives neither a size nor a caption, so both stay unset instead of being made up.
    QCOMPARE(list.front()->size(), QSizeF(0, 0));
    QCOMPARE(list.front()->caption(), std::optional<QString>());
    // Numbered 1 to n in order, with nothing between.
    for (std::size_t i = 0; i < list.size(); ++i)
        QVERIFY(list[i]->URLForVersion(ui::PhotoVersionLarge)->endsWith(QStringLiteral("/%1.jpg").arg(i + 1)) ||
                list[i]->URLForVersion(ui::PhotoVersionLarge) == QStringLiteral("B%1.jpg").arg(i + 1));
}

void GaleriaViewControllerTest::rowsFromTheDemoFeed() {
    GalleryTab tab;
    QVERIFY(tab.showsTheDemoGalleries());
    QVERIFY(!tab.list->iboTableView->isHidden());
    QVERIFY(tab.list->diccionarioGaleria());
    QCOMPARE(tab.list->iboTableView->separatorColor(), QColor(85, 85, 85));
    QVERIFY(tab.navigation->navigationBar()->isHidden());
    for (int row = 0; row < 5; ++row) {
        auto* cell = static_cast<GaleriaCell*>(tab.list->iboTableView->cellForRowAtIndexPath(ui::IndexPath::forRow(row, 0)));
        QVERIFY2(cell, qPrintable(QString::number(row)));
        QCOMPARE(cell->reuseIdentifier(), QStringLiteral("CellTwitter"));
        QCOMPARE(ui::stringValue(*cell->dictionaryGallery(), "nombreGaleria"), std::optional<QString>(kDemoGalleries[row]));
    }
    // The feed with the encoded session, and each row's picture, escaped.
    QVERIFY(logged(*server_, "request: GET /webapp/AppPLISTgal?jsessionid="));
    // %0A is an encoded line feed, here the last thing before the protocol: the session's closing
    // newline goes out escaped rather than breaking the request line. The wait above makes it
    // sound to count at once.
    QVERIFY(server_->countLog("%0A HTTP/1.1") >= 1);
    QVERIFY(logged(*server_, "request: GET /webapp/img/galleries/noche%20blanca/cover.jpg"));
    QVERIFY(logged(*server_, "request: GET /webapp/img/galleries/closing-party/cover.jpg"));
    // Drawn: each row's name in the house red in its box, on black.
    const QImage shot = tab.window.grab().toImage();
    const qreal ratio = shot.devicePixelRatio();
    // The table starts 44 points down, so y 84 lies in the first row, 40 points into it and below
    // the name's first line. The product with the ratio turns the point into a pixel.
    const QColor background = shot.pixelColor(QPoint(250, 44 + 40) * ratio);
    QCOMPARE(background, QColor(Qt::black));
    ui::TableView* table = tab.list->iboTableView;
    for (int row = 0; row < 5; ++row) {
        // Three steps take a row to the shot: content to viewport by the scroll offset, then
        // viewport to window by mapTo. Unscrolled, row 2 is at y 104 in the table and at 148 in
        // the window.
        const QRectF rowRect =
            table->rectForRowAtIndexPath(ui::IndexPath::forRow(row, 0)).translated(-table->contentOffset());
        const QPoint rowOrigin = table->viewport()->mapTo(&tab.window, rowRect.topLeft().toPoint());
        // The name's box but its last 20 points, where the table draws the
        // row's grey chevron over it.
        const QRectF nameBox = GaleriaCell::kNameBox.adjusted(0, 0, -20, 0).translated(rowOrigin);
        const InkOnBlack ink = inkOnBlack(shot, nameBox);
        const QString where = QStringLiteral("row %1: ink in %2,%3 %4x%5, %6 of another colour, house red %7")
                                  .arg(row).arg(ink.box.x()).arg(ink.box.y()).arg(ink.box.width())
                                  .arg(ink.box.height()).arg(ink.otherColour).arg(ink.houseRed);
        // Any other colour here would mean that something besides the name was painted in its box,
        // such as a picture, a selection or the chevron.
        QVERIFY2(ink.houseRed && ink.otherColour == 0, qPrintable(where));
        // The ink is the name: from the box's left, as wide as the name.
        const qreal nameWidth =
            ui::sizeWithFont(kDemoGalleries[row], ui::boldSystemFontOfSize(GaleriaCell::kNamePoints)).width();
        // Ink is a little narrower than the width the font reports, as letters carry some blank at
        // their sides, hence the tolerances. A name that was cut short, shifted or drawn in
        // another size falls outside them.
        QVERIFY2(ink.box.left() - nameBox.left() <= 2 && std::abs(ink.box.width() - nameWidth) <= 3,
                 qPrintable(where + QStringLiteral(", the name %1 wide").arg(nameWidth)));
    }
    // Below the last row, the table's own black.
    QCOMPARE(shot.pixelColor(QPoint(160, 44 + 5 * 52 + 40) * shot.devicePixelRatio()), QColor(Qt::black));
}

void GaleriaViewControllerTest::aTapOpensTheBrowserWithTheGallerysPhotos() {
    GalleryTab tab;
    QVERIFY(tab.showsTheDemoGalleries());
    tab.tap(1);
    // Read right after the click, without a wait: the browser has to be on the stack by the time
    // the tap returns, even if its transition is still running.
    ui::PhotoBrowser* browser = tab.browser();
    QVERIFY(browser);
    QCOMPARE(tab.navigation->viewControllers().size(), 2);
    ui::PhotoSourceModel* source = browser->photoSource();
    QVERIFY(source);
    QCOMPARE(source->title(), QStringLiteral("Photo Gallery"));
    QCOMPARE(browser->bar()->title(), QStringLiteral("Photo Gallery"));
    QCOMPARE(browser->bar()->backTitle(), tab.list->title());
    QVERIFY(source->isLoaded() && !source->isLoading());
    // White Night: 18 photos as a number, its base holding a blank.
    QCOMPARE(source->numberOfPhotos(), 18);
    // Expected with the blank already escaped, because the photos hold addresses ready to be
    // requested.
    const QString base = QString::fromStdString(server_->url("/webapp/img/galleries/noche%20blanca/"));
    for (int i = 0; i < 18; ++i) {
        // Indexes count from 0 and file names from 1, so photo 17, the last, is 18.jpg.
        ui::PhotoModel* photo = source->photoAtIndex(i);
        QCOMPARE(photo->index(), i);
        QCOMPARE(photo->photoSource(), source);
        QCOMPARE(photo->URLForVersion(ui::PhotoVersionLarge), std::optional<QString>(base + QString("%1.jpg").arg(i + 1)));
        QCOMPARE(photo->URLForVersion(ui::PhotoVersionThumbnail),
                 std::optional<QString>(base + QString("thumb%1.jpg").arg(i + 1)));
    }
    // Valid indexes are 0 to 17; one past the end gives null instead of reading beyond the list.
    QVERIFY(!source->photoAtIndex(18));
    QCOMPARE(browser->thumbnailGrid()->numberOfPhotos(), 18);
}

void GaleriaViewControllerTest::thePicturesAreAskedWithTheUserAgent() {
    GalleryTab tab;
    QVERIFY(tab.showsTheDemoGalleries());
    tab.tap(0);
    ui::PhotoBrowser* browser = tab.browser();
    QVERIFY(browser);
    // The grid asks for the thumbnails, "thumbN.jpg".
    for (int i = 1; i <= 24; ++i)
        QVERIFY2(logged(*server_, "request: GET /webapp/img/galleries/opening-party/thumb" + std::to_string(i) +
                                     ".jpg HTTP/1.1"),
                 qPrintable(QString::number(i)));
    // Index 23 is the last of the 24 thumbnails. The log shows that a picture was asked for; this
    // shows that it was also received and kept.
    QTRY_VERIFY_WITH_TIMEOUT(browser->thumbnailGrid()->hasThumbnail(23), kWaitMs);
    // Checked once the thumbnails have been dealt with, so the grid has had its chance to ask for
    // a full-size photo. Asking for one here would load large pictures nobody has opened yet.
    QCOMPARE(server_->countLog("request: GET /webapp/img/galleries/opening-party/1.jpg"), std::size_t(0));
    // The one-photo view asks for the photo, "N.jpg", and its neighbour's.
    browser->showPhoto(4);
    // Index 4 is the file 5.jpg; the photos on both sides of it are 6.jpg and 4.jpg.
    QVERIFY(logged(*server_, "request: GET /webapp/img/galleries/opening-party/5.jpg HTTP/1.1"));
    QVERIFY(logged(*server_, "request: GET /webapp/img/galleries/opening-party/6.jpg HTTP/1.1"));
    QVERIFY(logged(*server_, "request: GET /webapp/img/galleries/opening-party/4.jpg HTTP/1.1"));
    // Every request but the session's went through the queue, so with its User-Agent.
    QTRY_COMPARE_WITH_TIMEOUT(server_->countLog(userAgentLine()),
                              server_->countLog("request: GET ") - server_->countLog("request: GET /webapp/AppGetSession"),
                              kWaitMs);
    // One feed, five row pictures, 24 thumbnails and three photos make at least 33. This keeps the
    // comparison above from passing with nothing on either side.
    QVERIFY(server_->countLog(userAgentLine()) >= 1 + 5 + 24 + 3);
}

void GaleriaViewControllerTest::twoGalleriesOpenedOneAfterTheOtherGetSeparateSources() {
    GalleryTab tab;
    QVERIFY(tab.showsTheDemoGalleries());
    tab.tap(0);
    // A guarded pointer, which turns null when the browser is destroyed. That is what the wait
    // below looks for, and a plain pointer would be left dangling.
    QPointer<ui::PhotoBrowser> first = tab.browser();
    QVERIFY(first);
    QCOMPARE(first->photoSource()->numberOfPhotos(), 24);
    // Back, then the next gallery: the first browser and its source are gone.
    QTest::mouseClick(first->bar()->backButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(first.isNull(), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(tab.navigation->topViewController(), static_cast<ui::ViewController*>(tab.list), kWaitMs);
    tab.tap(3);
    ui::PhotoBrowser* second = tab.browser();
    QVERIFY(second);
    ui::PhotoSourceModel* source = second->photoSource();
    QCOMPARE(source->numberOfPhotos(), 12);
    for (int i = 0; i < 12; ++i)
        QVERIFY(source->photoAtIndex(i)->URLForVersion(ui::PhotoVersionLarge)->contains("/terrace-sunsets/"));
    // Two opened at once, one over the other: each keeps its own.
    tab.list->didSelectRowAtIndexPath(tab.list->iboTableView, ui::IndexPath::forRow(2, 0));
    // The third gallery was selected by calling the list directly, because the second browser
    // covers the table and a click could not reach its row.
    ui::PhotoBrowser* third = tab.browser();
    QVERIFY(third != second);
    QVERIFY(third->photoSource() != second->photoSource());
    QCOMPARE(third->photoSource()->numberOfPhotos(), 32);
    QCOMPARE(second->photoSource()->numberOfPhotos(), 12);
    // The slash before the number matters: it rules out thumb1.jpg, which also ends in 1.jpg.
    QVERIFY(third->photoSource()->photoAtIndex(0)->URLForVersion(1)->contains("/foam-party/1.jpg"));
}

void GaleriaViewControllerTest::comingBackHidesTheBarAndDeselectsTheRow() {
    GalleryTab tab;
    QVERIFY(tab.showsTheDemoGalleries());
    ui::TableView* table = tab.list->iboTableView;
    tab.tap(2);
    QVERIFY(tab.browser());
    // The row stays selected underneath the browser; coming back is what clears it.
    QCOMPARE(table->indexPathForSelectedRow(), std::optional<ui::IndexPath>(ui::IndexPath::forRow(2, 0)));
    // The overlay lies over the window while the screens change and could take the click meant for
    // the back button, so the test lets it go first.
    QTRY_VERIFY_WITH_TIMEOUT(!tab.window.findChild<ui::TransitionOverlay*>(), kWaitMs);
    QTest::qWait(400);
    // Something showed the bar meanwhile; coming back hides it again.
    tab.navigation->navigationBar()->setHidden(false);
    QTest::mouseClick(tab.browser()->bar()->backButton(), Qt::LeftButton);
    // This and the selection are read straight after the click, so both must change as the return
    // begins and not when its transition ends.
    QVERIFY(tab.navigation->navigationBar()->isHidden());
    QCOMPARE(table->indexPathForSelectedRow(), std::optional<ui::IndexPath>());
    // Deselected with the fade.
    QVERIFY(table->deselectionFadeOpacity(ui::IndexPath::forRow(2, 0)) > 0);
    // The fade was seen above zero a moment ago, before the event loop could run it down; here it
    // gets the time to finish.
    QTRY_COMPARE_WITH_TIMEOUT(table->deselectionFadeOpacity(ui::IndexPath::forRow(2, 0)), 0.0, kWaitMs);
    QCOMPARE(tab.navigation->topViewController(), static_cast<ui::ViewController*>(tab.list));
}

void GaleriaViewControllerTest::theBrowserDecidesTheRotationOnTheGalleryTab() {
    auto delegate = VelmoraOrisoAppDelegate::fromMainInterface();
    // An empty function takes the place of the usage report, so launching the whole application in
    // a test sends none.
    delegate->setUsageReportStarter([](const QString&) {});
    delegate->window()->show();
    delegate->applicationDidFinishLaunching();
    SpecialTabBarController* tabs = delegate->tabBarController();
    // Index 3 is the gallery tab, whose navigation controller has the list on top at this point.
    tabs->setSelectedIndex(3);
    auto* navigation = qobject_cast<ui::NavigationController*>(tabs->selectedViewController());
    QVERIFY(navigation);
    auto* list = qobject_cast<GaleriaViewController*>(navigation->topViewController());
    QVERIFY(list);
    // The starting point for what follows: with the list on top, landscape is refused. The answers
    // further down differ because the browser has been opened.
    QVERIFY(!tabs->shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientationLandscapeLeft));
    QTRY_VERIFY_WITH_TIMEOUT(list->iboTableView && list->iboTableView->numberOfRowsInSection(0) == 5, kWaitMs);
    list->didSelectRowAtIndexPath(list->iboTableView, ui::IndexPath::forRow(0, 0));
    QVERIFY(qobject_cast<ui::PhotoBrowser*>(navigation->topViewController()));
    QVERIFY(tabs->isTabBarHidden());
    QVERIFY(tabs->shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientationPortrait));
    QVERIFY(tabs->shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientationLandscapeLeft));
    QVERIFY(tabs->shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientationLandscapeRight));
    // The browser accepts portrait and both landscapes but not upside down, so its answer is not a
    // plain yes to everything.
    QVERIFY(!tabs->shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientationPortraitUpsideDown));
    // On another tab, that tab's screen decides again.
    tabs->setSelectedIndex(1);
    QVERIFY(!tabs->shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientationLandscapeLeft));
    tabs->setSelectedIndex(3);
    // The browser was left on the gallery tab's stack while another tab was shown, so it has its
    // say again as soon as the tab is back.
    QVERIFY(tabs->shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientationLandscapeLeft));
    // Without animation the pop is complete on return, and the checks that follow need no waiting.
    navigation->popViewControllerAnimated(false);
    QVERIFY(!tabs->isTabBarHidden());
    QVERIFY(!tabs->shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientationLandscapeLeft));
    QVERIFY(navigation->navigationBar()->isHidden());
}

void GaleriaViewControllerTest::feedsWithWrongTypesGiveDefinedRows_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("rows");  // -1: some
    // The number of rows in this feed is left open, and the test asks for more than ten so that a
    // good range of wrong values is met.
    QTest::newRow("wrong types") << "wrong-types" << -1;
    QTest::newRow("root is an array") << "root-array" << 0;
    QTest::newRow("galleries not in an array") << "key-not-array" << 0;
    QTest::newRow("not a property list") << "garbage" << 0;
    QTest::newRow("503") << "503" << 0;
}

void GaleriaViewControllerTest::feedsWithWrongTypesGiveDefinedRows() {
    QFETCH(QString, mode);
    QFETCH(int, rows);
    // Takes the place of the server from init, and has its own address. The variable must
    // therefore be set again before the tab is built, or the screen would ask the server that is
    // gone.
    server_ = std::make_unique<testsupport::ClubServer>(std::vector<std::string>{"--webapp-feeds", mode.toStdString()});
    QVERIFY(server_->running());
    qputenv("VELMORA_WEBAPP_URL", QByteArray::fromStdString(server_->url("/webapp/")));
    GalleryTab tab;
    // The row count cannot be waited for here, since 0 is both the state before the feed arrives
    // and the right answer for most of these feeds. The data source being set marks the end of
    // loading, after a failure too.
    QTRY_VERIFY_WITH_TIMEOUT(tab.list->iboTableView->dataSource(), kWaitMs);
    QVERIFY(!tab.list->findChild<ui::ActivityIndicatorView*>("iboActView")->isAnimating());
    const int shown = tab.list->iboTableView->numberOfRowsInSection(0);
    if (rows >= 0) QCOMPARE(shown, rows);
    else QVERIFY(shown > 10);
    // Grabbing makes the rows in view paint themselves, which puts the wrongly typed values
    // through the drawing code as well.
    tab.window.grab();
    // Every row opens a browser with a defined, bounded count.
    for (int row = 0; row < shown; ++row) {
        // Called directly so that rows out of view are opened too. The pop at the end of the turn,
        // without animation, puts the list back on top for the next row.
        tab.list->didSelectRowAtIndexPath(tab.list->iboTableView, ui::IndexPath::forRow(row, 0));
        ui::PhotoBrowser* browser = tab.browser();
        QVERIFY(browser);
        const int count = browser->photoSource()->numberOfPhotos();
        // Zero is allowed, as a gallery with an unusable count or base still opens, only empty.
        QVERIFY2(count >= 0 && count <= GaleriaViewController::kMaximumPhotos, qPrintable(QString::number(count)));
        tab.navigation->popViewControllerAnimated(false);
    }
}

// Supplies main with an application object, which widgets need. The moc file is included below
// because the test class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(GaleriaViewControllerTest)
#include "GaleriaViewController_qtest.moc"
