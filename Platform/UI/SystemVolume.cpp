#include "Platform/UI/SystemVolume.h"

#include "Platform/Log.h"

#include <pulse/error.h>
#include <pulse/proplist.h>
#include <pulse/timeval.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace ui {

namespace {

// The server's default output, whatever it is called now.
constexpr const char* kDefaultSink = "@DEFAULT_SINK@";

void release(pa_operation* operation) {
    if (operation) pa_operation_unref(operation);
}

SystemVolume* owner(void* self) { return static_cast<SystemVolume*>(self); }

// Every channel of `shape` scaled so that their average becomes `target`,
// none above the normal volume; equal channels when the shape is silent.
pa_cvolume scaledTo(const pa_cvolume& shape, pa_volume_t target) {
    pa_cvolume result = shape;
    const pa_volume_t average = pa_cvolume_avg(&shape);
    for (unsigned i = 0; i < shape.channels; ++i) {
        const double scaled = average == 0 ? double(target) : double(shape.values[i]) * target / average;
        result.values[i] = pa_volume_t(std::min(std::lround(scaled), long(PA_VOLUME_NORM)));
    }
    return result;
}

}  // namespace

SystemVolume::SystemVolume(Listener listener, std::chrono::milliseconds retryInterval)
    : listener_(std::move(listener)), retryInterval_(retryInterval) {
    mainloop_ = pa_threaded_mainloop_new();
    if (!mainloop_) {
        platform::logLine("volume", "cannot make a PulseAudio mainloop; the volume control stays off");
        return;
    }
    api_ = pa_threaded_mainloop_get_api(mainloop_);
    // Made before the thread starts, so they need no lock; the first
    // connection is tried on the pulse thread like every later one.
    requestEvent_ = api_->defer_new(api_, &SystemVolume::volumeRequestPending, this);
    api_->defer_enable(requestEvent_, 0);
    scheduleConnect(std::chrono::milliseconds(0));
    running_ = pa_threaded_mainloop_start(mainloop_) == 0;
    if (!running_) platform::logLine("volume", "cannot start the PulseAudio mainloop thread; the volume control stays off");
}

SystemVolume::~SystemVolume() {
    if (!mainloop_) return;
    // Joins the pulse thread (waiting for a listener call under way); from
    // here on nothing runs on it, and all of its fields are ours.
    if (running_) pa_threaded_mainloop_stop(mainloop_);
    for (pa_context* context : {context_, previousContext_}) {
        if (!context) continue;
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_set_subscribe_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);  // cancels the operations still under way
        pa_context_unref(context);
    }
    if (connectTimer_) api_->time_free(connectTimer_);
    api_->defer_free(requestEvent_);
    pa_threaded_mainloop_free(mainloop_);
}

SystemVolumeState SystemVolume::state() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_;
}

std::uint64_t SystemVolume::setVolume(double fraction) {
    if (!(fraction >= 0)) fraction = 0;  // NaN too
    std::uint64_t number;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        number = ++lastRequest_;
        requestedVolume_ = std::min(fraction, 1.0);
        requestPending_ = true;
    }
    if (!running_) return number;
    // mutex_ is released: the mainloop lock comes first. On the pulse
    // thread (from the listener) that lock is held already.
    const bool onPulseThread = pa_threaded_mainloop_in_thread(mainloop_);
    if (!onPulseThread) pa_threaded_mainloop_lock(mainloop_);
    api_->defer_enable(requestEvent_, 1);
    if (!onPulseThread) pa_threaded_mainloop_unlock(mainloop_);
    return number;
}

// Pulse thread, or the constructor before it starts.
void SystemVolume::scheduleConnect(std::chrono::milliseconds delay) {
    if (connectTimer_) return;
    // A wall-clock time: the library's monotonic timers need a context.
    struct timeval when;
    pa_timeval_add(pa_gettimeofday(&when), pa_usec_t(delay.count()) * PA_USEC_PER_MSEC);
    connectTimer_ = api_->time_new(api_, &when, &SystemVolume::connectNow, this);
}

// Pulse thread, mainloop lock held.
void SystemVolume::connectNow(pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* self) {
    SystemVolume* volume = owner(self);
    api->time_free(event);
    volume->connectTimer_ = nullptr;
    if (volume->previousContext_) {
        pa_context_set_state_callback(volume->previousContext_, nullptr, nullptr);
        pa_context_set_subscribe_callback(volume->previousContext_, nullptr, nullptr);
        pa_context_unref(volume->previousContext_);
        volume->previousContext_ = nullptr;
    }
    volume->connect();
}

// Pulse thread, mainloop lock held. Says nothing when no server answers.
void SystemVolume::connect() {
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Velmora Oriso");
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ICON_NAME, "velmora-oriso");
    context_ = pa_context_new_with_proplist(api_, "Velmora Oriso", properties);
    pa_proplist_free(properties);
    if (!context_) return scheduleConnect(retryInterval_);
    answeredOnce_ = false;
    pa_context_set_state_callback(context_, &SystemVolume::contextStateChanged, this);
    pa_context_set_subscribe_callback(context_, &SystemVolume::serverEvent, this);
    // Refused at once (no socket there) comes back through the state
    // callback as a failure, as a later one would.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) lostServer();
}

// Pulse thread, mainloop lock held.
void SystemVolume::contextStateChanged(pa_context* context, void* self) {
    SystemVolume* volume = owner(self);
    if (context != volume->context_) return;
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_READY) {
        volume->answeredOnce_ = true;
        release(pa_context_subscribe(context,
                                     pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER),
                                     nullptr, nullptr));
        volume->query();
    } else if (!PA_CONTEXT_IS_GOOD(state)) {
        volume->lostServer();
    }
}

// Pulse thread, mainloop lock held. The connection failed or ended: it is
// let go at the next attempt (not here, inside its own callback).
void SystemVolume::lostServer() {
    if (!context_) return;
    if (answeredOnce_) {
        platform::logLine("volume",
                          "the sound server went away (%s); the volume control is off until one answers again",
                          pa_strerror(pa_context_errno(context_)));
    }
    previousContext_ = context_;
    context_ = nullptr;
    queryUnderWay_ = queryAgain_ = false;
    sinkIndex_ = PA_INVALID_INDEX;
    const std::uint64_t covers = sentRequest_;
    report([covers](SystemVolumeState& state) {
        state = SystemVolumeState{};
        state.appliedRequest = covers;
    });
    scheduleConnect(retryInterval_);
}

// Pulse thread, mainloop lock held.
void SystemVolume::serverEvent(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index,
                               void* self) {
    SystemVolume* volume = owner(self);
    if (context != volume->context_) return;
    const unsigned facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const unsigned kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    // The server's events cover a new default output; a sink's, its volume.
    // Another sink's changes are not ours, but one that comes or goes may
    // become the default.
    const bool ours = facility == PA_SUBSCRIPTION_EVENT_SERVER ||
                      (facility == PA_SUBSCRIPTION_EVENT_SINK &&
                       (index == volume->sinkIndex_ || kind != PA_SUBSCRIPTION_EVENT_CHANGE));
    if (ours) volume->query();
}

// Pulse thread, mainloop lock held. One query at a time; asked again while
// one is under way, it runs once more when that one is done.
void SystemVolume::query() {
    if (!context_) return;
    if (queryUnderWay_) {
        queryAgain_ = true;
        return;
    }
    pa_operation* operation = pa_context_get_sink_info_by_name(context_, kDefaultSink, &SystemVolume::sinkInfoArrived, this);
    if (!operation) return;  // the connection is failing; its state callback follows
    queryUnderWay_ = true;
    // The server answers in order: this reflects every set sent before it.
    queryCovers_ = sentRequest_;
    release(operation);
}

// Pulse thread, mainloop lock held.
void SystemVolume::queryDone() {
    queryUnderWay_ = false;
    if (std::exchange(queryAgain_, false)) query();
}

// Pulse thread, mainloop lock held. One info then eol > 0, or eol < 0 when
// there is no default output.
void SystemVolume::sinkInfoArrived(pa_context* context, const pa_sink_info* info, int eol, void* self) {
    SystemVolume* volume = owner(self);
    if (context != volume->context_) return;
    const std::uint64_t covers = volume->queryCovers_;
    if (eol < 0 || (eol > 0 && volume->sinkIndex_ == PA_INVALID_INDEX)) {
        volume->sinkIndex_ = PA_INVALID_INDEX;
        volume->report([covers](SystemVolumeState& state) {
            state = SystemVolumeState{};
            state.serverAnswers = true;
            state.appliedRequest = covers;
        });
        return volume->queryDone();
    }
    if (eol > 0 || !info) return volume->queryDone();

    const bool otherSink = info->index != volume->sinkIndex_;
    volume->sinkIndex_ = info->index;
    // The balance comes from whoever set the volume last, unless that was
    // us (our rounding would creep into it) or the output is silent.
    const bool ownEcho = !otherSink && pa_cvolume_equal(&info->volume, &volume->lastSent_);
    if (otherSink || (!ownEcho && !pa_cvolume_is_muted(&info->volume))) {
        volume->balance_ = info->volume;
    } else if (volume->balance_.channels != info->volume.channels) {
        pa_cvolume_set(&volume->balance_, info->volume.channels, PA_VOLUME_NORM);
    }
    const double average = double(pa_cvolume_avg(&info->volume)) / PA_VOLUME_NORM;
    SystemVolumeState next;
    next.serverAnswers = true;
    next.hasOutput = true;
    next.volume = std::clamp(average, 0.0, 1.0);
    next.muted = info->mute != 0;
    next.outputName = info->name ? info->name : "";
    next.appliedRequest = covers;
    volume->report([&next](SystemVolumeState& state) { state = next; });
}

// Pulse thread, mainloop lock held: a setVolume() request was handed over.
void SystemVolume::volumeRequestPending(pa_mainloop_api* api, pa_defer_event* event, void* self) {
    SystemVolume* volume = owner(self);
    api->defer_enable(event, 0);
    double fraction;
    std::uint64_t number;
    {
        std::lock_guard<std::mutex> lock(volume->mutex_);
        if (!std::exchange(volume->requestPending_, false)) return;
        fraction = volume->requestedVolume_;
        number = volume->lastRequest_;
    }
    volume->sentRequest_ = number;
    pa_context* context = volume->context_;
    if (!context || pa_context_get_state(context) != PA_CONTEXT_READY || volume->sinkIndex_ == PA_INVALID_INDEX ||
        volume->balance_.channels == 0) {
        return;  // no output to set: the request is dropped
    }
    volume->lastSent_ = scaledTo(volume->balance_, pa_volume_t(std::lround(fraction * PA_VOLUME_NORM)));
    release(pa_context_set_sink_volume_by_index(context, volume->sinkIndex_, &volume->lastSent_,
                                                &SystemVolume::volumeSetDone, self));
}

// Pulse thread, mainloop lock held. Whether or not the server took it, what
// the output has now is reported.
void SystemVolume::volumeSetDone(pa_context* context, int, void* self) {
    SystemVolume* volume = owner(self);
    if (context == volume->context_) volume->query();
}

// Pulse thread, mainloop lock held.
void SystemVolume::report(const std::function<void(SystemVolumeState&)>& change) {
    SystemVolumeState reported;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        SystemVolumeState next = state_;
        change(next);
        if (next == state_) return;
        state_ = next;
        reported = std::move(next);
    }
    if (listener_) listener_(reported);
}

}  // namespace ui
