#pragma once
// A private PulseAudio server for tests: one null sink ("vsink"), in a
// runtime folder of its own, reached over a unix socket that this process
// is pointed at (PULSE_SERVER). Stopped by its process id when the object
// goes. Tests skip only when pulseaudio is not installed; one that is
// installed and does not come up fails the test, saying why:
//
//   testsupport::PulseServer pulse;
//   if (!pulse.installed()) GTEST_SKIP() << pulse.why();
//   ASSERT_TRUE(pulse.started()) << pulse.why();

#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

class PulseServer {
public:
    PulseServer();
    ~PulseServer();
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    // pulseaudio and pactl are on this machine.
    bool installed() const { return installed_; }
    bool started() const { return pid_ > 0; }
    // Why the server did not start: not installed, or how it failed.
    const std::string& why() const { return why_; }
    // "unix:<folder>/native"; set as PULSE_SERVER for this process.
    const std::string& address() const { return address_; }
    const std::string& folder() const { return folder_; }

    // Runs a client tool (pactl, paplay, parec ...) against this server and
    // waits for it; returns its exit status, its standard output in *output.
    int run(const std::vector<std::string>& arguments, std::string* output = nullptr) const;
    // Starts a client tool in the background; returns its process id.
    pid_t spawn(const std::vector<std::string>& arguments) const;
    // Stops a spawned tool (SIGINT, then SIGKILL) and reaps it.
    static void stop(pid_t pid);
    // Kills the server at once, as a crash would.
    void kill();

private:
    std::string folder_;
    std::string address_;
    std::string why_;
    bool installed_ = false;
    pid_t pid_ = -1;
};

}  // namespace testsupport
