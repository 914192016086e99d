// The week of nights against club-server's web application: a demo week
// laid out one 77-point night view per night with its texts and logos; a
// closed week, a week without "eventos", failed feeds and feeds that are no
// dictionary showing the closed picture; what the layout does with what it
// is given; and a screen popped while its request is out cancelling it, so
// that nothing reaches it once it has gone.
#include "AgendaTestKit.h"
#include "tests/support/DepartureWitness.h"
#include "tests/support/QtLogWaits.h"
#include "DetailAgendaViewController.h"
#include "DiaAgendaView.h"

#include "Platform/UI/ActivityIndicatorView.h"
#include "Platform/UI/Images.h"
#include "Platform/UI/NavigationBar.h"
#include "Platform/UI/Request.h"
#include "Platform/UI/RequestQueue.h"
#include "Platform/UI/ScrollView.h"
#include "Platform/UI/Window.h"
#include "tests/support/StderrCapture.h"

#include <QLabel>
#include <QPointer>
#include <QRegularExpression>

namespace {

const char* kUserAgent =
    "header: User-Agent: Mozilla/5.0 (iPhone; U; CPU iPhone OS 2_2 like Mac OS X; en-us) AppleWebKit/525.181 "
    "(KHTML, like Gecko) Version/3.1.1 Mobile/5H11 Safari/525.20";

// The nights of week 22 (index 0) in the English demo feed.
struct DemoNight {
    const char* fecha;
    const char* nombre;
    const char* djsMainRoom;
    const char* djsTerrace;
    const char* logo;
};
const DemoNight kWeek22[] = {
    {"Thu 2 Jun", "Opening Party", "Óscar Duna, Hugo Vela, Kiko Luna, Gael Ríos", "Julia Nácar, Sara Vega, Mía Costa",
     "opening-party"},
    {"Fri 3 Jun", "Velmora Residents", "Pau Roca, Ana Quilla, Iván Cruz", "Carla Bruma, Marta Sol",
     "velmora-residents"},
    {"Sat 4 Jun", "Oriso Saturdays", "Vera Luz, Lía Mar, Rita Alba", "Rubén Alga, Nora Faro, Dani Coral",
     "oriso-saturdays"},
};

// A week screen on its own, loaded; its result handled and laid out.
std::unique_ptr<DetailAgendaViewController> openWeek(int week) {
    auto screen = std::make_unique<DetailAgendaViewController>();
    screen->setWeekSelected(week);
    screen->resize(320, 480);
    screen->loadViewIfNeeded();
    return screen;
}

bool laidOut(const DetailAgendaViewController& screen) {
    return !screen.nightViews().empty() || screen.closedImageView();
}

QVariantMap night(const QString& name) {
    return {{"fechaEvento", "Fri 1 Jul"}, {"nombreEvento", name}};
}

}  // namespace

class DetailAgendaViewControllerTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void aDemoWeekLaysOutOneViewPerNight();
    void weeksWithNothingToShowShowTheClosedPicture_data();
    void weeksWithNothingToShowShowTheClosedPicture();
    void itemsOfTheWrongTypeShowNothing();
    void theLayoutTakesTheDictionariesItIsGiven();
    void poppingWhileTheRequestIsOutCancelsIt_data();
    void poppingWhileTheRequestIsOutCancelsIt();
    void aRefreshQueuedForAScreenThatHasGoneIsDropped();

private:
    std::unique_ptr<testsupport::ClubServer> server;
};

void DetailAgendaViewControllerTest::initTestCase() {
    server = std::make_unique<testsupport::ClubServer>(std::vector<std::string>{"--webapp-slow-ms", "1500"});
    QVERIFY2(server->port() != 0, "club-server did not start");
    qputenv("VELMORA_WEBAPP_URL", QByteArray::fromStdString(server->url("/webapp/")));
}

void DetailAgendaViewControllerTest::init() {
    agendatest::resetProcess("en");
    QVERIFY(agendatest::switchWebApp(*server, "session=ok&feeds=ok&pictures=ok&fail-after=off"));
}

void DetailAgendaViewControllerTest::cleanup() {
    agendatest::resetProcess();
    MainViewController::setFacadeMaker(nullptr);
}

void DetailAgendaViewControllerTest::aDemoWeekLaysOutOneViewPerNight() {
    testsupport::StderrCapture log;
    auto screen = openWeek(0);
    auto* spinner = screen->findChild<ui::ActivityIndicatorView*>("iboActView");
    QVERIFY(spinner && spinner->isAnimating());
    QCOMPARE(screen->scrollView()->contentSize().height(), 0.0);  // empty while it loads
    QTRY_VERIFY(laidOut(*screen));
    QVERIFY(!spinner->isAnimating());
    QVERIFY(!screen->closedImageView());

    // The address: the week index + 22 and the encoded session; logged
    // without the session.
    const QString base = QString::fromStdString(server->url("/webapp/"));
    QVERIFY(screen->feedRequest()->urlPath().startsWith(base + "AppPLISTevents?jsessionid="));
    QVERIFY(screen->feedRequest()->urlPath().endsWith("%0A&week=22"));
    const QByteArray logged = log.text();
    QVERIFY2(logged.contains(("[app] String " + base + "AppPLISTevents?jsessionid=***&week=22\n").toUtf8()),
             logged.constData());
    const QRegularExpression line("^request: GET /webapp/AppPLISTevents\\?jsessionid=[0-9A-F]{24}%0A&week=22 HTTP/1.1$");
    const std::vector<std::string> lines = server->logLines();
    QVERIFY(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
        return line.match(QString::fromStdString(l)).hasMatch();
    }));
    QVERIFY(server->countLog(kUserAgent) >= 1);

    // One night view per night, 77 points apart, with the night's values.
    const std::vector<DiaAgendaView*>& nights = screen->nightViews();
    QCOMPARE(nights.size(), std::size(kWeek22));
    QCOMPARE(screen->scrollView()->contentSize(), QSizeF(320, 231));
    for (size_t i = 0; i < nights.size(); ++i) {
        const DemoNight& expected = kWeek22[i];
        DiaAgendaView* view = nights[i];
        QCOMPARE(view->frame(), QRectF(0, 77.0 * qreal(i), 320, 77));
        QCOMPARE(view->dicDatos().value("fechaEvento").toString(), QString::fromUtf8(expected.fecha));
        QCOMPARE(view->dicDatos().value("nombreEvento").toString(), QString::fromUtf8(expected.nombre));
        QCOMPARE(view->dicDatos().value("djsMainRoom").toString(), QString::fromUtf8(expected.djsMainRoom));
        QCOMPARE(view->dicDatos().value("djsTerrace").toString(), QString::fromUtf8(expected.djsTerrace));
        const QString logo = base + "img/logos/" + expected.logo;
        QCOMPARE(view->mainRoomLoader()->urlPath(), logo + "-main.png");
        QCOMPARE(view->terraceLoader()->urlPath(), logo + "-terrace.png");
        QVERIFY(view->superview());  // in the scroll view's content
    }

    // The logos arrive and the nights are drawn with them.
    for (DiaAgendaView* view : nights)
        QTRY_VERIFY(!view->mainRoomLoader()->image().isNull() && !view->terraceLoader()->image().isNull());
    QCoreApplication::processEvents();
    const QImage content = screen->scrollView()->widget()->grab().toImage();
    QCOMPARE(content.size(), QSize(320, 231));
    for (size_t i = 0; i < nights.size(); ++i) {
        DiaAgendaView bare(QRectF(0, 0, 320, 77));
        bare.setDicDatos(nights[i]->dicDatos());
        const QImage withoutLogos = agendatest::render(bare);
        const QImage shown = content.copy(0, 77 * int(i), 320, 77).convertToFormat(withoutLogos.format());
        const QRectF logos = agendatest::differenceOf(withoutLogos, shown);
        QVERIFY2(logos.left() <= 1 && logos.right() >= 317 && logos.top() >= 24 && logos.bottom() <= 66,
                 qPrintable(QStringLiteral("night %1: logos in %2,%3 %4x%5")
                                .arg(i).arg(logos.x()).arg(logos.y()).arg(logos.width()).arg(logos.height())));
    }
}

void DetailAgendaViewControllerTest::weeksWithNothingToShowShowTheClosedPicture_data() {
    QTest::addColumn<int>("week");
    QTest::addColumn<QString>("feeds");
    QTest::newRow("week 33 is closed") << 11 << "ok";
    QTest::newRow("week 40 has no eventos") << 18 << "ok";
    QTest::newRow("a week beyond the season") << 40 << "ok";
    QTest::newRow("the feed answers 500") << 0 << "500";
    QTest::newRow("the feed answers 404") << 0 << "404";
    QTest::newRow("the root is an array") << 0 << "root-array";
    QTest::newRow("eventos is no array") << 0 << "key-not-array";
    QTest::newRow("no property list") << 0 << "garbage";
    QTest::newRow("cut short") << 0 << "truncated";
    QTest::newRow("beyond the parser's bound") << 0 << "huge";
}

// On the screen itself, not in the scroll view, at (0, 120) 318 by 210;
// "Eventos vacíos" logged; no night view; the scroll view left alone.
void DetailAgendaViewControllerTest::weeksWithNothingToShowShowTheClosedPicture() {
    QFETCH(int, week);
    QFETCH(QString, feeds);
    QVERIFY(agendatest::switchWebApp(*server, "feeds=" + feeds.toStdString()));
    testsupport::StderrCapture log;
    auto screen = openWeek(week);
    const QSizeF loading = screen->scrollView()->contentSize();
    QTRY_VERIFY_WITH_TIMEOUT(laidOut(*screen), 20000);
    QVERIFY2(log.text().contains("[app] Eventos vacíos\n"), "the empty week is logged");
    QLabel* closed = screen->closedImageView();
    QVERIFY(closed);
    QCOMPARE(closed->parentWidget(), screen.get());
    QCOMPARE(closed->geometry(), QRect(0, 120, 318, 210));
    QVERIFY(closed->isVisibleTo(screen.get()));
    QVERIFY(!closed->pixmap().isNull());
    QCOMPARE(closed->pixmap().toImage(), ui::imageNamed("closedNoShade.png").toImage());
    QVERIFY(screen->nightViews().empty());
    QCOMPARE(screen->scrollView()->contentSize(), loading);
    QVERIFY(!screen->findChild<ui::ActivityIndicatorView*>("iboActView")->isAnimating());
}

// Eleven nights whose every value has a wrong type, five items that are
// no night, and an empty night: twelve nights with nothing on them.
void DetailAgendaViewControllerTest::itemsOfTheWrongTypeShowNothing() {
    QVERIFY(agendatest::switchWebApp(*server, "feeds=wrong-types"));
    auto screen = openWeek(0);
    QTRY_VERIFY(laidOut(*screen));
    QCOMPARE(screen->nightViews().size(), size_t(12));
    QCOMPARE(screen->scrollView()->contentSize(), QSizeF(320, 12 * 77));
    DiaAgendaView empty(QRectF(0, 0, 320, 77));
    for (DiaAgendaView* view : screen->nightViews()) {
        QCOMPARE(view->mainRoomLoader()->urlPath(), QString());
        QCOMPARE(view->terraceLoader()->urlPath(), QString());
        QCOMPARE(agendatest::render(*view), agendatest::render(empty));
    }
}

void DetailAgendaViewControllerTest::theLayoutTakesTheDictionariesItIsGiven() {
    auto screen = openWeek(0);
    QTRY_VERIFY(laidOut(*screen));

    // Three nights with an item between them that is no night.
    screen->refreshScroll(QVariantMap{
        {"eventos", QVariantList{night("Uno"), "not a night", night("Dos"), night("Tres")}}});
    QCOMPARE(screen->nightViews().size(), size_t(3));
    QCOMPARE(screen->nightViews()[1]->dicDatos().value("nombreEvento").toString(), QStringLiteral("Dos"));
    for (int i = 0; i < 3; ++i) QCOMPARE(screen->nightViews()[size_t(i)]->frame(), QRectF(0, 77 * i, 320, 77));
    QCOMPARE(screen->scrollView()->contentSize(), QSizeF(320, 231));

    // Nothing to show: the nights go, the closed picture comes; and back.
    for (const std::optional<QVariantMap>& nothing :
         {std::optional<QVariantMap>(), std::optional<QVariantMap>(QVariantMap{}),
          std::optional<QVariantMap>(QVariantMap{{"eventos", QVariantList{}}}),
          std::optional<QVariantMap>(QVariantMap{{"eventos", "Uno, Dos"}})}) {
        screen->refreshScroll(nothing);
        QVERIFY(screen->nightViews().empty());
        QVERIFY(screen->closedImageView());
        QCOMPARE(screen->findChildren<QLabel*>("closedImageView").size(), 1);
    }
    screen->refreshScroll(QVariantMap{{"eventos", QVariantList{night("Uno")}}});
    QVERIFY(!screen->closedImageView());
    QCOMPARE(screen->nightViews().size(), size_t(1));
    QCOMPARE(screen->scrollView()->contentSize(), QSizeF(320, 77));

    // A list far beyond any week is cut.
    QVariantList many;
    for (int i = 0; i < 5000; ++i) many.append(night(QString::number(i)));
    testsupport::StderrCapture log;
    screen->refreshScroll(QVariantMap{{"eventos", many}});
    QVERIFY(log.text().contains("5000 nights"));
    QCOMPARE(screen->nightViews().size(), size_t(DetailAgendaViewController::kMaxNights));
    QCOMPARE(screen->scrollView()->contentSize(), QSizeF(320, 77 * DetailAgendaViewController::kMaxNights));
}

void DetailAgendaViewControllerTest::poppingWhileTheRequestIsOutCancelsIt_data() {
    QTest::addColumn<QString>("feeds");
    QTest::newRow("a server that never answers") << "never";
    QTest::newRow("a slow answer that comes after the pop") << "slow";
}

// Pushed in a window and popped by its back control before the feed has
// come: its transfer ends with it, and nothing is called afterwards (a
// late callback would be a use after free under AddressSanitizer, and
// would log the layout).
void DetailAgendaViewControllerTest::poppingWhileTheRequestIsOutCancelsIt() {
    QFETCH(QString, feeds);
    QVERIFY(agendatest::switchWebApp(*server, "feeds=" + feeds.toStdString()));
    ui::Window window;
    auto* root = new ui::ViewController;
    auto* navigation = new ui::NavigationController(root, &window);
    navigation->setNavigationBarHidden(true);
    window.addSubview(navigation);
    window.show();
    const size_t asked = server->countLog("AppPLISTevents");
    QPointer<DetailAgendaViewController> screen = new DetailAgendaViewController;
    screen->setWeekSelected(0);
    navigation->pushViewController(screen, false);
    QVERIFY(testsupport::waitForLogServingEvents(*server, "AppPLISTevents", asked + 1));
    ui::RequestQueue& queue = ui::RequestQueue::mainQueue();
    QCOMPARE(queue.transferCount(), 1);

    testsupport::StderrCapture log;
    auto* back = screen->navigationHeader()->findChild<QWidget*>("backButton");
    QVERIFY(back && back->isVisible());
    QTest::mouseClick(back, Qt::LeftButton);
    QTRY_VERIFY(!screen);
    QCOMPARE(navigation->topViewController(), root);
    QCOMPARE(queue.transferCount(), 0);
    QTest::qWait(2500);  // past the slow answer
    const QByteArray logged = log.text();
    QVERIFY2(logged.contains("[net] cancelled"), logged.constData());
    QVERIFY2(!logged.contains("Eventos vac") && !logged.contains("[net] 200"), logged.constData());
}

// Counts what reaches a week screen: its refresh and its request's reports.
class WeekWitness : public DetailAgendaViewController {
public:
    static inline int heard = 0;
    void requestDidFinishLoad(ui::Request*) override { ++heard; }
    void requestDidFailLoadWithError(ui::Request*, const QString&) override { ++heard; }

protected:
    void refreshFeed(const std::optional<QVariantMap>&) override { ++heard; }
};

// A fresh stored copy is handled inside the load; the refresh it queues
// goes with the screen: on the pass of the main loop that lays out a screen
// that stays, nothing reaches where the departed one was.
void DetailAgendaViewControllerTest::aRefreshQueuedForAScreenThatHasGoneIsDropped() {
    {
        auto first = openWeek(3);
        QTRY_VERIFY(laidOut(*first));
    }
    WeekWitness::heard = 0;
    testsupport::Vacated<DetailAgendaViewController, WeekWitness> place;
    DetailAgendaViewController* second = place.make();
    second->setWeekSelected(3);
    second->resize(320, 480);
    second->loadViewIfNeeded();
    QVERIFY(second->feedRequest()->respondedFromCache());
    QVERIFY(!laidOut(*second));  // queued, not yet run
    auto staying = openWeek(3);
    QVERIFY(staying->feedRequest()->respondedFromCache() && !laidOut(*staying));
    place.vacate();
    QCoreApplication::sendPostedEvents();
    QVERIFY(laidOut(*staying));
    QCOMPARE(WeekWitness::heard, 0);
}

QTEST_MAIN(DetailAgendaViewControllerTest)
#include "DetailAgendaViewController_qtest.moc"
