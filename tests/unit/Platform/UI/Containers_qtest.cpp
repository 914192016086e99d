// The screens' lifecycle as the containers drive it: the window, the tab
// bar, navigation and modal presentation tell each screen when it loads,
// appears and disappears, in a handheld's order, never through showEvent.
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/TabBarController.h"
#include "Platform/UI/TableView.h"
#include "Platform/UI/TableViewCell.h"
#include "Platform/UI/TableViewDataSource.h"
#include "Platform/UI/TableViewDelegate.h"
#include "Platform/UI/Window.h"

#include <QPointer>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// A screen that appends its name and the event to a list shared by the screens of a test, so one
// list shows the order of events across screens as well as within one. With the name "radio",
// viewDidLoad adds "radio.load".
class Recording : public ui::ViewController {
public:
    Recording(const QString& name, QStringList* log, bool turns = false)
        : name_(name), log_(log), turns_(turns) {
        setTitle(name);
    }
    void viewWillAppear(bool) override { *log_ << name_ + ".willAppear"; }
    void viewDidAppear(bool) override { *log_ << name_ + ".didAppear"; }
    void viewWillDisappear(bool) override { *log_ << name_ + ".willDisappear"; }
    void viewDidDisappear(bool) override { *log_ << name_ + ".didDisappear"; }
    // With turns_ set, any orientation is accepted. Otherwise the base class decides, and the
    // rotation test relies on that default taking portrait and refusing landscape left.
    bool shouldAutorotateToInterfaceOrientation(int orientation) override {
        return turns_ || ViewController::shouldAutorotateToInterfaceOrientation(orientation);
    }

protected:
    void viewDidLoad() override { *log_ << name_ + ".load"; }

private:
    QString name_;
    // Not owned. It must outlive the screen, which writes to it on each lifecycle call.
    QStringList* log_;
    bool turns_;
};

// A screen that is a long list of 52-point rows filling it.
class ListScreen : public Recording, public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    ListScreen(const QString& name, QStringList* log) : Recording(name, log) {}
    ~ListScreen() override {
        // The table, our child, outlives this part of us.
        if (table) {
            // The table is deleted with the other child widgets in the QWidget destructor, after
            // the data source and delegate parts of this object are gone. Clearing both pointers
            // keeps the table from calling into them in between.
            table->setDataSource(nullptr);
            table->setDelegate(nullptr);
        }
    }
    // Null until loadView has run, so placeOf may only be called on a loaded screen.
    ui::TableView* table = nullptr;

    // At 52 points each the 30 rows come to 1560 points, which has to exceed the viewport's height
    // for the list to scroll at all.
    int numberOfRowsInSection(ui::TableView*, int) override { return 30; }
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* view, const ui::IndexPath&) override {
        ui::TableViewCell* cell = view->dequeueReusableCellWithIdentifier(QStringLiteral("row"));
        // A new cell carries the same identifier that the dequeue asks for, so it can be found for
        // reuse later.
        return cell ? cell : new ui::TableViewCell(ui::TableViewCellStyle::Value1, QStringLiteral("row"));
    }
    qreal heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath&) override { return 52; }

    // Where a row is in the window.
    QRectF placeOf(int row) const {
        // From content coordinates to window coordinates: add the viewport's origin in the window,
        // subtract the scroll offset. A row at y 104 in the content, with the viewport 44 down the
        // window and the list scrolled by 100, is at 104 + 44 - 100 = 48. A shift of either the
        // viewport or the offset therefore shows up in the result.
        const QRectF inContent = table->rectForRowAtIndexPath(ui::IndexPath::forRow(row, 0));
        return inContent.translated(table->viewport()->mapTo(window(), QPoint(0, 0)) - QPointF(0, table->contentOffset().y()));
    }

protected:
    void loadView() override {
        auto* layout = new QVBoxLayout(this);
        // Without margins the table takes the screen's full size, so its viewport changes height
        // whenever the screen does.
        layout->setContentsMargins(0, 0, 0, 0);
        table = new ui::TableView(this);
        layout->addWidget(table);
        table->setDataSource(this);
        table->setDelegate(this);
        table->reloadData();
    }
};

// Member order matters here: the log and the window come before the screens and controllers built
// with their addresses, and news before the navigation controller that takes it as its root.
struct Shell {
    // Declared first and so destroyed last: screens that go down with the window can still write
    // to it.
    QStringList log;
    ui::Window window;
    ui::TabBarController* tabs = new ui::TabBarController(&window);
    Recording* radio = new Recording("radio", &log);
    Recording* news = new Recording("news", &log);
    ui::NavigationController* navigation = new ui::NavigationController(news);
    Shell() {
        tabs->addTab(radio, "Radio");
        tabs->addTab(navigation, "News");
        // An explicitly hidden child is not shown along with its parent, so window.show() leaves
        // the tabs out of view until a test adds them with addSubview.
        tabs->hide();
        window.show();
    }
};

}  // namespace

class ContainersTest : public QObject {
    Q_OBJECT
private slots:
    void theWindowShowsTheSelectedTab();
    void choosingATabTellsBothScreensInOrder();
    void pushAndPopTellTheScreensAndHideTheTabBar();
    void anAnimatedPushTellsOnceTheSlideHasEnded();
    void rotationIsForTheScreenOnView();
    void modalPresentationTellsBothAndReleasesTheScreen();
    void aListUnderAPushedScreenKeepsItsPlace_data();
    void aListUnderAPushedScreenKeepsItsPlace();
};

void ContainersTest::theWindowShowsTheSelectedTab() {
    Shell shell;
    QVERIFY(!shell.radio->isViewLoaded());  // nothing loads before it is needed
    shell.window.addSubview(shell.tabs);
    QCOMPARE(shell.log, (QStringList{"radio.load", "radio.willAppear", "radio.didAppear"}));
    QVERIFY(shell.tabs->isVisible());
    QCOMPARE(shell.tabs->geometry(), shell.window.rect());
    QVERIFY(!shell.news->isViewLoaded());
}

void ContainersTest::choosingATabTellsBothScreensInOrder() {
    Shell shell;
    shell.window.addSubview(shell.tabs);
    shell.log.clear();
    shell.tabs->setCurrentIndex(1);
    // The old screen is told it will go before the new one loads. In a push the new screen loads
    // first.
    QCOMPARE(shell.log, (QStringList{"radio.willDisappear", "news.load", "news.willAppear", "radio.didDisappear",
                                     "news.didAppear"}));
    shell.log.clear();
    shell.tabs->setCurrentIndex(0);
    shell.tabs->setCurrentIndex(1);
    // Loaded once only.
    QCOMPARE(shell.log, (QStringList{"news.willDisappear", "radio.willAppear", "news.didDisappear",
                                     "radio.didAppear", "radio.willDisappear", "news.willAppear",
                                     "radio.didDisappear", "news.didAppear"}));
}

void ContainersTest::pushAndPopTellTheScreensAndHideTheTabBar() {
    Shell shell;
    shell.window.addSubview(shell.tabs);
    shell.tabs->setCurrentIndex(1);
    shell.log.clear();
    // A QPointer turns null when its object is deleted, which is how the test sees the popped
    // screen being released.
    QPointer<Recording> detail = new Recording("detail", &shell.log);
    detail->setHidesBottomBarWhenPushed(true);
    shell.navigation->pushViewController(detail, false);
    QCOMPARE(shell.log, (QStringList{"detail.load", "news.willDisappear", "detail.willAppear", "news.didDisappear",
                                     "detail.didAppear"}));
    QCOMPARE(shell.navigation->topViewController(), detail.data());
    QVERIFY(shell.tabs->isTabBarHidden());
    QCOMPARE(detail->navigationController(), shell.navigation);
    QCOMPARE(detail->tabBarController(), shell.tabs);
    shell.log.clear();
    shell.navigation->popViewControllerAnimated(false);
    QCOMPARE(shell.log, (QStringList{"detail.willDisappear", "news.willAppear", "detail.didDisappear",
                                     "news.didAppear"}));
    QVERIFY(!shell.tabs->isTabBarHidden());
    QTRY_VERIFY(!detail);  // the navigation controller was its only owner
    shell.navigation->popViewControllerAnimated(false);  // the root stays
    QCOMPARE(shell.navigation->topViewController(), shell.news);
}

void ContainersTest::anAnimatedPushTellsOnceTheSlideHasEnded() {
    Shell shell;
    shell.window.addSubview(shell.tabs);
    shell.tabs->setCurrentIndex(1);
    shell.log.clear();
    auto* detail = new Recording("detail", &shell.log);
    shell.navigation->pushViewController(detail, true);
    // Only the first three entries are there when the call returns; the two "did" entries need the
    // event loop to run the slide.
    QCOMPARE(shell.log, (QStringList{"detail.load", "news.willDisappear", "detail.willAppear"}));
    QTRY_COMPARE(shell.log.size(), 5);
    QCOMPARE(shell.log.mid(3), (QStringList{"news.didDisappear", "detail.didAppear"}));
}

void ContainersTest::rotationIsForTheScreenOnView() {
    Shell shell;
    shell.window.addSubview(shell.tabs);
    QVERIFY(shell.tabs->shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientationPortrait));
    QVERIFY(!shell.tabs->shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientationLandscapeLeft));
    shell.tabs->setCurrentIndex(1);
    shell.navigation->pushViewController(new Recording("browser", &shell.log, true), false);
    QVERIFY(shell.tabs->shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientationLandscapeLeft));
    shell.navigation->popViewControllerAnimated(false);
    QVERIFY(!shell.tabs->shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientationLandscapeLeft));
}

void ContainersTest::modalPresentationTellsBothAndReleasesTheScreen() {
    Shell shell;
    shell.window.addSubview(shell.tabs);
    shell.log.clear();
    QPointer<Recording> info = new Recording("info", &shell.log);
    info->setModalTransitionStyle(ui::ModalTransitionStyle::FlipHorizontal);
    shell.radio->presentModalViewController(info, true);
    // Unlike in a push, the arriving screen's didAppear comes before the covered screen's
    // didDisappear.
    QTRY_COMPARE(shell.log, (QStringList{"info.load", "radio.willDisappear", "info.willAppear", "info.didAppear",
                                         "radio.didDisappear"}));
    QCOMPARE(info->geometry(), shell.window.rect());
    QCOMPARE(info->presentingViewController(), shell.radio);
    shell.log.clear();
    info->dismissModalViewControllerAnimated(true);  // asked of the presented screen: its presenter acts
    QTRY_COMPARE(shell.log, (QStringList{"info.willDisappear", "radio.willAppear", "info.didDisappear",
                                         "radio.didAppear"}));
    QTRY_VERIFY(!info);
}

void ContainersTest::aListUnderAPushedScreenKeepsItsPlace_data() {
    QTest::addColumn<bool>("animated");
    QTest::addColumn<qreal>("fromTheEnd");  // how far the list is scrolled short of its end
    // QtTest checks a value's type against its column, so a bare 0, an int, would not do for
    // qreal.
    QTest::newRow("at the end") << false << qreal(0);
    QTest::newRow("at the end, sliding") << true << qreal(0);
    QTest::newRow("near the end") << false << qreal(20);
    QTest::newRow("a tab bar's height from the end") << false << qreal(60);
}

// The pushed screen hides the tab bar, so the list waiting under it grows
// for a while: when the bar comes back, every row is where it was.
void ContainersTest::aListUnderAPushedScreenKeepsItsPlace() {
    QFETCH(bool, animated);
    QFETCH(qreal, fromTheEnd);
    QStringList log;
    ui::Window window;
    auto* tabs = new ui::TabBarController(&window);
    auto* list = new ListScreen("list", &log);
    auto* navigation = new ui::NavigationController(list);
    tabs->addTab(new Recording("radio", &log), "Radio");
    tabs->addTab(navigation, "News");
    tabs->setCurrentIndex(1);
    window.show();
    window.addSubview(tabs);
    // The scroll range below is computed from the viewport's height, so the window must be exposed
    // and its layout settled first.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    const qreal end = list->table->contentSize().height() - list->table->viewport()->height();
    QVERIFY(end > 0);
    // Near the end a taller viewport shortens the scroll range. With a 400-point viewport and a
    // 50-point bar, 1560 points of content scroll to 1160, but only to 1110 while the bar is
    // hidden, so offsets of 1160 and 1140 both fall outside for that time.
    list->table->setContentOffset(QPointF(0, end - fromTheEnd));
    std::vector<QRectF> before;
    for (int row = 0; row < 30; ++row) before.push_back(list->placeOf(row));

    auto* detail = new Recording("detail", &log);
    detail->setHidesBottomBarWhenPushed(true);
    navigation->pushViewController(detail, animated);
    QTRY_VERIFY(log.contains("detail.didAppear"));
    QVERIFY(tabs->isTabBarHidden());
    QTest::qWait(300);  // the list's own delayed layout, while it is covered
    navigation->popViewControllerAnimated(animated);
    // The log already holds a list.didAppear from the first showing, so contains() would pass
    // before the pop had finished. The last entry until then belongs to the detail screen.
    QTRY_VERIFY(log.endsWith("list.didAppear"));
    QVERIFY(!tabs->isTabBarHidden());
    QCOMPARE(list->table->contentOffset().y(), end - fromTheEnd);
    for (int row = 0; row < 30; ++row) QCOMPARE(list->placeOf(row), before[size_t(row)]);
    QTest::qWait(300);  // and after the list's delayed layout
    for (int row = 0; row < 30; ++row) QCOMPARE(list->placeOf(row), before[size_t(row)]);
}

QTEST_MAIN(ContainersTest)
#include "Containers_qtest.moc"
