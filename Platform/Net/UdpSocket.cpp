#include "Platform/Net/UdpSocket.h"

#include "Platform/Log.h"
#include "Platform/RunLoop/RunLoop.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// A full send buffer is retried this often until the send's time-out.
constexpr double kSendRetrySeconds = 0.005;

// Deadline for a time-out in seconds; none for a negative one (no time-out).
std::optional<Clock::time_point> deadlineAfter(double seconds) {
    if (seconds < 0.0 || seconds != seconds) return std::nullopt;
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::min(seconds, 1e9)));
}

std::string errnoText(int error) { return std::strerror(error); }

// The socket's working part. Everything here runs on the loop's thread: the
// methods of the handle below (which the contract asks of callers) and the
// functions it posts, whose weak reference makes them do nothing once the
// socket is gone. `closed` makes them do nothing once it is closed.
class UdpSocketCore : public std::enable_shared_from_this<UdpSocketCore> {
public:
    UdpSocketCore(UdpSocket& handle, std::weak_ptr<UdpSocketDelegate> delegate, std::shared_ptr<RunLoop> loop)
        : handle_(&handle), delegate_(std::move(delegate)), loop_(std::move(loop)) {}

    ~UdpSocketCore() { close(); }

    bool connectToHost(const std::string& host, std::uint16_t port) {
        if (closed_ || fd_ >= 0 || host.empty()) return false;
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_DGRAM;
        addrinfo* found = nullptr;
        const std::string service = std::to_string(port);
        const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
        if (rc != 0) {
            logLine("udp", "cannot resolve %s: %s", host.c_str(), gai_strerror(rc));
            return false;
        }
        int lastError = 0;
        for (addrinfo* a = found; a && fd_ < 0; a = a->ai_next) {
            const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
            if (fd < 0) {
                lastError = errno;
                continue;
            }
            if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
                fd_ = fd;
            } else {
                lastError = errno;
                ::close(fd);
            }
        }
        ::freeaddrinfo(found);
        if (fd_ < 0) {
            logLine("udp", "cannot connect to %s port %u: %s", host.c_str(), port, errnoText(lastError).c_str());
            return false;
        }
        return true;
    }

    std::uint16_t localPort() const {
        if (fd_ < 0) return 0;
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
        if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
        if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
        return 0;
    }

    bool sendData(const std::vector<std::uint8_t>& data, double timeoutSeconds, long tag) {
        if (closed_ || fd_ < 0 || data.size() > UdpSocket::kMaxDatagramBytes) return false;
        sends_.push_back(PendingSend{data, deadlineAfter(timeoutSeconds), tag});
        // Never report from inside sendData: the caller may not expect it.
        if (!sending_) {
            sending_ = true;
            postToSelf([](UdpSocketCore& self) { self.trySend(); });
        }
        return true;
    }

    void receiveWithTimeout(double timeoutSeconds, long tag) {
        if (closed_) return;
        receives_.push_back(PendingReceive{timeoutSeconds, tag});
        if (receives_.size() == 1) postToSelf([](UdpSocketCore& self) { self.armFrontReceive(true); });
    }

    void close() {
        if (closed_) return;
        closed_ = true;
        handle_ = nullptr;
        if (sendRetryTimer_) loop_->cancelTimer(sendRetryTimer_);
        if (!receives_.empty() && receives_.front().timer) loop_->cancelTimer(receives_.front().timer);
        if (watch_) loop_->removeWatch(watch_);
        sendRetryTimer_ = 0;
        sending_ = false;
        watch_ = 0;
        sends_.clear();
        receives_.clear();
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    struct PendingSend {
        std::vector<std::uint8_t> data;
        std::optional<Clock::time_point> deadline;  // none: no time-out
        long tag;
    };
    struct PendingReceive {
        double timeoutSeconds;  // negative: none
        long tag;
        bool armed = false;
        RunLoop::TimerId timer = 0;  // set while this receive is armed with a time-out
    };

    // Runs fn on the loop later, unless the socket is gone or closed by then.
    template <typename Fn>
    void postToSelf(Fn fn) {
        loop_->post([weak = weak_from_this(), fn] {
            if (auto self = weak.lock(); self && !self->closed_) fn(*self);
        });
    }
    template <typename Fn>
    RunLoop::TimerId timerToSelf(double seconds, Fn fn) {
        return loop_->addTimer(seconds, [weak = weak_from_this(), fn] {
            if (auto self = weak.lock(); self && !self->closed_) fn(*self);
        });
    }

    // Calls the delegate when it is still there. The caller holds a strong
    // reference to this core, so the delegate may close or drop the socket.
    template <typename Call>
    void tell(Call call) {
        if (closed_ || !handle_) return;
        if (auto delegate = delegate_.lock()) call(*delegate, *handle_);
    }

    // Sends the queued datagrams in turn, or retries the first soon while
    // the kernel's buffer is full; reports each outcome. Runs with sending_
    // set, so sends queued by the delegate meanwhile are taken by this run.
    void trySend() {
        auto keepAlive = shared_from_this();
        sendRetryTimer_ = 0;
        while (!closed_ && !sends_.empty()) {
            PendingSend& send = sends_.front();
            const ssize_t sent = ::send(fd_, send.data.data(), send.data.size(), MSG_NOSIGNAL);
            if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS || errno == EINTR)) {
                if (!send.deadline || Clock::now() < *send.deadline) {
                    sendRetryTimer_ = timerToSelf(kSendRetrySeconds, [](UdpSocketCore& self) { self.trySend(); });
                    return;
                }
                finishSend(false, "the send timed out");
                continue;
            }
            if (sent < 0) {
                finishSend(false, errnoText(errno));
            } else {
                finishSend(true, {});
            }
        }
        sending_ = false;
    }

    void finishSend(bool ok, const std::string& error) {
        const long tag = sends_.front().tag;
        sends_.pop_front();
        if (ok) {
            tell([tag](UdpSocketDelegate& d, UdpSocket& s) { d.udpSocketDidSendData(s, tag); });
        } else {
            tell([tag, error](UdpSocketDelegate& d, UdpSocket& s) { d.udpSocketDidNotSendData(s, tag, error); });
        }
    }

    // Starts waiting for the first queued receive: its timer, and a watch
    // on the socket, kept only while some receive waits. With readNow, takes
    // a datagram that is already waiting.
    void armFrontReceive(bool readNow) {
        if (receives_.empty() || receives_.front().armed) return;
        if (fd_ < 0) {
            endFrontReceive(false, "the socket is not connected", readNow);
            return;
        }
        PendingReceive& receive = receives_.front();
        receive.armed = true;
        if (receive.timeoutSeconds >= 0.0) {
            receive.timer = timerToSelf(receive.timeoutSeconds, [](UdpSocketCore& self) {
                if (self.receives_.empty()) return;
                self.receives_.front().timer = 0;
                self.endFrontReceive(false, "the receive timed out", true);
            });
        }
        if (!watch_) {
            watch_ = loop_->watchReadable(fd_, [weak = weak_from_this()] {
                if (auto self = weak.lock(); self && !self->closed_) self->readDatagrams();
            });
        }
        if (readNow) readDatagrams();
    }

    // Ends the first receive, with a failure report unless it received (its
    // report is made by readDatagrams), then arms the next one.
    void endFrontReceive(bool received, const std::string& error, bool readNow) {
        auto keepAlive = shared_from_this();
        const PendingReceive receive = receives_.front();
        receives_.pop_front();
        if (receive.timer) loop_->cancelTimer(receive.timer);
        if (receives_.empty() && watch_) {
            loop_->removeWatch(watch_);
            watch_ = 0;
        }
        if (!received) {
            tell([&](UdpSocketDelegate& d, UdpSocket& s) { d.udpSocketDidNotReceiveData(s, receive.tag, error); });
        }
        if (!closed_) armFrontReceive(readNow);
    }

    // Hands waiting datagrams to the armed receive until it ends or none is left.
    void readDatagrams() {
        auto keepAlive = shared_from_this();
        while (!closed_ && !receives_.empty()) {
            sockaddr_storage sender{};
            socklen_t senderLength = sizeof sender;
            const ssize_t length = ::recvfrom(fd_, datagram_.data(), datagram_.size(), MSG_DONTWAIT,
                                              reinterpret_cast<sockaddr*>(&sender), &senderLength);
            if (length < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
                // For example the peer's port is closed (an ICMP answer).
                endFrontReceive(false, errnoText(errno), true);
                return;
            }
            char host[NI_MAXHOST] = "";
            char service[NI_MAXSERV] = "";
            ::getnameinfo(reinterpret_cast<sockaddr*>(&sender), senderLength, host, sizeof host, service,
                          sizeof service, NI_NUMERICHOST | NI_NUMERICSERV | NI_DGRAM);
            const std::vector<std::uint8_t> data(datagram_.begin(), datagram_.begin() + length);
            const auto port = static_cast<std::uint16_t>(std::atoi(service));
            const long tag = receives_.front().tag;
            bool taken = true;
            tell([&](UdpSocketDelegate& d, UdpSocket& s) { taken = d.udpSocketDidReceiveData(s, data, tag, host, port); });
            // This loop goes on reading for the next receive itself.
            if (taken && !closed_ && !receives_.empty()) endFrontReceive(true, {}, false);
        }
    }

    UdpSocket* handle_;  // the caller's handle, passed to the delegate; null once closed
    const std::weak_ptr<UdpSocketDelegate> delegate_;
    const std::shared_ptr<RunLoop> loop_;

    bool closed_ = false;
    int fd_ = -1;
    std::deque<PendingSend> sends_;        // the first one is being sent
    bool sending_ = false;                 // a trySend is posted, running or waiting to retry
    RunLoop::TimerId sendRetryTimer_ = 0;  // set while the first send waits for buffer space
    std::deque<PendingReceive> receives_;  // the first one is armed
    RunLoop::WatchId watch_ = 0;           // set while a receive is armed
    std::vector<std::uint8_t> datagram_ = std::vector<std::uint8_t>(UdpSocket::kMaxDatagramBytes);
};

// The handle that the caller owns; closing it (or dropping it) ends all
// callbacks, also while one of them is running.
class PosixUdpSocket final : public UdpSocket {
public:
    PosixUdpSocket(std::weak_ptr<UdpSocketDelegate> delegate, std::shared_ptr<RunLoop> loop)
        : core_(std::make_shared<UdpSocketCore>(*this, std::move(delegate), std::move(loop))) {}
    ~PosixUdpSocket() override { core_->close(); }

    bool connectToHost(const std::string& host, std::uint16_t port) override { return core_->connectToHost(host, port); }
    std::uint16_t localPort() const override { return core_->localPort(); }
    bool sendData(const std::vector<std::uint8_t>& data, double timeoutSeconds, long tag) override {
        return core_->sendData(data, timeoutSeconds, tag);
    }
    void receiveWithTimeout(double timeoutSeconds, long tag) override { core_->receiveWithTimeout(timeoutSeconds, tag); }
    void close() override { core_->close(); }

private:
    std::shared_ptr<UdpSocketCore> core_;
};

}  // namespace

std::unique_ptr<UdpSocket> UdpSocket::create(std::weak_ptr<UdpSocketDelegate> delegate, std::shared_ptr<RunLoop> loop) {
    if (!loop) loop = RunLoop::main();
    return std::make_unique<PosixUdpSocket>(std::move(delegate), std::move(loop));
}

}  // namespace platform
