// The screens' lifecycle as the containers drive it: the window, the tab
// bar, navigation and modal presentation tell each screen when it loads,
// appears and disappears, in a handheld's order, never through showEvent.
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/TabBarController.h"
#include "Platform/UI/Window.h"

#include <QPointer>
#include <QtTest>

namespace {

// A screen that writes each lifecycle call to a log shared with other screens, so that one list
// shows the order across all of them. Entries read name.event, such as "radio.willAppear".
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
    bool shouldAutorotateToInterfaceOrientation(int orientation) override {
        // With turns_ set, any orientation is accepted; otherwise the base class decides, which
        // the rotation test expects to mean yes to portrait and no to landscape left.
        return turns_ || ViewController::shouldAutorotateToInterfaceOrientation(orientation);
    }

protected:
    void viewDidLoad() override { *log_ << name_ + ".load"; }

private:
    QString name_;
    // Borrowed, not owned: the log must outlive every screen that writes to it.
    QStringList* log_;
    bool turns_;
};

// The set-up shared by the tests: a window, a tab bar with "radio" at index 0, and at index 1 a
// navigation controller with "news" as its root. The order of members matters. log comes first and
// so is destroyed last, after the window, and news must exist before navigation is built from it.
struct Shell {
    QStringList log;
    ui::Window window;
    ui::TabBarController* tabs = new ui::TabBarController(&window);
    Recording* radio = new Recording("radio", &log);
    Recording* news = new Recording("news", &log);
    ui::NavigationController* navigation = new ui::NavigationController(news);
    Shell() {
        tabs->addTab(radio, "Radio");
        tabs->addTab(navigation, "News");
        // A child widget hidden explicitly stays hidden when its parent is shown. The tabs
        // therefore come on view only when a test calls addSubview, and the log is still empty
        // until then.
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
};

void ContainersTest::theWindowShowsTheSelectedTab() {
    Shell shell;
    QVERIFY(!shell.radio->isViewLoaded());  // nothing loads before it is needed
    shell.window.addSubview(shell.tabs);
    // The log was not cleared beforehand, so this also proves that building the shell and showing
    // the window told no screen anything.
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
    // The old screen hears willDisappear before the new one is even loaded, and both "will" calls
    // come before either "did" call.
    QCOMPARE(shell.log, (QStringList{"radio.willDisappear", "news.load", "news.willAppear", "radio.didDisappear",
                                     "news.didAppear"}));
    shell.log.clear();
    // Back to radio and again to news: two changes with four entries each, and no load among the
    // eight because both screens already have their views.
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
    // QPointer turns null when the object is deleted, which lets the test see the release after
    // the pop without owning the screen.
    QPointer<Recording> detail = new Recording("detail", &shell.log);
    detail->setHidesBottomBarWhenPushed(true);
    shell.navigation->pushViewController(detail, false);
    // Unlike a tab change, a push loads the new screen before the old one is told it will
    // disappear. Without animation all five entries are there when the call returns.
    QCOMPARE(shell.log, (QStringList{"detail.load", "news.willDisappear", "detail.willAppear", "news.didDisappear",
                                     "detail.didAppear"}));
    QCOMPARE(shell.navigation->topViewController(), detail.data());
    QVERIFY(shell.tabs->isTabBarHidden());
    // The pushed screen must find both containers, though it was handed only to the inner one.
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
    // With animation only the first three entries may be there on return; the two "did" calls wait
    // for the slide.
    QCOMPARE(shell.log, (QStringList{"detail.load", "news.willDisappear", "detail.willAppear"}));
    // Runs the event loop until the log has five entries or the wait times out, which is what lets
    // the animation proceed.
    QTRY_COMPARE(shell.log.size(), 5);
    QCOMPARE(shell.log.mid(3), (QStringList{"news.didDisappear", "detail.didAppear"}));
}

void ContainersTest::rotationIsForTheScreenOnView() {
    Shell shell;
    shell.window.addSubview(shell.tabs);
    // The question is put to the outermost container, and the answer has to come from the screen
    // on view: radio first, then the top of the navigation stack.
    QVERIFY(shell.tabs->shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientationPortrait));
    QVERIFY(!shell.tabs->shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientationLandscapeLeft));
    shell.tabs->setCurrentIndex(1);
    // Only this screen is made with turns set, so a yes to landscape can come from nowhere else.
    // After the pop, news is on top and the answer is no again.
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
    // The presented screen finishes first: info.didAppear comes before radio.didDisappear, the
    // reverse of a push. On dismissal info.didDisappear again comes first.
    QTRY_COMPARE(shell.log, (QStringList{"info.load", "radio.willDisappear", "info.willAppear", "info.didAppear",
                                         "radio.didDisappear"}));
    // The screen covers the whole window, although it was presented by a screen inside a tab.
    QCOMPARE(info->geometry(), shell.window.rect());
    QCOMPARE(info->presentingViewController(), shell.radio);
    shell.log.clear();
    info->dismissModalViewControllerAnimated(true);  // asked of the presented screen: its presenter acts
    QTRY_COMPARE(shell.log, (QStringList{"info.willDisappear", "radio.willAppear", "info.didDisappear",
                                         "radio.didAppear"}));
    // Polled with the event loop running, so the deletion may come some time after the last
    // lifecycle call.
    QTRY_VERIFY(!info);
}

QTEST_MAIN(ContainersTest)
#include "Containers_qtest.moc"
