#pragma once
// Watches the PulseAudio server for the audio session: the active port of
// the default sink is the output route; a change of it (a new default sink,
// a port switched by plugging headphones in) is reported as a route change
// through AudioSessionEvents.h. Runs only while a server answers.

#include <memory>
#include <string>

namespace platform::audio {

class PulseConnection;

// The route name of a sink port: "Headphone", "Speaker" or "LineOut" when
// its name says so (in any case), else the port's own name.
std::string routeNameForPort(const std::string& portName);

// One watcher at a time (the session's).
class PulseSessionWatcher {
public:
    // Connects and starts watching; nullptr, quietly, when no server answers.
    static std::unique_ptr<PulseSessionWatcher> start();
    // Not on the watcher's mainloop thread.
    ~PulseSessionWatcher();

    // The server still answers.
    bool watching() const;

private:
    explicit PulseSessionWatcher(std::unique_ptr<PulseConnection> connection);
    std::unique_ptr<PulseConnection> connection_;
};

}  // namespace platform::audio
