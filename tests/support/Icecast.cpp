/*
 * Runs a real icecast2 on a loopback port, with one ffmpeg process per mount feeding it a sine
 * tone, around a temporary folder that holds the configuration, the logs and the served files. The
 * constructor starts the server and keeps the reason for a failure in whyNot_; the later
 * operations report theirs as test failures. Feeders connect to the server as clients, so it must
 * answer before they start, and readiness is judged by HTTP requests, not by a process having been
 * forked. feeders_ remembers how each mount was made, which lets restart() bring the same mounts
 * back on the same port.
 */
#include "tests/support/Icecast.h"

#include "tests/support/Executables.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

namespace testsupport {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kSourcePassword = "srcpass";
constexpr const char* kAdminCredentials = "admin:admpass";
// Bounds on a loaded machine: icecast2 and ffmpeg start in well under a
// second when idle; ctest may run many of them at once.
constexpr auto kServerStartBound = std::chrono::seconds(15);
constexpr auto kMountStartBound = std::chrono::seconds(20);
// Pause between two looks at a server or mount that is not ready yet.
constexpr auto kPollInterval = std::chrono::milliseconds(50);

// ---- executables and processes

struct Credentials {
    uid_t uid = 0;
    gid_t gid = 0;
};

// The unprivileged owner for a server started as root: nobody:nogroup.
bool unprivilegedCredentials(Credentials& out) {
    // Both lookups share this buffer. The strings of the passwd entry live in it, so the ids are
    // copied out before the group lookup overwrites it.
    char buffer[4096];
    passwd user{};
    passwd* foundUser = nullptr;
    if (::getpwnam_r("nobody", &user, buffer, sizeof buffer, &foundUser) != 0 || !foundUser) return false;
    out.uid = user.pw_uid;
    out.gid = user.pw_gid;
    group grp{};
    group* foundGroup = nullptr;
    // On a system without a nogroup group, the primary group of nobody, set above, stays in place.
    if (::getgrnam_r("nogroup", &grp, buffer, sizeof buffer, &foundGroup) == 0 && foundGroup) out.gid = grp.gr_gid;
    return true;
}

// Starts path with args, stdin from /dev/null, stdout and stderr appended to
// outputFile. With dropTo the child takes those credentials before it runs.
// The child gets SIGKILL when the calling thread ends; the credentials are
// changed first, since a change of credentials clears that request.
pid_t spawn(const std::string& path, const std::vector<std::string>& args, const std::string& outputFile,
            const Credentials* dropTo) {
    // Built before the fork, since the child may not allocate. The pointers refer to the caller's
    // strings, which outlive the call; execv does not modify them, so casting away const does no
    // harm.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // Taken before the fork so that the child can later tell whether its parent is still the same
    // process.
    const pid_t parent = ::getpid();

    const pid_t pid = ::fork();
    if (pid != 0) return pid;  // parent, or -1
    // Child: only async-signal-safe calls from here on.
    const int out = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // 126 stands for a failure while preparing the child, 127 below for a failed execv. The caller
    // sees neither directly, just a process that ended early.
    if (out < 0 || in < 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    // Nothing else of the test process (its sockets above all) goes along.
    ::close_range(3, ~0U, 0);
    if (dropTo) {
        // The order matters: once setuid has given up root, the process may no longer change its
        // groups. The output file was opened earlier, still with the original rights.
        if (::setgroups(0, nullptr) != 0 || ::setgid(dropTo->gid) != 0 || ::setuid(dropTo->uid) != 0) ::_exit(126);
    }
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent ended before the prctl call took effect, no death signal would ever come. A
    // changed parent id reveals that case, and the child leaves by itself.
    if (::getppid() != parent) ::_exit(126);
    ::execv(path.c_str(), argv.data());
    ::_exit(127);
}

// True once pid has ended (and has been reaped).
bool hasEnded(pid_t pid) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    // ECHILD means there is no such child left to wait for, which also counts as ended. After a
    // true result the pid must not be signalled again, as the system may give it to another
    // process.
    return r == pid || (r < 0 && errno == ECHILD);
}

// Asks pid to end, and kills it when it has not ended within graceTime.
void stopProcess(pid_t& pid, std::chrono::milliseconds graceTime) {
    // A pid that was never started or was already stopped is skipped. This matters because kill()
    // with 0 or -1 would signal a whole group of processes.
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    const auto deadline = Clock::now() + graceTime;
    while (!hasEnded(pid)) {
        if (Clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Written through the reference, so the owner's field is reset and a second stop does nothing.
    pid = -1;
}

// Lets the system choose a port by binding to port 0, reads the number back and closes the socket.
// The port is free only at that moment, so the caller must be ready for the later bind to fail.
// Returns 0 when any step fails.
int freeLocalPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// Reads the whole file and keeps its last maxBytes bytes, for use in failure messages. A file that
// cannot be opened gives an empty string, so a log not yet written needs no special handling.
std::string fileTail(const fs::path& path, std::size_t maxBytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "";
    std::ostringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    return text.size() > maxBytes ? text.substr(text.size() - maxBytes) : text;
}

// ---- HTTP through libcurl

struct HttpAnswer {
    long status = 0;   // 0: no HTTP answer at all
    std::string body;  // at most the bytes asked for
};

// The libcurl write callback; context is the pair of body and byte limit that httpGet keeps on its
// stack during the transfer.
std::size_t collectBody(char* data, std::size_t size, std::size_t count, void* context) {
    auto* state = static_cast<std::pair<std::string*, std::size_t>*>(context);
    const std::size_t bytes = size * count;
    std::string& body = *state->first;
    // Adds no more than what is left of the limit. With a limit of 1 and a first chunk of 4096
    // bytes, it appends min(4096, 1 - 0) = 1 byte, and the return of 0 below then aborts the
    // transfer. The inner min keeps the unsigned subtraction from wrapping.
    body.append(data, std::min(bytes, state->second - std::min(state->second, body.size())));
    // Stop the transfer once enough is in: a live mount never ends by itself.
    return body.size() >= state->second ? 0 : bytes;
}

// Fetches url with a blocking GET and returns the status with at most maxBodyBytes of the body. A
// limit of 0 asks for the status alone: the first body byte to arrive ends the transfer.
HttpAnswer httpGet(const std::string& url, std::size_t maxBodyBytes, std::chrono::milliseconds timeout,
                   const char* credentials = nullptr) {
    static std::once_flag curlReady;
    // The global set-up has to come before the first handle and needs to run just once per
    // process, even when several threads ask at the same time.
    std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    HttpAnswer answer;
    CURL* curl = curl_easy_init();
    if (!curl) return answer;
    std::pair<std::string*, std::size_t> sink{&answer.body, maxBodyBytes};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Keeps libcurl from using signals for its time-outs, which would disturb a test process with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collectBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    if (credentials) {
        curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
        curl_easy_setopt(curl, CURLOPT_USERPWD, credentials);
    }
    // The result code is ignored on purpose, because stopping at the byte limit counts as a write
    // error for libcurl. Callers judge by status and body instead.
    curl_easy_perform(curl);  // a stopped transfer or a time-out still leaves the status
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
    curl_easy_cleanup(curl);
    return answer;
}

// Percent-encodes text for a query, so that characters such as & or = in a title or mount do not
// split the request. The escaped copy belongs to libcurl and must go back through curl_free.
std::string escapeQueryValue(const std::string& text) {
    char* escaped = curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size()));
    std::string result = escaped ? escaped : "";
    curl_free(escaped);
    return result;
}

// Writes the server's XML configuration. The log folder is the temporary folder itself, which is
// where serverOutputTail() looks for error.log, and the web root is its web subfolder, which
// fileServe() fills. The values are inserted without XML escaping, so the folder path must not
// contain markup characters.
std::string configuration(int port, int burstBytes, const fs::path& folder) {
    std::ostringstream xml;
    xml << "<icecast>\n"
        << "  <limits><clients>200</clients><sources>16</sources>\n"
        << "    <burst-on-connect>1</burst-on-connect><burst-size>" << burstBytes << "</burst-size></limits>\n"
        << "  <authentication><source-password>" << kSourcePassword << "</source-password>\n"
        << "    <admin-user>admin</admin-user><admin-password>admpass</admin-password></authentication>\n"
        << "  <hostname>127.0.0.1</hostname>\n"
        << "  <listen-socket><port>" << port << "</port><bind-address>127.0.0.1</bind-address></listen-socket>\n"
        << "  <fileserve>1</fileserve>\n"
        << "  <paths><basedir>/usr/share/icecast2</basedir><logdir>" << folder.string() << "</logdir>\n"
        << "    <webroot>" << (folder / "web").string() << "</webroot>"
        << "<adminroot>/usr/share/icecast2/admin</adminroot></paths>\n"
        << "  <logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog>"
        << "<loglevel>3</loglevel></logging>\n"
        << "  <security><chroot>0</chroot></security>\n"
        << "</icecast>\n";
    return xml.str();
}

// Turns the mount into a flat file name: "/a/b" becomes "feeder-a-b.log". Left in, the slashes
// would point into folders that do not exist.
std::string feederLogName(const std::string& mount) {
    std::string name = "feeder" + mount + ".log";
    for (char& c : name)
        if (c == '/') c = '-';
    return name;
}

}  // namespace

// ---- the server

Icecast::Icecast(int burstBytes) : burstBytes_(burstBytes) {
    icecastPath_ = findExecutable("icecast2");
    // A missing ffmpeg does not make the server unavailable; it is reported once a mount is added.
    ffmpegPath_ = findExecutable("ffmpeg");
    if (icecastPath_.empty()) {
        whyNot_ = "icecast2 is not installed (scripts/install-deps installs it)";
        return;
    }
    // mkdtemp replaces the six X in place, so the pattern needs a writable string, and afterwards
    // it holds the real path.
    std::string pattern = (fs::temp_directory_path() / "vantune-icecast-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        whyNot_ = "cannot make a temporary folder for icecast2 in " + fs::temp_directory_path().string();
        return;
    }
    folder_ = pattern;
    fs::create_directories(fs::path(folder_) / "web");
    // The server runs as nobody: it must enter the folder and write its logs there.
    fs::permissions(folder_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    Credentials nobody;
    if (::geteuid() == 0 && unprivilegedCredentials(nobody)) {
        if (::chown(folder_.c_str(), nobody.uid, nobody.gid) != 0 ||
            ::chown((fs::path(folder_) / "web").c_str(), nobody.uid, nobody.gid) != 0) {
            whyNot_ = "cannot hand " + folder_ + " to nobody:nogroup for icecast2";
            return;
        }
    }

    // A port found free may be taken before the server binds it: try a few.
    for (int attempt = 0; attempt < 3 && !available_; ++attempt) {
        port_ = freeLocalPort();
        // When no port was found, startServer() is not called at all. Each attempt writes the
        // configuration anew with its own port.
        available_ = port_ > 0 && startServer();
    }
    // An earlier attempt may have left its reason behind although a later one succeeded.
    if (available_) whyNot_.clear();
}

Icecast::~Icecast() {
    // The processes end before the folder is removed, since they write their logs into it. Errors
    // of the removal are ignored because a destructor has nobody to report them to.
    stop();
    if (!folder_.empty()) {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
}

// Writes the configuration for the current port_, starts the server and waits until it answers. On
// failure no process is left running, serverPid_ is not positive and whyNot_ holds the reason, so
// the caller may simply try again.
bool Icecast::startServer() {
    const fs::path folder(folder_);
    {
        // The inner block closes the file, and so flushes it, before the server is started to read
        // it.
        std::ofstream xml(folder / "ice.xml", std::ios::trunc);
        xml << configuration(port_, burstBytes_, folder);
    }
    Credentials nobody;
    const bool dropPrivileges = ::geteuid() == 0 && unprivilegedCredentials(nobody);
    serverPid_ = spawn(icecastPath_, {"-c", (folder / "ice.xml").string()}, (folder / "icecast.out").string(),
                       dropPrivileges ? &nobody : nullptr);
    if (serverPid_ < 0) {
        whyNot_ = "cannot start icecast2 (fork failed)";
        return false;
    }
    const auto deadline = Clock::now() + kServerStartBound;
    while (Clock::now() < deadline) {
        // Checked on each round so that a server which ends at once, for instance because its port
        // was taken, is noticed right away instead of after the full bound.
        if (hasEnded(serverPid_)) {
            serverPid_ = -1;
            whyNot_ = "icecast2 ended at start on port " + std::to_string(port_) + ": " + serverOutputTail();
            return false;
        }
        // Any HTTP status will do, even an error page: it proves that the server accepts
        // connections and answers.
        if (httpGet(url("/"), 0, std::chrono::seconds(1)).status > 0) return true;
        std::this_thread::sleep_for(kPollInterval);
    }
    stopProcess(serverPid_, std::chrono::seconds(2));
    whyNot_ = "icecast2 did not answer on 127.0.0.1:" + std::to_string(port_) + " within 15 s: " +
                  serverOutputTail();
    return false;
}

std::string Icecast::serverOutputTail() const {
    const fs::path folder(folder_);
    // Joins two sources: what the process printed, such as complaints before its logging began,
    // and its own error log. Each gives at most 600 bytes, to keep messages readable.
    std::string text = fileTail(folder / "icecast.out", 600) + fileTail(folder / "error.log", 600);
    return text.empty() ? "(no output)" : text;
}

std::string Icecast::url(const std::string& mount) const {
    return "http://127.0.0.1:" + std::to_string(port_) + mount;
}

// ---- mounts and feeders

bool Icecast::addMp3Mount(const std::string& mount, int frequencyHz) {
    // The content type is passed explicitly so that the mount is announced with the type of the
    // audio it carries; the last option picks the container ffmpeg writes.
    return addMount({mount, frequencyHz,
                     {"-c:a", "libmp3lame", "-b:a", "128k", "-content_type", "audio/mpeg", "-f", "mp3"}});
}

bool Icecast::addAacMount(const std::string& mount, int frequencyHz) {
    return addMount({mount, frequencyHz, {"-c:a", "aac", "-b:a", "128k", "-content_type", "audio/aac", "-f", "adts"}});
}

bool Icecast::addMount(Feeder feeder) {
    if (serverPid_ <= 0) {
        ADD_FAILURE() << "icecast2 is not running; cannot add " << feeder.mount;
        return false;
    }
    if (ffmpegPath_.empty()) {
        ADD_FAILURE() << "ffmpeg is not installed (scripts/install-deps installs it); cannot feed " << feeder.mount;
        return false;
    }
    // Stored before it is started, so the process id is written into the element that
    // stopFeeders() will visit. A feeder whose start fails stays in the list and is tried again by
    // restart().
    feeders_.push_back(std::move(feeder));
    return startFeeder(feeders_.back());
}

bool Icecast::startFeeder(Feeder& feeder) {
    // "-re" makes ffmpeg read the generated tone at playing speed. Without it the endless sine
    // would be encoded and sent as fast as the machine allows, not like a live station.
    std::vector<std::string> args = {"-nostdin", "-hide_banner", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
                                     "sine=frequency=" + std::to_string(feeder.frequencyHz) + ":sample_rate=44100",
                                     "-ac", "2"};
    args.insert(args.end(), feeder.encoderArguments.begin(), feeder.encoderArguments.end());
    args.push_back("icecast://source:" + std::string(kSourcePassword) + "@127.0.0.1:" + std::to_string(port_) +
                   feeder.mount);
    // The output is appended, so after a restart the log of a mount still holds the messages of
    // its earlier feeder.
    const std::string log = (fs::path(folder_) / feederLogName(feeder.mount)).string();
    feeder.pid = spawn(ffmpegPath_, args, log, nullptr);
    if (feeder.pid < 0) {
        ADD_FAILURE() << "cannot start the ffmpeg feeder of " << feeder.mount << " (fork failed)";
        return false;
    }
    // On a time-out the feeder is left as it is, and its pid stays stored for stop() to end and
    // reap it.
    if (!waitUntilMountPlays(feeder.mount)) {
        ADD_FAILURE() << "mount " << feeder.mount << " did not play within 20 s; feeder said: "
                      << fileTail(log, 600) << "; icecast2 said: " << serverOutputTail();
        return false;
    }
    return true;
}

// Asks for the mount until it delivers audio. The deadline is checked between requests, so one
// begun just before it can add up to its own 3 s.
bool Icecast::waitUntilMountPlays(const std::string& mount) {
    const auto deadline = Clock::now() + kMountStartBound;
    while (Clock::now() < deadline) {
        // Until its source is connected, icecast2 answers a mount with 404.
        const HttpAnswer answer = httpGet(url(mount), 1, std::chrono::seconds(3));
        // The single byte asked for proves that audio flows; a 200 with an empty body means the
        // source has not delivered yet.
        if (answer.status == 200 && !answer.body.empty()) return true;
        std::this_thread::sleep_for(kPollInterval);
    }
    return false;
}

void Icecast::stopFeeders() {
    for (Feeder& feeder : feeders_) stopProcess(feeder.pid, std::chrono::seconds(3));
}

bool Icecast::setTitle(const std::string& mount, const std::string& text) {
    // No charset parameter: with one, icecast2 converts the text to Latin-1.
    const std::string request = url("/admin/metadata?mount=" + escapeQueryValue(mount) +
                                    "&mode=updinfo&song=" + escapeQueryValue(text));
    const HttpAnswer answer = httpGet(request, 4096, std::chrono::seconds(5), kAdminCredentials);
    // Status 200 alone is not enough; the answer must also contain the success message.
    if (answer.status != 200 || answer.body.find("Metadata update successful") == std::string::npos) {
        ADD_FAILURE() << "icecast2 refused the title of " << mount << ": HTTP " << answer.status << " "
                      << answer.body;
        return false;
    }
    return true;
}

bool Icecast::fileServe(const std::string& path, const std::string& name) {
    std::error_code error;
    const fs::path target = fs::path(folder_) / "web" / name;
    // A file served earlier under the same name is replaced, so a test can change the content
    // behind a URL.
    fs::copy_file(path, target, fs::copy_options::overwrite_existing, error);
    if (error) {
        ADD_FAILURE() << "cannot copy " << path << " to " << target << ": " << error.message();
        return false;
    }
    // The copy may belong to root while the server runs as nobody, so everybody gets read
    // permission whatever the source file had.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::others_read);
    return true;
}

// ---- stop and restart

void Icecast::stop() {
    // The server goes first, so feeders may already have ended by themselves when their turn
    // comes; stopProcess() then just reaps them. The feeder list is kept for restart().
    stopProcess(serverPid_, std::chrono::seconds(5));
    stopFeeders();
}

bool Icecast::restart(double sourcelessSeconds) {
    stop();
    // If the server never came up in the constructor, there is nothing to start again.
    if (!available_) return false;
    // The old listening socket may linger for a moment; retry the same port.
    const auto deadline = Clock::now() + kServerStartBound;
    bool started = startServer();
    // The deadline limits when a new attempt may begin, not how long it takes: one attempt can
    // itself wait up to 15 s for an answer. port_ is never changed here, so existing URLs stay
    // valid.
    while (!started && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        started = startServer();
    }
    if (!started) {
        ADD_FAILURE() << "icecast2 did not start again: " << whyNot_;
        return false;
    }
    // For this long the server answers but has no sources, the state a listener meets when it
    // reconnects before the station is back.
    std::this_thread::sleep_for(std::chrono::duration<double>(sourcelessSeconds));
    bool allPlay = true;
    // startFeeder() stands on the left of && so that it runs for each feeder, even after one has
    // failed.
    for (Feeder& feeder : feeders_) allPlay = startFeeder(feeder) && allPlay;
    return allPlay;
}

}  // namespace testsupport
