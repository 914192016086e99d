#include "Platform/RunLoop/HeadlessRunLoop.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

using platform::RunLoop;

namespace {

using namespace std::chrono_literals;

// A record of what ran on the loop, with a bounded wait for it.
class Journal {
public:
    void add(int entry) {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.push_back(entry);
        changed_.notify_all();
    }
    bool waitForSize(std::size_t size, std::chrono::seconds limit = 20s) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return entries_.size() >= size; });
    }
    std::vector<int> entries() {
        std::lock_guard<std::mutex> lock(mutex_);
        return entries_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<int> entries_;
};

// Runs fn on loop and waits for it.
void onLoop(RunLoop& loop, const std::function<void()>& fn) {
    std::promise<void> done;
    loop.post([&] {
        fn();
        done.set_value();
    });
    ASSERT_EQ(done.get_future().wait_for(20s), std::future_status::ready);
}

}  // namespace

TEST(HeadlessRunLoop, RunsPostedWorkInOrderOnItsOwnThread) {
    auto loop = platform::makeHeadlessRunLoop();
    EXPECT_FALSE(loop->isLoopThread());
    Journal journal;
    std::atomic<bool> allOnLoop{true};
    for (int i = 0; i < 100; ++i) {
        loop->post([&, i] {
            if (!loop->isLoopThread()) allOnLoop = false;
            journal.add(i);
        });
    }
    ASSERT_TRUE(journal.waitForSize(100));
    std::vector<int> expected(100);
    for (int i = 0; i < 100; ++i) expected[i] = i;
    EXPECT_EQ(journal.entries(), expected);
    EXPECT_TRUE(allOnLoop);
}

TEST(HeadlessRunLoop, TimersFireByDeadlineAndNotBefore) {
    auto loop = platform::makeHeadlessRunLoop();
    Journal journal;
    const auto start = std::chrono::steady_clock::now();
    std::atomic<double> firstFiredAfter{0.0};
    const RunLoop::TimerId a = loop->addTimer(0.30, [&] { journal.add(3); });
    const RunLoop::TimerId b = loop->addTimer(0.10, [&] {
        firstFiredAfter = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        journal.add(1);
    });
    const RunLoop::TimerId c = loop->addTimer(0.20, [&] { journal.add(2); });
    loop->addTimer(-1.0, [&] { journal.add(0); });  // a past deadline fires at once
    EXPECT_NE(a, 0u);
    EXPECT_NE(b, a);
    EXPECT_NE(c, b);
    ASSERT_TRUE(journal.waitForSize(4));
    EXPECT_EQ(journal.entries(), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_GE(firstFiredAfter.load(), 0.10);
}

TEST(HeadlessRunLoop, CancelledTimersNeverRun) {
    auto loop = platform::makeHeadlessRunLoop();
    Journal journal;
    // From another thread, well before the deadline.
    const RunLoop::TimerId far = loop->addTimer(0.2, [&] { journal.add(99); });
    loop->cancelTimer(far);
    loop->cancelTimer(far);  // twice is fine
    loop->cancelTimer(12345);

    // On the loop's thread, from a timer due at the same moment: the
    // cancelled one is due too, and still must not run.
    std::atomic<RunLoop::TimerId> second{0};
    onLoop(*loop, [&] {
        loop->addTimer(0.0, [&] {
            journal.add(1);
            loop->cancelTimer(second);
        });
        second = loop->addTimer(0.0, [&] { journal.add(98); });
        std::this_thread::sleep_for(20ms);  // both are due once this returns
    });
    // A timer added after both, which tells us the loop has passed them.
    loop->addTimer(0.3, [&] { journal.add(2); });
    ASSERT_TRUE(journal.waitForSize(2));
    EXPECT_EQ(journal.entries(), (std::vector<int>{1, 2}));
}

TEST(HeadlessRunLoop, WatchesADescriptorUntilTheWatchIsRemoved) {
    auto loop = platform::makeHeadlessRunLoop();
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    Journal journal;
    RunLoop::WatchId watch = 0;
    watch = loop->watchReadable(fds[0], [&] {
        char byte;
        if (::read(fds[0], &byte, 1) == 1) journal.add(byte);
        if (byte == 'b') loop->removeWatch(watch);  // on the loop's thread: no call after this
    });
    EXPECT_NE(watch, 0u);
    ASSERT_EQ(::write(fds[1], "a", 1), 1);
    ASSERT_TRUE(journal.waitForSize(1));
    ASSERT_EQ(::write(fds[1], "bc", 2), 2);
    ASSERT_TRUE(journal.waitForSize(2));
    // 'c' stays unread: had the watch survived, it would be read next turn.
    onLoop(*loop, [] {});
    onLoop(*loop, [] {});
    EXPECT_EQ(journal.entries(), (std::vector<int>{'a', 'b'}));
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(HeadlessRunLoop, ADescriptorClosedWhileWatchedIsDropped) {
    auto loop = platform::makeHeadlessRunLoop();
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::atomic<int> calls{0};
    loop->watchReadable(fds[0], [&] { ++calls; });
    onLoop(*loop, [&] { ::close(fds[0]); });
    // The loop still turns and runs work (it neither spins on nor trips over the dead descriptor).
    Journal journal;
    loop->addTimer(0.05, [&] { journal.add(1); });
    ASSERT_TRUE(journal.waitForSize(1));
    EXPECT_EQ(calls, 0);
    ::close(fds[1]);
}

TEST(HeadlessRunLoop, DestroyingTheLoopEndsItsThreadAndDropsPendingWork) {
    std::atomic<bool> ran{false};
    {
        auto loop = platform::makeHeadlessRunLoop();
        loop->addTimer(0.5, [&] { ran = true; });
    }  // joined here
    std::this_thread::sleep_for(600ms);
    EXPECT_FALSE(ran);

    // Destroyed on its own thread: the last owner lets go inside a posted function.
    std::promise<void> released;
    {
        auto loop = platform::makeHeadlessRunLoop();
        auto* raw = loop.get();
        raw->post([owned = std::move(loop), &released]() mutable {
            owned.reset();
            released.set_value();
        });
    }
    EXPECT_EQ(released.get_future().wait_for(20s), std::future_status::ready);
}

TEST(RunLoop, MainIsMadeOnceAndCanBeReplaced) {
    const auto first = RunLoop::main();
    EXPECT_EQ(RunLoop::main(), first);

    auto own = platform::makeHeadlessRunLoop();
    RunLoop::installMain(own);
    EXPECT_EQ(RunLoop::main(), own);
    std::thread::id ranOn;
    platform::runOnMainAndWait([&] { ranOn = std::this_thread::get_id(); });
    std::promise<std::thread::id> loopThread;
    own->post([&] { loopThread.set_value(std::this_thread::get_id()); });
    EXPECT_EQ(ranOn, loopThread.get_future().get());

    RunLoop::installMain(nullptr);
    EXPECT_NE(RunLoop::main(), nullptr);
    EXPECT_NE(RunLoop::main(), own);
}

TEST(RunLoop, RunOnMainAndWaitWaitsRethrowsAndNests) {
    int value = 0;
    platform::runOnMainAndWait([&] { value = 42; });
    EXPECT_EQ(value, 42);  // done before the call returned

    EXPECT_THROW(platform::runOnMainAndWait([] { throw std::runtime_error("boom"); }), std::runtime_error);

    // Called on the main loop's thread, it runs at once instead of waiting for itself.
    bool inner = false;
    platform::runOnMainAndWait([&] { platform::runOnMainAndWait([&] { inner = true; }); });
    EXPECT_TRUE(inner);
}
