/*
 * Brings up a threaded PulseAudio mainloop with one context on it, waits for the server's answer,
 * and tears both down again. connect() builds the object step by step and then sleeps in
 * waitUntil() until the context is ready, has failed, or time is up. Signals raised on the
 * mainloop thread end each sleep, after which the waiting thread looks at the state itself. A
 * failed step just returns, and the destructor releases whatever was made so far.
 */
#include "Platform/Audio/PulseConnection.h"

#include <pulse/error.h>
#include <pulse/proplist.h>
#include <pulse/rtclock.h>

namespace platform::audio {

namespace {

// The library's callbacks get the mainloop itself, so they touch nothing of
// ours from the mainloop thread.
void wakeOnStateChange(pa_context*, void* mainloop) {
    // The 0 means the mainloop thread does not wait for the woken thread to accept the signal.
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(mainloop), 0);
}

void wakeOnTimer(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* mainloop) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(mainloop), 0);
}

}  // namespace

std::unique_ptr<PulseConnection> PulseConnection::connect(std::chrono::milliseconds timeout, std::string* error) {
    auto setError = [&](std::string text) {
        if (error) *error = std::move(text);
    };
    std::unique_ptr<PulseConnection> connection(new PulseConnection);
    connection->mainloop_ = pa_threaded_mainloop_new();
    if (!connection->mainloop_) {
        setError("cannot make a PulseAudio mainloop");
        return nullptr;
    }
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Velmora Oriso");
    connection->context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(connection->mainloop_),
                                                        "Velmora Oriso", properties);
    pa_proplist_free(properties);
    if (!connection->context_) {
        setError("cannot make a PulseAudio context");
        return nullptr;
    }
    // The mainloop thread does not run yet, so the context can be set up to this point without the
    // lock.
    pa_context_set_state_callback(connection->context_, &wakeOnStateChange, connection->mainloop_);
    if (pa_threaded_mainloop_start(connection->mainloop_) < 0) {
        setError("cannot start the PulseAudio mainloop thread");
        return nullptr;
    }

    // Declared after connection, so a failing return unlocks before the destructor takes the lock
    // again.
    std::unique_lock<PulseConnection> lock(*connection);
    // Success here only means the attempt has begun; the outcome arrives later as a state change.
    if (pa_context_connect(connection->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        setError(connection->lastError());
        return nullptr;
    }
    pa_context* context = connection->context_;
    const bool settled = connection->waitUntil(
        [context] {
            const pa_context_state_t state = pa_context_get_state(context);
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        },
        Clock::now() + timeout);
    // settled is also true for a context that failed, so the state decides and settled only picks
    // the error text.
    if (pa_context_get_state(context) != PA_CONTEXT_READY) {
        setError(settled ? connection->lastError()
                         : "no answer from the PulseAudio server within " + std::to_string(timeout.count()) + " ms");
        return nullptr;
    }
    return connection;
}

PulseConnection::~PulseConnection() {
    if (!mainloop_) return;
    pa_threaded_mainloop_lock(mainloop_);
    if (context_) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        pa_context_unref(context_);
    }
    // The lock must be given up before the stop, which waits for the mainloop thread to end; that
    // thread may need the lock to finish.
    pa_threaded_mainloop_unlock(mainloop_);
    pa_threaded_mainloop_stop(mainloop_);
    pa_threaded_mainloop_free(mainloop_);
}

bool PulseConnection::waitUntil(const std::function<bool()>& done, Clock::time_point deadline) {
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(mainloop_);
    while (!done()) {
        const auto now = Clock::now();
        // Tested after done(), so a condition met right at the deadline still counts as success.
        if (now >= deadline) return false;
        // A one-shot timer wakes the wait at the deadline at the latest.
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now).count();
        // The time left is carried over to PulseAudio's own clock. With a 1000 ms timeout and a
        // wake-up after 300 ms, the next timer is set 700000 microseconds ahead.
        pa_time_event* timer = pa_context_rttime_new(context_, pa_rtclock_now() + pa_usec_t(left), &wakeOnTimer, mainloop_);
        // Gives up the lock while asleep, which lets callbacks run, and holds it again on return.
        pa_threaded_mainloop_wait(mainloop_);
        if (timer) api->time_free(timer);
    }
    return true;
}

// Also true while the context is still connecting, so it does not replace the check for
// PA_CONTEXT_READY.
bool PulseConnection::good() const { return context_ && PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)); }

std::string PulseConnection::lastError() const {
    return context_ ? pa_strerror(pa_context_errno(context_)) : "no PulseAudio context";
}

}  // namespace platform::audio
