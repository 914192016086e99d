// The club guide against a web application that misbehaves, one case of
// club-server's failure switches at a time: the session answer, the feeds
// and the pictures. For each, the whole program (offscreen, the real engine
// playing the club's stream) goes through every tab and opens what it can:
// nothing crashes, nothing waits beyond the time-outs, the other tabs still
// work (the radio plays its title), memory stays bounded, and the main
// thread answers (event-loop lateness at most 100 ms at the 99th
// percentile, leaving out the synchronous session fetches, which block it by
// design).
#include "FeedViewController.h"
#include "Datos.h"
#include "MainViewController.h"
#include "SpecialTabBarController.h"
#include "VelmoraOrisoAppDelegate.h"

#include "Platform/UI/DiskCache.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/QtRunLoop.h"
#include "Platform/UI/TableView.h"
#include "tests/support/ClubServer.h"
#include "tests/support/ResidentMemory.h"
#include "tests/support/EventLoopLateness.h"

#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const char* kTitle = "Hostile Night";


ui::NavigationController* navigationOf(SpecialTabBarController* tabs, int index) {
    return qobject_cast<ui::NavigationController*>(tabs->widget(index));
}

// Waits until the screen on top of the navigation stack has its feed
// handled (a screen without a feed counts as done); false at the bound.
bool feedHandled(ui::NavigationController* navigation, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        auto* feed = dynamic_cast<FeedViewController*>(navigation->topViewController());
        if (!feed || (feed->feedRequest() && !feed->feedRequest()->isLoading())) {
            QTest::qWait(50);  // the queued refresh
            return true;
        }
        QTest::qWait(50);
    }
    return false;
}

// Taps the first row of the top screen's table, if it has one: true when it did.
bool tapFirstRow(ui::NavigationController* navigation) {
    ui::TableView* table = navigation->topViewController()->findChild<ui::TableView*>();
    if (!table || table->numberOfSections() == 0 || table->numberOfRowsInSection(0) == 0) return false;
    const QRectF row = table->rectForRowAtIndexPath(ui::IndexPath::forRow(0, 0));
    const QPoint at = row.center().toPoint();
    QTest::mousePress(table->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(table->viewport(), Qt::LeftButton, {}, at);
    return true;
}

}  // namespace

class HostileWebAppTest : public QObject {
    Q_OBJECT
private slots:
    void survives_data();
    void survives();
};

void HostileWebAppTest::survives_data() {
    QTest::addColumn<QStringList>("switches");
    const auto row = [](const char* tag, QStringList switches) { QTest::newRow(tag) << switches; };
    row("session-500", {"--webapp-session", "500"});
    row("session-empty", {"--webapp-session", "empty"});
    row("session-huge", {"--webapp-session", "huge"});
    row("session-slow", {"--webapp-session", "slow"});
    row("session-never", {"--webapp-session", "never"});
    row("feeds-garbage", {"--webapp-feeds", "garbage"});
    row("feeds-root-array", {"--webapp-feeds", "root-array"});
    row("feeds-wrong-types", {"--webapp-feeds", "wrong-types"});
    row("feeds-key-not-array", {"--webapp-feeds", "key-not-array"});
    row("feeds-huge", {"--webapp-feeds", "huge"});
    row("feeds-truncated", {"--webapp-feeds", "truncated"});
    row("feeds-dropped", {"--webapp-feeds", "dropped"});
    row("feeds-slow", {"--webapp-feeds", "slow"});
    row("feeds-never", {"--webapp-feeds", "never"});
    row("pictures-not-picture", {"--webapp-pictures-mode", "not-picture"});
    row("pictures-huge-dimensions", {"--webapp-pictures-mode", "huge-dimensions"});
    row("pictures-huge-file", {"--webapp-pictures-mode", "huge-file"});
    row("pictures-redirect-loop", {"--webapp-pictures-mode", "redirect-loop"});
}

void HostileWebAppTest::survives() {
    QFETCH(QStringList, switches);
    std::vector<std::string> args{"--metaint", "16000", "--title", kTitle, "--burst-seconds", "12"};
    for (const QString& s : switches) args.push_back(s.toStdString());
    testsupport::ClubServer server(args);
    QVERIFY(server.port());
    qputenv("VELMORA_STREAM_URL", QByteArray::fromStdString(server.url("/")));
    qputenv("VELMORA_WEBAPP_URL", QByteArray::fromStdString(server.url("/webapp/")));
    QTemporaryDir cache;
    ui::DiskCache::shared().setCacheDirectory(cache.path());
    Datos::sharedDatos().reset();
    MainViewController::resetProcessState();

    ui::QtRunLoopInstallation mainRunLoop;
    testsupport::EventLoopLateness lateness;
    const double rssBefore = testsupport::residentMiB();
    double rssPeak = rssBefore;
    {
        auto delegate = VelmoraOrisoAppDelegate::fromMainInterface();
        delegate->setUsageReportStarter([](const QString&) {});
        delegate->window()->show();
        delegate->applicationDidFinishLaunching();
        SpecialTabBarController* tabs = delegate->tabBarController();
        lateness.start();

        // News, Gallery, Calendar: each loads its feed; the first row opens.
        // The queue gives up on a silent server after 30 s; a session that
        // never answers blocks each first load for its 10 s.
        const int bound = 60000;
        for (int index : {1, 3, 2}) {
            tabs->setCurrentIndex(index);
            ui::NavigationController* navigation = navigationOf(tabs, index);
            QVERIFY2(feedHandled(navigation, bound), qPrintable(QStringLiteral("tab %1 still loading").arg(index)));
            if (tapFirstRow(navigation)) {
                QTest::qWait(600);  // the push, and what the pushed screen loads
                QVERIFY2(feedHandled(navigation, bound), qPrintable(QStringLiteral("tab %1's detail still loading").arg(index)));
                QTest::qWait(1500);  // its pictures
                navigation->popViewControllerAnimated(false);
                QTest::qWait(200);
            }
            rssPeak = std::max(rssPeak, testsupport::residentMiB());
        }

        // The radio plays on whatever the web application does.
        tabs->setCurrentIndex(0);
        auto* radio = qobject_cast<MainViewController*>(tabs->widget(0));
        QTRY_COMPARE_WITH_TIMEOUT(radio->statusLabel()->text(), QString::fromUtf8(kTitle), 30000);
        rssPeak = std::max(rssPeak, testsupport::residentMiB());
        lateness.stop();
    }
    MainViewController::resetProcessState();

    const double growth = rssPeak - rssBefore;
    qInfo("memory grew %.1f MiB", growth);
    QVERIFY2(growth < 160, qPrintable(QStringLiteral("resident memory grew by %1 MiB").arg(growth)));
#ifndef VANTUNE_SANITIZED
    const double late = lateness.percentile(99, Datos::sharedDatos().sessionFetchSpans());
    qInfo("lateness p99 %.0f ms over %zu samples", late, lateness.sampleCount());
    QVERIFY2(late <= 100, qPrintable(QStringLiteral("the main thread was %1 ms late at the 99th percentile").arg(late)));
#endif
}

QTEST_MAIN(HostileWebAppTest)
#include "HostileWebApp_qtest.moc"
