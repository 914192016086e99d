// The news list over the request queue and its disk cache, against
// club-server, as a visitor's phone would meet them: a fresh copy is shown
// from inside the load with no request on the wire and the table filled on
// the next pass; an old copy is fetched again and replaced; with the server
// down, or answering 404 or 500, the stored copy of any age shows; with no
// copy nothing shows and nothing complains; a new session identifier finds
// no copy of the earlier one. Every feed and picture request carries the
// User-Agent, the session request none, and the feed address the encoded
// identifier.
#include "unit/Classes/NewsTestKit.h"

#include "NewsViewController.h"

#include "Platform/UI/ActivityIndicatorView.h"
#include "Platform/UI/NavigationController.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace newstest;

namespace {

constexpr int kWaitMs = 20000;

QByteArray oneItemFeed(const QString& title) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>noticias</key><array>"
           "<dict><key>tituloNoticia</key><string>" +
           title.toUtf8() + "</string></dict></array></dict></plist>\n";
}

struct NewsTab {
    NewsViewController* list = new NewsViewController;
    ui::NavigationController navigation{list};

    // Loads the list; the load itself may handle a fresh stored copy.
    void load() {
        navigation.resize(320, 431);
        navigation.loadViewIfNeeded();
        navigation.show();
    }
    ui::TableView* table() const { return list->tableView(); }
    int rows() const { return table()->numberOfRowsInSection(0); }
    bool loading() const { return list->findChild<ui::ActivityIndicatorView*>()->isAnimating(); }
    bool settle() {
        if (!QTest::qWaitFor([&] { return !loading(); }, kWaitMs)) return false;
        QTest::qWait(20);
        return true;
    }
};

}  // namespace

class NewsFeedCacheTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void aFreshCopyIsShownWithoutARequest();
    void anOldCopyIsFetchedAgainAndReplaced();
    void failuresFallBackOnACopyOfAnyAge_data();
    void failuresFallBackOnACopyOfAnyAge();
    void noCopyAndNoServerShowsNothing();
    void aNewSessionFindsNoCopyOfTheEarlierOne();

private:
    // The address the list asks for, with the session it has (fetched now if need be).
    QString feedAddress(const testsupport::ClubServer& server) {
        return webappBase(server) + "AppPLISTnews?jsessionid=" + Datos::queryValue(Datos::sharedDatos().idSession());
    }

    std::unique_ptr<QTemporaryDir> cache_;
};

void NewsFeedCacheTest::init() {
    cache_ = std::make_unique<QTemporaryDir>();
    QVERIFY(cache_->isValid());
}

void NewsFeedCacheTest::cleanup() {
    QTRY_COMPARE_WITH_TIMEOUT(ui::RequestQueue::mainQueue().transferCount(), 0, kWaitMs);
    QCoreApplication::processEvents();
    Datos::sharedDatos().reset();
    QSettings().remove("AppleLanguages");
}

void NewsFeedCacheTest::aFreshCopyIsShownWithoutARequest() {
    testsupport::ClubServer server;
    QVERIFY(server.port());
    startAfresh(cache_->path(), "en", &server);
    {
        // The first visit fetches the feed and stores it.
        NewsTab first;
        first.load();
        QVERIFY(first.settle());
        QCOMPARE(first.rows(), 8);
    }
    const QString address = feedAddress(server);
    QVERIFY(ui::DiskCache::shared().hasDataForURL(address, 43200));
    QCOMPARE(feedRequests(server).size(), 1);

    // The second, within 12 hours: handled before the load returns, the
    // table filled only on the next pass, no request on the wire.
    NewsTab second;
    second.load();
    QVERIFY2(!second.loading(), "the indicator stops inside the load");
    QVERIFY(second.list->diccionarioNoticias());
    QCOMPARE(second.rows(), 0);
    QTest::qWait(20);
    QCOMPARE(second.rows(), 8);
    QCOMPARE(titlesInView(second.table()).first(), text(demoNews("en", webappBase(server))[0], "tituloNoticia"));
    QTest::qWait(300);
    QCOMPARE(feedRequests(server).size(), 1);
    QVERIFY2(carriesTheEncodedSession(feedRequests(server).first()), qPrintable(feedRequests(server).first()));
    QCOMPARE(userAgentProblems(server), QString());
}

void NewsFeedCacheTest::anOldCopyIsFetchedAgainAndReplaced() {
    testsupport::ClubServer server;
    QVERIFY(server.port());
    startAfresh(cache_->path(), "en", &server);
    const QString address = feedAddress(server);
    const QDateTime thirteenHoursAgo = QDateTime::currentDateTimeUtc().addSecs(-13 * 3600);
    ui::DiskCache::shared().storeData(address, oneItemFeed("Yesterday's news"), thirteenHoursAgo);

    NewsTab tab;
    tab.load();
    QVERIFY2(tab.loading(), "an old copy is not shown while the network is asked");
    QVERIFY(tab.settle());
    QCOMPARE(tab.rows(), 8);
    QCOMPARE(feedRequests(server).size(), 1);
    // The new body replaced the old copy, stored now.
    const auto stored = ui::DiskCache::shared().dataForURL(address, 60);
    QVERIFY(stored);
    QVERIFY(!stored->contains("Yesterday's news"));
    QVERIFY(stored->contains("noticias"));
    QVERIFY(*ui::DiskCache::shared().storedAtForURL(address) > thirteenHoursAgo.addSecs(12 * 3600));
    QCOMPARE(userAgentProblems(server), QString());
}

void NewsFeedCacheTest::failuresFallBackOnACopyOfAnyAge_data() {
    QTest::addColumn<QString>("failure");
    QTest::newRow("server down") << "down";
    QTest::newRow("404") << "404";
    QTest::newRow("500") << "500";
}

void NewsFeedCacheTest::failuresFallBackOnACopyOfAnyAge() {
    QFETCH(QString, failure);
    const QString mode = failure == "down" ? "ok" : failure;
    testsupport::ClubServer server({"--webapp-feeds", mode.toStdString()});
    QVERIFY(server.port());
    startAfresh(cache_->path(), "en", &server);
    const QString address = feedAddress(server);
    ui::DiskCache::shared().storeData(address, oneItemFeed("From three days ago"),
                                      QDateTime::currentDateTimeUtc().addDays(-3));
    if (failure == "down") server.stop();

    NewsTab tab;
    tab.load();
    QVERIFY(tab.settle());
    QCOMPARE(tab.rows(), 1);
    QCOMPARE(titlesInView(tab.table()), QStringList{"From three days ago"});
    QCOMPARE(feedRequests(server).size(), failure == "down" ? 0 : 1);
    // The copy stays as it was.
    QVERIFY(ui::DiskCache::shared().dataForURL(address, -1)->contains("From three days ago"));
}

void NewsFeedCacheTest::noCopyAndNoServerShowsNothing() {
    testsupport::ClubServer server;
    QVERIFY(server.port());
    startAfresh(cache_->path(), "en", &server);
    (void)feedAddress(server);
    server.stop();
    NewsTab tab;
    tab.load();
    QVERIFY(tab.settle());
    QCOMPARE(tab.rows(), 0);
    QVERIFY(!tab.list->diccionarioNoticias());
}

void NewsFeedCacheTest::aNewSessionFindsNoCopyOfTheEarlierOne() {
    testsupport::ClubServer server({"--webapp-feeds-only", "news", "--webapp-feeds-fail-after", "1"});
    QVERIFY(server.port());
    startAfresh(cache_->path(), "en", &server);
    {
        NewsTab first;
        first.load();
        QVERIFY(first.settle());
        QCOMPARE(first.rows(), 8);
    }
    const QString earlier = feedAddress(server);
    // A new process: a new session, so another address; the feed now fails.
    Datos::sharedDatos().reset();
    const QString later = feedAddress(server);
    QVERIFY(later != earlier);
    NewsTab second;
    second.load();
    QVERIFY(second.settle());
    QCOMPARE(second.rows(), 0);
    const QStringList feeds = feedRequests(server);
    QCOMPARE(feeds.size(), 2);
    QVERIFY(feeds[0] != feeds[1]);
    QVERIFY(carriesTheEncodedSession(feeds[1]));
    QVERIFY(ui::DiskCache::shared().hasDataForURL(earlier, -1));
    QVERIFY(!ui::DiskCache::shared().hasDataForURL(later, -1));
}

QTEST_MAIN(NewsFeedCacheTest)
#include "NewsFeedCache_qtest.moc"
