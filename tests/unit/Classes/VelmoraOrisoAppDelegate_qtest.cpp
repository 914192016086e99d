// The shell: the main interface file's window and four tabs, and the launch
// order (usage reporting first, then the tab bar in the window).
#include "MainViewController.h"
#include "SpecialTabBarController.h"
#include "VelmoraOrisoAppDelegate.h"

#include "Platform/UI/NavigationController.h"
#include "Platform/UI/UsageReport.h"
#include "Platform/UI/Window.h"

#include <QFile>
#include <QtTest>

#include <memory>

// Drives the app delegate built from the main interface file and checks what its window and tabs
// look like before launch, during it and after. Qt Test calls init and cleanup around each test
// slot, so the process-wide state of the radio screen starts fresh each time. The two tests that
// launch the app first swap in their own usage report starter, which lets one of them look at the
// window at the moment reporting starts. The usage report itself is tested by direct calls and
// through the log file it writes.
class AppDelegateTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void mainInterfaceHasTheWindowAndFourTabs();
    void usageReportingStartsBeforeTheTabBarIsPlaced();
    void theUsageReportNotesTheStartAndNeverTheKey();
    void rotationFollowsTheSelectedTab();
};

// No engine in these tests: the radio screen gets no facade.
void AppDelegateTest::init() {
    MainViewController::resetProcessState();
    MainViewController::setFacadeMaker([] { return std::shared_ptr<RadioFacade>(); });
}

// Runs after a failed test too, so a failure leaves no state or facade maker to the next one.
void AppDelegateTest::cleanup() {
    MainViewController::resetProcessState();
    MainViewController::setFacadeMaker(nullptr);
}

void AppDelegateTest::mainInterfaceHasTheWindowAndFourTabs() {
    auto delegate = VelmoraOrisoAppDelegate::fromMainInterface();
    QWidget* window = delegate->window();
    QCOMPARE(window->windowTitle(), QStringLiteral("Velmora Oriso"));
    QCOMPARE(window->size(), QSize(320, 480));
    SpecialTabBarController* tabs = delegate->tabBarController();
    // QVERIFY returns from the test on failure, so the calls through tabs below never meet a null
    // pointer.
    QVERIFY(tabs);
    QCOMPARE(tabs->count(), 4);
    const QStringList titles{"Radio", "News", "Calendar", "Gallery"};
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(tabs->tabText(i), titles[i]);
        QVERIFY2(!tabs->tabIcon(i).isNull(), qPrintable(titles[i]));
    }
    // The radio screen is the tab's own widget, while the other three tabs hold navigation
    // controllers.
    QVERIFY(qobject_cast<MainViewController*>(tabs->widget(0)));
    for (int i = 1; i < 4; ++i) {
        auto* navigation = qobject_cast<ui::NavigationController*>(tabs->widget(i));
        QVERIFY(navigation);
        // The top screen is asked for only once the view is loaded.
        navigation->loadViewIfNeeded();
        QVERIFY2(navigation->topViewController(), "the tab's screen sits in a navigation controller");
    }
}

void AppDelegateTest::usageReportingStartsBeforeTheTabBarIsPlaced() {
    auto delegate = VelmoraOrisoAppDelegate::fromMainInterface();
    auto* window = static_cast<ui::Window*>(delegate->window());
    // Shown before launch because a child widget counts as visible only when its window is;
    // otherwise the isVisible checks could not tell a placed tab bar from an unplaced one.
    window->show();
    // Starts as true so that a starter that is never called fails the test.
    bool placedAtStart = true;
    QString keyGiven;
    delegate->setUsageReportStarter([&](const QString& key) {
        keyGiven = key;
        placedAtStart = window->subviews().contains(delegate->tabBarController()) ||
                        delegate->tabBarController()->isVisible();
    });
    delegate->applicationDidFinishLaunching();
    QVERIFY(!placedAtStart);
    QCOMPARE(keyGiven.size(), 20);
    for (QChar c : keyGiven) QVERIFY(c.isUpper() || c.isDigit());
    QVERIFY(window->subviews().contains(delegate->tabBarController()));
    QVERIFY(delegate->tabBarController()->isVisible());
    // Geometry is relative to the parent, so equality means the tab bar starts at 0,0 and fills
    // the window.
    QCOMPARE(delegate->tabBarController()->geometry(), window->rect());
}

void AppDelegateTest::theUsageReportNotesTheStartAndNeverTheKey() {
    const QString key = QStringLiteral("ABCDEFGHIJ0123456789");
    // A log left by an earlier run would add its own start lines to the count.
    QFile::remove(ui::UsageReport::logPath());
    ui::UsageReport::startWithKey(key);
    ui::UsageReport::startWithKey(key);  // once per process
    QFile log(ui::UsageReport::logPath());
    QVERIFY2(log.open(QIODevice::ReadOnly), qPrintable(log.fileName()));
    const QByteArray text = log.readAll();
    QCOMPARE(text.count("start "), 1);
    QVERIFY(text.contains("version"));
    QVERIFY(!text.contains(key.toUtf8()));
    // The variable must be set for this test: unset, it reads as empty and the expected prefix
    // shrinks to "/velmora-oriso/".
    QVERIFY(ui::UsageReport::logPath().startsWith(qEnvironmentVariable("XDG_DATA_HOME") + "/velmora-oriso/"));
}

namespace {

// A screen that turns to every orientation but upside down, as the photo
// browser does.
class TurningScreen : public ui::ViewController {
public:
    bool shouldAutorotateToInterfaceOrientation(int orientation) override {
        return orientation != ui::InterfaceOrientationPortraitUpsideDown;
    }
};

}  // namespace

// The tab bar answers what the selected tab's screen answers: the radio's
// default (portrait only), and on the news tab, with a turning screen on
// top, that screen's answer.
void AppDelegateTest::rotationFollowsTheSelectedTab() {
    auto delegate = VelmoraOrisoAppDelegate::fromMainInterface();
    // An empty starter keeps this launch from using up the process's single start.
    delegate->setUsageReportStarter([](const QString&) {});
    delegate->applicationDidFinishLaunching();
    SpecialTabBarController* tabs = delegate->tabBarController();
    auto* news = qobject_cast<ui::NavigationController*>(tabs->widget(1));
    QVERIFY(news);
    news->loadViewIfNeeded();
    news->pushViewController(new TurningScreen, false);
    // Only the landscape rows tell the tabs apart: false on the radio tab, true under the turning
    // screen.
    const struct {
        int orientation;
        bool onRadio, onNews;
    } answers[] = {
        {ui::InterfaceOrientationPortrait, true, true},
        {ui::InterfaceOrientationPortraitUpsideDown, false, false},
        {ui::InterfaceOrientationLandscapeLeft, false, true},
        {ui::InterfaceOrientationLandscapeRight, false, true},
    };
    // Going back to tab 0 shows that the news tab's answer does not stick.
    for (int tab : {0, 1, 0}) {
        tabs->setSelectedIndex(tab);
        for (const auto& answer : answers)
            QVERIFY2(tabs->shouldAutorotateToInterfaceOrientation(answer.orientation) ==
                         (tab == 0 ? answer.onRadio : answer.onNews),
                     qPrintable(QStringLiteral("tab %1, orientation %2").arg(tab).arg(answer.orientation)));
    }
}

// Creates the application object, which must exist before any widget, then runs the private slots
// in their declared order.
QTEST_MAIN(AppDelegateTest)
#include "VelmoraOrisoAppDelegate_qtest.moc"
