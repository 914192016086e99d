#pragma once
// The short-lived threads an engine starts (announcements, openers, the
// title channel's kick-off). They run detached from the caller's point of
// view, but the engine joins every one of them before it is destroyed, so no
// thread ever touches a destroyed engine. Finished threads are joined when the
// next one starts, so their number stays bounded however long the engine runs.

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

class BackgroundThreads {
public:
    BackgroundThreads() = default;
    BackgroundThreads(const BackgroundThreads&) = delete;
    BackgroundThreads& operator=(const BackgroundThreads&) = delete;
    ~BackgroundThreads() { joinAll(); }

    // Starts fn on a new thread. Any thread may call this.
    void spawn(std::function<void()> fn);

    // Joins every thread started so far. A thread of this set that calls it
    // (a listener tearing the engine down from a callback) is detached
    // instead of joining itself.
    void joinAll();

    // Threads started and not yet joined (finished or not).
    std::size_t size() const;

private:
    struct Entry {
        std::thread thread;
        bool done = false;  // set by the thread as it ends
    };
    // Shared with the threads, so a thread detached by joinAll() still has
    // it after this object is gone.
    struct State {
        std::mutex mutex;  // guards threads and every Entry::done
        std::list<Entry> threads;
    };
    static void reapFinished(State& state);  // called with state.mutex held

    std::shared_ptr<State> state_ = std::make_shared<State>();
};
