#include "Platform/RunLoop/HeadlessRunLoop.h"

#include "Platform/Log.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// Everything the loop's thread touches. Shared between the loop object and
// its thread, so a loop destroyed on its own thread (which cannot join
// itself) leaves the thread a valid state to finish its current turn with.
//
// User functions are never run, nor destroyed, with `mutex` held: a function
// may post, add or cancel timers, or release an object whose destructor does.
struct LoopState {
    int wakeFd = -1;                // eventfd; a write makes poll() return
    std::atomic<bool> stopping{false};  // the loop object is gone; the thread ends

    std::mutex mutex;
    // --- protected by mutex
    std::deque<std::function<void()>> posted;
    // Timers ordered by deadline; equal deadlines fire in the order added.
    std::map<std::pair<Clock::time_point, RunLoop::TimerId>, std::function<void()>> timers;
    std::map<RunLoop::TimerId, Clock::time_point> timerDeadlines;
    struct Watch {
        int fd;
        std::shared_ptr<std::function<void()>> onReadable;
    };
    std::map<RunLoop::WatchId, Watch> watches;
    std::uint64_t lastId = 0;  // timers and watches share one id space
    // ---

    LoopState() {
        wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (wakeFd < 0) logLine("runloop", "cannot make the wake descriptor: %s", std::strerror(errno));
    }
    ~LoopState() {
        if (wakeFd >= 0) ::close(wakeFd);
    }

    void wake() {
        const std::uint64_t one = 1;
        if (wakeFd >= 0 && ::write(wakeFd, &one, sizeof one) < 0 && errno != EAGAIN) {
            logLine("runloop", "cannot wake the loop: %s", std::strerror(errno));
        }
    }

    void drainWake() {
        std::uint64_t count;
        while (wakeFd >= 0 && ::read(wakeFd, &count, sizeof count) > 0) {
        }
    }

    // Loop thread. Runs the posted functions that were there at the start.
    void runPosted() {
        std::deque<std::function<void()>> batch;
        {
            std::lock_guard<std::mutex> lock(mutex);
            batch.swap(posted);
        }
        for (auto& fn : batch) {
            if (stopping) return;
            fn();
            fn = nullptr;  // release what it holds before the next one runs
        }
    }

    // Loop thread. Runs due timers one at a time, so a timer cancelled by an
    // earlier one in the same turn does not run.
    void runDueTimers() {
        const Clock::time_point now = Clock::now();
        while (!stopping) {
            std::function<void()> fn;
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (timers.empty() || timers.begin()->first.first > now) return;
                auto node = timers.extract(timers.begin());
                timerDeadlines.erase(node.key().second);
                fn = std::move(node.mapped());
            }
            fn();
        }
    }

    // Loop thread. The poll time-out in milliseconds: until the nearest
    // timer, at once when work is posted, else forever.
    int pollTimeoutMs() {
        std::lock_guard<std::mutex> lock(mutex);
        if (!posted.empty()) return 0;
        if (timers.empty()) return -1;
        const auto wait = timers.begin()->first.first - Clock::now();
        if (wait <= Clock::duration::zero()) return 0;
        // Round up so a timer never fires early and the loop does not spin.
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
        return ms > 60'000 ? 60'000 : static_cast<int>(ms);
    }

    void run() {
        std::vector<pollfd> fds;
        std::vector<RunLoop::WatchId> fdWatchIds;
        while (!stopping) {
            runPosted();
            runDueTimers();
            if (stopping) break;

            fds.assign(1, pollfd{wakeFd, POLLIN, 0});
            fdWatchIds.assign(1, 0);
            {
                std::lock_guard<std::mutex> lock(mutex);
                for (const auto& [id, watch] : watches) {
                    fds.push_back(pollfd{watch.fd, POLLIN, 0});
                    fdWatchIds.push_back(id);
                }
            }
            const int ready = ::poll(fds.data(), fds.size(), pollTimeoutMs());
            if (ready < 0) {
                if (errno != EINTR) {
                    logLine("runloop", "poll failed: %s", std::strerror(errno));
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                continue;
            }
            if (fds[0].revents) drainWake();
            for (std::size_t i = 1; i < fds.size() && !stopping; ++i) {
                if (fds[i].revents) dispatchWatch(fdWatchIds[i], fds[i].revents);
            }
        }
    }

    // Loop thread. Calls a watch's function unless the watch was removed
    // earlier in this turn.
    void dispatchWatch(RunLoop::WatchId id, short revents) {
        std::shared_ptr<std::function<void()>> onReadable;
        {
            std::lock_guard<std::mutex> lock(mutex);
            const auto it = watches.find(id);
            if (it == watches.end()) return;
            if (revents & POLLNVAL) {
                // A descriptor closed while still watched would make every
                // poll return at once; drop it rather than spin.
                logLine("runloop", "descriptor %d was closed while watched; watch removed", it->second.fd);
                onReadable = std::move(it->second.onReadable);
                watches.erase(it);
                return;
            }
            onReadable = it->second.onReadable;
        }
        // Hang-ups and errors count as readable: the reader then sees them.
        (*onReadable)();
    }
};

class HeadlessRunLoop final : public RunLoop {
public:
    HeadlessRunLoop() : state_(std::make_shared<LoopState>()) {
        thread_ = std::thread([state = state_] { state->run(); });
        threadId_ = thread_.get_id();
    }

    ~HeadlessRunLoop() override {
        state_->stopping = true;
        state_->wake();
        if (std::this_thread::get_id() == threadId_) {
            thread_.detach();  // we are inside one of its functions; it ends after it
        } else {
            thread_.join();
        }
        // Pending work is dropped; destroy it here, outside the lock.
        std::deque<std::function<void()>> posted;
        decltype(LoopState::timers) timers;
        decltype(LoopState::watches) watches;
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            posted.swap(state_->posted);
            timers.swap(state_->timers);
            watches.swap(state_->watches);
            state_->timerDeadlines.clear();
        }
    }

    void post(std::function<void()> fn) override {
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            state_->posted.push_back(std::move(fn));
        }
        state_->wake();
    }

    TimerId addTimer(double seconds, std::function<void()> fn) override {
        if (!(seconds > 0.0)) seconds = 0.0;  // also NaN
        if (seconds > 1e9) seconds = 1e9;     // keeps the deadline representable
        const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                 std::chrono::duration<double>(seconds));
        TimerId id;
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            id = ++state_->lastId;
            state_->timers.emplace(std::make_pair(deadline, id), std::move(fn));
            state_->timerDeadlines.emplace(id, deadline);
        }
        state_->wake();
        return id;
    }

    void cancelTimer(TimerId id) override {
        std::function<void()> dropped;
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            const auto it = state_->timerDeadlines.find(id);
            if (it == state_->timerDeadlines.end()) return;
            auto node = state_->timers.extract(std::make_pair(it->second, id));
            state_->timerDeadlines.erase(it);
            if (!node.empty()) dropped = std::move(node.mapped());
        }
        // No wake needed: a loop that waits for this timer just wakes for nothing.
    }

    WatchId watchReadable(int fd, std::function<void()> onReadable) override {
        WatchId id;
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            id = ++state_->lastId;
            state_->watches.emplace(
                id, LoopState::Watch{fd, std::make_shared<std::function<void()>>(std::move(onReadable))});
        }
        state_->wake();
        return id;
    }

    void removeWatch(WatchId id) override {
        std::shared_ptr<std::function<void()>> dropped;
        {
            std::lock_guard<std::mutex> lock(state_->mutex);
            const auto it = state_->watches.find(id);
            if (it == state_->watches.end()) return;
            dropped = std::move(it->second.onReadable);
            state_->watches.erase(it);
        }
        // Wake the loop so it stops polling a descriptor the caller may close.
        state_->wake();
    }

    bool isLoopThread() const override { return std::this_thread::get_id() == threadId_; }

private:
    std::shared_ptr<LoopState> state_;
    std::thread thread_;
    // Immutable after construction; the loop's thread reads it only from
    // functions handed over (under the state's lock) after that.
    std::thread::id threadId_;
};

}  // namespace

std::shared_ptr<RunLoop> makeHeadlessRunLoop() { return std::make_shared<HeadlessRunLoop>(); }

}  // namespace platform
