/*
 * Runs the club-server executable as a child process and follows it through two channels: a pipe
 * on its stdout, read just until the ready line gives the port, and a log file that the queries
 * read afresh each time. The constructor makes the log file before the first start because its
 * path is one of the switches. Setup failures are reported as failures of the running test, not
 * thrown. pid_ is above 0 only between a successful fork and stop(), which reaps the child.
 */
#include "tests/support/ClubServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace testsupport {

namespace {

// Generous: the first start on a machine makes the tone with ffmpeg.
constexpr auto kReadyTimeout = std::chrono::seconds(60);
constexpr auto kStopGrace = std::chrono::seconds(5);

// Reads the ready line "listening on PORT" from fd; 0 when it does not come.
int readReadyLine(int fd) {
    // One deadline covers the whole line, so output that trickles in without a newline cannot
    // extend the wait.
    const auto deadline = std::chrono::steady_clock::now() + kReadyTimeout;
    std::string text;
    while (text.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return 0;
        pollfd p{fd, POLLIN, 0};
        // A time-out or an interrupted poll goes back to the deadline check, which alone decides
        // when to give up.
        if (::poll(&p, 1, int(left.count())) <= 0) continue;
        char buffer[256];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) return 0;  // the server ended before it was ready
        text.append(buffer, std::size_t(n));
    }
    const std::string prefix = "listening on ";
    // The prefix must open the very first output: "listening on 8123\n" gives 8123, since atoi
    // stops at the newline.
    if (text.rfind(prefix, 0) != 0) return 0;
    return std::atoi(text.c_str() + prefix.size());
}

}  // namespace

ClubServer::ClubServer(std::vector<std::string> args) : args_(std::move(args)) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/club-server-log-XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        ADD_FAILURE() << "cannot make a temporary log file: " << std::strerror(errno);
        return;
    }
    ::close(fd);
    logPath_ = pattern;
    // Port 0 leaves the choice to the system; the ready line tells which one it became.
    start(0);
}

ClubServer::~ClubServer() {
    // The server goes first, so that nothing is still writing to the log when it is removed.
    stop();
    if (!logPath_.empty()) ::unlink(logPath_.c_str());
}

void ClubServer::start(int port) {
    std::vector<std::string> all = {CLUB_SERVER_PATH, "--port", std::to_string(port), "--log", logPath_,
                                    "--exit-with-parent"};
    all.insert(all.end(), args_.begin(), args_.end());
    std::vector<char*> argv;
    // argv points into the strings of all, which must not change or go away before execv. It is
    // built before the fork because allocating is not async-signal-safe.
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2];
    // With O_CLOEXEC the exec closes both pipe ends in the child and leaves just the copy on its
    // stdout. Once the parent has closed its own write end too, a server that dies early shows up
    // as end of file instead of a full wait.
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        ADD_FAILURE() << "fork: " << std::strerror(errno);
        ::close(out[0]);
        ::close(out[1]);
        return;
    }
    if (pid == 0) {  // the child: only async-signal-safe calls until exec
        ::dup2(out[1], STDOUT_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    pid_ = pid;
    port_ = readReadyLine(out[0]);
    // The server prints nothing more on stdout; closing our end is safe
    // (it ignores SIGPIPE).
    ::close(out[0]);
    if (port_ == 0) {
        ADD_FAILURE() << "club-server did not come up (" << CLUB_SERVER_PATH << "); its stderr tells why";
        // Reaps the child and resets pid_, so running() is false after a failed start.
        stop();
    }
}

std::string ClubServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + (path.empty() || path[0] != '/' ? "/" : "") + path;
}

std::vector<std::string> ClubServer::logLines() const {
    std::vector<std::string> lines;
    std::ifstream in(logPath_);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

std::size_t ClubServer::countLog(const std::string& substring) const {
    std::size_t count = 0;
    // Adds 1 per matching line, however often the substring occurs in it.
    for (const auto& line : logLines()) count += line.find(substring) != std::string::npos;
    return count;
}

bool ClubServer::waitForLog(const std::string& substring, std::chrono::milliseconds timeout) const {
    return waitForLogCount(substring, 1, timeout);
}

bool ClubServer::waitForLogCount(const std::string& substring, std::size_t count, std::chrono::milliseconds timeout,
                                 const std::function<void()>& meanwhile) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // Looking before checking the time means that even a zero timeout gets one look at the
        // log.
        if (countLog(substring) >= count) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        if (meanwhile) meanwhile();
        std::this_thread::sleep_for(std::chrono::milliseconds(meanwhile ? 5 : 20));
    }
}

int ClubServer::stop() {
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + kStopGrace;
    int status = 0;
    pid_t done = 0;
    // waitpid gives 0 while the child still runs; another value ends the wait early.
    while ((done = ::waitpid(pid_, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (done == 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
    }
    pid_ = -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A server ended by SIGTERM itself (15) gives 143, one that had to be killed (9) gives 137.
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

void ClubServer::restart() {
    // Kept aside because start() overwrites port_; reusing it keeps URLs handed out earlier valid.
    const int port = port_;
    stop();
    start(port);
}

// Binds to port 0 so that the system picks a port, reads it back and lets it go. Nothing reserves
// it afterwards; 0 means the bind failed.
int freeTcpPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = 0;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) {
        socklen_t len = sizeof sa;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
        port = ntohs(sa.sin_port);
    }
    ::close(fd);
    return port;
}

}  // namespace testsupport
