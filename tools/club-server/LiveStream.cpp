/*
 * Answers one request for the live stream and stays in the call until the connection ends. Faults
 * that need no stream, and a forced status code, are answered first; otherwise the head and an
 * IcyBody are set up and a loop moves bytes from the body through a pending buffer to the socket.
 * Each pass refills the buffer, works out how many bytes may go now from the pace and the stop
 * positions, sends them, and then ends, goes on or waits a tick. Pace and stops are both measured
 * against the total sent so far, so the head's length enters their sums.
 */
#include "tools/club-server/LiveStream.h"

#include "tools/club-server/Hostile.h"
#include "tools/club-server/HttpRequest.h"
#include "tools/club-server/HttpResponse.h"
#include "tools/club-server/IcyBody.h"
#include "tools/club-server/IcyHeaders.h"
#include "tools/club-server/Log.h"
#include "tools/club-server/ServerContext.h"
#include "tools/club-server/Socket.h"
#include "tools/club-server/StreamRegistry.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace clubserver {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::int64_t kHostileMetaint = 8192;          // for the metadata faults when --metaint is 0
constexpr std::int64_t kLongContentLength = 1'000'000'000;
constexpr std::int64_t kLongContentSentBytes = 65536;  // what long-content-length really sends
constexpr std::size_t kRefillBelow = 64 * 1024;        // keeps what waits for a slow reader bounded
constexpr std::int64_t kMaxProduce = 64 * 1024;
constexpr std::int64_t kDripAhead = 4096;
constexpr auto kTick = std::chrono::milliseconds(20);

enum class Pace {
    Live,      // audio as the broadcast clock makes it due
    BodyDrip,  // the body at a fixed rate (--drip), the head at once
    WireDrip,  // everything, head included, one byte a second (--hostile drip)
};

// These faults show only inside metadata blocks, so the stream must have an interval even when
// none was asked for.
bool isMetadataFault(HostileMode mode) {
    return mode == HostileMode::Meta255 || mode == HostileMode::MetaNotUtf8 || mode == HostileMode::ResetInMeta;
}

// Where the connection must stop sending, in bytes of the whole answer.
struct Limits {
    std::optional<std::int64_t> closeAt;   // then close
    std::optional<std::int64_t> silentAt;  // then send nothing more, stay open
};

// No limit leaves allowed as it is. With 320 allowed, a limit of 1000 and 900 sent, 100 remain; at
// the limit the result is 0 and the loop sends nothing.
void lowerTo(std::int64_t& allowed, const std::optional<std::int64_t>& limit, std::int64_t sent) {
    if (limit) allowed = std::min(allowed, *limit - sent);
}

}  // namespace

void serveLiveStream(ServerContext& context, ClientSocket& client, const HttpRequest& request) {
    const ServerOptions& options = context.options;
    StreamRegistration registration(context.streams, client);
    // Counted before any early answer, so redirected, refused and HEAD requests also use up places
    // in the drop count.
    const std::int64_t number = ++context.streamConnections;

    switch (options.hostile) {
        case HostileMode::NeverAnswer: return waitUntilGone(client);
        case HostileMode::EndlessHeaders: return sendEndlessHeaders(client, options.status);
        case HostileMode::RedirectLoop:
            // The same target again, so a client that follows the redirect comes straight back
            // here.
            return sendRedirect(client, "http://" + context.hostFor(request.header("Host")) + request.target);
        case HostileMode::RedirectFile: return sendRedirect(client, "file:///etc/passwd");
        default: break;
    }
    // Zero means no forced code. The hostile modes handled above take precedence over it.
    if (const int code = context.respondCode.load()) {
        client.sendAll(statusResponse(code));
        return;
    }

    // Stream servers send metadata blocks only to a client that asks for them.
    const bool asksForMetadata = request.header("Icy-MetaData") == std::optional<std::string>("1");
    std::int64_t metaint = asksForMetadata ? options.metaint : 0;
    // Also applies when the client did not ask for metadata, and then the interval is this one
    // even if the options set another.
    if (isMetadataFault(options.hostile) && metaint == 0) metaint = kHostileMetaint;

    const bool longContent = options.hostile == HostileMode::LongContentLength;
    const StreamHead head = buildStreamHead(options, metaint, context.udpPort,
                                            longContent ? std::optional<std::int64_t>(kLongContentLength) : std::nullopt);
    // The body prefix is left out because it belongs to the body, even when it holds the ICY
    // lines.
    if (request.method == "HEAD") {
        client.sendAll(head.head);
        return;
    }
    BodyStyle style;
    style.metaint = metaint;
    style.meta = options.hostile == HostileMode::Meta255       ? MetaStyle::Always255
                 : options.hostile == HostileMode::MetaNotUtf8 ? MetaStyle::NotUtf8
                                                               : MetaStyle::Normal;
    style.streamUrl = options.streamUrl;
    style.garbage = options.hostile == HostileMode::Garbage;
    // Without a title no block might carry text, and the reset, which waits for the first such
    // block, would never come.
    style.textInEveryBlock = options.hostile == HostileMode::ResetInMeta;

    // The body starts this far behind the live position, so that much audio is due at once: 5
    // seconds at 16000 bytes a second is 80000 bytes.
    const std::int64_t burstBytes = std::llround(options.burstSeconds * double(context.clock.bytesPerSecond()));
    const std::int64_t live = context.clock.livePosition();
    IcyBody body(context.audio, context.titles, style, live - burstBytes);
    context.log.line("stream", "connection " + std::to_string(number) + " starts at " +
                                   std::to_string(live - burstBytes) + ", live " + std::to_string(live));

    // The answer's bytes are counted from its first; the body begins after the head.
    const auto headBytes = std::int64_t(head.head.size());
    const auto prefixBytes = std::int64_t(head.bodyPrefix.size());
    Limits limits;
    const bool dropsThisOne = options.dropAfterBytes && (!options.dropCount || number <= *options.dropCount);
    // Only the head is added, so a body prefix counts towards the bytes after which the stream
    // drops or falls silent.
    if (dropsThisOne) limits.closeAt = headBytes + *options.dropAfterBytes;
    // A drop position from the options wins over the fixed one.
    if (longContent && !limits.closeAt) limits.closeAt = headBytes + kLongContentSentBytes;
    if (options.silentAfterBytes) limits.silentAt = headBytes + *options.silentAfterBytes;

    const Pace pace = options.hostile == HostileMode::Drip ? Pace::WireDrip
                      : options.dripBytesPerSecond         ? Pace::BodyDrip
                                                           : Pace::Live;
    const std::int64_t bytesPerTick = context.clock.bytesPerSecond() * kTick.count() / 1000;
    const auto begun = Clock::now();
    std::string pending = head.head + head.bodyPrefix;  // produced, not yet sent
    std::int64_t sent = 0;
    while (!client.cancelled()) {
        const auto now = Clock::now();
        // A refill adds at most 64 KiB of audio to less than 64 KiB waiting, so the buffer stays
        // under 128 KiB plus the metadata blocks.
        if (pending.size() < kRefillBelow) {
            // A drip ignores the broadcast clock and always asks for a little more, so its rate
            // alone decides when bytes leave.
            const std::int64_t until =
                pace == Pace::Live ? context.clock.livePosition(now) : body.nextPosition() + kDripAhead;
            body.produce(until, kMaxProduce, pending);
        }
        const double elapsed = std::chrono::duration<double>(now - begun).count();
        std::int64_t allowed = std::int64_t(pending.size());
        // The budget is the total due since the start, not a share per tick, so a late pass
        // catches up. The first byte goes at once; after 2.5 seconds 3 are due in all.
        if (pace == Pace::WireDrip) allowed = std::min(allowed, 1 + std::int64_t(elapsed) - sent);
        if (pace == Pace::BodyDrip) {
            // The head is free. At 100 bytes a second, half a second allows the head and 50 bytes,
            // body prefix included.
            allowed = std::min(allowed, headBytes + std::int64_t(elapsed * double(*options.dripBytesPerSecond)) - sent);
        }
        lowerTo(allowed, limits.closeAt, sent);
        lowerTo(allowed, limits.silentAt, sent);
        std::optional<std::int64_t> resetAt;
        if (options.hostile == HostileMode::ResetInMeta && body.firstTextBlockMiddle()) {
            // The middle is counted from the first byte IcyBody made, so the prefix must be added
            // here. It is known as soon as the block is in the buffer, before any of its bytes are
            // sent.
            resetAt = headBytes + prefixBytes + *body.firstTextBlockMiddle();
            lowerTo(allowed, resetAt, sent);
        }

        std::size_t sentNow = 0;
        if (allowed > 0) {
            const IoResult result = client.sendSome(std::string_view(pending).substr(0, std::size_t(allowed)), sentNow);
            if (result != IoResult::Done) return;
            pending.erase(0, sentNow);
            sent += std::int64_t(sentNow);
        }
        // Tested before silence, so a connection with both limits at the same byte closes. If
        // silence comes earlier, the close is never reached.
        if (limits.closeAt && sent >= *limits.closeAt) return;  // the caller closes the socket
        if (resetAt && sent >= *resetAt) {
            client.resetNow();
            return;
        }
        if (limits.silentAt && sent >= *limits.silentAt) return waitUntilGone(client);

        // A burst (or a reader catching up) goes on at once while the socket
        // takes it; what falls due within a tick waits for the next one.
        if (pace == Pace::Live && pending.empty() &&
            body.nextPosition() + bytesPerTick < context.clock.livePosition()) {
            continue;
        }
        // Only a send that took less than allowed means a full socket. A pass held back by pace
        // has nothing to send and just waits for the tick.
        const bool socketFull = allowed > 0 && std::int64_t(sentNow) < allowed;
        const IoResult waited = client.wait(socketFull, kTick);
        if (waited == IoResult::Closed || waited == IoResult::Cancelled) return;
    }
}

}  // namespace clubserver
