// The radio screen's rules, against a stand-in facade: status texts, button
// rules, hold-to-seek, titles, the no-network rule, appearances, and
// callbacks that arrive from other threads.
#include "FakeRadio.h"
#include "FlipsideViewController.h"
#include "MainViewController.h"

#include "AudioStreamEngine/BufferView.h"
#include "Platform/UI/AlertView.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/Images.h"
#include "Platform/UI/TextLabel.h"

#include <QFontInfo>
#include <QMouseEvent>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

namespace {

// Sends one callback on a thread of its own, as the engine does.
void fromAnotherThread(const std::function<void()>& callback) {
    // Joining makes sure the callback has returned before the test goes on. Whatever it handed to
    // the main thread is still queued then, which is why the callers run processEvents next. A
    // callback that waited for the main thread would hang here.
    std::thread(callback).join();
}

// Compares pixels, since a button does not tell the name of the picture it shows.
bool showsImage(ui::Button* button, const char* name) {
    return button->image(ui::ControlState::Normal).toImage() == ui::imageNamed(name).toImage();
}

// Recognises the step timer by its interval, as the screen's other timers are among its children
// too. Another running timer with the same interval would be counted along with it.
int activeStepTimers(QObject* screen) {
    int running = 0;
    for (QTimer* timer : screen->findChildren<QTimer*>())
        if (timer->isActive() && timer->interval() == MainViewController::kStepTimerMilliseconds) ++running;
    return running;
}

// Press and release are separate helpers so that a test can let time pass between them and hold
// the button.
void press(ui::Button* button) {
    QTest::mousePress(button, Qt::LeftButton, {}, button->rect().center());
}
void releaseInside(ui::Button* button) {
    QTest::mouseRelease(button, Qt::LeftButton, {}, button->rect().center());
}
void releaseOutside(ui::Button* button) {
    // 200 points beyond the button's right and bottom edges, clear of any margin around it.
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(button->width() + 200, button->height() + 200));
}

}  // namespace

class MainViewControllerTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void firstAppearanceHandsTheAddressOverOffTheMainThread();
    void secondAppearanceStartsNoSecondBufferTimer();
    void statusTexts_data();
    void statusTexts();
    void buttonRules_data();
    void buttonRules();
    void playOrStopStartsOrPausesNeverStops_data();
    void playOrStopStartsOrPausesNeverStops();
    void aTapTakesOneStep();
    void aOneSecondHoldTakesFourSteps();
    void pressingRewindWhileForwardIsHeldLeavesOneTimer();
    void everyEndingOfAHoldStopsIt_data();
    void everyEndingOfAHoldStopsIt();
    void aButtonDisabledWhileHeldEndsTheHold();
    void reachingTheLiveEdgeEndsTheStepping_data();
    void reachingTheLiveEdgeEndsTheStepping();
    void titlesOfThreeCharactersAreShown_data();
    void titlesOfThreeCharactersAreShown();
    void theStatusLineKeepsItsBoxAndFont();
    void aLongTitleShowsWholeLinesEndingInAnEllipsis();
    void statusCallbacks_data();
    void statusCallbacks();
    void callbacksFromOtherThreadsArriveInOrder();
    void aLateStatusAnnouncementLeavesTheLabel_data();
    void aLateStatusAnnouncementLeavesTheLabel();
    void noNetworkRule();
    void bufferDisplayCopiesTheFigures();
    void infoFlipsAndDoneReturns();
    void doneWithAGoneOwnerDoesNothing();

private:
    void appear();
    // Shared with the facade maker and, through it, with the screens, so the fake a test adjusts
    // is the one the screen asks.
    std::shared_ptr<FakeRadio> radio;
    std::unique_ptr<MainViewController> screen;
    // The time the screen's clock returns, in seconds. It moves only when a test adds to it; being
    // atomic, it can also be read from a callback's thread.
    std::atomic<std::int64_t> now{1'800'000'000};
};

// The maker and the clock have to be in place before the screen is created. The view is loaded and
// shown, but its appearance methods are not called: tests that need the facade's listener call
// appear themselves.
void MainViewControllerTest::init() {
    MainViewController::resetProcessState();
    radio = std::make_shared<FakeRadio>();
    // Captures its own copy of the pointer, so the maker stays valid whatever happens to the
    // member.
    MainViewController::setFacadeMaker([r = radio] { return r; });
    MainViewController::setClock([this] { return now.load(); });
    screen = std::make_unique<MainViewController>();
    screen->resize(320, 431);
    screen->loadViewIfNeeded();
    screen->show();
}

void MainViewControllerTest::cleanup() {
    // The screen goes first, while the facade and the clock it uses still exist. The clock
    // captures this object and is removed before the test ends.
    screen.reset();
    MainViewController::resetProcessState();
    MainViewController::setFacadeMaker(nullptr);
    MainViewController::setClock(nullptr);
    radio.reset();
}

// The screen appears on a stopped stream. The appearance's thread hands its
// button and label changes to the main thread; they have all arrived once
// its status text shows.
void MainViewControllerTest::appear() {
    screen->statusLabel()->setText(QString());
    screen->viewWillAppear(false);
    screen->viewDidAppear(false);
    QTRY_VERIFY(radio->urlSets.load() > 0);
    QTRY_COMPARE(screen->statusLabel()->text(), QStringLiteral("Press play button to listen."));
}

void MainViewControllerTest::firstAppearanceHandsTheAddressOverOffTheMainThread() {
    QCOMPARE(radio->urlSets.load(), 0);  // loading alone starts nothing
    // Not what the appearance shows, so that only the appearance can show it.
    screen->statusLabel()->setText("not yet");
    screen->setButtonToStopImage();
    appear();
    QTRY_COMPARE(radio->delegateSets.load(), 1);
    QVERIFY(radio->urlSetOffTheMainThread.load());
    QCOMPARE(radio->lastUrl().value_or(""), qEnvironmentVariable("VELMORA_STREAM_URL", "http://127.0.0.1:8104/").toStdString());
    QCOMPARE(radio->lastIsFile(), false);
    QVERIFY(radio->listener() != nullptr);
    QTRY_COMPARE(screen->statusLabel()->text(), QStringLiteral("Press play button to listen."));
    QVERIFY(showsImage(screen->playControl(), "32pxplay.png"));
    QVERIFY(!screen->rewindControl()->isEnabled());
    QVERIFY(!screen->fastForwardControl()->isEnabled());
}

void MainViewControllerTest::secondAppearanceStartsNoSecondBufferTimer() {
    appear();
    QVERIFY(screen->isBufferDisplayRunning());
    // The number of timers is compared after the second appearance; one more would mean that a
    // second buffer timer had been created.
    const auto timersAfterFirst = screen->findChildren<QTimer*>().size();
    screen->viewWillDisappear(false);
    screen->viewDidDisappear(false);
    appear();
    QTRY_COMPARE(radio->urlSets.load(), 2);  // the address again, unchanged
    QCOMPARE(screen->findChildren<QTimer*>().size(), timersAfterFirst);
    // A second screen of the same process shares the one facade and starts no timer.
    MainViewController other;
    other.loadViewIfNeeded();
    other.viewWillAppear(false);
    // The buffer display is run by the first screen of the process only, while the facade is the
    // same object for both.
    QVERIFY(!other.isBufferDisplayRunning());
    QCOMPARE(MainViewController::processFacade().get(), radio.get());
    QTRY_COMPARE(radio->urlSets.load(), 3);
}

void MainViewControllerTest::statusTexts_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    QTest::newRow("stopped") << 0 << "Press play button to listen.";
    QTest::newRow("connecting") << 1 << "Connecting...";
    QTest::newRow("buffering") << 2 << "Buffering...";
    QTest::newRow("playing shows the title") << 3 << "Velmora Oriso Radio - Opening Night";
    // Paused, like a status the screen does not know, has no text of its own and must leave the
    // label untouched.
    QTest::newRow("paused keeps the text") << 4 << "earlier text";
    QTest::newRow("unknown keeps the text") << 7 << "earlier text";
}

void MainViewControllerTest::statusTexts() {
    QFETCH(int, status);
    QFETCH(QString, text);
    // A text that no status produces, so that "left alone" can be told from "set again".
    screen->statusLabel()->setText("earlier text");
    radio->status = status;
    radio->setTitle("Velmora Oriso Radio - Opening Night");
    // Called off the main thread on purpose: the label changes only when processEvents delivers
    // the hand-off.
    fromAnotherThread([this] { screen->updateStatusString(); });
    QCoreApplication::processEvents();
    QCOMPARE(screen->statusLabel()->text(), text);
}

void MainViewControllerTest::buttonRules_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("forwardAllowed");
    QTest::addColumn<QString>("image");
    QTest::addColumn<bool>("rewindEnabled");
    QTest::addColumn<bool>("forwardEnabled");
    // Stopped and paused disable both step buttons even though the radio would allow a step
    // forward.
    QTest::newRow("stopped") << 0 << true << "32pxplay.png" << false << false;
    QTest::newRow("connecting") << 1 << true << "32pxpause.png" << true << true;
    QTest::newRow("buffering, no step ahead") << 2 << false << "32pxpause.png" << true << false;
    QTest::newRow("playing") << 3 << true << "32pxpause.png" << true << true;
    // Fast-forward needs both a running stream and the radio's permission; rewind depends on the
    // status alone.
    QTest::newRow("playing, at the live edge") << 3 << false << "32pxpause.png" << true << false;
    QTest::newRow("paused") << 4 << true << "32pxplay.png" << false << false;
}

void MainViewControllerTest::buttonRules() {
    QFETCH(int, status);
    QFETCH(bool, forwardAllowed);
    QFETCH(QString, image);
    QFETCH(bool, rewindEnabled);
    QFETCH(bool, forwardEnabled);
    radio->status = status;
    radio->fastForwardAllowed = forwardAllowed;
    // Called on the main thread here, so the result can be read without running the event loop.
    screen->updateAudioButtons();
    QVERIFY(showsImage(screen->playControl(), qPrintable(image)));
    QCOMPARE(screen->rewindControl()->isEnabled(), rewindEnabled);
    QCOMPARE(screen->fastForwardControl()->isEnabled(), forwardEnabled);
}

void MainViewControllerTest::playOrStopStartsOrPausesNeverStops_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("starts");
    QTest::addColumn<int>("pauses");
    // Statuses 0 and 4 start the radio; 1, 2 and 3 pause it. So a tap while it is still connecting
    // counts as a pause.
    for (int status = 0; status <= 4; ++status)
        QTest::addRow("status %d", status) << status << int(status == 0 || status == 4)
                                           << int(status != 0 && status != 4);
}

void MainViewControllerTest::playOrStopStartsOrPausesNeverStops() {
    QFETCH(int, status);
    QFETCH(int, starts);
    QFETCH(int, pauses);
    radio->status = status;
    screen->statusLabel()->setText("as it was");
    QTest::mouseClick(screen->playControl(), Qt::LeftButton);
    QCOMPARE(radio->starts.load(), starts);
    QCOMPARE(radio->pauses.load(), pauses);
    // The button never calls stop, not even while the radio is connecting or buffering.
    QCOMPARE(radio->stops.load(), 0);
    QCOMPARE(screen->statusLabel()->text(), QStringLiteral("as it was"));  // the tap leaves the label
}

void MainViewControllerTest::aTapTakesOneStep() {
    radio->status = 3;
    // Brings the buttons in line with status 3. Without it they could still be disabled and would
    // ignore the press.
    screen->updateAudioButtons();
    press(screen->fastForwardControl());
    releaseInside(screen->fastForwardControl());
    press(screen->rewindControl());
    releaseInside(screen->rewindControl());
    QVERIFY(!screen->isStepTimerRunning());
    // Longer than one interval of 0.3 s, so a timer that had survived the release would have added
    // a step by now.
    QTest::qWait(400);
    QCOMPARE(radio->forwardSteps.load(), 1);
    QCOMPARE(radio->rewindSteps.load(), 1);
}

// Steps at 0, 0.3, 0.6 and 0.9 s: four, 40 s of audio.
void MainViewControllerTest::aOneSecondHoldTakesFourSteps() {
    radio->status = 3;
    screen->updateAudioButtons();
    press(screen->rewindControl());
    QCOMPARE(radio->rewindSteps.load(), 1);  // the first at once
    // The timer fires at 300, 600 and 900 ms and would next fire at 1200, so a wait of 1000 ms
    // leaves room on both sides for a late event loop.
    QTest::qWait(1000);
    releaseInside(screen->rewindControl());
    QCOMPARE(radio->rewindSteps.load(), 4);
    // Another wait of more than one interval shows that the release really ended the steps.
    QTest::qWait(400);
    QCOMPARE(radio->rewindSteps.load(), 4);
}

void MainViewControllerTest::pressingRewindWhileForwardIsHeldLeavesOneTimer() {
    radio->status = 3;
    screen->updateAudioButtons();
    press(screen->fastForwardControl());
    press(screen->rewindControl());
    // The second press takes the step timer over instead of adding one; two running timers would
    // step in both directions at once.
    QCOMPARE(activeStepTimers(screen.get()), 1);
    // Room for the ticks at 300 and 600 ms, which make three rewinds together with the one at the
    // press.
    QTest::qWait(650);
    QCOMPARE(radio->forwardSteps.load(), 1);  // only its first step: the rewind took the timer
    QVERIFY(radio->rewindSteps.load() >= 3);
    releaseInside(screen->fastForwardControl());  // either button's release stops the one timer
    QVERIFY(!screen->isStepTimerRunning());
    // Read after the release and compared after the wait, so the number of steps made during the
    // hold does not matter.
    const int rewinds = radio->rewindSteps;
    QTest::qWait(400);
    QCOMPARE(radio->rewindSteps.load(), rewinds);
}

void MainViewControllerTest::everyEndingOfAHoldStopsIt_data() {
    QTest::addColumn<int>("ending");
    QTest::newRow("released inside") << 0;
    QTest::newRow("released outside") << 1;
    QTest::newRow("cancelled: the button hidden") << 2;
}

void MainViewControllerTest::everyEndingOfAHoldStopsIt() {
    QFETCH(int, ending);
    radio->status = 3;
    screen->updateAudioButtons();
    ui::Button* button = screen->fastForwardControl();
    press(button);
    QVERIFY(screen->isStepTimerRunning());
    if (ending == 0) releaseInside(button);
    if (ending == 1) releaseOutside(button);
    // A button hidden while held gets no release, so the screen has to end the hold on the
    // cancellation instead.
    if (ending == 2) button->hide();
    QVERIFY(!screen->isStepTimerRunning());
    const int steps = radio->forwardSteps;
    QTest::qWait(400);
    QCOMPARE(radio->forwardSteps.load(), steps);
}

// The stream stops while fast-forward is held: the button is disabled,
// gets no release, and the hold still ends.
void MainViewControllerTest::aButtonDisabledWhileHeldEndsTheHold() {
    // Needed so that the radio has a listener, through which the stop is announced below.
    appear();
    radio->status = 3;
    screen->updateAudioButtons();
    press(screen->fastForwardControl());
    QVERIFY(screen->isStepTimerRunning());
    radio->status = 0;
    // The status was changed first, then the stop is announced from another thread. The main
    // thread disables the button when the hand-off reaches it, and only then does the hold end.
    fromAnotherThread([this] { radio->listener()->VTNPlayStopped(); });
    QTRY_VERIFY(!screen->fastForwardControl()->isEnabled());
    QVERIFY(!screen->isStepTimerRunning());
    const int steps = radio->forwardSteps;
    QTest::qWait(400);
    QCOMPARE(radio->forwardSteps.load(), steps);
}

// Fast-forward reaches the live edge: the step that gets there disables the
// button, which ends its touch at once (or, begun without a touch, gets no
// ending at all). The stepping must end there, and a pause must then hold:
// a step resumes a pause.
void MainViewControllerTest::reachingTheLiveEdgeEndsTheStepping_data() {
    QTest::addColumn<int>("stepsBack");
    QTest::addColumn<bool>("touched");
    QTest::newRow("a tap whose step reaches the edge") << 1 << true;
    QTest::newRow("a hold whose second step reaches the edge") << 2 << true;
    QTest::newRow("begun without a touch, its step reaches the edge") << 1 << false;
}

void MainViewControllerTest::reachingTheLiveEdgeEndsTheStepping() {
    QFETCH(int, stepsBack);
    QFETCH(bool, touched);
    radio->status = 3;
    radio->stepsBehindLive = 0;
    screen->updateAudioButtons();
    ui::Button* forward = screen->fastForwardControl();
    QVERIFY(!forward->isEnabled());
    for (int i = 0; i < stepsBack; ++i) {
        press(screen->rewindControl());
        releaseInside(screen->rewindControl());
    }
    QCOMPARE(radio->stepsBehindLive.load(), stepsBack);
    QVERIFY(forward->isEnabled());

    if (touched)
        press(forward);
    else
        screen->fastForwardDown();
    QTRY_VERIFY(!forward->isEnabled());  // at the live edge
    QCOMPARE(radio->forwardSteps.load(), stepsBack);
    QVERIFY(!screen->isStepTimerRunning());
    QCOMPARE(activeStepTimers(screen.get()), 0);
    if (touched) releaseInside(forward);  // the touch has ended already

    QTest::mouseClick(screen->playControl(), Qt::LeftButton);
    QCOMPARE(radio->status.load(), 4);
    QVERIFY(showsImage(screen->playControl(), "32pxplay.png"));
    QTest::qWait(2 * MainViewController::kStepTimerMilliseconds);
    QCOMPARE(radio->forwardSteps.load(), stepsBack);
    QCOMPARE(radio->status.load(), 4);  // still paused
    QVERIFY(showsImage(screen->playControl(), "32pxplay.png"));
}

void MainViewControllerTest::titlesOfThreeCharactersAreShown_data() {
    QTest::addColumn<bool>("hasTitle");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("saved");
    QTest::newRow("three characters") << true << "abc" << "abc" << "abc";
    // A title of two characters is too short for the label but is saved all the same.
    QTest::newRow("two characters") << true << "ab" << "before" << "ab";
    // Three characters that take six bytes in UTF-8: the title must be decoded, and come out whole
    // in the label and in the saved text.
    QTest::newRow("three characters of two bytes each") << true << "\u00e9\u00e8\u00ea" << "\u00e9\u00e8\u00ea"
                                                        << "\u00e9\u00e8\u00ea";
    QTest::newRow("empty") << true << "" << "before" << "";
    // No title at all behaves like an empty one: the label stays, and the saved text becomes
    // empty.
    QTest::newRow("none") << false << "" << "before" << "";
}

void MainViewControllerTest::titlesOfThreeCharactersAreShown() {
    QFETCH(bool, hasTitle);
    QFETCH(QString, title);
    QFETCH(QString, shown);
    QFETCH(QString, saved);
    appear();
    QCoreApplication::processEvents();
    screen->statusLabel()->setText("before");
    // Passes nothing, and not an empty string, for the "none" row, so both cases are really
    // different for the screen.
    radio->setTitle(hasTitle ? std::optional<std::string>(title.toStdString()) : std::nullopt);
    fromAnotherThread([this] { radio->listener()->VTNMetaChanged(); });
    QCoreApplication::processEvents();
    QCOMPARE(screen->statusLabel()->text(), shown);
    QCOMPARE(screen->savedAlbumInfo(), saved);
}

// The status line: 300 by 44 points, white bold Liberation Sans of 15
// points, centred, as many lines as fit.
void MainViewControllerTest::theStatusLineKeepsItsBoxAndFont() {
    ui::TextLabel* label = screen->statusLabel();
    QCOMPARE(label->geometry(), QRect(10, 256, 300, 44));
    const QFontInfo font(label->textFont());
    QCOMPARE(font.family(), QStringLiteral("Liberation Sans"));
    QCOMPARE(font.pixelSize(), 15);
    QVERIFY(font.bold());
    QCOMPARE(label->textColor(), QColor(Qt::white));
    QCOMPARE(label->alignment(), Qt::Alignment(Qt::AlignCenter));
    QCOMPARE(label->numberOfLines(), 0);
}

namespace {

// The runs [first, last] of the positions from..to for which inked(i) holds.
template <class Inked>
QVector<QPair<int, int>> runsOf(int from, int to, Inked inked) {
    QVector<QPair<int, int>> runs;
    for (int i = from; i <= to; ++i) {
        if (!inked(i)) continue;
        if (!runs.isEmpty() && runs.last().second == i - 1)
            runs.last().second = i;
        else
            runs.append({i, i});
    }
    return runs;
}

// The rows of a transparent picture that hold ink, as runs.
QVector<QPair<int, int>> inkedBands(const QImage& image, QRect within) {
    return runsOf(within.top(), within.bottom(), [&](int y) {
        for (int x = within.left(); x <= within.right(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0) return true;
        return false;
    });
}

// The columns that hold ink in the rows [top, bottom], as runs.
QVector<QPair<int, int>> inkedColumns(const QImage& image, int top, int bottom) {
    return runsOf(0, image.width() - 1, [&](int x) {
        for (int y = top; y <= bottom; ++y)
            if (qAlpha(image.pixel(x, y)) > 96) return true;
        return false;
    });
}

}  // namespace

// A title that wraps to three lines in the two that fit: the label draws
// two whole lines, the second ending in an ellipsis, and keeps the title.
void MainViewControllerTest::aLongTitleShowsWholeLinesEndingInAnEllipsis() {
    const QString title =
        QStringLiteral("The Very Long Extended Sunrise Remix Of A Terrace Anthem By Kestrel Vane And Mara Holt");
    appear();
    radio->status = 3;
    radio->setTitle(title.toStdString());
    fromAnotherThread([this] { radio->listener()->VTNMetaChanged(); });
    QCoreApplication::processEvents();
    ui::TextLabel* label = screen->statusLabel();
    QCOMPARE(label->text(), title);

    QImage drawn(label->size(), QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    label->render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
    const QVector<QPair<int, int>> lines = inkedBands(drawn, drawn.rect());
    QCOMPARE(lines.size(), 2);
    // A line cut by the label's edge has ink in its first or last row.
    QVERIFY2(lines.first().first > 0, "the first line is cut at the top");
    QVERIFY2(lines.last().second < drawn.height() - 1, "the last line is cut at the bottom");
    // The last line ends in three dots, low on the line, each narrow.
    const auto [top, bottom] = lines.last();
    const QVector<QPair<int, int>> marks = inkedColumns(drawn, top, bottom);
    QVERIFY(marks.size() > 3);
    for (qsizetype i = marks.size() - 3; i < marks.size(); ++i) {
        const QRect mark(marks[i].first, top, marks[i].second - marks[i].first + 1, bottom - top + 1);
        const QVector<QPair<int, int>> rows = inkedBands(drawn, mark);
        QVERIFY2(rows.size() == 1 && rows.first().first > top + (bottom - top) / 2 && mark.width() <= 4,
                 qPrintable(QStringLiteral("mark %1 of the last line, columns %2-%3, is not a dot")
                                .arg(i).arg(marks[i].first).arg(marks[i].second)));
    }
}

void MainViewControllerTest::statusCallbacks_data() {
    QTest::addColumn<int>("callback");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    // The buttons afterwards. The test starts them as no refresh leaves them
    // (the play image with both seek buttons on), so a callback that must
    // leave them alone is seen to, and one that refreshes them is seen to.
    QTest::addColumn<QString>("image");
    QTest::addColumn<bool>("rewindEnabled");
    QTest::addColumn<bool>("forwardEnabled");
    QTest::newRow("connecting") << 0 << 1 << "Connecting..." << "32pxpause.png" << true << false;
    QTest::newRow("buffering leaves the buttons") << 1 << 2 << "Buffering..." << "32pxplay.png" << true << true;
    QTest::newRow("started, with a title, leaves the buttons") << 2 << 3 << "Night Title" << "32pxplay.png" << true
                                                              << true;
    QTest::newRow("stopped") << 3 << 0 << "Press play button to listen." << "32pxplay.png" << false << false;
    QTest::newRow("paused keeps the text") << 4 << 4 << "before" << "32pxplay.png" << false << false;
}

void MainViewControllerTest::statusCallbacks() {
    QFETCH(int, callback);
    QFETCH(int, status);
    QFETCH(QString, text);
    QFETCH(QString, image);
    QFETCH(bool, rewindEnabled);
    QFETCH(bool, forwardEnabled);
    appear();
    screen->setButtonToPlayImage();
    screen->rewindControl()->setEnabled(true);
    screen->fastForwardControl()->setEnabled(true);
    radio->fastForwardAllowed = false;  // a refresh turns fast-forward off
    screen->statusLabel()->setText("before");
    radio->status = status;
    radio->setTitle("Night Title");
    fromAnotherThread([this, callback] {
        auto listener = radio->listener();
        switch (callback) {
        case 0: listener->VTNConnecting(); break;
        case 1: listener->VTNIsBuffering(); break;
        case 2: listener->VTNPlayStarted(); break;
        case 3: listener->VTNPlayStopped(); break;
        case 4: listener->VTNPlayPaused(); break;
        }
    });
    QCoreApplication::processEvents();
    QCOMPARE(screen->statusLabel()->text(), text);
    QVERIFY2(showsImage(screen->playControl(), qPrintable(image)), qPrintable(image));
    QCOMPARE(screen->rewindControl()->isEnabled(), rewindEnabled);
    QCOMPARE(screen->fastForwardControl()->isEnabled(), forwardEnabled);
}

// Many callbacks from several threads, each thread's in order: the label
// ends with the last one sent, and the hand-offs never wait for the main
// thread (which is busy in this test until they have all been sent).
void MainViewControllerTest::callbacksFromOtherThreadsArriveInOrder() {
    appear();
    QCoreApplication::processEvents();
    auto listener = radio->listener();
    // The main thread stays blocked in join while all 500 titles are sent, so nothing is shown
    // until processEvents works through the queue in order.
    radio->setTitle("Title 499");
    std::thread sender([this, listener] {
        for (int i = 0; i < 500; ++i) {
            radio->setTitle("Title " + std::to_string(i));
            listener->VTNMetaChanged();
        }
    });
    sender.join();  // would hang if a hand-off waited for this (blocked) main thread
    QCoreApplication::processEvents();
    QCOMPARE(screen->statusLabel()->text(), QStringLiteral("Title 499"));
    // A callback from a different thread, sent after the first has ended, must land after all the
    // titles.
    radio->status = 2;
    std::thread last([listener] { listener->VTNIsBuffering(); });
    last.join();
    QCoreApplication::processEvents();
    QCOMPARE(screen->statusLabel()->text(), QStringLiteral("Buffering..."));
}

// Announcements run on threads of their own: one that comes after the
// stream has moved on shows nothing.
void MainViewControllerTest::aLateStatusAnnouncementLeavesTheLabel_data() {
    QTest::addColumn<int>("callback");
    QTest::addColumn<int>("status");
    // Each row pairs an announcement with a status it doesn't fit, using the same callback numbers
    // as statusCallbacks.
    QTest::newRow("buffering, announced while playing") << 1 << 3;
    QTest::newRow("connecting, announced while buffering") << 0 << 2;
    QTest::newRow("started, announced after a stop") << 2 << 0;
    QTest::newRow("stopped, announced after a new connection") << 3 << 1;
}

void MainViewControllerTest::aLateStatusAnnouncementLeavesTheLabel() {
    QFETCH(int, callback);
    QFETCH(int, status);
    appear();
    QCoreApplication::processEvents();
    screen->statusLabel()->setText("as it is");
    // Already the newer status when the older announcement goes out, as if the stream had moved on
    // in between.
    radio->status = status;
    fromAnotherThread([this, callback] {
        auto listener = radio->listener();
        switch (callback) {
        case 0: listener->VTNConnecting(); break;
        case 1: listener->VTNIsBuffering(); break;
        case 2: listener->VTNPlayStarted(); break;
        case 3: listener->VTNPlayStopped(); break;
        }
    });
    QCoreApplication::processEvents();
    QCOMPARE(screen->statusLabel()->text(), QStringLiteral("as it is"));
}

void MainViewControllerTest::noNetworkRule() {
    appear();
    QCoreApplication::processEvents();
    auto listener = radio->listener();
    // One report sent as the engine sends it, from another thread, and then delivered, so its
    // effects can be read right after the call.
    auto report = [&] {
        fromAnotherThread([listener] { listener->VTNNoNetworkFound(); });
        QCoreApplication::processEvents();
    };
    radio->status = 1;
    screen->updateAudioButtons();
    report();  // the first of the process: silent
    QCOMPARE(radio->stops.load(), 0);
    QVERIFY(!ui::AlertView::visibleAlert());
    // One second after the first report. The next step makes it two, which is where reports begin
    // to count.
    now += 1;
    report();  // under 2 s: silent
    QCOMPARE(radio->stops.load(), 0);
    now += 1;
    // While buffered audio is still playing, a lost network neither stops the radio nor interrupts
    // with an alert, however late the report.
    radio->audioPlaying = true;
    report();  // 2 s on, but audio plays from the buffer: silent
    QCOMPARE(radio->stops.load(), 0);
    QVERIFY(!ui::AlertView::visibleAlert());
    radio->audioPlaying = false;
    report();  // 2 s on, nothing plays: stop and alert
    QCOMPARE(radio->stops.load(), 1);
    QTRY_VERIFY(ui::AlertView::visibleAlert() != nullptr);
    ui::AlertView* alert = ui::AlertView::visibleAlert();
    QCOMPARE(alert->title(), QStringLiteral("No Network"));
    QCOMPARE(alert->message(),
             QStringLiteral("A network connection is required.  Please verifiy your network settings and try again."));
    // Stopping is followed by an update of the buttons, so the play picture is back although the
    // fake's status was never changed by the test.
    QVERIFY(showsImage(screen->playControl(), "32pxplay.png"));
    alert->dismissWithClickedButtonIndex(0);
    QTRY_VERIFY(!ui::AlertView::visibleAlert());
    // 62 seconds after the first report and 60 after the last one. Had the time been restarted by
    // each report, this one would have to be silent again if it counted as a first.
    now += 60;
    report();  // the first report's time is kept: every later one counts
    QCOMPARE(radio->stops.load(), 2);
    QTRY_VERIFY(ui::AlertView::visibleAlert() != nullptr);
    // Dismissed so that no alert is left open for the next test.
    ui::AlertView::visibleAlert()->dismissWithClickedButtonIndex(0);
}

// Four different figures, each copied into its own place.
void MainViewControllerTest::bufferDisplayCopiesTheFigures() {
    radio->size = 1200;
    radio->usage = 600;
    radio->playing = 300;
    radio->offset = 450;
    appear();
    QTRY_COMPARE(screen->bufferDisplay()->bufferCount(), 600u);
    QCOMPARE(screen->bufferDisplay()->bufferSize(), 1200u);
    QCOMPARE(screen->bufferDisplay()->currBuffPtr(), 300u);
    QCOMPARE(screen->bufferDisplay()->bufferByteOffset(), 450u);
    radio->usage = 601;
    radio->offset = 0;
    QTRY_COMPARE(screen->bufferDisplay()->bufferCount(), 601u);
    QCOMPARE(screen->bufferDisplay()->bufferByteOffset(), 0u);
}

void MainViewControllerTest::infoFlipsAndDoneReturns() {
    appear();
    QTest::mouseClick(screen->infoControl(), Qt::LeftButton);
    auto* info = qobject_cast<FlipsideViewController*>(screen->modalViewController());
    QVERIFY(info);
    QCOMPARE(info->modalTransitionStyle(), ui::ModalTransitionStyle::FlipHorizontal);
    // The cast gives the address of the delegate part of the screen, which with multiple
    // inheritance need not be the address of the screen itself.
    QCOMPARE(info->delegate(), static_cast<FlipsideViewControllerDelegate*>(screen.get()));
    QCOMPARE(info->palette().color(QPalette::Window), QColor(Qt::black));
    QTRY_VERIFY(info->isVisible());
    QPointer<FlipsideViewController> gone(info);
    info->done();
    // The screen lets go of the info screen at once, while its destruction comes later from the
    // event loop, so only that is waited for.
    QVERIFY(!screen->modalViewController());
    QTRY_VERIFY(!gone);  // dismissing releases it
}

void MainViewControllerTest::doneWithAGoneOwnerDoesNothing() {
    FlipsideViewController info;
    info.loadViewIfNeeded();
    {
        // Lives only to the end of the inner block, so it is destroyed while the info screen still
        // has it set as delegate.
        MainViewController owner;
        info.setDelegate(&owner);
        QVERIFY(info.delegate());
    }
    // The reference to the delegate clears itself when the owner is destroyed; nobody has to call
    // setDelegate with null.
    QVERIFY(!info.delegate());
    info.done();  // must not reach the destroyed owner
}

QTEST_MAIN(MainViewControllerTest)
#include "MainViewController_qtest.moc"
