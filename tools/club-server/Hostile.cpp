/*
 * Keeps a client waiting or sends it elsewhere. The two waiting functions have no end of their
 * own: they hold the caller until the socket reports Closed or Cancelled or, where something is
 * sent, a send fails.
 */
#include "tools/club-server/Hostile.h"

#include "tools/club-server/HttpResponse.h"
#include "tools/club-server/Socket.h"

#include <chrono>

namespace clubserver {

void sendEndlessHeaders(ClientSocket& client, StatusStyle style) {
    const char* status = style == StatusStyle::Icy      ? "ICY 200 OK\r\n"
                         : style == StatusStyle::Http11 ? "HTTP/1.1 200 OK\r\n"
                                                        : "HTTP/1.0 200 OK\r\n";
    if (client.sendAll(status) != IoResult::Done) return;
    // Numbered names keep the header fields distinct, and no empty line is ever sent, so the head
    // stays unfinished.
    for (unsigned long n = 1;; ++n) {
        const std::string line = "x-endless-" + std::to_string(n) + ": the header lines of this answer never end\r\n";
        if (client.sendAll(line) != IoResult::Done) return;
        const IoResult waited = client.wait(false, std::chrono::milliseconds(100));
        if (waited == IoResult::Closed || waited == IoResult::Cancelled) return;
    }
}

void waitUntilGone(ClientSocket& client) {
    while (true) {
        // A wait that merely times out leads to the next one; nothing is sent meanwhile.
        const IoResult waited = client.wait(false, std::chrono::seconds(1));
        if (waited == IoResult::Closed || waited == IoResult::Cancelled) return;
    }
}

void sendRedirect(ClientSocket& client, const std::string& location) {
    client.sendAll(responseHead(302, {{"Location", location}, {"Content-Length", "0"}, {"Connection", "close"}}));
}

}  // namespace clubserver
