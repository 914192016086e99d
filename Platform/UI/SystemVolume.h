#pragma once
// The volume of the sound server's default output, on libpulse: read, set,
// and followed while other programs change it. The server is the one the
// usual environment names (PULSE_SERVER, else the per-user socket under
// XDG_RUNTIME_DIR); none is ever spawned. While none answers, the control
// tries again every retry interval, quietly; a server that goes away after
// answering is said once in the log, and tried again the same way.
//
// Threads: the object owns a libpulse mainloop thread (the "pulse thread").
// Every libpulse call on the connection is made there; the destructor
// tears down only once that thread has ended. Other threads hand volume
// requests over under `mutex_` and wake the thread. Changes are reported to
// the listener on the pulse thread, with plain values.
//
// Locks, outermost first: the mainloop lock (libpulse's own; held on the
// pulse thread while its callbacks run), then `mutex_` (ours, guards what
// other threads read or hand over). Nothing takes the mainloop lock while
// holding `mutex_`. The listener is called with the mainloop lock held (the
// library holds it around every callback and forbids releasing it there)
// but never with `mutex_` held.

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop-api.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>
#include <pulse/volume.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace ui {

// What is known of the default output. Plain values, copied freely.
struct SystemVolumeState {
    // A sound server answers on the connection.
    bool serverAnswers = false;
    // It has a default output, and `volume` and `muted` are its own.
    bool hasOutput = false;
    // The average of the output's channels as a fraction of the normal
    // (100 %) volume, 0..1; a louder, amplified output reads as 1.
    double volume = 0;
    bool muted = false;
    // The default output's name ("vsink"), empty without one.
    std::string outputName;
    // The number of the last setVolume() request this state already
    // reflects (0: none). A state with a lower number than a request just
    // made was read before that request took effect.
    std::uint64_t appliedRequest = 0;

    bool operator==(const SystemVolumeState&) const = default;
};

class SystemVolume {
public:
    // Called on the pulse thread, with the mainloop lock held, each time the
    // state changes. It must not block or wait on another thread, and must
    // not destroy this object; handing the values to another thread is what
    // it is for. It may call state() and setVolume().
    using Listener = std::function<void(const SystemVolumeState&)>;

    // Any thread. Starts the pulse thread, which tries the first connection
    // at once; returns without waiting for it. Until the first report, the
    // state says no server answers.
    explicit SystemVolume(Listener listener,
                          std::chrono::milliseconds retryInterval = std::chrono::milliseconds(1000));
    // Any thread but the pulse thread (so not from the listener). Closes
    // the connection and joins the pulse thread: no report comes after.
    ~SystemVolume();
    SystemVolume(const SystemVolume&) = delete;
    SystemVolume& operator=(const SystemVolume&) = delete;

    // Any thread; takes `mutex_`. The last state reported.
    SystemVolumeState state() const;

    // Any thread, the listener included; never waits for the server. Takes
    // `mutex_` to hand the request over, then (released) the mainloop lock
    // for a moment to wake the pulse thread (held already on it). Sets
    // every channel of the default output so that their average is
    // `fraction` (clamped to 0..1) of the normal volume, keeping the
    // balance between them as the server last reported it. Requests that
    // come faster than the pulse thread sends them are merged: the last one
    // wins. Returns the request's number (see appliedRequest). Without an
    // output it does nothing (the number is still taken).
    std::uint64_t setVolume(double fraction);

private:
    // --- all on the pulse thread, with the mainloop lock held
    static void connectNow(pa_mainloop_api* api, pa_time_event* event, const struct timeval* when, void* self);
    static void contextStateChanged(pa_context* context, void* self);
    static void serverEvent(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index,
                            void* self);
    static void sinkInfoArrived(pa_context* context, const pa_sink_info* info, int eol, void* self);
    static void volumeRequestPending(pa_mainloop_api* api, pa_defer_event* event, void* self);
    static void volumeSetDone(pa_context* context, int success, void* self);
    void connect();
    void scheduleConnect(std::chrono::milliseconds delay);
    void query();
    void queryDone();
    void sendVolumeRequest();
    void lostServer();
    // Updates the reported state with change(state) under `mutex_`; then,
    // outside `mutex_`, tells the listener if anything changed.
    void report(const std::function<void(SystemVolumeState&)>& change);

    // --- immutable after construction
    const Listener listener_;
    const std::chrono::milliseconds retryInterval_;
    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_mainloop_api* api_ = nullptr;
    pa_defer_event* requestEvent_ = nullptr;  // wakes the pulse thread for a volume request
    bool running_ = false;                     // the pulse thread started

    // --- pulse thread only (and the destructor, once that thread is joined)
    pa_context* context_ = nullptr;          // the connection, ready or under way
    pa_time_event* connectTimer_ = nullptr;  // the next connection attempt, if one is due
    pa_context* previousContext_ = nullptr;  // a failed connection, let go at the next attempt
    bool answeredOnce_ = false;              // this connection got to ready: its loss is worth a line
    bool queryUnderWay_ = false;             // a server-then-sink query is in flight
    bool queryAgain_ = false;                // something changed while it was: ask once more
    std::uint64_t sentRequest_ = 0;          // the last request handled (sent to the server, or dropped)
    std::uint64_t queryCovers_ = 0;          // sentRequest_ when the query under way was asked
    std::uint32_t sinkIndex_ = PA_INVALID_INDEX;  // the default output, as last reported
    pa_cvolume balance_{};                   // its channels' shape, from the server (channels 0: unknown)
    pa_cvolume lastSent_{};                  // what our last set asked for, to tell our own echo

    // --- protected by mutex_
    mutable std::mutex mutex_;
    SystemVolumeState state_;        // what the listener was last told
    std::uint64_t lastRequest_ = 0;  // the number of the latest setVolume() request
    double requestedVolume_ = 0;     // its volume, 0..1
    bool requestPending_ = false;    // it has not been handled on the pulse thread yet
};

}  // namespace ui
