#pragma once
// The UDP title channel: some stream servers send the current title as small
// datagrams beside the stream. The channel announces its local port to the
// server, acknowledges each title datagram with its sequence number and hands
// the title on; a receive that times out announces again.
//
// Thread use: every method and every socket callback runs on the main run
// loop's thread (the socket delivers its callbacks there).

#include "Platform/Net/UdpSocket.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace audiocast {

inline constexpr double kSendTimeoutSeconds = 5.0;
inline constexpr double kReceiveTimeoutSeconds = 150.0;
inline constexpr long kTag = 0;

// What a title datagram says. Both fields are found anywhere, in any case.
struct Datagram {
    // After "x-audiocast-udpseqnr:": blanks skipped, then decimal digits
    // (0 when none, clamped to the int range); 1 without the field.
    int seqnr = 1;
    // Everything after "x-audiocast-streamtitle:", untrimmed; none without
    // the field. Bytes that are not UTF-8 hold no fields.
    std::optional<std::string> title;
};

Datagram parseDatagram(std::string_view bytes);

// "x-audiocast-udpport: %d" CR LF.
std::string announcement(std::uint16_t localPort);
// "x-audiocast-ack: %d" CR LF.
std::string acknowledgement(int seqnr);

}  // namespace audiocast

class AudiocastChannel : public platform::UdpSocketDelegate, public std::enable_shared_from_this<AudiocastChannel> {
public:
    using TitleHandler = std::function<void(const std::string& title)>;
    using SocketFactory =
        std::function<std::unique_ptr<platform::UdpSocket>(std::weak_ptr<platform::UdpSocketDelegate>)>;

    AudiocastChannel(TitleHandler onTitle, double receiveTimeoutSeconds);

    // Makes the socket (delegate: this channel) and connects it to the
    // server; the outcome of the connect is not examined, a socket that cannot
    // send simply stays quiet. False when no socket could be made.
    bool open(const SocketFactory& makeSocket, const std::string& host, std::uint16_t port);
    // Sends the announcement; its send callback arms the first receive.
    void sendAnnouncement();
    // Closes the socket; no callback follows.
    void close();

    // platform::UdpSocketDelegate
    void udpSocketDidSendData(platform::UdpSocket& sock, long tag) override;
    void udpSocketDidNotSendData(platform::UdpSocket& sock, long tag, const std::string& error) override;
    bool udpSocketDidReceiveData(platform::UdpSocket& sock, const std::vector<std::uint8_t>& data, long tag,
                                 const std::string& host, std::uint16_t port) override;
    void udpSocketDidNotReceiveData(platform::UdpSocket& sock, long tag, const std::string& error) override;

private:
    void send(const std::string& text);

    const TitleHandler onTitle_;
    const double receiveTimeoutSeconds_;
    std::unique_ptr<platform::UdpSocket> socket_;  // none before open and after close
};
