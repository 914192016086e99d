#pragma once
// One connection to the PulseAudio server as "Velmora Oriso", with the
// client library's mainloop on a thread of its own. Used by the pulse sink
// (one connection per stream) and by the session's watcher.
//
// Locking: the mainloop lock (lock()/unlock(), so std::unique_lock works)
// guards the context and every object made on it. Callbacks of the library
// run on the mainloop thread with that lock held; never call lock(),
// waitUntil() or the destructor from there.

#include <pulse/context.h>
#include <pulse/thread-mainloop.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>  // std::unique_lock<PulseConnection>
#include <string>

namespace platform::audio {

class PulseConnection {
public:
    using Clock = std::chrono::steady_clock;

    // Connects without spawning a server. nullptr, with *error saying why,
    // when no server answers within timeout. Says nothing itself.
    static std::unique_ptr<PulseConnection> connect(std::chrono::milliseconds timeout, std::string* error);
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    pa_threaded_mainloop* mainloop() const { return mainloop_; }
    pa_context* context() const { return context_; }

    void lock() { pa_threaded_mainloop_lock(mainloop_); }
    void unlock() { pa_threaded_mainloop_unlock(mainloop_); }

    // Lock held: waits until done() answers true (checked after every
    // signal) or the deadline passes; false on the deadline.
    bool waitUntil(const std::function<bool()>& done, Clock::time_point deadline);
    // A library callback that wakes every waitUntil; its userdata must be
    // mainloop(). (Callbacks get the mainloop rather than this object, so
    // they read nothing of ours on the mainloop thread.)
    static void wake(void* mainloop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(mainloop), 0); }

    // Lock held: the connection still stands.
    bool good() const;
    // Lock held: the library's last error, as text.
    std::string lastError() const;

private:
    PulseConnection() = default;
    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
};

}  // namespace platform::audio
