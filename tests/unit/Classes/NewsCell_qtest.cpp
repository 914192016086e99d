// The news row: what it draws where (background, title in the house red cut
// at its end, the picture scaled into its square), the selection showing
// through, values of the wrong type, the picture's address escaped, and the
// picture's life: shown on the first drawing when already held, redrawn
// later (never inside the report), never the picture of the row a reused
// cell showed before, nothing once the cell is gone. (The style and the
// reuse identifier the news list gives its cells, and what a cell the list
// reuses shows, are the list's tests.)
#include "NewsCell.h"

#include "unit/Platform/UI/PictureTestBed.h"
#include "tests/support/DepartureWitness.h"
#include "tests/support/HandoffWaits.h"

#include "Platform/UI/DiskCache.h"
#include "Platform/UI/Fonts.h"
#include "Platform/UI/ImageCache.h"
#include "Platform/UI/ImageDecoder.h"
#include "Platform/UI/RequestQueue.h"
#include "Platform/UI/TextDrawing.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Upper limit for the polling waits, not a fixed sleep: the QTRY macros go on as soon as their
// condition holds, so a generous value costs time only when a test fails.
constexpr int kWaitMs = 15000;
const QColor kUnder(0, 0, 255);  // what lies under the cell: the table's selection, in these tests
// Middle of the picture's square, whose corners the drawing test samples at (15, 4) and (58, 47):
// 44 points a side, so 15 + 22 = 37 and 4 + 22 = 26.
const QPoint kThumbCentre(37, 26);

// Encoded bytes for a reply body. PNG is lossless, so the colour comes back exactly and the tests
// can compare pixels for equality. At 88 x 88 the picture is twice the size of its square and has
// to be scaled down.
QByteArray png(QColor colour) {
    QImage image(88, 88, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QImage filled(QColor colour) {
    QImage image(88, 88, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Accepts the full title colour (159, 15, 22) and its stronger blends with black at glyph edges:
// about 60% coverage gives (95, 9, 13) and passes, half gives (80, 8, 11) and does not. Pure red
// passes too, so a count must not take in a red picture.
bool isHouseRed(QColor c) {
    return c.red() > 90 && c.green() < 60 && c.blue() < 60 && c.red() > 2 * c.green();
}

// The row as the table paints it: over kUnder, the cell laid out 320 x 52.
QImage draw(NewsCell& cell) {
    QImage image(320, 52, QImage::Format_ARGB32_Premultiplied);
    // Format and size alone leave the pixels undefined. Filling them first means that whatever the
    // cell leaves unpainted reads back as exactly kUnder.
    image.fill(kUnder);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    // Calls the cell's drawing directly, with no event loop turn, so the image shows the cell's
    // state at this very moment.
    cell.display(painter, cell.bounds());
    return image;
}

// Clips the area first, so pixelColor is never asked for a point outside the image. QRect's right
// and bottom are inclusive, hence <=: QRect(75, 4, 230, 40) covers x 75 to 304 and y 4 to 43.
int countPixels(const QImage& image, const QRect& area, const std::function<bool(QColor)>& test) {
    int count = 0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (test(image.pixelColor(x, y))) ++count;
    return count;
}

// An invalid QVariant leaves its key out altogether, so one helper builds both rows that lack a
// value and rows that carry one of the wrong type.
QVariantMap item(const QVariant& title, const QVariant& thumb) {
    QVariantMap map;
    if (title.isValid()) map.insert("tituloNoticia", title);
    if (thumb.isValid()) map.insert("imgThumbNoticia", thumb);
    return map;
}

std::unique_ptr<NewsCell> newCell() {
    auto cell = std::make_unique<NewsCell>(ui::TableViewCellStyle::Value1, QStringLiteral("CellTwitter"));
    // The frame must be set before drawing, because draw() passes the cell's bounds on; the size
    // matches the image made there.
    cell->setFrame(QRectF(0, 0, 320, 52));
    return cell;
}

// Notes whether the cell's redraw requests come from inside the picture's report.
class RecordingCell : public NewsCell {
public:
    using NewsCell::NewsCell;
    // Raised by ReportSpan only while it forwards a report, and read by setNeedsDisplay to tell a
    // direct redraw request from a later one.
    bool insideReport = false;
    int redraws = 0;
    int redrawsInsideReport = 0;
    // Counts first, then forwards to the real method, so the cell under test still behaves as a
    // plain one.
    void setNeedsDisplay() override {
        ++redraws;
        if (insideReport) ++redrawsInsideReport;
        NewsCell::setNeedsDisplay();
    }
};

// Stands between the thumb and the cell, to mark the report's span.
class ReportSpan : public ui::RemoteImageViewDelegate {
public:
    // Reads the thumb's present delegate at construction, so it must be built before the test
    // installs it in that delegate's place; otherwise there would be no original receiver to
    // forward to.
    ReportSpan(RecordingCell& cell) : cell_(cell), target_(cell.thumb()->delegate()) {}
    void imageViewDidLoadImage(ui::RemoteImageView* view, const QImage& image) override {
        ++reports;
        cell_.insideReport = true;
        // The forwarding is a plain call, so everything the receiver does at once falls between
        // the two flag changes, while anything it queues runs after the flag is down.
        target_->imageViewDidLoadImage(view, image);
        cell_.insideReport = false;
    }
    int reports = 0;

private:
    // Both the cell and the target are borrowed, so the span must not be used once the cell is
    // gone.
    RecordingCell& cell_;
    ui::RemoteImageViewDelegate* target_;
};

// Where a row lay once it has gone (DepartureWitness.h), dressed as the
// departed row was: showing its picture's address, with the picture, so
// that a late redraw of it or a late report of its picture would go as far
// as the redraw request, which the witness counts instead of making.
class RowWitness : public NewsCell {
public:
    static inline int heard = 0;
    explicit RowWitness(const QString& address)
        : NewsCell(ui::TableViewCellStyle::Value1, QStringLiteral("CellTwitter")) {
        setFrame(QRectF(0, 0, 320, 52));
        // Its own loader tells it nothing, and has its picture at once.
        thumb()->setDelegate(nullptr);
        ui::ImageCache::shared().storeImage(address, filled(Qt::green));
        thumb()->setUrlPath(address);
    }
    void setNeedsDisplay() override { ++heard; }
};

}  // namespace

// Qt Test runs init and cleanup around each data row, not just each test function, so every row
// begins with a freshly started bed. Each slot ending in _data fills the table that its namesake
// reads through QFETCH.
class NewsCellTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void isADisclosingRowWithAThumbLoader();
    void drawsBackgroundTitleAndHeldPictureAtOnce();
    void selectionShowsThroughTheBackground_data();
    void selectionShowsThroughTheBackground();
    void longTitleWrapsInItsBoxAndIsCutAtItsEnd();
    void missingOrWrongTypedValues_data();
    void missingOrWrongTypedValues();
    void pictureAddressIsPercentEscaped_data();
    void pictureAddressIsPercentEscaped();
    void arrivedPictureIsRedrawnLaterNotInsideTheReport();
    void reusedCellShowsOnlyItsCurrentRowsPicture_data();
    void reusedCellShowsOnlyItsCurrentRowsPicture();
    void goneCellHearsNothing_data();
    void goneCellHearsNothing();

private:
    // Registers the scripted reply before handing out the address, so a request made straight away
    // finds its route. The delay sets when the picture arrives relative to the cell's reuse or
    // destruction.
    QString serve(const QByteArray& path, QColor colour, int delayMs) {
        ScriptedReply reply;
        reply.body = png(colour);
        reply.delayMs = delayMs;
        reply.headers = {{"Content-Type", "image/png"}};
        server_->route(path, reply);
        return server_->url(QString::fromLatin1(path));
    }

    PictureTestBed bed_;
    // Borrowed from bed_ and set only between init and cleanup.
    HttpTestServer* server_ = nullptr;  // the bed's, for the case under way
};

void NewsCellTest::init() {
    bed_.start();
    server_ = &bed_.server();
}

void NewsCellTest::cleanup() {
    bed_.finish();
    server_ = nullptr;
}

void NewsCellTest::isADisclosingRowWithAThumbLoader() {
    auto cell = newCell();
    QCOMPARE(cell->accessoryType(), ui::TableViewCellAccessoryType::DisclosureIndicator);
    QVERIFY(!cell->expandir());
    QVERIFY(cell->thumb());
    QVERIFY2(!cell->thumb()->isVisible(), "the thumb only loads; the row draws its picture");
    QVERIFY(!cell->dictionaryNews());
}

void NewsCellTest::drawsBackgroundTitleAndHeldPictureAtOnce() {
    const QString address = QStringLiteral("http://127.0.0.1:9/held.png");
    // Stored under the very string the row will carry, and before the row gets its item. No route
    // is scripted for this address, so a green square can only come from the cache.
    ui::ImageCache::shared().storeImage(address, filled(Qt::green));
    auto cell = newCell();
    cell->setDictionaryDatos(item("We open the season", address));
    // No turn of the event loop: a held picture is there for the first drawing.
    const QImage row = draw(*cell);

    QCOMPARE(row.pixelColor(5, 5), QColor(Qt::black));
    QCOMPARE(row.pixelColor(70, 48), QColor(Qt::black));
    QCOMPARE(row.pixelColor(kThumbCentre), QColor(Qt::green));
    // Opposite corners of the square: 15 + 44 - 1 = 58 across and 4 + 44 - 1 = 47 down. The black
    // samples at x 14 and x 60 bound it on either side.
    QCOMPARE(row.pixelColor(15, 4), QColor(Qt::green));
    QCOMPARE(row.pixelColor(58, 47), QColor(Qt::green));
    QCOMPARE(row.pixelColor(14, 26), QColor(Qt::black));
    QCOMPARE(row.pixelColor(60, 26), QColor(Qt::black));
    // The bottom point of the row is left to the table's separator.
    QCOMPARE(row.pixelColor(160, 51), kUnder);
    // A loose lower bound, because the exact number of inked pixels depends on how the font is
    // rasterised. The two counts after it must be exactly zero: no title ink left of x 75 or below
    // the box.
    QVERIFY(countPixels(row, QRect(75, 4, 230, 40), isHouseRed) > 40);
    QCOMPARE(countPixels(row, QRect(0, 0, 75, 51), isHouseRed), 0);
    QCOMPARE(countPixels(row, QRect(75, 45, 245, 6), isHouseRed), 0);
    // The title's reddest pixel is the house red itself.
    int reddest = 0;
    // Smoothed glyph edges mix the ink with black, which lowers red, so the pixel with the highest
    // red is one fully covered by ink. If no pixel qualifies this stays an invalid colour and the
    // comparison fails.
    QColor deepest;
    for (int y = 4; y < 44; ++y)
        for (int x = 75; x < 305; ++x)
            if (const QColor c = row.pixelColor(x, y); isHouseRed(c) && c.red() > reddest) {
                reddest = c.red();
                deepest = c;
            }
    QCOMPARE(deepest, QColor(159, 15, 22));
}

// Either flag alone is enough to clear the background, so the expected value is the logical or of
// the two.
void NewsCellTest::selectionShowsThroughTheBackground_data() {
    QTest::addColumn<bool>("selected");
    QTest::addColumn<bool>("highlighted");
    QTest::addColumn<bool>("clear");
    QTest::newRow("neither") << false << false << false;
    QTest::newRow("selected") << true << false << true;
    QTest::newRow("highlighted") << false << true << true;
    QTest::newRow("both") << true << true << true;
}

void NewsCellTest::selectionShowsThroughTheBackground() {
    QFETCH(bool, selected);
    QFETCH(bool, highlighted);
    QFETCH(bool, clear);
    auto cell = newCell();
    cell->setDictionaryDatos(item("Title", QVariant()));
    cell->setSelected(selected);
    cell->setHighlighted(highlighted);
    const QImage row = draw(*cell);
    // The point (5, 5) lies outside both the picture's square and the title's box, so it shows the
    // background alone.
    QCOMPARE(row.pixelColor(5, 5), clear ? kUnder : QColor(Qt::black));
    QVERIFY(countPixels(row, QRect(75, 4, 230, 40), isHouseRed) > 10);
}

void NewsCellTest::longTitleWrapsInItsBoxAndIsCutAtItsEnd() {
    const QString title = QStringLiteral(
        "The whole programme for August, with sets from sunset to sunrise in both rooms of the club, four nights a "
        "week and surprise guests that we will announce on the day itself");
    // Lays the title out in a box of the same 230 x 40 size that the pixel counts use, to prove
    // that this text really overflows: two lines fit, and the last ends in the ellipsis U+2026.
    const QStringList lines =
        ui::textLinesInRect(title, ui::boldSystemFontOfSize(14), QSizeF(230, 40), ui::LineBreakMode::TailTruncation);
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.last().endsWith(QChar(0x2026)), qPrintable(lines.last()));
    auto cell = newCell();
    cell->setDictionaryDatos(item(title, QVariant()));
    const QImage row = draw(*cell);
    const int inBox = countPixels(row, QRect(75, 4, 230, 40), isHouseRed);
    QVERIFY(inBox > 200);
    // The red in the whole row equals the red in the box, so no ink spills outside. The row has no
    // picture that could add to the count.
    QCOMPARE(countPixels(row, row.rect(), isHouseRed), inBox);
    // Both lines are drawn: red in the upper and the lower half of the box.
    QVERIFY(countPixels(row, QRect(75, 4, 230, 20), isHouseRed) > 50);
    // The 40-point box splits into y 4 to 23 and y 24 to 43, so a title drawn on a single line
    // would leave one half short of red.
    QVERIFY(countPixels(row, QRect(75, 24, 230, 20), isHouseRed) > 50);
}

void NewsCellTest::missingOrWrongTypedValues_data() {
    QTest::addColumn<bool>("hasItem");
    QTest::addColumn<QVariant>("title");
    QTest::addColumn<QVariant>("thumb");
    QTest::addColumn<bool>("titleDrawn");
    QTest::newRow("no item") << false << QVariant() << QVariant() << false;
    QTest::newRow("empty item") << true << QVariant() << QVariant() << false;
    // QVariant would readily turn 42 into the text "42", so this row tells a check of the type
    // from a mere conversion. The byte array given as a thumb below does the same for addresses.
    QTest::newRow("title a number") << true << QVariant(qint64(42)) << QVariant() << false;
    QTest::newRow("title an array") << true << QVariant(QVariantList{"Title"}) << QVariant() << false;
    QTest::newRow("title a dictionary") << true << QVariant(QVariantMap{{"a", "Title"}}) << QVariant() << false;
    QTest::newRow("title a date") << true << QVariant(QDateTime::currentDateTimeUtc()) << QVariant() << false;
    QTest::newRow("thumb a number") << true << QVariant("Title") << QVariant(qint64(-1)) << true;
    QTest::newRow("thumb a boolean") << true << QVariant("Title") << QVariant(true) << true;
    QTest::newRow("thumb data") << true << QVariant("Title") << QVariant(QByteArray("http://x/a.png")) << true;
    QTest::newRow("thumb an array") << true << QVariant("Title") << QVariant(QVariantList{"http://x/a.png"}) << true;
}

void NewsCellTest::missingOrWrongTypedValues() {
    QFETCH(bool, hasItem);
    QFETCH(QVariant, title);
    QFETCH(QVariant, thumb);
    QFETCH(bool, titleDrawn);
    auto cell = newCell();
    // No item at all and an item with no keys are different inputs: the first passes nullopt, the
    // second an empty map.
    cell->setDictionaryDatos(hasItem ? std::optional<QVariantMap>(item(title, thumb)) : std::nullopt);
    QCOMPARE(cell->thumb()->urlPath(), QString());
    QVERIFY(!cell->thumb()->isLoading());
    const QImage row = draw(*cell);
    // Compares two truth values, so a title drawn where none belongs fails just as a missing one
    // does.
    QCOMPARE(countPixels(row, QRect(75, 4, 230, 40), isHouseRed) > 0, titleDrawn);
    QCOMPARE(row.pixelColor(kThumbCentre), QColor(Qt::black));
    QCOMPARE(server_->requestCount(), 0);
}

void NewsCellTest::pictureAddressIsPercentEscaped_data() {
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("requested");
    QTest::newRow("plain") << "/img/news/thumb/opening.jpg" << "/img/news/thumb/opening.jpg";
    QTest::newRow("blank") << "/img/news/detail/noche blanca.jpg" << "/img/news/detail/noche%20blanca.jpg";
    // The ñ becomes its two UTF-8 bytes, C3 B1, each escaped on its own.
    QTest::newRow("non-ASCII as UTF-8") << "/img/news/detail/espuma-año.jpg" << "/img/news/detail/espuma-a%C3%B1o.jpg";
    QTest::newRow("the address's own characters stay")
        << "/img/a.jpg?size=44&v=ab;x=@1+2,$!*'()~" << "/img/a.jpg?size=44&v=ab;x=@1+2,$!*'()~";
    // The percent sign gets no exemption: it becomes %25, so %20 turns into %2520. The item's
    // address is treated as raw text, never as already escaped.
    QTest::newRow("an escape is escaped again") << "/img/a%20b.jpg" << "/img/a%2520b.jpg";
    QTest::newRow("what may not stand in an address")
        << "/img/\"<>\\^`{|}[]\t.jpg" << "/img/%22%3C%3E%5C%5E%60%7B%7C%7D%5B%5D%09.jpg";
}

void NewsCellTest::pictureAddressIsPercentEscaped() {
    QFETCH(QString, given);
    QFETCH(QString, requested);
    auto cell = newCell();
    cell->setDictionaryDatos(item("Title", server_->url(given)));
    // Checks the address as the thumb holds it; the comparison at the end checks what the server
    // received, so a second escaping on the way out would show up too.
    QCOMPARE(cell->thumb()->urlPath(), server_->url(requested));
    // No route is scripted for these paths, since only the request's target matters. Waiting for
    // the count also makes first() valid below.
    QTRY_COMPARE_WITH_TIMEOUT(server_->requestCount(), 1, kWaitMs);
    QCOMPARE(QString::fromLatin1(server_->requests().first().target), requested);
}

void NewsCellTest::arrivedPictureIsRedrawnLaterNotInsideTheReport() {
    RecordingCell cell(ui::TableViewCellStyle::Value1, QStringLiteral("CellTwitter"));
    cell.setFrame(QRectF(0, 0, 320, 52));
    ReportSpan span(cell);
    cell.thumb()->setDelegate(&span);
    cell.setDictionaryDatos(item("Title", serve("/green.png", Qt::green, 0)));
    // Taken after the item is set, so redraws asked for by that call itself are not mistaken for
    // the one the arriving picture causes.
    const int redrawsBefore = cell.redraws;
    QTRY_COMPARE_WITH_TIMEOUT(span.reports, 1, kWaitMs);
    QCOMPARE(cell.redrawsInsideReport, 0);
    // The redraw gets a wait of its own, as it may come in a later turn of the event loop than the
    // report.
    QTRY_VERIFY_WITH_TIMEOUT(cell.redraws > redrawsBefore, kWaitMs);
    QCOMPARE(draw(cell).pixelColor(kThumbCentre), QColor(Qt::green));
    // Locals die in reverse order, so the span goes before the cell; without this the thumb would
    // be left pointing at a destroyed delegate.
    cell.thumb()->setDelegate(nullptr);
}

void NewsCellTest::reusedCellShowsOnlyItsCurrentRowsPicture_data() {
    QTest::addColumn<int>("firstDelayMs");
    QTest::addColumn<bool>("firstShownBeforeReuse");
    QTest::addColumn<QString>("second");  // "green", "none" or "number"
    QTest::addColumn<int>("secondDelayMs");
    QTest::newRow("slow picture, then another") << 400 << false << "green" << 0;
    // Here the first picture is due at about 200 ms while the second is still on its way until 700
    // ms, so a late report from the old row would have the square to itself.
    QTest::newRow("slow picture, then one slower still") << 200 << false << "green" << 700;
    QTest::newRow("slow picture, then none") << 400 << false << "none" << 0;
    // The old picture is already on show and the new one takes 300 ms, so the square must be
    // emptied at reuse rather than when the replacement comes.
    QTest::newRow("shown picture, then another") << 0 << true << "green" << 300;
    QTest::newRow("shown picture, then none") << 0 << true << "none" << 0;
    QTest::newRow("shown picture, then a number") << 0 << true << "number" << 0;
}

void NewsCellTest::reusedCellShowsOnlyItsCurrentRowsPicture() {
    QFETCH(int, firstDelayMs);
    QFETCH(bool, firstShownBeforeReuse);
    QFETCH(QString, second);
    QFETCH(int, secondDelayMs);
    auto cell = newCell();
    cell->setDictionaryDatos(item("Row 1", serve("/red.png", Qt::red, firstDelayMs)));
    if (firstShownBeforeReuse) {
        QTRY_VERIFY_WITH_TIMEOUT(!cell->thumb()->image().isNull(), kWaitMs);
        // Lets calls already queued by the arrival run before the drawing is checked.
        QCoreApplication::processEvents();
        QCOMPARE(draw(*cell).pixelColor(kThumbCentre), QColor(Qt::red));
    }
    // The table hands the cell out again for another row.
    cell->prepareForReuse();
    // Stays invalid for "none", which makes item() leave the key out.
    QVariant secondThumb;
    if (second == "green") secondThumb = serve("/green.png", Qt::green, secondDelayMs);
    if (second == "number") secondThumb = qint64(7);
    cell->setDictionaryDatos(item("Row 2", secondThumb));

    // Watch the row for longer than either picture takes to come.
    QElapsedTimer clock;
    clock.start();
    bool sawGreen = false;
    // Both delays plus a margin: for 200 and 700 ms the row is watched for 1500 ms.
    while (clock.elapsed() < firstDelayMs + secondDelayMs + 600) {
        // Runs the event loop, so replies and queued redraws are delivered between samples;
        // drawing every 20 ms or so also catches a wrong picture that shows only briefly.
        QTest::qWait(20);
        const QColor shown = draw(*cell).pixelColor(kThumbCentre);
        QVERIFY2(shown != QColor(Qt::red), "the earlier row's picture shows on the reused cell");
        sawGreen = sawGreen || shown == QColor(Qt::green);
    }
    QCOMPARE(sawGreen, second == "green");
    // The loop proves that green appeared at some time; this proves that it stayed, or that a row
    // without a picture ends up black.
    QCOMPARE(draw(*cell).pixelColor(kThumbCentre), second == "green" ? QColor(Qt::green) : QColor(Qt::black));
}

void NewsCellTest::goneCellHearsNothing_data() {
    QTest::addColumn<bool>("held");
    QTest::newRow("picture held: its redraw is queued") << true;
    QTest::newRow("picture on its way") << false;
}

void NewsCellTest::goneCellHearsNothing() {
    QFETCH(bool, held);
    RowWitness::heard = 0;
    QString address;
    if (held) {
        address = QStringLiteral("http://127.0.0.1:9/held.png");
        ui::ImageCache::shared().storeImage(address, filled(Qt::green));
    } else {
        address = serve("/slow.png", Qt::green, 300);
    }
    testsupport::Vacated<NewsCell, RowWitness> place;
    NewsCell* cell = place.make(ui::TableViewCellStyle::Value1, QStringLiteral("CellTwitter"));
    cell->setFrame(QRectF(0, 0, 320, 52));
    cell->setDictionaryDatos(item("Title", address));
    if (!held) QTRY_COMPARE_WITH_TIMEOUT(server_->requestCount(), 1, kWaitMs);
    place.vacate(cell->thumb()->urlPath());  // the witness dressed as the row was
    // The queued redraw would have run by now; the picture would have come.
    QVERIFY(testsupport::waitForEarlierHandoffs(kWaitMs));
    if (!held) QTest::qWait(600);
    QVERIFY(testsupport::waitForEarlierHandoffs(kWaitMs));
    QCOMPARE(RowWitness::heard, 0);
    QCOMPARE(ui::RequestQueue::mainQueue().transferCount(), 0);
}

// Supplies main() and the application object. The moc output is included after it because the
// Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(NewsCellTest)
#include "NewsCell_qtest.moc"
