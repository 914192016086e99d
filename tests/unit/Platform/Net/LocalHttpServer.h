#pragma once
// A scripted TCP server on 127.0.0.1 for the HTTP client tests: each accepted
// connection runs the test's handler on a thread of its own, which reads the
// request head and answers with whatever bytes (or silence, or a reset) the
// test wants. The destructor unblocks and joins every connection.

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace testsupport {

class LocalHttpServer {
public:
    class Connection {
    public:
        Connection(LocalHttpServer& server, int fd) : server_(server), fd_(fd) {}

        // The request line and header lines up to the empty line, "" when the
        // peer closed first. Recorded for requestHeads().
        std::string readRequestHead() {
            std::string head;
            char c;
            while (head.size() < 64 * 1024 && head.find("\r\n\r\n") == std::string::npos) {
                if (::recv(fd_, &c, 1, 0) != 1) return "";
                head += c;
            }
            server_.record(head);
            return head;
        }

        // False once the peer is gone or the server stops.
        bool send(std::string_view bytes) {
            while (!bytes.empty()) {
                const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
                if (sent <= 0) return false;
                bytes.remove_prefix(static_cast<std::size_t>(sent));
                bytesSent_ += static_cast<std::size_t>(sent);
            }
            return true;
        }

        // A response with a Content-Length and the given extra header lines
        // (each ending in CRLF).
        bool sendResponse(const std::string& statusLine, const std::string& headerLines, const std::string& body) {
            return send(statusLine + "\r\n" + headerLines + "Content-Length: " + std::to_string(body.size()) +
                        "\r\n\r\n" + body);
        }

        // When the handler returns, end the connection with a TCP reset
        // instead of an orderly close.
        void resetWhenDone() { reset_ = true; }
        bool resetRequested() const { return reset_; }

        // Keeps the kernel from buffering much of what this side sends.
        void useSmallSendBuffer() {
            const int size = 16 * 1024;
            ::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        }

        // Blocks until the server is being destroyed.
        void waitForServerStop() { server_.waitForStop(); }

        std::size_t bytesSent() const { return bytesSent_; }

    private:
        LocalHttpServer& server_;
        int fd_;
        bool reset_ = false;
        std::atomic<std::size_t> bytesSent_{0};
    };

    using Handler = std::function<void(Connection&)>;

    explicit LocalHttpServer(Handler handler) : handler_(std::move(handler)) {
        listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listenFd_, 16) != 0 ||
            ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("cannot listen on 127.0.0.1");
        }
        port_ = ntohs(address.sin_port);
        acceptThread_ = std::thread([this] { acceptLoop(); });
    }

    ~LocalHttpServer() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
            for (const int fd : connectionFds_) ::shutdown(fd, SHUT_RDWR);
        }
        stopped_.notify_all();
        ::shutdown(listenFd_, SHUT_RDWR);
        acceptThread_.join();
        for (auto& thread : connectionThreads_) thread.join();
        ::close(listenFd_);
    }

    std::uint16_t port() const { return port_; }
    std::string url(const std::string& path = "/") const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

    std::vector<std::string> requestHeads() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return heads_;
    }
    // Connections accepted so far.
    int connectionCount() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return accepted_;
    }

private:
    void acceptLoop() {
        for (;;) {
            const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;  // shut down
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) {
                ::close(fd);
                return;
            }
            connectionFds_.push_back(fd);
            ++accepted_;
            connectionThreads_.emplace_back([this, fd] {
                Connection connection(*this, fd);
                handler_(connection);
                if (connection.resetRequested()) {
                    const linger abortive{1, 0};
                    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
                } else {
                    ::shutdown(fd, SHUT_WR);
                    drainUntilPeerCloses(fd);
                }
                closeConnection(fd);
            });
        }
    }

    // Lets the client read everything before the socket goes: closing with
    // unread request bytes would reset the connection.
    void drainUntilPeerCloses(int fd) {
        const timeval wait{0, 200 * 1000};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        char scratch[4096];
        for (int tries = 0; tries < 50 && ::recv(fd, scratch, sizeof scratch, 0) != 0; ++tries) {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) break;
        }
    }

    // Under the lock, so the destructor never shuts down a reused descriptor.
    void closeConnection(int fd) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::erase(connectionFds_, fd);
        ::close(fd);
    }

    void record(const std::string& head) {
        std::lock_guard<std::mutex> lock(mutex_);
        heads_.push_back(head);
    }

    void waitForStop() {
        std::unique_lock<std::mutex> lock(mutex_);
        stopped_.wait(lock, [this] { return stopping_; });
    }

    Handler handler_;
    int listenFd_ = -1;
    std::uint16_t port_ = 0;
    std::thread acceptThread_;

    mutable std::mutex mutex_;
    // --- protected by mutex_
    bool stopping_ = false;
    std::vector<int> connectionFds_;  // open connections
    int accepted_ = 0;
    std::list<std::thread> connectionThreads_;  // joined by the destructor (after the accept thread)
    std::vector<std::string> heads_;
    // ---
    std::condition_variable stopped_;
};

}  // namespace testsupport
