#pragma once
// A real icecast2 server on 127.0.0.1 for tests and the benchmark, fed by
// ffmpeg feeders that encode a sine tone at real-time pace.
//
//   testsupport::Icecast icecast;
//   if (!icecast.installed()) GTEST_SKIP() << icecast.whyNot();
//   ASSERT_TRUE(icecast.available()) << icecast.whyNot();
//   ASSERT_TRUE(icecast.addMp3Mount("/live.mp3", 440));
//   ASSERT_TRUE(icecast.setTitle("/live.mp3", "Hello World"));
//   radio.setStreamUrl(icecast.url("/live.mp3"), false);
//
// Each server has its own temporary folder (configuration, logs, files
// served by fileServe), a free port, burst on connect (64 KiB unless asked
// otherwise), and listeners asking with "icy-metadata: 1" get
// "icy-metaint: 16000". Started as root, the server runs as nobody:nogroup,
// as icecast2 refuses to run as root.
//
// Threads: one test thread uses an Icecast. The server and the feeders are
// child processes that receive SIGKILL when the thread that made the Icecast
// ends, so a crashed test leaves none behind; make it on the test's thread.

#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

class Icecast {
public:
    // Starts icecast2 and waits (bounded) until it answers. On failure
    // available() is false and whyNot() says why. A new listener gets up to
    // burstBytes of recent audio at once.
    explicit Icecast(int burstBytes = 65536);
    // Stops the feeders and the server and removes the folder.
    ~Icecast();
    Icecast(const Icecast&) = delete;
    Icecast& operator=(const Icecast&) = delete;

    // icecast2 is on this machine: only when it is not may a test skip.
    bool installed() const { return !icecastPath_.empty(); }
    // The server came up and answers.
    bool available() const { return available_; }
    // Why the server is not available: not installed, or how it failed.
    const std::string& whyNot() const { return whyNot_; }
    int port() const { return port_; }

    // Starts an ffmpeg feeder for mount ("/live.mp3") with a sine tone of
    // frequencyHz, 44100 Hz stereo, and waits until the mount plays. MP3 is
    // 128 kbit/s "audio/mpeg"; AAC is AAC-LC in ADTS, 128 kbit/s "audio/aac".
    // False (and a test failure naming the cause) when the mount never came up.
    bool addMp3Mount(const std::string& mount, int frequencyHz);
    bool addAacMount(const std::string& mount, int frequencyHz);

    // Sets the mount's in-band title through the admin interface. The text
    // goes out as given (UTF-8 stays UTF-8).
    bool setTitle(const std::string& mount, const std::string& text);

    // Copies a file into the served folder: url("/name") then answers with it,
    // with Content-Length and range requests, as a file download.
    bool fileServe(const std::string& path, const std::string& name);

    // "http://127.0.0.1:PORT" followed by mount.
    std::string url(const std::string& mount) const;

    // Stops the feeders and the server, as a server that went away.
    void stop();
    // Starts the server again on the same port, then, after
    // sourcelessSeconds (the server answers "not found" for its mounts
    // meanwhile, as while a station's source reconnects), the same feeders,
    // and waits until every mount plays again. False when that failed.
    bool restart(double sourcelessSeconds = 0);

private:
    struct Feeder {
        std::string mount;
        int frequencyHz = 440;
        std::vector<std::string> encoderArguments;  // codec, content type and container
        pid_t pid = -1;  // the running ffmpeg, -1 when none
    };

    bool startServer();
    bool startFeeder(Feeder& feeder);
    bool addMount(Feeder feeder);
    bool waitUntilMountPlays(const std::string& mount);
    void stopFeeders();
    std::string serverOutputTail() const;

    std::string folder_;      // temporary folder: ice.xml, logs, web/
    std::string icecastPath_; // resolved icecast2 executable
    std::string ffmpegPath_;  // resolved ffmpeg executable, "" when missing
    int port_ = 0;
    int burstBytes_ = 65536;
    bool available_ = false;  // the first start succeeded
    pid_t serverPid_ = -1;    // the running icecast2, -1 when stopped
    std::vector<Feeder> feeders_;
    std::string whyNot_;
};

}  // namespace testsupport
