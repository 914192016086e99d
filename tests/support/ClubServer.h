#pragma once
// Runs tools/club-server as a child process for a test: on a free port of
// 127.0.0.1, with its request log in a temporary file, stopped by the
// destructor. The switches are those of tools/club-server/README.md.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

class ClubServer {
public:
    // Starts the server with "--port 0 --log <temp file>" plus args and waits
    // (bounded) for its ready line. Fails the current test when it does not
    // come up; port() is then 0.
    explicit ClubServer(std::vector<std::string> args = {});
    ~ClubServer();
    ClubServer(const ClubServer&) = delete;
    ClubServer& operator=(const ClubServer&) = delete;

    int port() const { return port_; }
    bool running() const { return pid_ > 0; }
    // "http://127.0.0.1:PORT/path" (path with or without its leading "/").
    std::string url(const std::string& path = "/") const;

    // The request log so far, one entry per line ("request: GET / HTTP/1.1",
    // "header: Icy-MetaData: 1", "udp: ..."). The log survives restart().
    std::vector<std::string> logLines() const;
    // How many log lines contain substring.
    std::size_t countLog(const std::string& substring) const;
    // Polls the log until a line contains substring; false after timeout.
    bool waitForLog(const std::string& substring,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // Polls until at least count lines contain substring; false after timeout.
    // meanwhile runs between looks (a Qt test's event loop, which may be what
    // sends the request being waited for).
    bool waitForLogCount(const std::string& substring, std::size_t count,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10),
                         const std::function<void()>& meanwhile = {}) const;

    // SIGTERM, then SIGKILL after a grace period. Returns the exit status
    // (128 + signal when it was killed); -1 when it was not running.
    int stop();
    // Stops and starts again with the same switches on the same port.
    void restart();

private:
    void start(int port);

    std::vector<std::string> args_;
    std::string logPath_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// A TCP port of 127.0.0.1 that was free a moment ago.
int freeTcpPort();

}  // namespace testsupport
