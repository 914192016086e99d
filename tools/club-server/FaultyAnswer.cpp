/*
 * Writes the head with the full body length first, whatever is then done to the body, so a client
 * can tell a short answer from a complete one. Both senders share the same head fields and end at
 * the first send that does not report Done. The body is either sliced from one string or repeated
 * from a single unit, whose size enters Content-Length by multiplication.
 */
#include "tools/club-server/FaultyAnswer.h"

#include "tools/club-server/HttpRequest.h"
#include "tools/club-server/Socket.h"

#include <algorithm>

namespace clubserver {

namespace {

constexpr std::size_t kDripPieces = 40;

HeaderList headersFor(const std::string& contentType, std::size_t length) {
    return {{"Content-Type", contentType}, {"Content-Length", std::to_string(length)}, {"Connection", "close"}};
}

}  // namespace

void sendAnswer(ClientSocket& client, const HttpRequest& request, int code, const std::string& contentType,
                const std::string& body, Delivery delivery, std::chrono::milliseconds dripTime) {
    if (client.sendAll(responseHead(code, headersFor(contentType, body.size()))) != IoResult::Done) return;
    if (request.method == "HEAD") return;
    switch (delivery) {
        case Delivery::Whole: client.sendAll(body); return;
        case Delivery::Truncated: client.sendAll(std::string_view(body).substr(0, body.size() / 2)); return;
        case Delivery::Dropped:
            // resetNow is called only once the half has gone out completely; Truncated sends the
            // same half and simply returns.
            if (client.sendAll(std::string_view(body).substr(0, body.size() / 2)) == IoResult::Done) client.resetNow();
            return;
        case Delivery::Dripped: break;
    }
    // Rounded up, so that at most 40 pieces are needed: 100 bytes give pieces of 3, that is 34
    // pieces with a last one of a single byte, each sent after a fortieth of the drip time.
    const std::size_t piece = std::max<std::size_t>(1, (body.size() + kDripPieces - 1) / kDripPieces);
    const auto pause = dripTime / kDripPieces;
    for (std::size_t sent = 0; sent < body.size(); sent += piece) {
        const IoResult waited = client.wait(false, std::chrono::duration_cast<std::chrono::milliseconds>(pause));
        if (waited == IoResult::Closed || waited == IoResult::Cancelled) return;
        if (client.sendAll(std::string_view(body).substr(sent, piece)) != IoResult::Done) return;
    }
}

void sendRepeated(ClientSocket& client, const HttpRequest& request, int code, const std::string& contentType,
                  const RepeatedBody& body) {
    if (client.sendAll(responseHead(code, headersFor(contentType, body.size()))) != IoResult::Done) return;
    if (request.method == "HEAD") return;
    if (client.sendAll(body.before) != IoResult::Done) return;
    for (std::size_t i = 0; i < body.count; ++i) {
        if (client.sendAll(body.unit) != IoResult::Done) return;
    }
    client.sendAll(body.after);
}

RepeatedBody textOfSize(std::size_t sizeBytes) {
    const std::string line = "0123456789ABCDEF";  // hexadecimal digits, as an identifier would be
    RepeatedBody body;
    body.unit.reserve(4096);
    while (body.unit.size() < 4096) body.unit += line;
    body.count = sizeBytes / body.unit.size();
    // For 10000 bytes, count is 2 and this tail holds the remaining 1808, so size() comes out at
    // exactly sizeBytes.
    body.after = body.unit.substr(0, sizeBytes % body.unit.size());
    return body;
}

}  // namespace clubserver
