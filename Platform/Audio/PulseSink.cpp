// The pulse sink: one playback stream on the PulseAudio server, with the
// media role "music", so the server's policy modules may ask it to hold
// ("request-cork") for a call and to go on ("request-uncork") afterwards;
// those requests go to the audio session as interruptions. The server paces
// the writes. A server that goes away, or stops taking audio, never holds
// the queue: the sink falls back to pacing alone, and says so once.
#include "Platform/Audio/AudioOutputSink.h"
#include "Platform/Audio/AudioSession.h"
#include "Platform/Audio/AudioSessionEvents.h"
#include "Platform/Audio/PulseConnection.h"
#include "Platform/Audio/RealTimePacer.h"
#include "Platform/Log.h"

#include <pulse/stream.h>

#include <algorithm>
#include <cstring>

namespace platform::audio {

namespace {

using Clock = PulseConnection::Clock;
using namespace std::chrono_literals;

constexpr auto kConnectTimeout = 2000ms;
// The server holds at most this much of our audio: pause and stop are heard
// at once, and a late wake-up of the queue thread does not starve it.
constexpr auto kTargetLatency = 250ms;
// A stream that takes no audio for this long beyond the chunk's own length
// is taken as stalled.
constexpr auto kStallTimeout = 2000ms;

class PulseSink final : public AudioOutputSink {
public:
    ~PulseSink() override {
        if (!connection_) return;
        std::unique_lock<PulseConnection> lock(*connection_);
        if (stream_) {
            pa_stream_set_state_callback(stream_, nullptr, nullptr);
            pa_stream_set_write_callback(stream_, nullptr, nullptr);
            pa_stream_set_event_callback(stream_, nullptr, nullptr);
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
        }
    }

    bool open(const PcmFormat& format, std::string* error) override {
        format_ = format;
        pacer_.setSampleRate(format.sampleRate);
        const pa_sample_spec spec{PA_SAMPLE_S16NE, std::uint32_t(format.sampleRate), std::uint8_t(format.channels)};
        if (!pa_sample_spec_valid(&spec)) {
            if (error) *error = "PulseAudio cannot play " + std::to_string(format.channels) + " channels at " +
                                std::to_string(format.sampleRate) + " Hz";
            return false;
        }
        connection_ = PulseConnection::connect(kConnectTimeout, error);
        if (!connection_) return false;

        std::unique_lock<PulseConnection> lock(*connection_);
        pa_channel_map map;
        pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
        pa_proplist* properties = pa_proplist_new();
        pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "music");
        pa_proplist_sets(properties, PA_PROP_MEDIA_NAME, "Velmora Oriso radio");
        stream_ = pa_stream_new_with_proplist(connection_->context(), "Velmora Oriso radio", &spec, &map, properties);
        pa_proplist_free(properties);
        if (!stream_) {
            if (error) *error = "cannot make a PulseAudio stream: " + connection_->lastError();
            return false;
        }
        pa_threaded_mainloop* mainloop = connection_->mainloop();
        pa_stream_set_state_callback(stream_, [](pa_stream*, void* m) { PulseConnection::wake(m); }, mainloop);
        pa_stream_set_write_callback(stream_, [](pa_stream*, std::size_t, void* m) { PulseConnection::wake(m); }, mainloop);
        pa_stream_set_event_callback(stream_, &PulseSink::serverEvent, nullptr);

        pa_buffer_attr attributes;
        attributes.maxlength = std::uint32_t(-1);
        attributes.tlength = std::uint32_t(pa_usec_to_bytes(
            pa_usec_t(std::chrono::duration_cast<std::chrono::microseconds>(kTargetLatency).count()), &spec));
        attributes.prebuf = std::uint32_t(-1);
        attributes.minreq = std::uint32_t(-1);
        attributes.fragsize = std::uint32_t(-1);
        if (pa_stream_connect_playback(stream_, nullptr, &attributes, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) < 0) {
            if (error) *error = "cannot connect a PulseAudio stream: " + connection_->lastError();
            return false;
        }
        pa_stream* stream = stream_;
        connection_->waitUntil(
            [stream] {
                const pa_stream_state_t state = pa_stream_get_state(stream);
                return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
            },
            Clock::now() + kConnectTimeout);
        if (pa_stream_get_state(stream_) != PA_STREAM_READY) {
            if (error) *error = "the PulseAudio server refused our stream: " + connection_->lastError();
            return false;
        }
        return true;
    }

    void write(const std::int16_t* samples, std::size_t frames) override {
        if (!lost_) {
            const std::size_t frameBytes = format_.bytesPerFrame();
            auto* bytes = reinterpret_cast<const std::uint8_t*>(samples);
            std::size_t left = frames * frameBytes;
            std::unique_lock<PulseConnection> lock(*connection_);
            const auto deadline = Clock::now() + kStallTimeout +
                                  std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(double(frames) / format_.sampleRate));
            while (left > 0) {
                std::size_t writable = 0;
                const bool ready = connection_->waitUntil(
                    [&] {
                        if (!streamGood()) return true;
                        writable = pa_stream_writable_size(stream_);
                        return writable != std::size_t(-1) && writable >= frameBytes;
                    },
                    deadline);
                if (!streamGood()) {
                    lose("the sound server went away (" + connection_->lastError() + ")");
                    break;
                }
                if (!ready) {
                    stalled("the sound server took no audio for " +
                            std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(kStallTimeout).count()) +
                            " ms");
                    break;
                }
                const std::size_t n = std::min(left, writable - writable % frameBytes);
                if (pa_stream_write(stream_, bytes, n, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
                    lose("the sound server refused audio (" + connection_->lastError() + ")");
                    break;
                }
                bytes += n;
                left -= n;
            }
            if (left == 0) return;
            frames = left / frameBytes;  // what the server did not take is paced instead
        }
        pacer_.pace(frames);
    }

    // Only the pacing is cut short: the server's own waits are short.
    void interrupt() override { pacer_.interrupt(); }

    void setPaused(bool paused) override {
        if (lost_) return;
        std::unique_lock<PulseConnection> lock(*connection_);
        if (streamGood()) release(pa_stream_cork(stream_, paused ? 1 : 0, nullptr, nullptr));
    }

    void flush() override {
        if (lost_) return;
        std::unique_lock<PulseConnection> lock(*connection_);
        if (streamGood()) release(pa_stream_flush(stream_, nullptr, nullptr));
    }

    void drain() override {
        if (lost_) return;
        std::unique_lock<PulseConnection> lock(*connection_);
        if (!streamGood()) return;
        pa_operation* operation =
            pa_stream_drain(stream_, [](pa_stream*, int, void* m) { PulseConnection::wake(m); }, connection_->mainloop());
        if (!operation) return;
        connection_->waitUntil([operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; },
                               Clock::now() + kTargetLatency + kStallTimeout);
        pa_operation_cancel(operation);
        pa_operation_unref(operation);
    }

private:
    // Mainloop thread: the server's policy asks us to hold or to go on.
    static void serverEvent(pa_stream*, const char* name, pa_proplist*, void*) {
        if (std::strcmp(name, PA_STREAM_EVENT_REQUEST_CORK) == 0) {
            reportServerInterruption(kAudioSessionBeginInterruption);
        } else if (std::strcmp(name, PA_STREAM_EVENT_REQUEST_UNCORK) == 0) {
            reportServerInterruption(kAudioSessionEndInterruption);
        }
    }

    // Mainloop lock held.
    bool streamGood() const { return connection_->good() && PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)); }

    // Lets a stream operation run on without waiting for it.
    static void release(pa_operation* operation) {
        if (operation) pa_operation_unref(operation);
    }

    // The server is gone for good: from now on the sink only paces.
    void lose(const std::string& why) {
        lost_ = true;
        logLine("pulse", "%s; the audio now goes nowhere, at its own pace", why.c_str());
    }
    // The server took nothing for a while: this chunk is paced, the next
    // one tries the server again.
    void stalled(const std::string& why) {
        if (stallReported_) return;
        stallReported_ = true;
        logLine("pulse", "%s; skipping audio at its own pace until it takes audio again", why.c_str());
    }

    PcmFormat format_;
    RealTimePacer pacer_;
    std::unique_ptr<PulseConnection> connection_;
    pa_stream* stream_ = nullptr;  // guarded by the mainloop lock
    bool lost_ = false;            // queue thread only
    bool stallReported_ = false;   // queue thread only
};

}  // namespace

std::unique_ptr<AudioOutputSink> makePulseSink() { return std::make_unique<PulseSink>(); }

}  // namespace platform::audio
