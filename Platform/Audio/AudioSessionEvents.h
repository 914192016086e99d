#pragma once
// What the sound-server backends report to the audio session (the pulse
// sink's cork requests, the session watcher's routes). Callable from any
// thread; the session delivers to its listeners on the main run loop, the
// same way as its test injector.

#include <cstdint>
#include <optional>
#include <string>

namespace platform::audio {

// The server asked our stream to hold (kAudioSessionBeginInterruption) or to
// go on (kAudioSessionEndInterruption).
void reportServerInterruption(std::uint32_t interruptionState);

// The server's current output route, none when it has none to tell. initial:
// the first report of a new connection, taken as the current route without
// a route change; later reports that differ from the current route are
// route changes.
void reportServerRoute(std::optional<std::string> route, bool initial);

}  // namespace platform::audio
