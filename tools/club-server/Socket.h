#pragma once
// POSIX sockets for the server: listening sockets and one accepted client
// connection whose waits end early when the server stops or the connection
// is dropped from another thread.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

namespace clubserver {

// A listening TCP socket on address:port (port 0: a free one), with
// SO_REUSEADDR so a restarted server gets its port back at once. Throws
// std::runtime_error saying what failed. boundPort receives the real port.
int listenTcp(const std::string& address, int port, int& boundPort);

// A UDP socket bound to address:port (port 0: a free one). Throws like listenTcp.
int bindUdp(const std::string& address, int port, int& boundPort);

enum class IoResult {
    Done,       // the operation finished
    Closed,     // the peer closed or reset the connection
    Cancelled,  // the server is stopping or the connection was dropped
    TimedOut,
};

class ClientSocket {
public:
    // Takes fd (made non-blocking here). stopping is the server's stop flag.
    ClientSocket(int fd, const std::atomic<bool>& stopping);
    ~ClientSocket();  // closes the socket unless it was reset
    ClientSocket(const ClientSocket&) = delete;
    ClientSocket& operator=(const ClientSocket&) = delete;

    // Any thread: ends the connection at once (FIN to the peer) and wakes
    // the connection's thread out of its waits.
    void requestDrop();

    // The calls below are for the connection's own thread.
    bool cancelled() const { return stopping_.load() || dropped_.load(); }

    // Sends all of data, waiting while the peer's window is full.
    IoResult sendAll(std::string_view data);
    // Sends what the socket takes now, without waiting; sent gets the count.
    IoResult sendSome(std::string_view data, std::size_t& sent);
    // Appends up to maxBytes received bytes to into, waiting at most timeout.
    IoResult receive(std::string& into, std::size_t maxBytes, std::chrono::milliseconds timeout);
    // Waits up to timeout for the socket to become writable (or, with
    // wantWrite false, only for the peer to close). Bytes the peer sends
    // meanwhile are read and discarded. Done: the wait ended normally.
    IoResult wait(bool wantWrite, std::chrono::milliseconds timeout);
    // Sends a TCP reset (SO_LINGER 0) and closes the socket, once what was
    // sent has left (waiting at most 2 s).
    void resetNow();

private:
    std::mutex fdMutex_;  // guards closing fd_ against requestDrop from another thread
    int fd_;
    const std::atomic<bool>& stopping_;
    std::atomic<bool> dropped_{false};  // requestDrop was called
};

}  // namespace clubserver
