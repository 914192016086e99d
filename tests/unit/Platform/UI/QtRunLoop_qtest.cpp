// The engine's main run loop on the Qt event loop: posted work and timers
// run on the main thread in order, a cancel on that thread is final, and
// watches report readable descriptors.
#include "Platform/UI/QtRunLoop.h"

#include <QThread>
#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

#include <unistd.h>

// Drives a ui::QtRunLoop from the main thread and from short-lived helper threads, which are
// joined before results are checked. Callbacks capture locals by reference and are expected on the
// main thread while a QTRY_ macro, qWait or processEvents turns its event loop, so plain counters
// serve in most places. Each case builds its own loop except the last, which installs one as
// platform::RunLoop::main() for the length of a block.
class QtRunLoopTest : public QObject {
    Q_OBJECT
private slots:
    void postedWorkRunsOnTheMainThreadInOrder();
    void timersOfOneDelayRunInTheOrderAdded();
    void aCancelOnTheLoopThreadIsFinal();
    void aTimerCancelledFromAnotherThreadBeforeItFiresNeverRuns();
    void watchesReportAReadablePipeUntilRemoved();
    void installationMakesItTheMainRunLoop();
};

void QtRunLoopTest::postedWorkRunsOnTheMainThreadInOrder() {
    ui::QtRunLoop loop;
    std::vector<int> order;
    // Atomic, because a callback that did run on the wrong thread would write it from there.
    std::atomic<bool> offMain{false};
    std::thread poster([&] {
        for (int i = 0; i < 100; ++i)
            loop.post([&, i] {
                if (QThread::currentThread() != qApp->thread()) offMain = true;
                order.push_back(i);
            });
    });
    // The main thread turns no events before this join, so all 100 posts are already made when the
    // first may run.
    poster.join();
    QTRY_COMPARE(order.size(), size_t(100));
    for (int i = 0; i < 100; ++i) QCOMPARE(order[i], i);
    QVERIFY(!offMain);
    QVERIFY(loop.isLoopThread());
    bool otherThreadSays = true;
    std::thread([&] { otherThreadSays = loop.isLoopThread(); }).join();
    QVERIFY(!otherThreadSays);
}

void QtRunLoopTest::timersOfOneDelayRunInTheOrderAdded() {
    ui::QtRunLoop loop;
    std::vector<int> order;
    std::thread adder([&] {
        for (int i = 0; i < 20; ++i) loop.addTimer(0.05, [&, i] { order.push_back(i); });
    });
    adder.join();
    loop.addTimer(0.01, [&] { order.push_back(-1); });  // a shorter delay comes first
    QTRY_COMPARE(order.size(), size_t(21));
    QCOMPARE(order.front(), -1);
    // The -1 holds index 0, so timer 0 is expected at index 1 and timer 19 at index 20.
    for (int i = 0; i < 20; ++i) QCOMPARE(order[i + 1], i);
}

void QtRunLoopTest::aCancelOnTheLoopThreadIsFinal() {
    ui::QtRunLoop loop;
    int runs = 0;
    const auto id = loop.addTimer(0.0, [&] { ++runs; });
    loop.cancelTimer(id);
    loop.cancelTimer(id);  // twice is harmless
    QTest::qWait(50);
    QCOMPARE(runs, 0);
    const auto fired = loop.addTimer(0.0, [&] { ++runs; });
    QTRY_COMPARE(runs, 1);
    loop.cancelTimer(fired);  // after it fired: harmless
}

void QtRunLoopTest::aTimerCancelledFromAnotherThreadBeforeItFiresNeverRuns() {
    ui::QtRunLoop loop;
    std::atomic<int> runs{0};
    std::thread([&] {
        const auto id = loop.addTimer(0.1, [&] { ++runs; });
        loop.cancelTimer(id);
    }).join();
    // Outlasts the 0.1 s delay, so a timer that survived its cancel would have counted by now.
    QTest::qWait(250);
    QCOMPARE(runs.load(), 0);
}

void QtRunLoopTest::watchesReportAReadablePipeUntilRemoved() {
    ui::QtRunLoop loop;
    int fds[2];
    QVERIFY(::pipe(fds) == 0);
    int reports = 0;
    char byte = 0;
    platform::RunLoop::WatchId id = 0;
    std::thread([&] {
        id = loop.watchReadable(fds[0], [&] {
            ++reports;
            // Taking the byte empties the pipe; left unread, it would keep the descriptor readable
            // and could bring further reports.
            QVERIFY(::read(fds[0], &byte, 1) == 1);
        });
    }).join();
    QCoreApplication::processEvents();
    QVERIFY(::write(fds[1], "x", 1) == 1);
    QTRY_COMPARE(reports, 1);
    loop.removeWatch(id);
    // This byte stays in the pipe, so the descriptor is readable while no report may come.
    QVERIFY(::write(fds[1], "y", 1) == 1);
    QTest::qWait(50);
    QCOMPARE(reports, 1);
    ::close(fds[0]);
    ::close(fds[1]);
}

void QtRunLoopTest::installationMakesItTheMainRunLoop() {
    {
        ui::QtRunLoopInstallation installed;
        QVERIFY(platform::RunLoop::main()->isLoopThread());
        bool ran = false;
        platform::RunLoop::main()->post([&] { ran = true; });
        QTRY_VERIFY(ran);
    }
    // The headless default takes over again: its thread is not ours.
    QVERIFY(!platform::RunLoop::main()->isLoopThread());
}

QTEST_MAIN(QtRunLoopTest)
#include "QtRunLoop_qtest.moc"
