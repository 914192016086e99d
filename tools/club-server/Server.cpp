/*
 * Accepts connections on a listening socket and gives each a detached thread that reads one
 * request and answers it by its path. The accept loop repeats acceptOnce until the wake descriptor
 * fires or the caller's test ends it; drain then tells the connections to stop and waits for them.
 * Detached threads cannot be joined, so active_, guarded by mutex_, is what tells drain that they
 * have finished.
 */
#include "tools/club-server/Server.h"

#include "tools/club-server/Control.h"
#include "tools/club-server/FileServer.h"
#include "tools/club-server/HttpRequest.h"
#include "tools/club-server/HttpResponse.h"
#include "tools/club-server/LiveStream.h"
#include "tools/club-server/Log.h"
#include "tools/club-server/NowPlaying.h"
#include "tools/club-server/Playlists.h"
#include "tools/club-server/ServerContext.h"
#include "tools/club-server/Socket.h"
#include "tools/club-server/StreamRegistry.h"
#include "tools/club-server/WebApp.h"

#include <chrono>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace clubserver {

namespace {

constexpr int kMaxConnections = 1024;  // beyond this a new connection is closed at once
constexpr auto kDrainTime = std::chrono::seconds(3);

void route(ServerContext& context, ClientSocket& client, const HttpRequest& request) {
    if (request.method != "GET" && request.method != "HEAD") {
        client.sendAll(statusResponse(405));
        return;
    }
    const std::string& path = request.path;
    if (path.rfind("/control/", 0) == 0) return serveControl(context, client, request);
    if (path.rfind("/files/", 0) == 0) return serveFile(context, client, request);
    if (path == "/list.pls") return servePlaylist(context, client, request, true);
    if (path == "/list.m3u") return servePlaylist(context, client, request, false);
    if (path == "/nowplaying.xml") return serveNowPlaying(context, client, request);
    if (path.rfind("/webapp/", 0) == 0) return serveWebApp(context, client, request);
    // Any path not matched above is taken as a live-stream address, so a new address must be
    // tested before this line.
    serveLiveStream(context, client, request);
}

}  // namespace

Server::Server(ServerContext& context, int listenFd, int wakeFd)
    : context_(context), listenFd_(listenFd), wakeFd_(wakeFd) {}

bool Server::acceptOnce() {
    // The 250 ms limit lets run() test shouldStop about four times a second while no client comes.
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    if (::poll(fds, 2, 250) <= 0) return true;
    // Tested before the listening socket, so waiting clients cannot delay the stop.
    if (fds[1].revents & POLLIN) return false;
    if (!(fds[0].revents & POLLIN)) return true;
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return true;  // the client gave up already, or a transient shortage
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (active_ >= kMaxConnections) {
            ::close(fd);
            return true;
        }
        // Counted before the thread exists, so drain() cannot see zero while a connection is about
        // to start.
        ++active_;
    }
    std::thread([this, fd] { handleConnection(fd); }).detach();
    return true;
}

void Server::handleConnection(int fd) {
    {
        // The inner scope closes the socket before active_ falls.
        ClientSocket client(fd, context_.stopping);
        HttpRequest request;
        switch (readRequest(client, context_.log, request)) {
            case ReadOutcome::Ok: route(context_, client, request); break;
            case ReadOutcome::TooLarge: client.sendAll(statusResponse(431)); break;
            case ReadOutcome::Malformed: client.sendAll(statusResponse(400)); break;
            case ReadOutcome::Gone: break;
        }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    --active_;
    // Notified with mutex_ held: drain() cannot see the zero and let the Server go while this call
    // still uses idle_.
    idle_.notify_all();
}

bool Server::drain() {
    // Set before dropAll, so a stream that registers just after it still finds the flag.
    context_.stopping = true;
    context_.streams.dropAll();
    std::unique_lock<std::mutex> lock(mutex_);
    if (idle_.wait_for(lock, kDrainTime, [this] { return active_ == 0; })) return true;
    note("%d connections did not end in time; leaving anyway", active_);
    return false;
}

}  // namespace clubserver
