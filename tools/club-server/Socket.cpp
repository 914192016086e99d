/*
 * Opens the server's listening and UDP sockets and carries out the I/O of one accepted connection.
 * The client socket is non-blocking: each operation tries the system call, then polls in short
 * slices and looks at the stop and drop flags between them. The connection's own thread does the
 * I/O, while requestDrop may come from another thread, and fdMutex_ keeps that call from meeting a
 * descriptor that is being closed.
 */
#include "tools/club-server/Socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace clubserver {

namespace {

// Waits are cut into slices so a stop or a drop is seen soon.
constexpr std::chrono::milliseconds kWaitSlice{50};

// inet_pton takes dotted IPv4 only, so a host name such as "localhost" throws here.
sockaddr_in makeAddress(const std::string& address, int port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(std::uint16_t(port));
    if (inet_pton(AF_INET, address.c_str(), &sa.sin_addr) != 1) {
        throw std::runtime_error("--bind wants an IPv4 address such as 127.0.0.1, not \"" + address + "\"");
    }
    return sa;
}

// Asks the kernel for the port, since after a bind to port 0 only the kernel knows which one it
// chose.
int boundPortOf(int fd) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    return ntohs(sa.sin_port);
}

int bindSocket(int type, const std::string& address, int port, int& boundPort) {
    // Built before the socket, so a bad address throws with no descriptor open.
    const sockaddr_in sa = makeAddress(address, port);
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
        // Saved at once, because close() may overwrite errno before the message is built.
        const int error = errno;
        ::close(fd);
        throw std::runtime_error("cannot bind " + address + ":" + std::to_string(port) + ": " + std::strerror(error) +
                                 (error == EADDRINUSE ? " (another server holds the port; choose --port 0)" : ""));
    }
    boundPort = boundPortOf(fd);
    return fd;
}

}  // namespace

int listenTcp(const std::string& address, int port, int& boundPort) {
    const int fd = bindSocket(SOCK_STREAM, address, port, boundPort);
    if (::listen(fd, 128) != 0) {
        const int error = errno;
        ::close(fd);
        throw std::runtime_error(std::string("listen: ") + std::strerror(error));
    }
    return fd;
}

int bindUdp(const std::string& address, int port, int& boundPort) {
    return bindSocket(SOCK_DGRAM, address, port, boundPort);
}

ClientSocket::ClientSocket(int fd, const std::atomic<bool>& stopping) : fd_(fd), stopping_(stopping) {
    // Without O_NONBLOCK, send and recv could block past the slices and a stop would go unseen.
    fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
}

ClientSocket::~ClientSocket() {
    // After resetNow() fd_ is -1, and closing is skipped.
    std::lock_guard<std::mutex> lock(fdMutex_);
    if (fd_ >= 0) ::close(fd_);
}

void ClientSocket::requestDrop() {
    std::lock_guard<std::mutex> lock(fdMutex_);
    // Set before the shutdown, so the thread it wakes already finds cancelled() true and reports
    // Cancelled, not Closed.
    dropped_ = true;
    // shutdown, not close: the fd stays owned by the connection's thread.
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

IoResult ClientSocket::sendSome(std::string_view data, std::size_t& sent) {
    sent = 0;
    if (cancelled()) return IoResult::Cancelled;
    // MSG_NOSIGNAL turns a write to a closed connection into an error; the default SIGPIPE would
    // end the whole process.
    const ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
    if (n >= 0) {
        sent = std::size_t(n);
        return IoResult::Done;
    }
    // A full send buffer or an interrupted call is Done with sent at 0, so callers must look at
    // sent as well as the result.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return IoResult::Done;
    // requestDrop's shutdown also makes send fail; the flags tell that case from a peer that left.
    return cancelled() ? IoResult::Cancelled : IoResult::Closed;
}

IoResult ClientSocket::sendAll(std::string_view data) {
    while (!data.empty()) {
        std::size_t sent = 0;
        const IoResult result = sendSome(data, sent);
        if (result != IoResult::Done) return result;
        data.remove_prefix(sent);
        if (!data.empty() && sent == 0) {
            const IoResult waited = wait(true, kWaitSlice);
            // TimedOut here means just that one slice passed: the loop tries again, and sendAll
            // itself never returns TimedOut.
            if (waited != IoResult::Done && waited != IoResult::TimedOut) return waited;
        }
    }
    return IoResult::Done;
}

// Reads before it looks at the deadline, so a timeout of 0 still takes bytes that have already
// arrived. maxBytes must be above 0, since a recv of 0 bytes would look like a closed connection.
IoResult ClientSocket::receive(std::string& into, std::size_t maxBytes, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        if (cancelled()) return IoResult::Cancelled;
        char buffer[4096];
        const ssize_t n = ::recv(fd_, buffer, std::min(sizeof buffer, maxBytes), 0);
        if (n > 0) {
            into.append(buffer, std::size_t(n));
            return IoResult::Done;
        }
        if (n == 0) return IoResult::Closed;
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return IoResult::Closed;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return IoResult::TimedOut;
        // Sleeps for the shorter of a slice and the time left: a 120 ms timeout gives polls of
        // about 50, 50 and 20 ms. The poll's result is not needed, as the next recv shows what
        // happened.
        pollfd p{fd_, POLLIN, 0};
        ::poll(&p, 1, int(std::min(left, kWaitSlice).count()));
    }
}

IoResult ClientSocket::wait(bool wantWrite, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        if (cancelled()) return IoResult::Cancelled;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // POLLIN is asked for even when waiting to write, because a peer's close shows up as a
        // readable socket.
        pollfd p{fd_, short(POLLIN | (wantWrite ? POLLOUT : 0)), 0};
        // Clamped at 0, since a negative timeout would make poll wait without limit.
        const int ready = ::poll(&p, 1, int(std::max<long>(0, std::min(left, kWaitSlice).count())));
        if (ready > 0) {
            if (p.revents & POLLIN) {
                // The client may send more (a pipelined request, stray bytes):
                // read and drop it; a read of 0 means it has gone.
                char sink[4096];
                const ssize_t n = ::recv(fd_, sink, sizeof sink, 0);
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                    return cancelled() ? IoResult::Cancelled : IoResult::Closed;
                }
            }
            if (p.revents & (POLLERR | POLLHUP)) return cancelled() ? IoResult::Cancelled : IoResult::Closed;
            if (wantWrite && (p.revents & POLLOUT)) return IoResult::Done;
        }
        // left was taken before the poll, so the last round is a poll of 0 ms and even a timeout
        // of 0 checks the socket once.
        if (left.count() <= 0) return IoResult::TimedOut;
    }
}

void ClientSocket::resetNow() {
    // What is still queued would die with the reset: let it reach the peer first.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    int queued = 0;
    // SIOCOUTQ counts the bytes the peer has not yet acknowledged; the loop looks again every 5 ms
    // until none remain, the deadline passes or the connection is cancelled.
    while (!cancelled() && ::ioctl(fd_, SIOCOUTQ, &queued) == 0 && queued > 0 &&
           std::chrono::steady_clock::now() < deadline) {
        ::poll(nullptr, 0, 5);
    }
    std::lock_guard<std::mutex> lock(fdMutex_);
    if (fd_ < 0) return;
    // Linger on with a time of 0 makes close() send a reset instead of the normal FIN.
    const linger hard{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(fd_);
    // Marks the descriptor as gone, so the destructor and a late requestDrop leave alone a number
    // the system may have given to another connection.
    fd_ = -1;
}

}  // namespace clubserver
