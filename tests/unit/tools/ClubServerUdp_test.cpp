// The UDP title channel of tools/club-server: the announcement, the title
// datagrams with their sequence numbers, and the log of what arrives.

#include "tests/support/ClubServer.h"
#include "tests/unit/tools/ClubServerClient.h"

#include <gtest/gtest.h>

using namespace clubtest;
using testsupport::ClubServer;

namespace {

// Checks the UDP title channel with a loopback socket in the listener's part. Each test reads the
// server's UDP port from the head of a stream response, then sends that port a datagram naming the
// peer's own port, and title datagrams come back there. Datagrams queue in the socket until
// receive() takes them one at a time, so the expected sequence numbers hold only if the earlier
// ones were read first.
class UdpPeer {
public:
    UdpPeer() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        // The port stays zero here, so bind picks a free one and several peers can exist side by
        // side; getsockname then reads the choice back.
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        socklen_t len = sizeof sa;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
        port_ = ntohs(sa.sin_port);
    }
    ~UdpPeer() { ::close(fd_); }
    int port() const { return port_; }

    // The assertion ends only this function, so after a failed send the calling test goes on.
    void sendTo(int port, const std::string& text) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(std::uint16_t(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::sendto(fd_, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
                  ssize_t(text.size()));
    }
    // The next datagram, "" after timeout; from gets the sender's port.
    std::string receive(int& from, std::chrono::milliseconds timeout = 10s) {
        pollfd p{fd_, POLLIN, 0};
        // Timeout and poll error both give "" and leave from as it was.
        if (::poll(&p, 1, int(timeout.count())) <= 0) return "";
        char buffer[2048];
        sockaddr_in sa{};
        socklen_t len = sizeof sa;
        const ssize_t n = ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&sa), &len);
        from = ntohs(sa.sin_port);
        return n > 0 ? std::string(buffer, std::size_t(n)) : "";
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

// The UDP port the stream offers in its head.
int offeredUdpPort(int port) {
    RawClient client(port);
    client.get("/");
    EXPECT_TRUE(client.readUntilText("\r\n\r\n"));
    const auto field = parseHead(client.data()).field("x-audiocast-udpport");
    // 0 means that the head had no such field.
    return field ? std::stoi(*field) : 0;
}

}  // namespace

TEST(ClubServerUdp, TitlesToAnnouncedListeners) {
    ClubServer server({"--udp-port", "0", "--title", "First Title"});
    const int udpPort = offeredUdpPort(server.port());
    ASSERT_GT(udpPort, 0);
    UdpPeer peer;
    int from = 0;

    peer.sendTo(udpPort, "x-audiocast-udpport: " + std::to_string(peer.port()) + "\r\n");
    EXPECT_EQ(peer.receive(from), "x-audiocast-udpseqnr: 1\r\nx-audiocast-streamtitle:First Title");
    EXPECT_EQ(from, udpPort) << "sent from the port the listener talks to";
    peer.sendTo(udpPort, "x-audiocast-ack: 1\r\n");
    // The log shows CR and LF as backslash escapes. Waiting for this later datagram also means the
    // announcement has had its turn before its log lines are counted.
    EXPECT_TRUE(server.waitForLog("udp: x-audiocast-ack: 1\\r\\n"));
    EXPECT_EQ(server.countLog("udp: x-audiocast-udpport: " + std::to_string(peer.port()) + "\\r\\n"), 1u);

    RawClient control(server.port());
    control.get("/control/title?text=Second%20Title", {});
    control.readToEnd();
    // Number 2 directly after 1 shows that the acknowledgement used up no number.
    EXPECT_EQ(peer.receive(from), "x-audiocast-udpseqnr: 2\r\nx-audiocast-streamtitle:Second Title");

    // Announcing again (after a long quiet) brings the title again.
    peer.sendTo(udpPort, "X-AUDIOCAST-UDPPORT: " + std::to_string(peer.port()) + "\r\n");
    // The field name is matched in upper case too, and a repeated announcement continues the count
    // at 3 instead of starting again at 1.
    EXPECT_EQ(peer.receive(from), "x-audiocast-udpseqnr: 3\r\nx-audiocast-streamtitle:Second Title");
}

// Datagrams that are no announcement are logged only; a server without
// titles sends none.
TEST(ClubServerUdp, OtherDatagramsAreOnlyLogged) {
    ClubServer server({"--udp-port", "0"});
    const int udpPort = offeredUdpPort(server.port());
    UdpPeer peer;
    int from = 0;
    // The explicit length is five letters plus two raw bytes. In the log the control byte 01 is
    // escaped, while ff stays as it is.
    peer.sendTo(udpPort, std::string("noise\x01\xff", 7));
    peer.sendTo(udpPort, "x-audiocast-udpport: " + std::to_string(peer.port()) + "\r\n");
    EXPECT_TRUE(server.waitForLog("udp: noise\\x01\xff"));
    EXPECT_TRUE(server.waitForLog("udp: x-audiocast-udpport:"));
    // The silence means something only because the announcement is known to have arrived.
    EXPECT_EQ(peer.receive(from, 500ms), "");
}

// Titles that move on by themselves reach every listener, each with its own numbers.
TEST(ClubServerUdp, RotationReachesEveryListener) {
    ClubServer server({"--udp-port", "0", "--title", "A", "--title", "B", "--title-every", "0.5"});
    const int udpPort = offeredUdpPort(server.port());
    UdpPeer one, two;
    int from = 0;
    one.sendTo(udpPort, "x-audiocast-udpport: " + std::to_string(one.port()) + "\r\n");
    // The test does not say which title comes first, since the rotation may already have moved on.
    const std::string first = one.receive(from);
    ASSERT_FALSE(first.empty());
    two.sendTo(udpPort, "x-audiocast-udpport: " + std::to_string(two.port()) + "\r\n");
    const std::string firstOfTwo = two.receive(from);
    EXPECT_EQ(firstOfTwo.rfind("x-audiocast-udpseqnr: 1\r\n", 0), 0u);
    const std::string next = one.receive(from);
    EXPECT_EQ(next.rfind("x-audiocast-udpseqnr: 2\r\nx-audiocast-streamtitle:", 0), 0u);
    // The first line is 25 characters long with a one-digit number, so the search from 25 finds
    // the colon after the title's field name, and only the titles are compared.
    EXPECT_NE(next.substr(next.find(':', 25)), first.substr(first.find(':', 25))) << "the title moved on";
}
