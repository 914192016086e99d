/*
 * Starts a pulseaudio process in a fresh temporary folder and polls it with pactl until it
 * answers; only then does this process's own PULSE_SERVER point at it. The server and the client
 * tools go through the same spawn helper with the same rewritten environment, so they agree on the
 * folder and the socket. Every child has to be reaped here: the server by kill() or the failed
 * start, a client by run() or stop().
 */
#include "tests/support/PulseServer.h"

#include "tests/support/Executables.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

extern char** environ;

namespace testsupport {

namespace {

using namespace std::chrono_literals;

// The environment of this process with XDG_RUNTIME_DIR, HOME and
// PULSE_SERVER pointing at the private server.
std::vector<std::string> serverEnvironment(const std::string& folder, const std::string& address) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // Old entries are dropped before the new ones are appended, since a lookup could otherwise
        // find the inherited value first. PULSE_SINK gets no replacement, so a sink chosen outside
        // the test does not reach the clients.
        if (entry.rfind("XDG_RUNTIME_DIR=", 0) == 0 || entry.rfind("HOME=", 0) == 0 ||
            entry.rfind("PULSE_SERVER=", 0) == 0 || entry.rfind("PULSE_SINK=", 0) == 0) {
            continue;
        }
        env.push_back(entry);
    }
    env.push_back("XDG_RUNTIME_DIR=" + folder);
    env.push_back("HOME=" + folder);
    env.push_back("PULSE_SERVER=" + address);
    return env;
}

// Returns the child's process id, or -1 when it could not be started; the caller must reap it. The
// child reads /dev/null, its standard output replaces the contents of outputPath, and its standard
// error is discarded.
pid_t spawnWith(const std::vector<std::string>& arguments, const std::vector<std::string>& env,
                const std::string& outputPath) {
    // These arrays only borrow the strings' characters, so both vectors must stay unchanged until
    // the spawn call returns.
    std::vector<char*> argv, envp;
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int waitFor(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A death by signal is reported as a shell does: SIGKILL, number 9, gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

std::string readAll(const std::string& path) {
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char chunk[4096];
        std::size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
        std::fclose(f);
    }
    return text;
}

}  // namespace

PulseServer::PulseServer()
    : installed_(!findExecutable("pulseaudio").empty() && !findExecutable("pactl").empty()) {
    if (!installed_) {
        why_ = "pulseaudio or pactl is not installed (scripts/install-deps installs pulseaudio and pulseaudio-utils)";
        return;
    }
    char pattern[] = "/tmp/vantune-pulse-XXXXXX";
    if (!::mkdtemp(pattern)) {
        why_ = std::string("cannot make a runtime folder: ") + std::strerror(errno);
        return;
    }
    folder_ = pattern;
    address_ = "unix:" + folder_ + "/native";
    // With -n the default startup script is not read, so the modules loaded at start are the two
    // named here. The socket path must match address_, which the clients connect to.
    const std::vector<std::string> arguments = {
        "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit", "--system=no",
        "--use-pid-file=no", "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + folder_ + "/native",
        "-L", "module-null-sink sink_name=vsink", "--log-target=file:" + folder_ + "/pa.log"};
    pid_ = spawnWith(arguments, serverEnvironment(folder_, address_), folder_ + "/pa.out");
    if (pid_ <= 0) {
        why_ = "pulseaudio could not be started (posix_spawn failed)";
        pid_ = -1;
        return;
    }
    // Ready once a client gets an answer.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // A pactl that cannot connect and one that cannot be spawned (-1) both count as not ready yet
    // and are tried again.
    while (run({"pactl", "info"}) != 0) {
        int status = 0;
        // A match here also reaps the server, so the failure path below kills and waits only when
        // it is still running.
        const bool ended = ::waitpid(pid_, &status, WNOHANG) == pid_;
        if (ended || std::chrono::steady_clock::now() > deadline) {
            why_ = (ended ? "pulseaudio ended at start (exit status " +
                                std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)) + ")"
                          : std::string("pulseaudio did not answer pactl within 20 s")) +
                   "; its log: " + readAll(folder_ + "/pa.log").substr(0, 2000);
            if (!ended) {
                ::kill(pid_, SIGKILL);
                waitFor(pid_);
            }
            pid_ = -1;
            return;
        }
        std::this_thread::sleep_for(50ms);
    }
    ::setenv("PULSE_SERVER", address_.c_str(), 1);
}

PulseServer::~PulseServer() {
    // The server goes first, so it no longer uses the folder while that is removed. After an
    // earlier kill() this does nothing, as pid_ is already -1.
    kill();
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

void PulseServer::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    waitFor(pid_);
    pid_ = -1;
}

int PulseServer::run(const std::vector<std::string>& arguments, std::string* output) const {
    // The thread's hash in the name keeps run() calls on different threads from overwriting each
    // other's output.
    const std::string outputPath = folder_ + "/client.out." + std::to_string(::getpid()) + "." +
                                   std::to_string(std::hash<std::thread::id>()(std::this_thread::get_id()));
    const pid_t pid = spawnWith(arguments, serverEnvironment(folder_, address_), outputPath);
    if (pid <= 0) return -1;
    const int status = waitFor(pid);
    if (output) *output = readAll(outputPath);
    std::remove(outputPath.c_str());
    return status;
}

pid_t PulseServer::spawn(const std::vector<std::string>& arguments) const {
    // Numbers the output files spawned.1.out, spawned.2.out and so on; they stay until the folder
    // is removed.
    static int count = 0;
    return spawnWith(arguments, serverEnvironment(folder_, address_),
                     folder_ + "/spawned." + std::to_string(++count) + ".out");
}

void PulseServer::stop(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGINT);
    for (int i = 0; i < 300; ++i) {  // up to 3 s to finish its file
        int status = 0;
        // Once reaped, the id may be given to another process, so it must not be signalled again.
        if (::waitpid(pid, &status, WNOHANG) == pid) return;
        std::this_thread::sleep_for(10ms);
    }
    ::kill(pid, SIGKILL);
    waitFor(pid);
}

}  // namespace testsupport
