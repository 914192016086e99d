#pragma once
// The "main run loop" that the engine posts work to: timers, the UDP title
// channel and the audio session's callbacks all run on it. The application
// installs the Qt one (the GUI thread); without it a headless default runs a
// thread of its own, so the engine works with no UI in the process.

#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

class RunLoop {
public:
    using TimerId = std::uint64_t;
    using WatchId = std::uint64_t;

    virtual ~RunLoop() = default;

    // Runs fn on the loop's thread soon, in posting order. Callable from any
    // thread. A posted call that touches an object must guard its lifetime
    // itself (capture a weak_ptr), the loop does not know the object.
    virtual void post(std::function<void()> fn) = 0;

    // One-shot timer: runs fn on the loop's thread after `seconds` (at the
    // next turn when 0 or less). Timers of the same delay run in the order
    // they were added. Callable from any thread. Returns an id for
    // cancelTimer; never 0.
    virtual TimerId addTimer(double seconds, std::function<void()> fn) = 0;

    // Cancels a timer that has not fired. Safe for ids that already fired or
    // were cancelled. When called on the loop's thread, the timer's function
    // is guaranteed not to run afterwards.
    virtual void cancelTimer(TimerId id) = 0;

    // Calls onReadable on the loop's thread each time fd becomes readable
    // (a hang-up or an error counts as readable), until removeWatch. The
    // caller keeps fd open until the watch is removed. Returns an id; never 0.
    virtual WatchId watchReadable(int fd, std::function<void()> onReadable) = 0;

    // Stops a watch. When called on the loop's thread, onReadable is
    // guaranteed not to run afterwards.
    virtual void removeWatch(WatchId id) = 0;

    // True when the calling thread is the loop's thread.
    virtual bool isLoopThread() const = 0;

    // The process's main run loop: the installed one, or else a headless
    // loop made on first use. Thread-safe.
    static std::shared_ptr<RunLoop> main();

    // Installs the main run loop (the application does this once at start,
    // tests may install their own). An empty pointer goes back to the
    // headless default.
    static void installMain(std::shared_ptr<RunLoop> loop);
};

// Runs fn on the main run loop and waits for it; runs it at once when called
// on that loop's thread. What fn throws is rethrown to the caller; a loop
// destroyed before it ran fn ends the wait.
void runOnMainAndWait(const std::function<void()>& fn);

}  // namespace platform
