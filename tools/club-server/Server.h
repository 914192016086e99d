#pragma once
// The accepting side: one thread per connection, each reading one request
// and routing it by path.

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace clubserver {

struct ServerContext;

class Server {
public:
    // listenFd: a listening socket; wakeFd: readable when the server must stop.
    Server(ServerContext& context, int listenFd, int wakeFd);

    // Accepts until wakeFd becomes readable or shouldStop() says so (checked
    // a few times a second), then waits a bounded time for the connections
    // to end. Called on the main thread.
    // Returns false when some connection did not end in time.
    template <typename StopTest>
    bool run(StopTest shouldStop) {
        while (acceptOnce() && !shouldStop()) {
        }
        return drain();
    }

private:
    bool acceptOnce();  // false once the wake descriptor fired
    bool drain();
    void handleConnection(int fd);  // a connection's thread

    ServerContext& context_;
    const int listenFd_;
    const int wakeFd_;
    std::mutex mutex_;  // guards active_
    std::condition_variable idle_;
    int active_ = 0;  // connection threads running
};

}  // namespace clubserver
