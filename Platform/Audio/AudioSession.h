#pragma once
// The audio session, in place of the platform's: category and activation,
// interruptions (begin, end) and route changes. Its callbacks arrive on the
// main run loop. Sources: the PulseAudio server (a cork request for our
// stream is an interruption, an uncork request its end; a change of the
// default sink's active port is a route change, ports mapped to "Headphone",
// "Speaker", "LineOut" or their own name), and the test injector below.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform::audio {

constexpr std::uint32_t kAudioSessionBeginInterruption = 1;
constexpr std::uint32_t kAudioSessionEndInterruption = 0;

enum class AudioSessionCategory { AmbientSound, SoloAmbientSound, MediaPlayback, RecordAudio, PlayAndRecord };

struct RouteChangeReport {
    std::optional<std::string> oldRoute;  // "OutputDeviceDidChange_OldRoute"; none when not known
};

class AudioSession {
public:
    using InterruptionListener = std::function<void(std::uint32_t interruptionState)>;
    using RouteChangeListener = std::function<void(const RouteChangeReport& report)>;
    using ListenerId = std::uint64_t;

    // The process's session.
    static AudioSession& shared();
    virtual ~AudioSession() = default;

    // Registers the interruption listener (replacing an earlier one) and
    // starts watching the sound server when one answers (a refused
    // connection is quiet; a server that hangs costs at most a second).
    // Callbacks run on the main run loop; the listener in place when a
    // delivery runs is the one called.
    virtual void initialize(InterruptionListener listener) = 0;
    // Removes the interruption listener; nothing arrives for it afterwards
    // once this returns on the main run loop's thread, or once the next
    // main-loop turn has passed elsewhere.
    virtual void clearInterruptionListener() = 0;

    virtual void setCategory(AudioSessionCategory category) = 0;
    virtual AudioSessionCategory category() const = 0;
    // Activating also starts watching a sound server that came up since.
    virtual void setActive(bool active) = 0;
    virtual bool isActive() const = 0;

    // Route changes, on the main run loop; returns an id for removal, never
    // 0. A listener removed before a delivery runs is not called by it.
    virtual ListenerId addRouteChangeListener(RouteChangeListener listener) = 0;
    virtual void removeRouteChangeListener(ListenerId id) = 0;
    // The current output route ("Headphone", "Speaker", "LineOut", ...),
    // none when it cannot be read (no sound server, a sink without ports).
    // Read at delivery, it is the latest route, which a quick second change
    // may already have replaced.
    virtual std::optional<std::string> currentRoute() const = 0;

    // Test injector: delivered on the main run loop as if the sound server
    // had reported them. injectRouteChange also makes newRoute current.
    virtual void injectInterruption(std::uint32_t interruptionState) = 0;
    virtual void injectRouteChange(std::optional<std::string> oldRoute, std::optional<std::string> newRoute) = 0;
};

}  // namespace platform::audio
