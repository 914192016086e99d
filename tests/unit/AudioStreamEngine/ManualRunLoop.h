#pragma once
// A main run loop that the test itself turns: posted calls and timers wait
// until the test runs them, on the test's thread (the loop's thread is the
// thread that made it).

#include "Platform/RunLoop/RunLoop.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace testsupport {

class ManualRunLoop final : public platform::RunLoop {
public:
    void post(std::function<void()> fn) override {
        std::lock_guard<std::mutex> lock(mutex_);
        posted_.push_back(std::move(fn));
        changed_.notify_all();
    }
    TimerId addTimer(double seconds, std::function<void()> fn) override {
        std::lock_guard<std::mutex> lock(mutex_);
        const TimerId id = nextId_++;
        timers_[id] = Timer{seconds, std::move(fn)};
        changed_.notify_all();
        return id;
    }
    void cancelTimer(TimerId id) override {
        std::lock_guard<std::mutex> lock(mutex_);
        timers_.erase(id);
    }
    WatchId watchReadable(int, std::function<void()>) override {
        std::lock_guard<std::mutex> lock(mutex_);
        return nextId_++;
    }
    void removeWatch(WatchId) override {}
    bool isLoopThread() const override { return std::this_thread::get_id() == owner_; }

    // Runs the posted calls of one turn; their number.
    int runPosted() {
        // One turn: only what was posted before the turn began. Calls posted
        // meanwhile, by these or by other threads, wait for the next turn, as
        // on a real run loop.
        std::vector<std::function<void()>> batch;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            batch.swap(posted_);
        }
        for (auto& fn : batch) fn();
        return int(batch.size());
    }
    // Waits (bounded) until a call is posted, then runs what is posted.
    bool waitAndRunPosted(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (!changed_.wait_for(lock, limit, [&] { return !posted_.empty(); })) return false;
        }
        runPosted();
        return true;
    }
    // The seconds of the timers not fired or cancelled, in the order set.
    std::vector<double> pendingTimers() const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<double> seconds;
        for (const auto& [id, timer] : timers_) seconds.push_back(timer.seconds);
        return seconds;
    }
    // Fires the timer set first; false when none is pending.
    bool fireTimer() {
        std::function<void()> fn = takeTimer();
        if (!fn) return false;
        fn();
        return true;
    }
    // The call of the timer set first, as the loop holds it once it has
    // begun to fire it: a cancel no longer reaches it. Empty when none is
    // pending.
    std::function<void()> takeTimer() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (timers_.empty()) return {};
        std::function<void()> fn = std::move(timers_.begin()->second.fn);
        timers_.erase(timers_.begin());
        return fn;
    }

private:
    struct Timer {
        double seconds = 0;
        std::function<void()> fn;
    };
    const std::thread::id owner_ = std::this_thread::get_id();
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::function<void()>> posted_;
    std::map<TimerId, Timer> timers_;
    TimerId nextId_ = 1;
};

}  // namespace testsupport
