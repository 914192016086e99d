#pragma once
// An asynchronous UDP socket, in place of the platform's: connected to one
// peer, non-blocking, driven from a run loop (the main one unless another is
// given). Every callback arrives on that loop's thread, never from inside the
// call that caused it; every method must be called on that thread. A
// callback may close or drop the socket.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class RunLoop;
class UdpSocket;

// What the socket reports. Held weakly: a delegate that is gone gets nothing.
class UdpSocketDelegate {
public:
    virtual ~UdpSocketDelegate() = default;
    virtual void udpSocketDidSendData(UdpSocket& sock, long tag) {}
    virtual void udpSocketDidNotSendData(UdpSocket& sock, long tag, const std::string& error) {}
    // Return true to end the receive (the datagram was taken); false keeps
    // the receive armed for another datagram.
    virtual bool udpSocketDidReceiveData(UdpSocket& sock, const std::vector<std::uint8_t>& data, long tag,
                                         const std::string& host, std::uint16_t port) { return true; }
    virtual void udpSocketDidNotReceiveData(UdpSocket& sock, long tag, const std::string& error) {}
};

class UdpSocket {
public:
    // The socket's callbacks go to delegate through loop (the main run loop
    // when none is given).
    static std::unique_ptr<UdpSocket> create(std::weak_ptr<UdpSocketDelegate> delegate,
                                             std::shared_ptr<RunLoop> loop = nullptr);
    virtual ~UdpSocket() = default;

    // Resolves host (IPv4 or IPv6; blocks while a name resolves) and
    // connects the socket to host:port. False on failure, or when already
    // connected or closed.
    virtual bool connectToHost(const std::string& host, std::uint16_t port) = 0;
    // The local port the socket is bound to, 0 when not bound.
    virtual std::uint16_t localPort() const = 0;
    // Sends one datagram to the connected peer. When accepted (true), exactly
    // one of didSend / didNotSend follows; false means refused at once (not
    // connected, closed, larger than kMaxDatagramBytes) and no callback
    // follows. A send not done within timeoutSeconds fails; a negative
    // time-out waits for ever. Sends go out in the order given.
    virtual bool sendData(const std::vector<std::uint8_t>& data, double timeoutSeconds, long tag) = 0;
    // Arms one receive (negative time-out: none). Exactly one of didReceive
    // (answering true) or didNotReceive (error, time-out, not connected)
    // follows. Receives armed together wait in turn. Nothing after close().
    virtual void receiveWithTimeout(double timeoutSeconds, long tag) = 0;
    // Closes the socket; no callback follows afterwards. Safe to call twice.
    virtual void close() = 0;

    // The largest datagram sent or received; a longer one arriving is cut.
    static constexpr std::size_t kMaxDatagramBytes = 64 * 1024;
};

}  // namespace platform
