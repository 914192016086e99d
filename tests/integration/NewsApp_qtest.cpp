// The real program's news tab against club-server, offscreen, without the
// radio engine: the demo news with their pictures, a tap that opens the
// detail with the tab bar hidden and back that brings both back, the
// requests' User-Agent and encoded session; then the program started again
// (a new process state, the same cache folder) with the feed failing: the
// news come from the stored copy, fresh within 12 hours or, days later,
// as the fallback.
#include "unit/Classes/NewsTestKit.h"
#include "tests/support/QtLogWaits.h"

#include "MainViewController.h"
#include "NewsDetailViewController.h"
#include "NewsViewController.h"
#include "SpecialTabBarController.h"
#include "VelmoraOrisoAppDelegate.h"

#include "Platform/UI/NavigationController.h"
#include "Platform/UI/TextLabel.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace newstest;

namespace {

constexpr int kWaitMs = 20000;

// One run of the program, as main() starts it, the engine left out.
struct App {
    std::unique_ptr<VelmoraOrisoAppDelegate> delegate = VelmoraOrisoAppDelegate::fromMainInterface();

    App() {
        delegate->setUsageReportStarter([](const QString&) {});
        delegate->applicationDidFinishLaunching();
        delegate->window()->show();
    }
    SpecialTabBarController* tabs() const { return delegate->tabBarController(); }
    ui::NavigationController* newsNavigation() const {
        return qobject_cast<ui::NavigationController*>(tabs()->widget(1));
    }
    NewsViewController* news() const {
        return qobject_cast<NewsViewController*>(newsNavigation()->viewControllers().value(0));
    }
    int rows() const { return news() && news()->tableView() ? news()->tableView()->numberOfRowsInSection(0) : 0; }
    void openNews() {
        tabs()->setSelectedIndex(1);
        QCoreApplication::processEvents();
    }
};

}  // namespace

class NewsAppTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void theNewsTabShowsTheDemoNews();
    void startedAgainItShowsTheNewsFromTheCache();

private:
    std::unique_ptr<QTemporaryDir> cache_;
};

void NewsAppTest::init() {
    cache_ = std::make_unique<QTemporaryDir>();
    QVERIFY(cache_->isValid());
    MainViewController::resetProcessState();
    MainViewController::setFacadeMaker([] { return std::shared_ptr<RadioFacade>(); });
}

void NewsAppTest::cleanup() {
    QTRY_COMPARE_WITH_TIMEOUT(ui::RequestQueue::mainQueue().transferCount(), 0, kWaitMs);
    QCoreApplication::processEvents();
    MainViewController::resetProcessState();
    MainViewController::setFacadeMaker(nullptr);
    Datos::sharedDatos().reset();
    QSettings().remove("AppleLanguages");
}

void NewsAppTest::theNewsTabShowsTheDemoNews() {
    testsupport::ClubServer server;
    QVERIFY(server.port());
    startAfresh(cache_->path(), "en", &server);
    const QVariantList demo = demoNews("en", webappBase(server));
    App app;
    app.openNews();
    QVERIFY(app.news());
    QTRY_COMPARE_WITH_TIMEOUT(app.rows(), 8, kWaitMs);
    QStringList expected;
    for (const QVariant& item : demo) expected << text(item, "tituloNoticia");
    const QStringList shown = titlesInView(app.news()->tableView());
    QCOMPARE(shown, expected.mid(0, shown.size()));
    QTRY_VERIFY_WITH_TIMEOUT(!cellAt(app.news()->tableView(), 0)->thumb()->image().isNull(), kWaitMs);
    QTest::qWait(50);
    const QImage list = app.delegate->window()->grab().toImage();
    QVERIFY(countPixels(list, QRect(75, 44 + 4, 230, 40), isHouseRed) > 50);

    // A tap opens the item with the tab bar hidden; back brings both back.
    QVERIFY(!app.tabs()->isTabBarHidden());
    QTest::mouseClick(app.news()->tableView()->viewport(), Qt::LeftButton, {}, centreOfRow(app.news()->tableView(), 0));
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<NewsDetailViewController*>(app.newsNavigation()->topViewController()), kWaitMs);
    auto* detail = qobject_cast<NewsDetailViewController*>(app.newsNavigation()->topViewController());
    QVERIFY(app.tabs()->isTabBarHidden());
    QCOMPARE(detail->titleLabel()->text(), expected[0]);
    QTRY_VERIFY_WITH_TIMEOUT(!detail->pictureView()->image().isNull(), kWaitMs);
    QTest::qWait(600);  // the push's slide
    const QImage opened = app.delegate->window()->grab().toImage();
    const qreal ratio = opened.devicePixelRatio();
    QVERIFY(countPixels(opened, QRect(QPoint(10, 60) * ratio, QSize(300, 150) * ratio), isNotBlack) > 300 * 150 / 2);
    detail->ibabackPressed();
    QTRY_COMPARE_WITH_TIMEOUT(app.newsNavigation()->topViewController(), static_cast<ui::ViewController*>(app.news()), kWaitMs);
    QVERIFY(!app.tabs()->isTabBarHidden());

    QCOMPARE(feedRequests(server).size(), 1);
    QVERIFY2(carriesTheEncodedSession(feedRequests(server).first()), qPrintable(feedRequests(server).first()));
    QCOMPARE(userAgentProblems(server), QString());
}

// The copies are kept under the whole address, the session identifier
// included, so a program started again finds its copy only under the same
// identifier: the web application answers an empty one here, the same at
// every start.
void NewsAppTest::startedAgainItShowsTheNewsFromTheCache() {
    testsupport::ClubServer server({"--webapp-session", "empty", "--webapp-feeds-only", "news",
                                    "--webapp-feeds-fail-after", "1"});
    QVERIFY(server.port());
    const QString address = webappBase(server) + "AppPLISTnews?jsessionid=";
    startAfresh(cache_->path(), "en", &server);
    {
        App first;
        first.openNews();
        QTRY_COMPARE_WITH_TIMEOUT(first.rows(), 8, kWaitMs);
    }
    QVERIFY(ui::DiskCache::shared().hasDataForURL(address, 43200));

    // Started again within 12 hours: the stored copy, no request on the wire.
    startAfresh(cache_->path(), "en", &server);
    {
        App again;
        again.openNews();
        QTRY_COMPARE_WITH_TIMEOUT(again.rows(), 8, kWaitMs);
        QCOMPARE(feedRequests(server).size(), 1);
    }

    // Started again days later: the feed is asked for, fails, and the old copy shows.
    const QByteArray body = *ui::DiskCache::shared().dataForURL(address, -1);
    ui::DiskCache::shared().storeData(address, body, QDateTime::currentDateTimeUtc().addDays(-2));
    startAfresh(cache_->path(), "en", &server);
    App later;
    later.openNews();
    QTRY_COMPARE_WITH_TIMEOUT(feedRequests(server).size(), 2, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(later.rows(), 8, kWaitMs);
    QCOMPARE(titlesInView(later.news()->tableView()).first(),
             text(demoNews("en", webappBase(server))[0], "tituloNoticia"));
    QVERIFY(testsupport::waitForLogServingEvents(server, "webapp: "));
    QCOMPARE(countLines(logLines(server), "request: GET /webapp/AppGetSession"), 3);
}

QTEST_MAIN(NewsAppTest)
#include "NewsApp_qtest.moc"
