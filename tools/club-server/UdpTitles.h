#pragma once
// The UDP title channel. A listener announces itself with a datagram
// "x-audiocast-udpport: N\r\n" (N its own UDP port); from then on it gets
// the current title at once and again at every change, as the datagram
//   x-audiocast-udpseqnr: SEQ\r\nx-audiocast-streamtitle:TITLE
// (SEQ counts from 1 per listener; the title runs to the datagram's end)
// and answers each with "x-audiocast-ack: SEQ\r\n". Every datagram received
// is logged as "udp: TEXT"; every title sent as "udp-send: TEXT".

#include "tools/club-server/TitleBoard.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <thread>

namespace clubserver {

class RequestLog;

class UdpTitleChannel {
public:
    // Binds address:port (0: a free port); throws std::runtime_error.
    UdpTitleChannel(const std::string& address, int port, RequestLog& log, const TitleBoard& titles);
    ~UdpTitleChannel();  // stops the receiving thread
    UdpTitleChannel(const UdpTitleChannel&) = delete;
    UdpTitleChannel& operator=(const UdpTitleChannel&) = delete;

    int port() const { return port_; }
    void start();
    void stop();
    // The title board's listener (any thread): sends the current title to
    // every listener that has not had it yet.
    void titleChanged();

private:
    struct Listener {
        sockaddr_in address{};
        std::uint64_t lastSeq = 0;      // sequence number of the last title sent
        std::uint64_t lastVersion = 0;  // title version of the last title sent
    };

    void receiveLoop();  // the channel's thread
    void handleDatagram(const std::string& text, const sockaddr_in& from);
    // Called with mutex_ held.
    void sendTitle(Listener& listener, const TitleState& state);

    RequestLog& log_;
    const TitleBoard& titles_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    std::mutex mutex_;               // guards listeners_ and the sends
    std::deque<Listener> listeners_;  // newest last, at most kMaxListeners
};

}  // namespace clubserver
