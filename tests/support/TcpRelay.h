#pragma once
// A TCP relay on 127.0.0.1 in front of a local server, standing for the
// route between a listener and its stream server: every connection it
// accepts is forwarded byte for byte to the target port. cut() takes the
// route away (the relayed connections end, new ones are refused) and
// restore() brings it back on the same port.
//
//   testsupport::TcpRelay route(icecast.port());
//   radio.setStreamUrl(route.url("/live.mp3"), false);
//   route.cut();  icecast.restart();  route.restore();
//
// Threads: one test thread drives a relay. It runs one accepting thread and
// one forwarding thread per relayed connection; cut() and the destructor
// join them all.

#include <atomic>
#include <list>
#include <mutex>
#include <string>
#include <thread>

namespace testsupport {

class TcpRelay {
public:
    // Listens on a free port of 127.0.0.1 for targetPort of 127.0.0.1.
    // Fails the current test when it cannot listen; port() is then 0.
    explicit TcpRelay(int targetPort);
    ~TcpRelay();
    TcpRelay(const TcpRelay&) = delete;
    TcpRelay& operator=(const TcpRelay&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:PORT" followed by path.
    std::string url(const std::string& path) const;

    // Ends every relayed connection and stops listening: connections are
    // refused until restore().
    void cut();
    // Listens again on the same port; false (and a test failure) when the
    // port cannot be had within a few seconds.
    bool restore();

private:
    bool listen(int port);
    void acceptLoop(int listenFd);
    void forward(int client, int server);

    // One relayed connection: its two sockets and the thread between them.
    struct Link {
        int client;
        int server;
        std::thread thread;
    };

    const int targetPort_;
    int port_ = 0;
    std::atomic<bool> cut_{false};  // set by cut(): every thread of the relay ends
    // Owned by the test thread.
    int listenFd_ = -1;
    std::thread acceptor_;
    // Guards links_: the acceptor adds, cut() ends them.
    std::mutex mutex_;
    std::list<Link> links_;
};

}  // namespace testsupport
