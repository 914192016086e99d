// The news list against club-server's web application: the demo news in
// rows with their titles and pictures, in both languages; a tap opens the
// item in the detail with the tab bar hidden and back comes back to the
// still-selected row; feeds that fail or are empty show no rows and no
// error; feeds of the wrong types show what they can; a queued refresh or a
// late answer never reaches a screen that has gone; a screen that loads
// again drops its earlier request; the rows' cells, made and reused as the
// list's; the addresses, the User-Agent and the app's log line.
#include "NewsTestKit.h"
#include "tests/support/DepartureWitness.h"
#include "tests/support/HandoffWaits.h"
#include "tests/support/QtLogWaits.h"

#include "NewsDetailViewController.h"
#include "NewsViewController.h"

#include "Platform/UI/ActivityIndicatorView.h"
#include "Platform/UI/Fonts.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/PercentEscapes.h"
#include "Platform/UI/RemoteImageView.h"
#include "Platform/UI/ScrollView.h"
#include "Platform/UI/TextLabel.h"
#include "tests/support/StderrCapture.h"

#include <QApplication>
#include <QHash>
#include <QPainter>
#include <QDir>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <memory>

using namespace newstest;

namespace {

// Upper bound in milliseconds for the waits. They end as soon as their condition holds, so the
// whole 20 seconds is spent only when something fails.
constexpr int kWaitMs = 20000;

// The list in its navigation controller, as the news tab holds it.
struct NewsTab {
    // The same object the navigation controller gets as its root, kept here with its own type so
    // the tests can reach the table and the feed.
    NewsViewController* list;
    ui::NavigationController navigation;

    // Making a NewsTab already loads the view and so starts the feed. The server and startAfresh
    // must therefore come before it in a test.
    explicit NewsTab(NewsViewController* screen = new NewsViewController) : list(screen), navigation(screen) {
        // At rows of 52, seven whole rows take 364 of this height, and the picture checks rely on
        // seven being whole in view.
        navigation.resize(320, 431);
        navigation.loadViewIfNeeded();
        navigation.show();
    }
    ui::TableView* table() const { return list->tableView(); }
    int rows() const { return table()->numberOfRowsInSection(0); }
    ui::ActivityIndicatorView* indicator() const {
        return list->findChild<ui::ActivityIndicatorView*>(QStringLiteral("iboActView"));
    }
    // Waits until the result has been handled and the queued refresh has run.
    bool settle() {
        // The indicator stops when the result is handled, but the refresh that fills the table is
        // only queued then. The short wait after it runs the event loop so that the refresh gets
        // its turn. A timeout returns false, so the caller's QVERIFY fails at its own line.
        if (!QTest::qWaitFor([&] { return !indicator()->isAnimating(); }, kWaitMs)) return false;
        QTest::qWait(20);
        return true;
    }
};

// No window but the tab's shows (an alert would be one).
int otherVisibleWindows(const QWidget* ours) {
    // Looks at the application's top-level widgets and leaves out the given one and hidden ones.
    // The tests expect 0 even after a failed feed.
    int count = 0;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window != ours && window->isVisible()) ++count;
    return count;
}

// A list whose refreshes are counted, and whose view can be loaded again.
class CountingNews : public NewsViewController {
public:
    int refreshes = 0;
    // Runs viewDidLoad a second time on the same object, so a second feed request goes out while
    // the first may still be waiting.
    void loadAgain() { viewDidLoad(); }

protected:
    void refreshFeed(const std::optional<QVariantMap>& dictionary) override {
        ++refreshes;
        // The base call keeps the screen working as usual: the test that counts refreshes also
        // expects the rows to appear.
        NewsViewController::refreshFeed(dictionary);
    }
};

// Where a list lay once it has gone (DepartureWitness.h): counts whatever
// still reaches it, the queued refresh, the request's callbacks.
class ListWitness : public NewsViewController {
public:
    // Static, so the test can read it without a pointer to a witness. It lasts from one data row
    // to the next and has to be set to 0 before each.
    static inline int heard = 0;
    // This and the other overrides only count and don't call the base class, so a stray call
    // leaves a trace without starting any work.
    void requestDidStartLoad(ui::Request*) override { ++heard; }
    void requestDidFinishLoad(ui::Request*) override { ++heard; }
    void requestDidFailLoadWithError(ui::Request*, const QString&) override { ++heard; }

protected:
    void refreshFeed(const std::optional<QVariantMap>&) override { ++heard; }
};

// The row as its cell draws it, alone.
QImage drawnRow(NewsCell& cell) {
    QImage image(cell.bounds().size().toSize(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels. With a fixed fill, the parts a cell leaves unpainted
    // come out the same in two drawings, and the images can be compared pixel by pixel.
    image.fill(Qt::blue);
    QPainter painter(&image);
    cell.display(painter, cell.bounds());
    return image;
}

// The body is inserted as it stands, so it has to be one whole root value with its text already
// escaped for XML.
QByteArray plist(const QByteArray& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + body + "\n</plist>\n";
}

}  // namespace

// Each test runs a club-server of its own and calls startAfresh before making a screen. QtTest
// calls init and cleanup around every data row too, not just around each test function.
class NewsViewControllerTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void showsTheDemoNewsWithTheirPictures_data();
    void showsTheDemoNewsWithTheirPictures();
    void aTapOpensTheItemAndBackComesBackToIt();
    void failedOrEmptyFeedsShowNoRowsAndNoError_data();
    void failedOrEmptyFeedsShowNoRowsAndNoError();
    void feedsOfTheWrongTypesShowWhatTheyCan_data();
    void feedsOfTheWrongTypesShowWhatTheyCan();
    void aMixedFeedShowsItsGoodItems();
    void rowsAreTheListsCellsAndAReusedOneShowsItsNewRow();
    void nothingReachesADepartedScreen_data();
    void nothingReachesADepartedScreen();
    void loadingAgainDropsTheEarlierRequest();

private:
    std::unique_ptr<QTemporaryDir> cache_;
};

void NewsViewControllerTest::init() {
    // A new folder for each run, and replacing the pointer deletes the folder before it. No feed
    // or picture stored by an earlier test can then answer a request of this one.
    cache_ = std::make_unique<QTemporaryDir>();
    QVERIFY(cache_->isValid());
}

void NewsViewControllerTest::cleanup() {
    // The test's screen and server have already been destroyed here, but the request queue is
    // shared by the whole process. Transfers still under way must end first, or they would run on
    // into the next test.
    QTRY_COMPARE_WITH_TIMEOUT(ui::RequestQueue::mainQueue().transferCount(), 0, kWaitMs);
    QCoreApplication::processEvents();
    // The session and the language outlive a test as well, the first in a shared object and the
    // second in the settings, so both are cleared.
    Datos::sharedDatos().reset();
    QSettings().remove("AppleLanguages");
}

void NewsViewControllerTest::showsTheDemoNewsWithTheirPictures_data() {
    QTest::addColumn<QString>("lang");
    QTest::newRow("English") << "en";
    QTest::newRow("Spanish") << "es";
}

void NewsViewControllerTest::showsTheDemoNewsWithTheirPictures() {
    QFETCH(QString, lang);
    testsupport::ClubServer server;
    QVERIFY(server.port());
    startAfresh(cache_->path(), lang, &server);
    // Filled in with this server's own address, so the picture addresses equal those the screen
    // receives.
    const QVariantList demo = demoNews(lang, webappBase(server));
    // demoNews gives an empty list when the file can't be read or parsed, and this stops the test
    // there, before the rows are compared with it.
    QCOMPARE(demo.size(), 8);

    // Capturing begins before the screen exists and is read after it settles, so it covers
    // whatever the load writes to stderr.
    testsupport::StderrCapture log;
    NewsTab tab;
    // The constructor has loaded the view, but the event loop hasn't run since. The feed can't
    // have been handled yet, hence the spinning indicator and no rows.
    QVERIFY2(tab.indicator()->isAnimating(), "the indicator spins while the feed loads");
    QCOMPARE(tab.rows(), 0);
    QVERIFY(tab.settle());
    const QString appLog = QString::fromUtf8(log.text());
    QCOMPARE(tab.rows(), 8);
    QVERIFY(tab.indicator()->isHidden());
    QVERIFY(tab.list->diccionarioNoticias());

    // The rows in the order of the feed, each with its escaped thumbnail address.
    const QStringList titles = titlesInView(tab.table());
    // Seven and not eight, because the last row needn't be in view.
    QVERIFY2(titles.size() >= 7, qPrintable(titles.join(" | ")));
    for (int row = 0; row < titles.size(); ++row) {
        QCOMPARE(titles[row], text(demo[row], "tituloNoticia"));
        QCOMPARE(cellAt(tab.table(), row)->thumb()->urlPath(), ui::stringByAddingPercentEscapes(text(demo[row], "imgThumbNoticia")));
    }
    // The macro evaluates the whole expression again at each try, which makes a new lambda, so its
    // row counter starts from 0 every time.
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(titles.begin(), titles.end(), [&, row = 0](const QString&) mutable {
        return !cellAt(tab.table(), row++)->thumb()->image().isNull();
    }), kWaitMs);
    QTest::qWait(20);

    // What the table paints: each row whole in view has its red title and its picture.
    const QImage shown = tab.table()->viewport()->grab().toImage();
    // The grabbed image is in device pixels while the rectangles below are in logical ones. At a
    // ratio of 2, the title area of row 1, at (75, 56) and 230 by 40, becomes (150, 112) and 460
    // by 80.
    const qreal ratio = shown.devicePixelRatio();
    QCOMPARE(tab.table()->rowHeight(), 52.0);
    for (int row = 0; row < 7; ++row) {
        // Rows start at multiples of 52 and their content 4 below that: for row 3 the title area
        // begins at 4 + 156 = 160.
        const QRect title = QRectF(75, 4 + 52 * row, 230, 40).toRect();
        const QRect thumb = QRectF(15, 4 + 52 * row, 44, 44).toRect();
        const auto scaled = [ratio](QRect r) { return QRect(r.topLeft() * ratio, r.size() * ratio); };
        QVERIFY2(countPixels(shown, scaled(title), isHouseRed) > 50, qPrintable(QString::number(row)));
        // More than half the picture's square must be lit, which at a ratio of 1 means over 968 of
        // its 1936 pixels. An empty black square fails.
        QVERIFY2(countPixels(shown, scaled(thumb), isNotBlack) > 44 * 44 * ratio * ratio / 2, qPrintable(QString::number(row)));
        // A point left of the picture and halfway down the row, for row 2 at (5, 130), shows the
        // plain background.
        QCOMPARE(shown.pixelColor(QPoint(5, 26 + 52 * row) * ratio), QColor(Qt::black));
    }

    // The feed address carries the identifier encoded; the pictures came
    // through the queue; the User-Agent is on all of it but the session.
    const QStringList feeds = feedRequests(server);
    QCOMPARE(feeds.size(), 1);
    QVERIFY2(carriesTheEncodedSession(feeds.first()), qPrintable(feeds.first()));
    QVERIFY(countLines(logLines(server), "request: GET /webapp/img/news/thumb/") >= 7);
    QCOMPARE(userAgentProblems(server), QString());
    // The log names the feed's address with asterisks where the identifier would be.
    QVERIFY2(appLog.contains("[app] Noticias " + webappBase(server) + "AppPLISTnews?jsessionid=***\n"), qPrintable(appLog));
    // The identifier ends in the answer's line feed, so it is trimmed to find its digits anywhere
    // in the log. The fallback text keeps the search string from being empty, which any log would
    // contain.
    const QString id = Datos::sharedDatos().idSession().value_or("no session");
    QVERIFY2(!appLog.contains(id.trimmed()), "the session identifier is never logged");
}

void NewsViewControllerTest::aTapOpensTheItemAndBackComesBackToIt() {
    testsupport::ClubServer server;
    QVERIFY(server.port());
    startAfresh(cache_->path(), "en", &server);
    const QVariantList demo = demoNews("en", webappBase(server));
    NewsTab tab;
    QVERIFY(tab.settle());
    QCOMPARE(tab.rows(), 8);

    // The second row: its detail picture's name holds a blank.
    QTest::mouseClick(tab.table()->viewport(), Qt::LeftButton, {}, centreOfRow(tab.table(), 1));
    QCOMPARE(tab.navigation.viewControllers().size(), 2);
    // A QPointer turns null when its object is destroyed, which is how the end of the test sees
    // that the detail has gone.
    QPointer<NewsDetailViewController> detail = qobject_cast<NewsDetailViewController*>(tab.navigation.topViewController());
    QVERIFY(detail);
    QVERIFY(detail->hidesBottomBarWhenPushed());
    QVERIFY(detail->diccionarioNoticia());
    // The detail gets the item whole, as the feed gave it, not just the fields it shows.
    QCOMPARE(*detail->diccionarioNoticia(), demo[1].toMap());
    QCOMPARE(detail->titleLabel()->text(), text(demo[1], "tituloNoticia"));
    QCOMPARE(detail->dateLabel()->text(), text(demo[1], "fechaNoticia"));
    QCOMPARE(detail->bodyLabel()->text(), text(demo[1], "cuerpoNoticia"));
    // The feed's address has a plain blank in the file name, and the view must hold it escaped as
    // %20.
    QVERIFY(detail->pictureView()->urlPath().endsWith("/webapp/img/news/detail/noche%20blanca.jpg"));
    QVERIFY(testsupport::waitForLogServingEvents(server, "request: GET /webapp/img/news/detail/noche%20blanca.jpg HTTP/1.1"));
    QTRY_VERIFY_WITH_TIMEOUT(!detail->pictureView()->image().isNull(), kWaitMs);
    QTest::qWait(20);
    const QImage shown = detail->grab().toImage();
    const qreal ratio = shown.devicePixelRatio();
    QVERIFY(countPixels(shown, QRect(QPoint(10, 60) * ratio, QSize(300, 150) * ratio), isNotBlack) >
            300 * 150 * ratio * ratio / 2);

    // The body as measured: 290 wide, its measured height, and the content
    // height from it and the scroll view's height.
    const qreal h = ui::sizeWithFont(text(demo[1], "cuerpoNoticia"), ui::systemFontOfSize(14), QSizeF(290, 2000),
                                     ui::LineBreakMode::TailTruncation)
                        .height();
    // The label's height is the measured one rounded up: 100.4 gives 101, so the last line isn't
    // cut.
    QCOMPARE(detail->bodyLabel()->size(), QSize(290, int(std::ceil(h))));
    const qreal H = detail->scrollView()->height();
    // The content height starts from the unrounded measure, not the label's height. With h = 100.4
    // and H = 300 it is 234.4, rounded to 234.
    QCOMPARE(detail->scrollView()->contentSize(), QSizeF(290, std::lround(h + H - 166)));

    // Back pops the detail (and destroys it); the row stays selected.
    auto* back = detail->findChild<QToolButton*>(QStringLiteral("backButton"));
    QVERIFY(back && back->isVisible());
    back->click();
    QCOMPARE(tab.navigation.viewControllers().size(), 1);
    QCOMPARE(tab.navigation.topViewController(), tab.list);
    // The pop shows at once in the stack of controllers, but the detail may be deleted later from
    // the event loop, so this waits for it.
    QTRY_VERIFY_WITH_TIMEOUT(!detail, kWaitMs);
    QCOMPARE(tab.table()->indexPathForSelectedRow(), std::optional(ui::IndexPath::forRow(1, 0)));
    QVERIFY(cellAt(tab.table(), 1)->isSelected());
}

void NewsViewControllerTest::failedOrEmptyFeedsShowNoRowsAndNoError_data() {
    QTest::addColumn<QStringList>("switches");
    // Tells whether the request ever ends. If it does, the screen must settle; if not, it must go
    // on loading.
    QTest::addColumn<bool>("answered");
    QTest::newRow("500") << QStringList{"--webapp-feeds", "500"} << true;
    QTest::newRow("404") << QStringList{"--webapp-feeds", "404"} << true;
    QTest::newRow("503") << QStringList{"--webapp-feeds", "503"} << true;
    QTest::newRow("not a property list") << QStringList{"--webapp-feeds", "garbage"} << true;
    QTest::newRow("a root array") << QStringList{"--webapp-feeds", "root-array"} << true;
    QTest::newRow("cut short") << QStringList{"--webapp-feeds", "truncated"} << true;
    QTest::newRow("dropped") << QStringList{"--webapp-feeds", "dropped"} << true;
    // EMPTY is a placeholder: the test makes the folder itself and puts its path here before it
    // starts the server.
    QTest::newRow("an empty list") << QStringList{"--webapp-demo", "EMPTY"} << true;
    QTest::newRow("no session, then a failing feed") << QStringList{"--webapp-session", "500", "--webapp-feeds", "500"} << true;
    QTest::newRow("never answered") << QStringList{"--webapp-feeds", "never"} << false;
}

void NewsViewControllerTest::failedOrEmptyFeedsShowNoRowsAndNoError() {
    QFETCH(QStringList, switches);
    QFETCH(bool, answered);
    // An empty list: the demo data with a news feed of no items.
    QTemporaryDir demo;
    if (switches.contains("EMPTY")) {
        // All the files are copied, so the folder differs from the demo data only in its two news
        // feeds.
        for (const QString& name : QDir(demoFolder()).entryList(QDir::Files))
            QVERIFY(QFile::copy(demoFolder() + "/" + name, demo.path() + "/" + name));
        for (const char* lang : {"en", "es"}) {
            QFile news(demo.path() + "/news-" + lang + ".plist");
            // Removed and created anew, not opened for writing: a copy keeps its source's
            // permissions, and a read-only one would refuse the open.
            QVERIFY(news.remove() && news.open(QIODevice::WriteOnly));
            // The file is flushed and closed when the loop body ends, so the feed is complete on
            // disk before the server starts.
            news.write(plist("<dict><key>noticias</key><array/></dict>"));
        }
        switches.replace(switches.indexOf("EMPTY"), demo.path());
    }
    std::vector<std::string> args;
    for (const QString& s : switches) args.push_back(s.toStdString());
    testsupport::ClubServer server(args);
    QVERIFY(server.port());
    startAfresh(cache_->path(), "en", &server);

    NewsTab tab;
    // Without a request seen at the server, having no rows would prove nothing, as the feed might
    // not have been asked for yet.
    QVERIFY(testsupport::waitForLogServingEvents(server, "request: GET /webapp/AppPLISTnews"));
    if (answered) {
        QVERIFY(tab.settle());
    } else {
        QTest::qWait(1000);
        QVERIFY2(tab.indicator()->isAnimating(), "an unanswered feed leaves the screen loading");
    }
    QCOMPARE(tab.rows(), 0);
    QCOMPARE(otherVisibleWindows(&tab.navigation), 0);
    const QImage shown = tab.table()->viewport()->grab().toImage();
    QCOMPARE(countPixels(shown, shown.rect(), isHouseRed), 0);
}

void NewsViewControllerTest::feedsOfTheWrongTypesShowWhatTheyCan_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("rows");
    // Each element of the array makes a row, whatever its type, so unusable items still count. A
    // dictionary in the array's place makes none.
    QTest::newRow("every value of a wrong type") << "wrong-types" << 17;
    QTest::newRow("the items in a dictionary") << "key-not-array" << 0;
}

void NewsViewControllerTest::feedsOfTheWrongTypesShowWhatTheyCan() {
    QFETCH(QString, mode);
    QFETCH(int, rows);
    testsupport::ClubServer server({"--webapp-feeds", mode.toStdString()});
    QVERIFY(server.port());
    startAfresh(cache_->path(), "en", &server);
    NewsTab tab;
    QVERIFY(tab.settle());
    QCOMPARE(tab.rows(), rows);

    // Every row drawn (scrolled through) and opened: nothing to show, nothing fails.
    for (int row = 0; row < rows; ++row) {
        // Brings the row to about 100 below the top: row 5 starts at 260, the offset is 160, and
        // it lies at 100. For rows 0 and 1 the result would be negative and is held at 0.
        tab.table()->setContentOffset(QPointF(0, std::max(0.0, 52.0 * row - 100)));
        QCoreApplication::processEvents();
        NewsCell* cell = cellAt(tab.table(), row);
        QVERIFY(cell);
        QCOMPARE(cell->thumb()->urlPath(), QString());
        const QImage shown = tab.table()->viewport()->grab().toImage();
        const qreal ratio = shown.devicePixelRatio();
        // Uses the offset the table reports, not the one asked for, so the area is still right if
        // the table limits the scrolling near the end.
        const QRect rowRect = QRectF(QPointF(0, 52.0 * row - tab.table()->contentOffset().y()) * ratio,
                                     QSizeF(320, 52) * ratio).toRect();
        QVERIFY2(countPixels(shown, rowRect, isHouseRed) == 0, qPrintable(QStringLiteral("row %1 shows a title").arg(row)));
        QTest::mouseClick(tab.table()->viewport(), Qt::LeftButton, {}, centreOfRow(tab.table(), row));
        auto* detail = qobject_cast<NewsDetailViewController*>(tab.navigation.topViewController());
        QVERIFY(detail);
        QCOMPARE(detail->titleLabel()->text(), QString());
        QCOMPARE(detail->dateLabel()->text(), QString());
        QCOMPARE(detail->bodyLabel()->text(), QString());
        QCOMPARE(detail->bodyLabel()->height(), 0);
        QCOMPARE(detail->pictureView()->urlPath(), QString());
        (void)detail->grab();
        // Goes back by calling the button's handler directly. The list must be on top again before
        // the next row is clicked.
        detail->ibabackPressed();
        QCOMPARE(tab.navigation.topViewController(), tab.list);
    }
    // After all rows have been drawn and opened, no picture was requested for values that aren't
    // addresses.
    QCOMPARE(countLines(logLines(server), "request: GET /webapp/img/"), 0);
}

void NewsViewControllerTest::aMixedFeedShowsItsGoodItems() {
    // The feed fails, so the list starts out empty and the rows below can come only from the bytes
    // the test hands over. The pictures are still served.
    testsupport::ClubServer server({"--webapp-feeds", "500"});
    QVERIFY(server.port());
    startAfresh(cache_->path(), "en", &server);
    NewsTab tab;
    QVERIFY(tab.settle());
    const QByteArray thumb = (webappBase(server) + "img/news/thumb/opening.jpg").toUtf8();
    const QByteArray mixed = plist(
        "<dict><key>noticias</key><array>"
        "<dict><key>tituloNoticia</key><string>A good one</string><key>imgThumbNoticia</key><string>" + thumb +
        "</string><key>cuerpoNoticia</key><string>Its body.</string></dict>"
        "<dict><key>tituloNoticia</key><integer>3</integer><key>imgThumbNoticia</key><array/></dict>"
        "<string>an item that is text</string>"
        "<dict><key>tituloNoticia</key><string>No picture</string><key>fechaNoticia</key><real>1.5</real></dict>"
        "</array></dict>");
    // Hands the bytes straight to the handler of a finished request, so parsing happens in this
    // call and only the refresh is left to the event loop.
    tab.list->performFinishedRequest(tab.list->feedRequest(), mixed);
    QCOMPARE(tab.rows(), 0);  // the refresh comes on the next pass
    QTRY_COMPARE_WITH_TIMEOUT(tab.rows(), 4, kWaitMs);
    // Unusable items keep their places with an empty title. Were they dropped, the row clicked
    // below would no longer be the fourth item.
    QCOMPARE(titlesInView(tab.table()), QStringList({"A good one", "", "", "No picture"}));
    QTRY_VERIFY_WITH_TIMEOUT(!cellAt(tab.table(), 0)->thumb()->image().isNull(), kWaitMs);
    QTest::mouseClick(tab.table()->viewport(), Qt::LeftButton, {}, centreOfRow(tab.table(), 3));
    auto* detail = qobject_cast<NewsDetailViewController*>(tab.navigation.topViewController());
    QVERIFY(detail);
    QCOMPARE(detail->titleLabel()->text(), QStringLiteral("No picture"));
    // The date in the feed is a number, 1.5, which is shown as no text rather than converted.
    QCOMPARE(detail->dateLabel()->text(), QString());
}

void NewsViewControllerTest::nothingReachesADepartedScreen_data() {
    QTest::addColumn<bool>("freshCopy");
    QTest::newRow("a fresh copy: its refresh is queued") << true;
    QTest::newRow("the request is still out") << false;
}

void NewsViewControllerTest::nothingReachesADepartedScreen() {
    QFETCH(bool, freshCopy);
    ListWitness::heard = 0;
    testsupport::ClubServer server({"--webapp-feeds", freshCopy ? "ok" : "slow", "--webapp-slow-ms", "400"});
    QVERIFY(server.port());
    startAfresh(cache_->path(), "en", &server);
    if (freshCopy) {
        // Stored under the very address the list will ask for, identifier encoded. With any other
        // key the list would go to the server, and the check for 0 feed requests would fail.
        const QString address = webappBase(server) + "AppPLISTnews?jsessionid=" +
                                Datos::queryValue(Datos::sharedDatos().idSession());
        ui::DiskCache::shared().storeData(address, demoBytes("en"));
    }
    testsupport::Vacated<NewsViewController, ListWitness> place;
    NewsViewController* list = place.make();
    list->resize(320, 431);
    list->loadViewIfNeeded();
    if (freshCopy) {
        // Handled inside the load, the refresh still to come.
        QVERIFY(!list->findChild<ui::ActivityIndicatorView*>()->isAnimating());
        QVERIFY(list->diccionarioNoticias());
        // With no data source yet, the refresh has not run, so it is still queued when the screen
        // goes.
        QCOMPARE(list->tableView()->dataSource(), nullptr);
        QCOMPARE(feedRequests(server).size(), 0);
    } else {
        // The screen may go only once the request is at the server. Otherwise there would be no
        // late answer to test.
        QVERIFY(testsupport::waitForLogServingEvents(server, "request: GET /webapp/AppPLISTnews"));
    }
    place.vacate();
    // The queued refresh would have run by now; the answer would have come.
    QVERIFY(testsupport::waitForEarlierHandoffs(kWaitMs));
    // The slow answer takes 400 ms, so 900 leaves it ample time to arrive. The wait after this one
    // then lets through whatever its arrival has queued.
    if (!freshCopy) QTest::qWait(900);
    QVERIFY(testsupport::waitForEarlierHandoffs(kWaitMs));
    QCOMPARE(ListWitness::heard, 0);
    QCOMPARE(ui::RequestQueue::mainQueue().transferCount(), 0);
}

void NewsViewControllerTest::loadingAgainDropsTheEarlierRequest() {
    // The delay keeps the first request unanswered while the view is loaded again.
    testsupport::ClubServer server({"--webapp-feeds", "slow", "--webapp-slow-ms", "600"});
    QVERIFY(server.port());
    startAfresh(cache_->path(), "en", &server);
    auto* list = new CountingNews;
    NewsTab tab(list);
    QVERIFY(testsupport::waitForLogServingEvents(server, "request: GET /webapp/AppPLISTnews"));
    const QPointer<ui::Request> first = list->feedRequest();
    QVERIFY(first);
    list->loadAgain();
    // Checked before the event loop runs again, so the earlier request must be deleted within
    // viewDidLoad itself, not later.
    QVERIFY2(!first, "the earlier request is gone once the new one is sent");
    QVERIFY(testsupport::waitForLogServingEvents(server, "request: GET /webapp/AppPLISTnews", 2));
    QVERIFY(tab.settle());
    QCOMPARE(tab.rows(), 8);
    // Long enough for the first answer too, had it still had a listener.
    QTest::qWait(1200);
    // Both answers have had time to arrive. If the first were still heard, there would be two
    // refreshes.
    QCOMPARE(list->refreshes, 1);
}

void NewsViewControllerTest::rowsAreTheListsCellsAndAReusedOneShowsItsNewRow() {
    testsupport::ClubServer server({"--webapp-feeds", "500"});
    QVERIFY(server.port());
    startAfresh(cache_->path(), "en", &server);
    NewsTab tab;
    QVERIFY(tab.settle());
    QByteArray items;
    QList<QVariantMap> expected;
    for (int i = 1; i <= 30; ++i) {
        // Odd numbers get a longer title: row 0 is "News number 1 of the season", row 1 "News
        // number 2". Anything left of a long title shows when its cell is reused for a short one.
        const QByteArray title = "News number " + QByteArray::number(i) + (i % 2 ? " of the season" : "");
        items += "<dict><key>tituloNoticia</key><string>" + title + "</string></dict>";
        expected.append(QVariantMap{{"tituloNoticia", QString::fromLatin1(title)}});
    }
    tab.list->performFinishedRequest(tab.list->feedRequest(), plist("<dict><key>noticias</key><array>" + items + "</array></dict>"));
    QTRY_COMPARE_WITH_TIMEOUT(tab.rows(), 30, kWaitMs);

    // Each cell with the row it showed last; how often one came back for another row.
    QHash<const ui::TableViewCell*, int> shown;
    int reuses = 0;
    const auto checkRowsInView = [&] {
        for (const ui::IndexPath& path : tab.table()->indexPathsForVisibleRows()) {
            const QByteArray where = "row " + QByteArray::number(path.row);
            // A checked cast, unlike the one in cellAt, so a cell of another class fails the test
            // here instead of being misread.
            auto* cell = dynamic_cast<NewsCell*>(tab.table()->cellForRowAtIndexPath(path));
            QVERIFY2(cell, where);
            QVERIFY2(cell->style() == ui::TableViewCellStyle::Value1, where);
            QCOMPARE(cell->reuseIdentifier(), QStringLiteral("CellTwitter"));
            QVERIFY2(cell->dictionaryNews() == std::optional(expected[path.row]), where);
            // Drawn as a new cell given the same row draws it: nothing of an earlier row.
            NewsCell fresh(ui::TableViewCellStyle::Value1, QStringLiteral("CellTwitter"));
            // Gets the size of the cell in the table, because drawnRow takes the image's size from
            // the bounds and images of different sizes never compare equal.
            fresh.setFrame(QRectF(QPointF(0, 0), cell->bounds().size()));
            fresh.setDictionaryDatos(expected[path.row]);
            QVERIFY2(drawnRow(*cell) == drawnRow(fresh), where);
            // A cell counts as reused when the same object was last seen with a different row.
            // Staying in view with its old row adds nothing.
            if (shown.contains(cell) && shown[cell] != path.row) ++reuses;
            shown[cell] = path.row;
        }
    };
    checkRowsInView();
    // A failed QVERIFY inside the lambda returns only from the lambda, so the test must ask for
    // itself whether to stop.
    if (QTest::currentTestFailed()) return;
    QVERIFY(shown.size() >= 7);
    // Down to the end: the cells of the rows that left come back for new ones.
    for (int offset = 52; offset <= 52 * 30; offset += 52) {
        tab.table()->setContentOffset(QPointF(0, offset));
        QCoreApplication::processEvents();
        checkRowsInView();
        if (QTest::currentTestFailed()) return;
    }
    QVERIFY2(tab.table()->indexPathsForVisibleRows().back().row == 29, "scrolled to the last row");
    // With 9 cells for the rows in view, the other 21 rows must come from reuse. A table that made
    // a cell for each row would count 0.
    QVERIFY2(reuses >= 20, qPrintable(QStringLiteral("%1 cells for 30 rows, %2 reuses").arg(shown.size()).arg(reuses)));
}

// Creates the QApplication that widgets need and runs the slots. The include after it brings in
// moc's code, needed there because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(NewsViewControllerTest)
#include "NewsViewController_qtest.moc"
