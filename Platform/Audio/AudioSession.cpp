// The process's audio session. Listeners are looked up when a delivery runs
// on the main run loop, not when it is posted, so a listener removed before
// its turn is not called.
#include "Platform/Audio/AudioSession.h"

#include "Platform/Audio/AudioSessionEvents.h"
#include "Platform/Audio/PulseSessionWatcher.h"
#include "Platform/RunLoop/RunLoop.h"

#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace platform::audio {

namespace {

// State sits behind mutex_, and listeners are copied out under it but called after it is released.
// The mutex is not recursive, so a listener calling back into the session, say to read
// currentRoute() or remove itself, would otherwise deadlock.
class PlatformAudioSession final : public AudioSession {
public:
    void initialize(InterruptionListener listener) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            interruptionListener_ = std::move(listener);
        }
        // Runs after mutex_ is released, so a server report arriving while the watcher starts can
        // still take that lock. The listener is already stored by then, so an early interruption
        // finds it.
        watchServer();
    }

    void clearInterruptionListener() override {
        std::lock_guard<std::mutex> lock(mutex_);
        interruptionListener_ = nullptr;
    }

    void setCategory(AudioSessionCategory category) override {
        std::lock_guard<std::mutex> lock(mutex_);
        category_ = category;
    }
    AudioSessionCategory category() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return category_;
    }

    void setActive(bool active) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            active_ = active;
        }
        // Deactivating leaves a running watcher in place, so reports continue while the session is
        // inactive.
        if (active) watchServer();  // a server that came up since is picked up here
    }
    bool isActive() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return active_;
    }

    ListenerId addRouteChangeListener(RouteChangeListener listener) override {
        std::lock_guard<std::mutex> lock(mutex_);
        // Incrementing first makes the first id 1, which keeps 0 free. Ids are not reused after
        // removal, so an id held by a delivery in progress cannot come to mean a newer listener.
        const ListenerId id = ++lastListenerId_;
        routeListeners_.emplace(id, std::move(listener));
        return id;
    }
    void removeRouteChangeListener(ListenerId id) override {
        std::lock_guard<std::mutex> lock(mutex_);
        routeListeners_.erase(id);
    }
    std::optional<std::string> currentRoute() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return currentRoute_;
    }

    void injectInterruption(std::uint32_t interruptionState) override { deliverInterruption(interruptionState); }

    void injectRouteChange(std::optional<std::string> oldRoute, std::optional<std::string> newRoute) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            currentRoute_ = std::move(newRoute);
        }
        // Unlike serverRoute, this delivers even when the new route equals the current one.
        deliverRouteChange(std::move(oldRoute));
    }

    // Any thread.
    void serverRoute(std::optional<std::string> route, bool initial) {
        std::optional<std::string> oldRoute;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // A repeated report ends here: with "Speaker" current, another "Speaker" calls nobody,
            // while "Headphone" goes on with "Speaker" as the old route.
            if (route == currentRoute_) return;
            // Comparing and swapping under one lock gives concurrent reports a consistent chain of
            // old routes.
            oldRoute = std::exchange(currentRoute_, std::move(route));
        }
        // An initial report only fills currentRoute_, since learning the route at startup is not a
        // change.
        if (!initial) deliverRouteChange(std::move(oldRoute));
    }

    // Any thread.
    void deliverInterruption(std::uint32_t interruptionState) {
        RunLoop::main()->post([this, interruptionState] {
            InterruptionListener listener;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                listener = interruptionListener_;
            }
            if (listener) listener(interruptionState);
        });
    }

private:
    void deliverRouteChange(std::optional<std::string> oldRoute) {
        // The report carries only the old route; a listener gets the new one from currentRoute().
        RunLoop::main()->post([this, report = RouteChangeReport{std::move(oldRoute)}] {
            // Iterating over a snapshot of ids lets listeners add or remove entries without
            // invalidating the loop. One added during this delivery first hears the next change.
            std::vector<ListenerId> ids;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                for (const auto& entry : routeListeners_) ids.push_back(entry.first);
            }
            for (const ListenerId id : ids) {
                RouteChangeListener listener;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    const auto found = routeListeners_.find(id);
                    if (found == routeListeners_.end()) continue;  // removed by an earlier listener
                    listener = found->second;
                }
                listener(report);
            }
        });
    }

    // Starts the sound-server watcher unless it is running. Caller's thread.
    void watchServer() {
        std::lock_guard<std::mutex> lock(watcherMutex_);
        // A watcher that exists but has stopped watching falls through and is replaced.
        if (watcher_ && watcher_->watching()) return;
        watcher_.reset();
        // The lock is held throughout, so concurrent callers cannot start two watchers. If this
        // yields null, the next initialize or setActive(true) tries again.
        watcher_ = PulseSessionWatcher::start();
    }

    mutable std::mutex mutex_;
    // --- protected by mutex_
    InterruptionListener interruptionListener_;
    std::map<ListenerId, RouteChangeListener> routeListeners_;
    ListenerId lastListenerId_ = 0;
    AudioSessionCategory category_ = AudioSessionCategory::SoloAmbientSound;
    bool active_ = false;
    std::optional<std::string> currentRoute_;
    // ---

    std::mutex watcherMutex_;  // guards watcher_; taken without mutex_
    std::unique_ptr<PulseSessionWatcher> watcher_;
};

// Returns the concrete class because the report functions below need serverRoute and
// deliverInterruption, which AudioSession does not declare.
PlatformAudioSession& session() {
    // Never destroyed: sound-server threads and posted deliveries may still
    // reach it while the process exits.
    static auto* const instance = new PlatformAudioSession;
    return *instance;
}

}  // namespace

AudioSession& AudioSession::shared() { return session(); }

void reportServerInterruption(std::uint32_t interruptionState) { session().deliverInterruption(interruptionState); }

void reportServerRoute(std::optional<std::string> route, bool initial) {
    session().serverRoute(std::move(route), initial);
}

}  // namespace platform::audio
