// The night view: each text of the night drawn where and how it belongs
// (a text too long for its box cut inside it), the room headings always,
// values of the wrong type left out, the logos scaled into their boxes once
// loaded, each arrival a redraw queued for a later pass of the main loop,
// addresses used as the feed gives them (and a string that is no address
// failing cleanly), and a view that goes while its logos load hearing
// nothing afterwards.
#include "AgendaTestKit.h"
#include "tests/support/DepartureWitness.h"
#include "tests/support/QtLogWaits.h"
#include "tests/support/WebAppUserAgent.h"
#include "DiaAgendaView.h"
#include "VelmoraColors.h"

#include "Platform/UI/Fonts.h"
#include "Platform/UI/Images.h"
#include "Platform/UI/RequestQueue.h"
#include "Platform/UI/TextDrawing.h"
#include "Platform/UI/ViewHost.h"

using agendatest::boxOf;
using agendatest::differenceOf;
using agendatest::render;

namespace {

// The logo boxes are in the view's own points and lie at its two sides: the main room's covers x 0
// to 55, the terrace's x 263 to 318, both y 25 to 65. The text areas and the copied strips in the
// tests below are reckoned from these edges.
const QRectF kNight(0, 0, 320, 77);
const QRectF kMainRoomLogo(0, 25, 55, 40);
const QRectF kTerraceLogo(263, 25, 55, 40);

// Holds no logo addresses, so a test adds only the ones it needs.
QVariantMap aNight() {
    return {{"fechaEvento", "Thu 2 Jun"},
            {"nombreEvento", "Opening Party"},
            {"djsMainRoom", "Óscar Duna, Hugo Vela, Kiko Luna, Gael Ríos"},
            {"djsTerrace", "Julia Nácar, Sara Vega, Mía Costa"}};
}

// Each call makes a fresh view and never starts its loaders, so the result shows the night without
// logos even when the map names some. That makes it the reference picture for the logo tests.
QImage drawn(const QVariantMap& night) {
    DiaAgendaView view(kNight);
    view.setDicDatos(night);
    return render(view);
}

// The night drawn with room around it, so that whatever it draws past its
// own 320 by 77 points shows too (in the week the next night would only
// cover it). Places in the night's points are kRoom further in.
constexpr qreal kRoom = 40;
QImage drawnWithRoom(const QVariantMap& night) {
    DiaAgendaView view(kNight);
    view.setDicDatos(night);
    QImage image(kNight.size().toSize() + QSize(2 * kRoom, 2 * kRoom), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::green);
    QPainter painter(&image);
    painter.translate(kRoom, kRoom);
    view.display(painter, view.bounds());
    return image;
}

// At 110 by 80 the picture is twice a logo box of 55 by 40 each way, so it fits only if it is
// scaled. One flat colour stays countable after scaling.
QImage solid(QColor colour) {
    QImage image(110, 80, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// One point of slack on each side allows for smoothed glyph edges. QRectF::contains refuses an
// empty box, so a text that was not drawn at all fails here too.
bool inside(const QRectF& box, const QRectF& area) {
    return area.adjusted(-1, -1, 1, 1).contains(box);
}

}  // namespace

// QtTest finds the tests through the private slots: it runs init and cleanup around each one, and
// feeds a slot from the one of the same name ending in _data. Renaming one of such a pair leaves
// the test without its rows.
class DiaAgendaViewTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void eachTextIsDrawnInItsPlace_data();
    void eachTextIsDrawnInItsPlace();
    void theBackgroundAndTheRoomHeadingsAreAlwaysDrawn();
    void valuesOfAnotherTypeCountAsMissing();
    void loadedLogosAreScaledIntoTheirBoxesAfterAQueuedRedraw();
    void logosFromTheWebRedrawTheView();
    void addressesThatAreNoAddressFailCleanly_data();
    void addressesThatAreNoAddressFailCleanly();
    void aViewGoneWhileItsLogosLoadHearsNothing();
};

void DiaAgendaViewTest::init() {
    agendatest::resetProcess("en");
}

void DiaAgendaViewTest::cleanup() {
    agendatest::resetProcess();
}

void DiaAgendaViewTest::eachTextIsDrawnInItsPlace_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QRectF>("area");
    QTest::addColumn<int>("alignment");  // ui::TextAlignment
    QTest::addColumn<bool>("red");
    // 36 characters six times over make 216, far more than 320 points can hold on one line, so
    // this row shows what happens to a name that has to be cut.
    const QString longName = QString("Noche Blanca de la Espuma y el Neón ").repeated(6);
    const QString longList = QString("Óscar Duna, Hugo Vela, Kiko Luna, Gael Ríos, ").repeated(5);
    const auto left = int(ui::TextAlignment::Left), centre = int(ui::TextAlignment::Center),
               right = int(ui::TextAlignment::Right);
    // The area is the measured size of the text itself, so this row fixes the date's font size as
    // well as its corner. The other rows give the whole box the text may fill.
    QTest::newRow("date at (5, 4)") << "fechaEvento" << "Thu 2 Jun"
                                    << QRectF(QPointF(5, 4), ui::sizeWithFont("Thu 2 Jun", ui::boldSystemFontOfSize(10)))
                                    << left << false;
    QTest::newRow("name centred") << "nombreEvento" << "Opening Party" << QRectF(0, 4, 320, 20) << centre << true;
    QTest::newRow("long name cut, still centred") << "nombreEvento" << longName << QRectF(0, 4, 320, 20) << centre
                                                  << true;
    // Starts at x 55, where the main room's logo box ends, and is 110 wide.
    QTest::newRow("main room's DJs from the left") << "djsMainRoom" << "Pau Roca, Ana Quilla"
                                                   << QRectF(55, 29, 110, 50) << left << false;
    QTest::newRow("main room's long list cut") << "djsMainRoom" << longList << QRectF(55, 29, 110, 50) << left
                                               << false;
    // Ends at 153 + 110 = 263, where the terrace's logo box begins. The two DJ boxes share x 153
    // to 165, which does no harm here because each row changes one text only.
    QTest::newRow("terrace's DJs to the right") << "djsTerrace" << "Carla Bruma, Marta Sol"
                                                << QRectF(153, 29, 110, 50) << right << false;
    QTest::newRow("terrace's long list cut") << "djsTerrace" << longList << QRectF(153, 29, 110, 50) << right
                                             << false;
}

// What the text adds to the night lies in its place, aligned as it should
// be, in its colour. Drawn with room around the night: a text that is not
// cut to its box (the DJs' box reaches 2 points below the night) shows
// where it runs over.
void DiaAgendaViewTest::eachTextIsDrawnInItsPlace() {
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QRectF, area);
    QFETCH(int, alignment);
    QFETCH(bool, red);
    QVariantMap night = aNight();
    night.remove(key);
    const QImage without = drawnWithRoom(night);
    night.insert(key, value);
    const QImage with = drawnWithRoom(night);
    const QRectF box = differenceOf(without, with).translated(-kRoom, -kRoom);
    QVERIFY2(!box.isNull(), "the text is drawn");
    const QString where = QStringLiteral("drawn in %1,%2 %3x%4").arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height());
    QVERIFY2(inside(box, area), qPrintable(where));
    switch (ui::TextAlignment(alignment)) {
    case ui::TextAlignment::Left: QVERIFY2(box.left() <= area.left() + 2, qPrintable(where)); break;
    case ui::TextAlignment::Right: QVERIFY2(box.right() >= area.right() - 3, qPrintable(where)); break;
    case ui::TextAlignment::Center: QVERIFY2(std::abs(box.center().x() - area.center().x()) <= 2, qPrintable(where)); break;
    }
    // In the house red or in black (a long name runs over the date, whose
    // black shows through its smoothed edges).
    QVERIFY2(agendatest::someChangedPixel(without, with, red ? agendatest::isReddish : agendatest::isDark),
             red ? "drawn in red" : "drawn in black");
    if (!red) QVERIFY(!agendatest::someChangedPixel(without, with, agendatest::isReddish));
}

void DiaAgendaViewTest::theBackgroundAndTheRoomHeadingsAreAlwaysDrawn() {
    QImage background(320, 77, QImage::Format_ARGB32_Premultiplied);
    background.fill(Qt::green);
    {
        // The inner block ends the painter before the image is copied and compared below.
        QPainter painter(&background);
        painter.drawPixmap(QPointF(0, 0), ui::imageNamed("backgroundDiaAgenda.png"));
    }
    const QImage empty = drawn({});
    QVERIFY(boxOf(empty, kNight, [](QColor c) { return c == Qt::green; }).isNull());
    const QSizeF mainRoom = ui::sizeWithFont("MAIN ROOM", ui::boldSystemFontOfSize(10));
    const QSizeF terrace = ui::sizeWithFont("TERRACE", ui::boldSystemFontOfSize(10));
    // The halves are compared separately because a single difference would give one box spanning
    // both headings. Positions in the right half count from its own edge, hence the shift back: a
    // heading found at 43 lies at 43 + 160 = 203 in the view.
    const QRectF leftHeading = differenceOf(background.copy(0, 0, 160, 77), empty.copy(0, 0, 160, 77));
    const QRectF rightHeading =
        differenceOf(background.copy(160, 0, 160, 77), empty.copy(160, 0, 160, 77)).translated(160, 0);
    QVERIFY(inside(leftHeading, QRectF(QPointF(55, 17), mainRoom)));
    // The bounds on the left edge and the width together show the whole heading is there; a cut
    // one would still pass the check that it lies inside.
    QVERIFY(leftHeading.left() <= 57 && leftHeading.width() >= mainRoom.width() - 3);
    QVERIFY(inside(rightHeading, QRectF(QPointF(203, 17), terrace)));
    QVERIFY(rightHeading.left() <= 205 && rightHeading.width() >= terrace.width() - 3);
    QVERIFY(!boxOf(empty, leftHeading, agendatest::isReddish).isNull());
    QVERIFY(!boxOf(empty, rightHeading, agendatest::isReddish).isNull());
}

void DiaAgendaViewTest::valuesOfAnotherTypeCountAsMissing() {
    // QVariant would turn several of these into text if asked, true into "true" and the byte array
    // into a usable address. The view must therefore look at the stored type and not rely on
    // conversion.
    const QVariantMap wrong{{"fechaEvento", 20110602},
                            {"nombreEvento", QVariantList{"Opening Party"}},
                            {"djsMainRoom", QVariantMap{{"dj", "Pau Roca"}}},
                            {"djsTerrace", true},
                            {"logoMainRoomFull", 3.25},
                            {"logoTerraceFull", QByteArray("http://127.0.0.1/logo.png")}};
    DiaAgendaView view(kNight);
    view.setDicDatos(wrong);
    view.startLoadingThumbs();
    QCOMPARE(view.mainRoomLoader()->urlPath(), QString());
    QCOMPARE(view.terraceLoader()->urlPath(), QString());
    QVERIFY(!view.mainRoomLoader()->isLoading() && !view.terraceLoader()->isLoading());
    QCOMPARE(render(view), drawn({}));
}

// Logos already in the image cache are there at once; the redraw still
// waits for the next pass of the main loop.
void DiaAgendaViewTest::loadedLogosAreScaledIntoTheirBoxesAfterAQueuedRedraw() {
    const QString mainAddress = "http://127.0.0.1:9/img/logos/main.png";
    const QString terraceAddress = "http://127.0.0.1:9/img/logos/terrace.png";
    // Both pictures must be in the cache before loading starts; the test runs no server that could
    // supply them.
    ui::ImageCache::shared().storeImage(mainAddress, solid(Qt::blue));
    ui::ImageCache::shared().storeImage(terraceAddress, solid(Qt::magenta));
    QVariantMap night = aNight();
    night.insert("logoMainRoomFull", mainAddress);
    night.insert("logoTerraceFull", terraceAddress);
    DiaAgendaView view(kNight);
    view.setDicDatos(night);
    QCOMPARE(view.mainRoomLoader()->contentMode(), ui::RemoteImageView::ScaleToFill);
    QVERIFY(view.mainRoomLoader()->clipsToBounds() && view.terraceLoader()->clipsToBounds());
    // The loaders are neither shown nor placed in any parent, so the logos found in the rendering
    // below are painted by the night view itself.
    QVERIFY(!view.mainRoomLoader()->isVisible() && !view.mainRoomLoader()->parent());
    render(view);  // nothing marked since
    view.startLoadingThumbs();
    QVERIFY(!view.mainRoomLoader()->image().isNull() && !view.terraceLoader()->image().isNull());
    QVERIFY2(!view.needsDisplay(), "the redraw is queued, not done inline");
    // Runs the queued redraw. Until this pass the images are there but the view is not marked, and
    // afterwards its whole bounds are.
    QCoreApplication::processEvents();
    QVERIFY(view.needsDisplay());
    QCOMPARE(view.needsDisplayRect(), view.bounds());

    const QImage image = render(view);
    QCOMPARE(boxOf(image, kNight, [](QColor c) { return c == Qt::blue; }), kMainRoomLogo);
    QCOMPARE(boxOf(image, kNight, [](QColor c) { return c == Qt::magenta; }), kTerraceLogo);
    // Drawn beneath nothing but the background: the texts keep their places.
    QCOMPARE(image.copy(56, 0, 206, 77), drawn(night).copy(56, 0, 206, 77));

    // Each report queues one more redraw.
    render(view);
    view.imageViewDidLoadImage(view.terraceLoader(), view.terraceLoader()->image());
    QVERIFY(!view.needsDisplay());
    QCoreApplication::processEvents();
    QVERIFY(view.needsDisplay());
}

// From club-server: drawn without logos first, then with each as it
// arrives; the addresses go out as the feed wrote them.
void DiaAgendaViewTest::logosFromTheWebRedrawTheView() {
    testsupport::ClubServer server;
    QVERIFY(server.port());
    const QString base = QString::fromStdString(server.url("/webapp/"));
    QVariantMap night = aNight();
    night.insert("logoMainRoomFull", base + "img/logos/opening-party-main.png");
    night.insert("logoTerraceFull", base + "img/logos/opening-party-terrace.png");
    ui::ViewHost host;
    host.resize(320, 77);
    auto* view = new DiaAgendaView(kNight);
    host.addSubview(view);
    view->setDicDatos(night);
    render(*view);
    view->startLoadingThumbs();
    QCOMPARE(view->mainRoomLoader()->urlPath(), base + "img/logos/opening-party-main.png");
    QCOMPARE(view->terraceLoader()->urlPath(), base + "img/logos/opening-party-terrace.png");
    QCOMPARE(render(*view), drawn(night));  // no logo yet
    QVERIFY(!view->needsDisplay());
    QTRY_VERIFY(!view->mainRoomLoader()->image().isNull() && !view->terraceLoader()->image().isNull());
    QTRY_VERIFY(view->needsDisplay());
    const QRectF changed = differenceOf(drawn(night), render(*view));
    QVERIFY(inside(changed, kMainRoomLogo.united(kTerraceLogo)));
    QVERIFY(changed.left() <= 1 && changed.right() >= 317);
    QVERIFY(testsupport::waitForLogServingEvents(server, "request: GET /webapp/img/logos/opening-party-main.png HTTP/1.1"));
    QVERIFY(testsupport::waitForLogServingEvents(server, testsupport::kWebAppUserAgentLogLine));

    // An address with characters a URL escapes is handed on unchanged.
    const QString odd = base + "img/logos/noche blanca ñ.png";
    night.insert("logoMainRoomFull", odd);
    view->setDicDatos(night);
    view->startLoadingThumbs();
    QCOMPARE(view->mainRoomLoader()->urlPath(), odd);
    QVERIFY(testsupport::waitForLogServingEvents(server, "request: GET /webapp/img/logos/noche%20blanca%20%C3%B1.png HTTP/1.1"));
    QTRY_VERIFY(!view->mainRoomLoader()->isLoading());
    QVERIFY(view->mainRoomLoader()->image().isNull());  // no such picture: no logo
}

void DiaAgendaViewTest::addressesThatAreNoAddressFailCleanly_data() {
    QTest::addColumn<QString>("address");
    // The rows fail for different reasons: no scheme at all, a well-formed address of a scheme
    // other than the web's, a web address without a host, and an IPv6 host whose bracket is never
    // closed.
    QTest::newRow("words") << "no address at all";
    QTest::newRow("blanks") << "   ";
    QTest::newRow("another scheme") << "ftp://127.0.0.1/logo.png";
    QTest::newRow("a script") << "javascript:alert(1)";
    QTest::newRow("a file") << "file:///etc/passwd";
    QTest::newRow("no host") << "http://";
    QTest::newRow("a broken host") << "http://[::1/logo.png";
}

void DiaAgendaViewTest::addressesThatAreNoAddressFailCleanly() {
    QFETCH(QString, address);
    QVariantMap night = aNight();
    night.insert("logoMainRoomFull", address);
    night.insert("logoTerraceFull", address);
    DiaAgendaView view(kNight);
    view.setDicDatos(night);
    view.startLoadingThumbs();
    QCOMPARE(view.mainRoomLoader()->urlPath(), address);
    QTRY_VERIFY(!view.mainRoomLoader()->isLoading() && !view.terraceLoader()->isLoading());
    // Leaves time for anything still queued to run before the images and the drawing are checked.
    QTest::qWait(50);
    QVERIFY(view.mainRoomLoader()->image().isNull() && view.terraceLoader()->image().isNull());
    QCOMPARE(render(view), drawn(night));
}

// Counts what reaches a night view: its redraws and its loaders' reports.
class NightWitness : public DiaAgendaView {
public:
    static inline int heard = 0;
    void setNeedsDisplay() override { ++heard; }
    void setNeedsDisplayInRect(const QRectF&) override { ++heard; }
    void imageViewDidStartLoad(ui::RemoteImageView*) override { ++heard; }
    void imageViewDidLoadImage(ui::RemoteImageView*, const QImage&) override { ++heard; }
    void imageViewDidFailLoadWithError(ui::RemoteImageView*, const QString&) override { ++heard; }
};

// Gone with a redraw queued, and gone with both logos on the way: nothing
// reaches where it was afterwards, and its transfers end with it.
void DiaAgendaViewTest::aViewGoneWhileItsLogosLoadHearsNothing() {
    NightWitness::heard = 0;
    const QString cached = "http://127.0.0.1:9/img/logos/cached.png";
    ui::ImageCache::shared().storeImage(cached, solid(Qt::blue));
    {
        testsupport::Vacated<DiaAgendaView, NightWitness> place;
        DiaAgendaView* view = place.make(kNight);
        view->setDicDatos({{"logoMainRoomFull", cached}, {"logoTerraceFull", cached}});
        view->startLoadingThumbs();
        place.vacate();  // two redraws queued
        QCoreApplication::sendPostedEvents();  // their turn
        QCOMPARE(NightWitness::heard, 0);
    }

    testsupport::ClubServer server({"--webapp-pictures-mode", "ok"});
    QVERIFY(server.port());
    const QString base = QString::fromStdString(server.url("/webapp/"));
    const QString mainLogo = base + "img/logos/noche-blanca-main.png";
    const QString terraceLogo = base + "img/logos/noche-blanca-terrace.png";
    ui::RequestQueue& queue = ui::RequestQueue::mainQueue();
    QCOMPARE(queue.transferCount(), 0);
    testsupport::Vacated<DiaAgendaView, NightWitness> place;
    DiaAgendaView* view = place.make(kNight);
    view->setDicDatos({{"logoMainRoomFull", mainLogo}, {"logoTerraceFull", terraceLogo}});
    view->startLoadingThumbs();
    QCOMPARE(queue.transferCount() + queue.waitingCount(), 2);
    place.vacate();
    QCOMPARE(queue.transferCount() + queue.waitingCount(), 0);
    // Without the event loop, so that the withdrawn transfers are still on
    // their way when the server sees them; then the time their answers
    // would take to come back.
    QVERIFY(server.waitForLog("request: GET /webapp/img/logos/noche-blanca-terrace.png"));
    QTest::qWait(500);
    QCOMPARE(NightWitness::heard, 0);
    QCOMPARE(queue.transferCount() + queue.waitingCount(), 0);
    ui::ImageCache& pictures = ui::ImageCache::shared();
    QVERIFY2(!pictures.hasImageForURL(mainLogo) && !pictures.hasImageForURL(terraceLogo),
             "a withdrawn answer was decoded");
}

// Supplies main(), which creates the application object and runs the slots. The moc file included
// after it is needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(DiaAgendaViewTest)
#include "DiaAgendaView_qtest.moc"
