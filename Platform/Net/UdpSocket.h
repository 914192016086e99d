#pragma once
// An asynchronous UDP socket, in place of the platform's: connected to one
// peer, non-blocking, driven from the main run loop. Every callback arrives on
// the main run loop's thread; every method must be called on that thread.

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

    // Resolves host and connects the socket to host:port. False on failure.
    virtual bool connectToHost(const std::string& host, std::uint16_t port) = 0;
    // The local port the socket is bound to, 0 when not bound.
    virtual std::uint16_t localPort() const = 0;
    // Sends one datagram to the connected peer. When accepted (true), exactly
    // one of didSend / didNotSend follows; false means refused at once and no
    // callback follows. A send not done within timeoutSeconds fails.
    virtual bool sendData(const std::vector<std::uint8_t>& data, double timeoutSeconds, long tag) = 0;
    // Arms one receive. Exactly one of didReceive (answering true) or
    // didNotReceive (error or time-out) follows.
    virtual void receiveWithTimeout(double timeoutSeconds, long tag) = 0;
    // Closes the socket; no callback follows afterwards.
    virtual void close() = 0;
};

}  // namespace platform
