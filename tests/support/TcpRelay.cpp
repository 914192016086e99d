/*
 * Relays TCP connections on the loopback interface with blocking sockets and threads. listen()
 * binds the socket, records the port and starts acceptLoop(), which pairs a client with a new
 * connection to the target and starts forward() on the pair. cut() raises a flag that the loops
 * poll, joins the acceptor before it walks the links, and closes a link's sockets after its thread
 * has ended, so no descriptor number is reused under a running thread. It then lowers the flag, so
 * that restore() can call listen() again with the recorded port.
 */
#include "tests/support/TcpRelay.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace testsupport {

namespace {

// How often the relay's threads look at the cut flag.
constexpr int kPollMilliseconds = 50;

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(std::uint16_t(port));
    return address;
}

int connectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const sockaddr_in address = loopback(port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// send() may take part of the data: if the first call takes 10000 of 16384 bytes, the next one
// starts 10000 bytes further on with 6384 left.
bool sendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        // Without MSG_NOSIGNAL, a peer that has gone away would raise SIGPIPE and end the whole
        // test process instead of returning an error.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

}  // namespace

TcpRelay::TcpRelay(int targetPort) : targetPort_(targetPort) {
    if (!listen(0)) ADD_FAILURE() << "the relay cannot listen on 127.0.0.1: " << std::strerror(errno);
}

TcpRelay::~TcpRelay() { cut(); }

std::string TcpRelay::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

bool TcpRelay::listen(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // Lets restore() bind the same port while connections from before the cut still linger in
    // TIME_WAIT.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address = loopback(port);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return false;
    }
    // For port 0 the kernel picked the number, and getsockname() has written it into address.
    // Keeping it gives restore() the port that url() has already handed out.
    port_ = ntohs(address.sin_port);
    listenFd_ = fd;
    // The thread gets its own copy of fd, because listenFd_ belongs to the test thread.
    acceptor_ = std::thread([this, fd] { acceptLoop(fd); });
    return true;
}

void TcpRelay::cut() {
    cut_ = true;
    // Joined before the lock is taken: the acceptor locks the same mutex to add a link, so waiting
    // for it with the lock held could deadlock. After the join no link can be added.
    if (acceptor_.joinable()) acceptor_.join();
    if (listenFd_ >= 0) ::close(listenFd_);
    listenFd_ = -1;
    std::lock_guard<std::mutex> lock(mutex_);
    for (Link& link : links_) {
        // Wakes a forwarding thread that waits in a send.
        ::shutdown(link.client, SHUT_RDWR);
        ::shutdown(link.server, SHUT_RDWR);
    }
    for (Link& link : links_) {
        // Safe to wait for under the lock, since forward() never takes it.
        link.thread.join();
        ::close(link.client);
        ::close(link.server);
    }
    links_.clear();
    // Lowered after the last join, so every old thread has seen it; left raised, it would end the
    // next acceptor at once.
    cut_ = false;
}

bool TcpRelay::restore() {
    if (listenFd_ >= 0) return true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!listen(port_)) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "the relay cannot listen on 127.0.0.1:" << port_ << " again: " << std::strerror(errno);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// The accepting thread: one forwarding thread per connection that reaches
// the target; one that does not is closed at once, as the server would.
void TcpRelay::acceptLoop(int listenFd) {
    while (!cut_) {
        pollfd ready{listenFd, POLLIN, 0};
        // A time-out gives 0 and leads back to the flag, so a cut is noticed within about 50 ms
        // even when nobody connects.
        if (::poll(&ready, 1, kPollMilliseconds) <= 0) continue;
        const int client = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        const int server = connectTo(targetPort_);
        if (server < 0) {
            ::close(client);
            continue;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        links_.push_back(Link{client, server, {}});
        links_.back().thread = std::thread([this, client, server] { forward(client, server); });
    }
}

// A forwarding thread: both directions until either side ends or the route
// is cut. The sockets stay open for cut() to close.
void TcpRelay::forward(int client, int server) {
    char buffer[16384];
    while (!cut_) {
        pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        if (::poll(ends, 2, kPollMilliseconds) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            // poll() reports POLLHUP and POLLERR without being asked; the recv() below then turns
            // them into an end or an error.
            if (!(ends[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = ::recv(ends[i].fd, buffer, sizeof buffer, 0);
            // Index 1 - i is the opposite socket: data read from the client (0) goes to the server
            // (1) and the reverse. A recv() of 0 is an orderly close, and it ends both directions.
            if (n <= 0 || !sendAll(ends[1 - i].fd, buffer, std::size_t(n))) {
                ::shutdown(client, SHUT_RDWR);
                ::shutdown(server, SHUT_RDWR);
                return;
            }
        }
    }
}

}  // namespace testsupport
