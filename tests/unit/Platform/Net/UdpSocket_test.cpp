/*
 * Runs UdpSocket against real sockets on the loopback. The test thread hands each socket call to
 * the loop's thread through onLoop and waits for its result, while callbacks go to a
 * RecordingDelegate that stores them under a mutex. A test then waits until enough events are
 * there and checks a copy of the list. PeerSocket plays the other end, straight from the test
 * thread. A test has to connect before it asks for the local port, which the peer needs as its
 * destination.
 */
#include "Platform/Net/UdpSocket.h"

#include "Platform/RunLoop/HeadlessRunLoop.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

using platform::RunLoop;
using platform::UdpSocket;
using platform::UdpSocketDelegate;

namespace {

using namespace std::chrono_literals;

std::vector<std::uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }
std::string textOf(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// The stream server's side: a plain blocking UDP socket on the loopback.
class PeerSocket {
public:
    // Leaves the port in the address at 0, so the kernel picks a free one and tests running side
    // by side do not collide.
    explicit PeerSocket(int family = AF_INET) : family_(family) {
        fd_ = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_storage address{};
        socklen_t length;
        if (family == AF_INET) {
            auto& v4 = reinterpret_cast<sockaddr_in&>(address);
            v4.sin_family = AF_INET;
            v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            length = sizeof v4;
        } else {
            auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
            v6.sin6_family = AF_INET6;
            v6.sin6_addr = in6addr_loopback;
            length = sizeof v6;
        }
        // Stops at the first call that fails, leaving bound() false. getsockname overwrites
        // address with the port the kernel chose, which is why port_ is read only after it.
        bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
                 ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0;
        port_ = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in&>(address).sin_port
                                        : reinterpret_cast<sockaddr_in6&>(address).sin6_port);
        // Bounds receive() at 20 s, so a lost datagram fails the test instead of hanging it.
        const timeval wait{20, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    }
    ~PeerSocket() { ::close(fd_); }

    bool bound() const { return bound_; }
    std::uint16_t port() const { return port_; }

    // The next datagram and the port it came from; "" after 20 s without one.
    std::pair<std::string, std::uint16_t> receive() {
        // Larger than the biggest UDP payload, whose length field has 16 bits, so no datagram is
        // cut short.
        char buffer[70000];
        sockaddr_storage from{};
        socklen_t length = sizeof from;
        const ssize_t n = ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
        // The port tells a failure from an empty datagram: both give "", but the latter comes with
        // its sender's port instead of 0.
        if (n < 0) return {"", 0};
        const std::uint16_t port = ntohs(from.ss_family == AF_INET ? reinterpret_cast<sockaddr_in&>(from).sin_port
                                                                   : reinterpret_cast<sockaddr_in6&>(from).sin6_port);
        return {std::string(buffer, static_cast<std::size_t>(n)), port};
    }

    // Takes the port in host byte order. A failed ASSERT_EQ leaves only this method, so the
    // calling test records the failure and carries on.
    void sendTo(std::uint16_t port, const std::string& text) {
        sockaddr_storage to{};
        socklen_t length;
        if (family_ == AF_INET) {
            auto& v4 = reinterpret_cast<sockaddr_in&>(to);
            v4.sin_family = AF_INET;
            v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            v4.sin_port = htons(port);
            length = sizeof v4;
        } else {
            auto& v6 = reinterpret_cast<sockaddr_in6&>(to);
            v6.sin6_family = AF_INET6;
            v6.sin6_addr = in6addr_loopback;
            v6.sin6_port = htons(port);
            length = sizeof v6;
        }
        ASSERT_EQ(::sendto(fd_, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), length),
                  static_cast<ssize_t>(text.size()));
    }

private:
    // Kept for sendTo, whose destination address must be of the same family as the socket.
    int family_;
    int fd_ = -1;
    bool bound_ = false;
    std::uint16_t port_ = 0;
};

// Records every callback, with the thread it came on; can be told to keep a
// receive armed or to close the socket from inside a callback.
class RecordingDelegate : public UdpSocketDelegate {
public:
    // Holds its own copies of the callback's arguments, so a test can read them after the callback
    // has returned.
    struct Event {
        std::string kind;  // "sent", "not sent", "received", "not received"
        long tag = 0;
        std::string data;  // the datagram, or the error text
        std::string host;
        std::uint16_t port = 0;
        bool onLoopThread = false;
    };

    explicit RecordingDelegate(std::shared_ptr<RunLoop> loop) : loop_(std::move(loop)) {}

    void udpSocketDidSendData(UdpSocket&, long tag) override { record("sent", tag); }
    void udpSocketDidNotSendData(UdpSocket&, long tag, const std::string& error) override {
        record("not sent", tag, error);
    }
    bool udpSocketDidReceiveData(UdpSocket& sock, const std::vector<std::uint8_t>& data, long tag,
                                 const std::string& host, std::uint16_t port) override {
        // Recorded before a possible close(), so the datagram counts even when the callback closes
        // the socket.
        record("received", tag, textOf(data), host, port);
        if (closeOnReceive) sock.close();
        // True ends the receive with this datagram; false leaves it armed for the next one under
        // the same tag.
        return takeDatagrams;
    }
    void udpSocketDidNotReceiveData(UdpSocket&, long tag, const std::string& error) override {
        record("not received", tag, error);
    }

    // The count is the total since the delegate was made, not the number of new events: a test
    // that has already seen one waits for 2 to get the next. False means that the limit passed
    // first.
    bool waitForEvents(std::size_t count, std::chrono::seconds limit = 20s) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return events_.size() >= count; });
    }
    // Returns a copy, so the test can look through it while the loop thread goes on adding events.
    std::vector<Event> events() {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }

    // Set before the callbacks they steer can run (loop thread only afterwards).
    bool takeDatagrams = true;
    bool closeOnReceive = false;

private:
    void record(const std::string& kind, long tag, const std::string& data = "", const std::string& host = "",
                std::uint16_t port = 0) {
        // isLoopThread() is asked here, on the thread that made the callback. Asking later from
        // the test thread would say nothing about it.
        const Event event{kind, tag, data, host, port, loop_->isLoopThread()};
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(event);
        changed_.notify_all();
    }

    std::shared_ptr<RunLoop> loop_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // Guarded by mutex_, since the loop thread appends while the test thread waits and copies.
    std::vector<Event> events_;
};

// One loop, one delegate and one socket, used on the loop's thread as the
// socket's contract asks.
class UdpSocketTest : public ::testing::Test {
protected:
    UdpSocketTest() : loop(platform::makeHeadlessRunLoop()), delegate(std::make_shared<RecordingDelegate>(loop)) {
        onLoop([&] { sock = UdpSocket::create(delegate, loop); });
    }
    // Destroys the socket on the loop thread. Left to the member's own destructor, it would go on
    // the test thread, against the socket's contract.
    ~UdpSocketTest() override {
        onLoop([&] { sock.reset(); });
    }

    // Runs fn on the loop thread and returns its result, or rethrows its exception, on the calling
    // thread. The posted lambda refers to the local task, so this function must not return before
    // it has run: after 20 s the test is marked as failed, but get() still waits.
    template <typename Fn>
    auto onLoop(Fn fn) -> decltype(fn()) {
        std::packaged_task<decltype(fn())()> task(fn);
        auto result = task.get_future();
        loop->post([&] { task(); });
        EXPECT_EQ(result.wait_for(20s), std::future_status::ready);
        return result.get();
    }

    // A turn of the loop after everything posted so far.
    void settle() {
        // The second call gives a turn to whatever was posted by work that ran ahead of the first.
        onLoop([] {});
        onLoop([] {});
    }

    // The order of these members matters: the constructor builds delegate from loop, so loop has
    // to be declared first.
    std::shared_ptr<RunLoop> loop;
    std::shared_ptr<RecordingDelegate> delegate;
    std::unique_ptr<UdpSocket> sock;
};

}  // namespace

TEST_F(UdpSocketTest, SendsToTheConnectedPeerAndReportsLater) {
    PeerSocket peer;
    ASSERT_TRUE(peer.bound());
    ASSERT_TRUE(onLoop([&] { return sock->connectToHost("127.0.0.1", peer.port()); }));
    // The port is already known after connecting, before anything has been sent.
    const std::uint16_t localPort = onLoop([&] { return sock->localPort(); });
    EXPECT_NE(localPort, 0);

    // Both sends and the count happen in one turn of the loop. A count of 0 therefore shows that
    // sendData does not call the delegate from inside itself, where a caller might not be ready
    // for it.
    const std::size_t reportsInsideSend = onLoop([&] {
        const std::string announcement = "x-audiocast-udpport: " + std::to_string(sock->localPort()) + "\r\n";
        EXPECT_TRUE(sock->sendData(bytesOf(announcement), 5.0, 7));
        EXPECT_TRUE(sock->sendData(bytesOf("second"), 5.0, 8));
        return delegate->events().size();
    });
    EXPECT_EQ(reportsInsideSend, 0u);

    const auto [first, fromPort] = peer.receive();
    EXPECT_EQ(first, "x-audiocast-udpport: " + std::to_string(localPort) + "\r\n");
    // The source port of the datagram is the same one its text announces, so a peer can answer to
    // either.
    EXPECT_EQ(fromPort, localPort);
    EXPECT_EQ(peer.receive().first, "second");
    // The datagrams reaching the peer do not prove that the reports have been made, so these are
    // waited for separately.
    ASSERT_TRUE(delegate->waitForEvents(2));
    const auto events = delegate->events();
    EXPECT_EQ(events[0].kind, "sent");
    EXPECT_EQ(events[0].tag, 7);
    EXPECT_EQ(events[1].tag, 8);
    EXPECT_TRUE(events[0].onLoopThread && events[1].onLoopThread);
}

TEST_F(UdpSocketTest, RefusesSendsItCannotMake) {
    EXPECT_FALSE(onLoop([&] { return sock->sendData(bytesOf("early"), 5.0, 0); }));  // not connected
    EXPECT_EQ(onLoop([&] { return sock->localPort(); }), 0);
    // An empty host is refused without spoiling the socket, which connects normally a few lines
    // below.
    EXPECT_FALSE(onLoop([&] { return sock->connectToHost("", 5000); }));

    PeerSocket peer;
    ASSERT_TRUE(onLoop([&] { return sock->connectToHost("127.0.0.1", peer.port()); }));
    // One byte over the limit, the smallest size that has to be refused.
    const std::vector<std::uint8_t> tooBig(UdpSocket::kMaxDatagramBytes + 1, 'x');
    EXPECT_FALSE(onLoop([&] { return sock->sendData(tooBig, 5.0, 0); }));
    onLoop([&] { sock->close(); });
    EXPECT_FALSE(onLoop([&] { return sock->sendData(bytesOf("late"), 5.0, 0); }));
    // Reports come in a later turn of the loop, so an empty list means something only after the
    // loop has turned.
    settle();
    EXPECT_TRUE(delegate->events().empty());  // refused sends give no callback
}

TEST_F(UdpSocketTest, ReceivesADatagramWithItsSender) {
    PeerSocket peer;
    ASSERT_TRUE(onLoop([&] { return sock->connectToHost("127.0.0.1", peer.port()); }));
    const std::uint16_t localPort = onLoop([&] { return sock->localPort(); });

    // One waiting before the receive is armed, one arriving while it is.
    peer.sendTo(localPort, "x-audiocast-udpseqnr: 7\r\nx-audiocast-streamtitle: Song\r\n");
    // The 150 s time-out is far beyond the 20 s waitForEvents allows, so a time-out cannot be
    // taken for the expected event.
    onLoop([&] { sock->receiveWithTimeout(150.0, 1); });
    ASSERT_TRUE(delegate->waitForEvents(1));
    // Armed only after the first event, because a receive that took its datagram is finished. The
    // new tag shows which call each datagram belongs to.
    onLoop([&] { sock->receiveWithTimeout(150.0, 2); });
    peer.sendTo(localPort, "second");
    ASSERT_TRUE(delegate->waitForEvents(2));

    const auto events = delegate->events();
    EXPECT_EQ(events[0].kind, "received");
    EXPECT_EQ(events[0].data, "x-audiocast-udpseqnr: 7\r\nx-audiocast-streamtitle: Song\r\n");
    EXPECT_EQ(events[0].tag, 1);
    EXPECT_EQ(events[0].host, "127.0.0.1");
    EXPECT_EQ(events[0].port, peer.port());
    EXPECT_EQ(events[1].data, "second");
    EXPECT_EQ(events[1].tag, 2);
    EXPECT_TRUE(events[0].onLoopThread && events[1].onLoopThread);
}

TEST_F(UdpSocketTest, AReceiveThatAnswersNoStaysArmed) {
    PeerSocket peer;
    ASSERT_TRUE(onLoop([&] { return sock->connectToHost("127.0.0.1", peer.port()); }));
    const std::uint16_t localPort = onLoop([&] { return sock->localPort(); });
    // Set before the receive is armed, so no callback can be reading the flag at the same time.
    delegate->takeDatagrams = false;
    onLoop([&] { sock->receiveWithTimeout(150.0, 3); });
    peer.sendTo(localPort, "one");
    peer.sendTo(localPort, "two");
    ASSERT_TRUE(delegate->waitForEvents(2));
    const auto events = delegate->events();
    EXPECT_EQ(events[0].data, "one");
    EXPECT_EQ(events[1].data, "two");
    // Still tag 3: the single receiveWithTimeout call above delivered both datagrams.
    EXPECT_EQ(events[1].tag, 3);
}

TEST_F(UdpSocketTest, AReceiveTimesOutOnceAndTheNextOneWorks) {
    PeerSocket peer;
    ASSERT_TRUE(onLoop([&] { return sock->connectToHost("127.0.0.1", peer.port()); }));
    const std::uint16_t localPort = onLoop([&] { return sock->localPort(); });
    // Nothing is sent during these 50 ms, so the time-out is the only way this receive can end.
    onLoop([&] { sock->receiveWithTimeout(0.05, 4); });
    ASSERT_TRUE(delegate->waitForEvents(1));
    EXPECT_EQ(delegate->events()[0].kind, "not received");
    EXPECT_EQ(delegate->events()[0].tag, 4);

    onLoop([&] { sock->receiveWithTimeout(150.0, 5); });
    peer.sendTo(localPort, "after the time-out");
    ASSERT_TRUE(delegate->waitForEvents(2));
    EXPECT_EQ(delegate->events()[1].data, "after the time-out");
    // Lets a repeated time-out show up before the count is checked. The total must stay at one
    // time-out and one datagram.
    settle();
    EXPECT_EQ(delegate->events().size(), 2u);  // the first time-out did not fire again
}

TEST_F(UdpSocketTest, NothingArrivesAfterClose) {
    PeerSocket peer;
    ASSERT_TRUE(onLoop([&] { return sock->connectToHost("127.0.0.1", peer.port()); }));
    const std::uint16_t localPort = onLoop([&] { return sock->localPort(); });
    // All in one turn of the loop, so the report of the send and the armed receive are both still
    // pending when close() runs, and neither may reach the delegate.
    onLoop([&] {
        EXPECT_TRUE(sock->sendData(bytesOf("hello"), 5.0, 0));
        sock->receiveWithTimeout(0.05, 0);
        sock->close();
        sock->close();  // twice is fine
    });
    peer.sendTo(localPort, "too late");
    // Longer than the receive's time-out, and the loop has turned since.
    std::this_thread::sleep_for(200ms);
    settle();
    EXPECT_TRUE(delegate->events().empty());
    // Back to 0, the same answer as before the socket was connected.
    EXPECT_EQ(onLoop([&] { return sock->localPort(); }), 0);
}

TEST_F(UdpSocketTest, ADelegateMayCloseTheSocketInsideACallback) {
    PeerSocket peer;
    ASSERT_TRUE(onLoop([&] { return sock->connectToHost("127.0.0.1", peer.port()); }));
    const std::uint16_t localPort = onLoop([&] { return sock->localPort(); });
    delegate->closeOnReceive = true;
    delegate->takeDatagrams = false;  // would keep the receive armed, but the socket closes
    // The 0.2 s time-out ends well within the 300 ms sleep below, so a timer that survived the
    // close would add a second event. So would "two", if the socket went on reading.
    onLoop([&] { sock->receiveWithTimeout(0.2, 0); });
    peer.sendTo(localPort, "one");
    peer.sendTo(localPort, "two");
    ASSERT_TRUE(delegate->waitForEvents(1));
    std::this_thread::sleep_for(300ms);  // past the receive's time-out
    settle();
    ASSERT_EQ(delegate->events().size(), 1u);
    EXPECT_EQ(delegate->events()[0].data, "one");
}

TEST_F(UdpSocketTest, AGoneDelegateIsNotCalled) {
    PeerSocket peer;
    ASSERT_TRUE(onLoop([&] { return sock->connectToHost("127.0.0.1", peer.port()); }));
    // Proves that the fixture held the last strong reference: the socket does not keep its
    // delegate alive. From here on the fixture's delegate is null and must not be used.
    std::weak_ptr<RecordingDelegate> watcher = delegate;
    delegate.reset();
    EXPECT_TRUE(watcher.expired());
    // Both calls would normally end in a callback, one for the send and one for the time-out after
    // 10 ms, so each has to cope with the missing delegate.
    onLoop([&] {
        EXPECT_TRUE(sock->sendData(bytesOf("to nobody"), 5.0, 0));
        sock->receiveWithTimeout(0.01, 0);
    });
    EXPECT_EQ(peer.receive().first, "to nobody");  // the socket still works
    std::this_thread::sleep_for(50ms);
    settle();  // the time-out passed without a call into a destroyed delegate
}

TEST_F(UdpSocketTest, WorksOverIpv6) {
    PeerSocket peer(AF_INET6);
    // A machine without an IPv6 loopback cannot bind the peer, which says nothing about UdpSocket,
    // so the test is skipped.
    if (!peer.bound()) GTEST_SKIP() << "no IPv6 loopback here";
    ASSERT_TRUE(onLoop([&] { return sock->connectToHost("::1", peer.port()); }));
    const std::uint16_t localPort = onLoop([&] { return sock->localPort(); });
    onLoop([&] {
        sock->sendData(bytesOf("x-audiocast-ack: 7\r\n"), 5.0, 0);
        sock->receiveWithTimeout(150.0, 0);
    });
    EXPECT_EQ(peer.receive().first, "x-audiocast-ack: 7\r\n");
    peer.sendTo(localPort, "title");
    // Two events, because the send reports as well. Its report comes first, which makes the
    // datagram events[1].
    ASSERT_TRUE(delegate->waitForEvents(2));
    const auto events = delegate->events();
    EXPECT_EQ(events[1].kind, "received");
    EXPECT_EQ(events[1].host, "::1");
}

TEST_F(UdpSocketTest, APeerWithoutAListenerFailsLaterSends) {
    std::uint16_t closedPort;
    {
        // Binds a port just to learn a number that was free, then closes it at the end of the
        // block, so nobody listens there.
        PeerSocket gone;
        closedPort = gone.port();
    }
    ASSERT_TRUE(onLoop([&] { return sock->connectToHost("127.0.0.1", closedPort); }));
    // The kernel learns of the closed port from the answer to a first
    // datagram; a send after that fails with the refusal.
    for (std::size_t sends = 1; sends <= 50; ++sends) {
        ASSERT_TRUE(onLoop([&] { return sock->sendData(bytesOf("x-audiocast-ack: 1\r\n"), 5.0, 0); }));
        // Each accepted send gives exactly one event, sent or not, so the number of sends is also
        // the number of events to wait for.
        ASSERT_TRUE(delegate->waitForEvents(sends));
        if (delegate->events().back().kind == "not sent") break;
        std::this_thread::sleep_for(10ms);
    }
    const auto events = delegate->events();
    // The first send succeeds because nothing has come back from the closed port yet. The refusal
    // arrives through the callback with an error text, while sendData itself still returned true.
    EXPECT_EQ(events.front().kind, "sent");
    EXPECT_EQ(events.back().kind, "not sent");
    EXPECT_NE(events.back().data, "");
}
