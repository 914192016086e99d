// The gallery row: what it draws where (the name in the house red in its
// box, the picture in its square, black or clear behind), its picture's
// address escaped, a reused row that never shows the earlier gallery's
// picture, the redraw queued after the picture arrives, and a row that goes
// while its picture loads.
#include "GaleriaCell.h"
#include "VelmoraColors.h"

#include "unit/Platform/UI/HttpTestServer.h"

#include "Platform/UI/DiskCache.h"
#include "Platform/UI/ImageCache.h"

#include <QBuffer>
#include <QPainter>
#include <QPointer>
#include <QtTest>

#include <memory>

namespace {

constexpr int kWaitMs = 15000;
const QColor kBehind(255, 0, 255);  // what lies under the row before it draws

QImage filled(int width, int height, QColor colour) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

ScriptedReply png(QColor colour, int delayMs) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    filled(88, 88, colour).save(&buffer, "PNG");
    ScriptedReply reply;
    reply.body = bytes;
    reply.delayMs = delayMs;
    reply.headers = {{"Content-Type", "image/png"}};
    return reply;
}

QVariantMap gallery(const QString& name, const QString& thumb) {
    QVariantMap item;
    if (!name.isNull()) item.insert("nombreGaleria", name);
    if (!thumb.isNull()) item.insert("thumbGaleria", thumb);
    return item;
}

// The row drawn as the table draws it, 320 by 52 points, over kBehind.
QImage drawn(GaleriaCell& cell) {
    cell.setFrame(QRectF(0, 0, 320, 52));
    QImage image(320, 52, QImage::Format_ARGB32);
    image.fill(kBehind);
    QPainter painter(&image);
    cell.display(painter, cell.bounds());
    return image;
}

bool isRed(const QColor& c) {
    return c.red() > 90 && c.green() < 60 && c.blue() < 60;
}

int redPixels(const QImage& image, const QRect& area) {
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (isRed(image.pixelColor(x, y))) ++count;
    return count;
}

}  // namespace

class GaleriaCellTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void aNewRowIsReadyForTheList();
    void drawsTheNameAndThePictureInTheirPlaces();
    void aSelectedRowLetsTheSelectionShowThrough();
    void missingOrWrongValuesDrawNothingThere();
    void thePicturesAddressIsEscaped();
    void aReusedRowNeverShowsTheEarlierPicture_data();
    void aReusedRowNeverShowsTheEarlierPicture();
    void theRedrawIsQueuedAfterThePictureArrives();
    void aRowThatGoesWhileItsPictureLoads();
};

void GaleriaCellTest::init() {
    ui::ImageCache::shared().removeAll();
    ui::DiskCache::shared().removeAll();
}

void GaleriaCellTest::cleanup() {
    ui::ImageCache::shared().removeAll();
    ui::DiskCache::shared().removeAll();
}

void GaleriaCellTest::aNewRowIsReadyForTheList() {
    GaleriaCell cell(ui::TableViewCellStyle::Value1, GaleriaCell::CellIdentifier);
    QCOMPARE(GaleriaCell::CellIdentifier, QStringLiteral("CellTwitter"));
    QCOMPARE(cell.reuseIdentifier(), QStringLiteral("CellTwitter"));
    QCOMPARE(cell.accessoryType(), ui::TableViewCellAccessoryType::DisclosureIndicator);
    QVERIFY(!cell.expandir());
    QVERIFY(!cell.dictionaryGallery());
    QVERIFY(cell.thumb().image().isNull());
    QVERIFY(!cell.thumb().isVisible());
}

void GaleriaCellTest::drawsTheNameAndThePictureInTheirPlaces() {
    const QString address = QStringLiteral("http://127.0.0.1:1/galleries/foam/cover.jpg");
    ui::ImageCache::shared().storeImage(address, filled(88, 88, Qt::green));
    GaleriaCell cell(ui::TableViewCellStyle::Value1, GaleriaCell::CellIdentifier);
    cell.setDictionaryDatos(gallery("Foam Party", address));
    // Memory had it: there on the first drawing.
    QVERIFY(!cell.thumb().image().isNull());
    const QImage row = drawn(cell);
    // Black over the drawing view, which stops a point short of the bottom.
    QCOMPARE(row.pixelColor(200, 48), QColor(Qt::black));
    QCOMPARE(row.pixelColor(5, 30), QColor(Qt::black));
    QCOMPARE(row.pixelColor(200, 51), kBehind);
    // The picture scaled into its square, x 15, y 4, 44 by 44.
    QCOMPARE(row.pixelColor(16, 5), QColor(Qt::green));
    QCOMPARE(row.pixelColor(58, 47), QColor(Qt::green));
    QCOMPARE(row.pixelColor(14, 25), QColor(Qt::black));
    QCOMPARE(row.pixelColor(60, 25), QColor(Qt::black));
    QCOMPARE(row.pixelColor(37, 49), QColor(Qt::black));
    // The name in the house red, from x 75 in the box's first line.
    QVERIFY(redPixels(row, QRect(75, 4, 230, 20)) > 40);
    QCOMPARE(redPixels(row, QRect(0, 0, 74, 52)), 0);
    const QColor reddest = [&] {
        QColor best(Qt::black);
        for (int y = 4; y < 24; ++y)
            for (int x = 75; x < 200; ++x)
                if (row.pixelColor(x, y).red() > best.red()) best = row.pixelColor(x, y);
        return best;
    }();
    QCOMPARE(reddest.rgb(), velmoraRedColor().rgb());

    // A long name wraps within the box and is cut at its end: nothing below
    // the box's 40 points, nothing past its right edge.
    cell.setDictionaryDatos(gallery(QString("Closing Party ").repeated(12), address));
    const QImage longName = drawn(cell);
    QVERIFY(redPixels(longName, QRect(75, 24, 230, 20)) > 40);
    QCOMPARE(redPixels(longName, QRect(0, 45, 320, 7)), 0);
    QCOMPARE(redPixels(longName, QRect(306, 0, 14, 52)), 0);
}

void GaleriaCellTest::aSelectedRowLetsTheSelectionShowThrough() {
    GaleriaCell cell(ui::TableViewCellStyle::Value1, GaleriaCell::CellIdentifier);
    cell.setDictionaryDatos(gallery("White Night", QString()));
    cell.setSelected(true);
    QCOMPARE(drawn(cell).pixelColor(200, 48), kBehind);
    cell.setSelected(false);
    cell.setHighlighted(true);
    QCOMPARE(drawn(cell).pixelColor(200, 48), kBehind);
    cell.setHighlighted(false);
    QCOMPARE(drawn(cell).pixelColor(200, 48), QColor(Qt::black));
}

void GaleriaCellTest::missingOrWrongValuesDrawNothingThere() {
    GaleriaCell cell(ui::TableViewCellStyle::Value1, GaleriaCell::CellIdentifier);
    const QList<QVariantMap> items{
        QVariantMap(),
        QVariantMap{{"nombreGaleria", QVariant::fromValue(qint64(7))}, {"thumbGaleria", QVariantList{"x"}}},
        QVariantMap{{"nombreGaleria", QVariantMap{{"a", "b"}}}, {"thumbGaleria", QVariant::fromValue(qint64(-1))}},
    };
    for (const QVariantMap& item : items) {
        cell.setDictionaryDatos(item);
        QCOMPARE(cell.thumb().urlPath(), QString());
        QVERIFY(!cell.thumb().isLoading());
        const QImage row = drawn(cell);
        QCOMPARE(redPixels(row, QRect(0, 0, 320, 51)), 0);
        QCOMPARE(row.pixelColor(37, 26), QColor(Qt::black));
    }
    cell.setDictionaryDatos(std::nullopt);
    QCOMPARE(redPixels(drawn(cell), QRect(0, 0, 320, 51)), 0);
}

void GaleriaCellTest::thePicturesAddressIsEscaped() {
    GaleriaCell cell(ui::TableViewCellStyle::Value1, GaleriaCell::CellIdentifier);
    cell.setDictionaryDatos(gallery("Noche", "http://127.0.0.1:1/img/galleries/noche blanca/año.jpg?x=1&y=2#top"));
    QCOMPARE(cell.thumb().urlPath(),
             QStringLiteral("http://127.0.0.1:1/img/galleries/noche%20blanca/a%C3%B1o.jpg?x=1&y=2#top"));
    cell.setDictionaryDatos(gallery("Cien", "http://127.0.0.1:1/img/100%/{a}|[b]\"c\".jpg"));
    QCOMPARE(cell.thumb().urlPath(), QStringLiteral("http://127.0.0.1:1/img/100%25/%7Ba%7D%7C%5Bb%5D%22c%22.jpg"));
}

void GaleriaCellTest::aReusedRowNeverShowsTheEarlierPicture_data() {
    QTest::addColumn<bool>("secondHasPicture");
    QTest::newRow("the second gallery has a picture") << true;
    QTest::newRow("the second gallery has none") << false;
}

void GaleriaCellTest::aReusedRowNeverShowsTheEarlierPicture() {
    QFETCH(bool, secondHasPicture);
    HttpTestServer server;
    QVERIFY(server.listen());
    server.route("/first.png", png(Qt::red, 300));
    server.route("/second.png", png(Qt::blue, 600));
    GaleriaCell cell(ui::TableViewCellStyle::Value1, GaleriaCell::CellIdentifier);
    cell.setDictionaryDatos(gallery("First", server.url("/first.png")));
    QTRY_COMPARE_WITH_TIMEOUT(server.requestCount("/first.png"), 1, kWaitMs);
    // Handed the next gallery before the first picture is there.
    cell.setDictionaryDatos(gallery("Second", secondHasPicture ? server.url("/second.png") : QString()));
    QVERIFY(cell.thumb().image().isNull());
    if (secondHasPicture) {
        QTRY_VERIFY_WITH_TIMEOUT(!cell.thumb().image().isNull(), kWaitMs);
        QCOMPARE(drawn(cell).pixelColor(37, 26), QColor(Qt::blue));
    }
    // Well after the first picture would have come: still not on this row.
    QTest::qWait(900);
    const QColor square = drawn(cell).pixelColor(37, 26);
    QCOMPARE(square, secondHasPicture ? QColor(Qt::blue) : QColor(Qt::black));
    QVERIFY(!ui::ImageCache::shared().hasImageForURL(server.url("/first.png")));
}

void GaleriaCellTest::theRedrawIsQueuedAfterThePictureArrives() {
    GaleriaCell cell(ui::TableViewCellStyle::Value1, GaleriaCell::CellIdentifier);
    cell.setDictionaryDatos(gallery("Opening Party", QStringLiteral("http://127.0.0.1:1/cover.jpg")));
    drawn(cell);
    QVERIFY(!cell.needsDisplay());
    ui::RemoteImageView& thumb = const_cast<ui::RemoteImageView&>(cell.thumb());
    thumb.delegate()->imageViewDidLoadImage(&thumb, filled(4, 4, Qt::white));
    // Not inside the callback...
    QVERIFY(!cell.needsDisplay());
    // ...but on the next pass of the event loop.
    QTRY_VERIFY(cell.needsDisplay());
    // A failure draws nothing new.
    drawn(cell);
    thumb.delegate()->imageViewDidFailLoadWithError(&thumb, "gone");
    QCoreApplication::processEvents();
    QVERIFY(!cell.needsDisplay());
}

void GaleriaCellTest::aRowThatGoesWhileItsPictureLoads() {
    HttpTestServer server;
    QVERIFY(server.listen());
    server.route("/slow.png", png(Qt::red, 400));
    auto cell = std::make_unique<GaleriaCell>(ui::TableViewCellStyle::Value1, GaleriaCell::CellIdentifier);
    cell->setDictionaryDatos(gallery("Slow", server.url("/slow.png")));
    QTRY_COMPARE_WITH_TIMEOUT(server.requestCount("/slow.png"), 1, kWaitMs);
    QPointer<const ui::RemoteImageView> thumb(&cell->thumb());
    // A redraw queued just before the row goes does not reach it.
    ui::RemoteImageView& loader = const_cast<ui::RemoteImageView&>(cell->thumb());
    loader.delegate()->imageViewDidLoadImage(&loader, filled(4, 4, Qt::white));
    cell.reset();
    QVERIFY(thumb.isNull());
    QTest::qWait(700);
    // The answer that came after found nobody, and nothing was kept of it.
    QVERIFY(!ui::ImageCache::shared().hasImageForURL(server.url("/slow.png")));
}

QTEST_MAIN(GaleriaCellTest)
#include "GaleriaCell_qtest.moc"
