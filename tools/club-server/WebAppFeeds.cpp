/*
 * Answers one feed request from start to finish. serveFeed takes the feed mode from the shared
 * switches, works out language and week from the query, logs the request, builds the feed as a
 * property-list value and sends it in the form the mode asks for. Text is rewritten with the base
 * address only while the XML is written, so the variants are made from the unrewritten value. The
 * helpers parse the week and make the random and oversized bodies.
 */
#include "tools/club-server/WebAppFeeds.h"

#include "tools/club-server/FaultyAnswer.h"
#include "tools/club-server/FeedVariants.h"
#include "tools/club-server/Hostile.h"
#include "tools/club-server/HttpRequest.h"
#include "tools/club-server/HttpResponse.h"
#include "tools/club-server/Log.h"
#include "tools/club-server/ServerContext.h"
#include "tools/club-server/Socket.h"
#include "tools/club-server/WebApp.h"

#include <charconv>
#include <random>

namespace clubserver {

namespace {

constexpr const char* kPlistType = "application/x-plist";
constexpr std::size_t kHugeFeedBytes = 50 * 1024 * 1024;
constexpr std::size_t kGarbageBytes = 4096;
constexpr const char* kPaddingMarker = "@PADDING@";

// The switch has no default, so a compiler can warn when a new kind is left out; the empty string
// serves only values outside the enum.
const char* feedName(FeedKind kind) {
    switch (kind) {
        case FeedKind::News: return "news";
        case FeedKind::Events: return "events";
        case FeedKind::Galleries: return "gal";
    }
    return "";
}

// The week asked for; none when "week" is missing or no whole number.
std::optional<std::int64_t> weekOf(const HttpRequest& request) {
    const std::optional<std::string> text = queryValue(request.query, "week");
    if (!text) return std::nullopt;
    std::int64_t week = 0;
    auto [ptr, ec] = std::from_chars(text->data(), text->data() + text->size(), week);
    // The whole text must be the number: "12" and "-3" pass, while "12a" stops early at the "a"
    // and a value too big for 64 bits sets ec.
    if (text->empty() || ec != std::errc() || ptr != text->data() + text->size()) return std::nullopt;
    return week;
}

std::string garbage() {
    // One generator per thread, seeded on first use, so concurrent connections need no lock.
    static thread_local std::mt19937 random{std::random_device{}()};
    std::string bytes(kGarbageBytes, '\0');
    for (char& b : bytes) b = char(random() & 0xFF);
    return bytes;
}

// The document grown to exactly kHugeFeedBytes by a long string under "relleno".
RepeatedBody huge(PlistValue feed, const std::function<std::string(const std::string&)>& rewrite) {
    feed.entries.emplace_back("relleno", PlistValue::string(kPaddingMarker));
    // The marker bypasses rewrite so that it can be found unchanged in the finished XML and cut
    // out there.
    const std::string document = writePlistXml(feed, [&](const std::string& text) {
        return text == kPaddingMarker ? text : rewrite(text);
    });
    const std::size_t at = document.find(kPaddingMarker);
    RepeatedBody body;
    body.before = document.substr(0, at);
    std::string after = document.substr(at + std::string(kPaddingMarker).size());
    body.unit = std::string(65536, 'x');
    // The subtraction is unsigned, so the document without its marker must not exceed
    // kHugeFeedBytes. With 20,000 bytes around the marker, fill is 52,408,800: 799 units of
    // 65,536, and the remaining 45,536 go in front of the closing part.
    const std::size_t fill = kHugeFeedBytes - body.before.size() - after.size();
    body.count = fill / body.unit.size();
    body.after = std::string(fill % body.unit.size(), 'x') + after;
    return body;
}

}  // namespace

void serveFeed(ServerContext& context, ClientSocket& client, const HttpRequest& request, FeedKind kind) {
    WebAppState& webapp = context.webapp;
    // Call this once per request, since each call may advance the fail-after count.
    const FeedMode mode = webapp.switches.feedRequest(kind);

    const std::optional<std::string> session = queryValue(request.query, "jsessionid");
    // Empty both without a session and for an unknown one; the log text below tells them apart by
    // session.
    const std::optional<Language> known = session ? webapp.sessions.languageOf(*session) : std::nullopt;
    const Language language = known.value_or(Language::English);
    std::string what = std::string(feedName(kind));
    std::int64_t week = 0;
    if (kind == FeedKind::Events) {
        const std::optional<std::int64_t> asked = weekOf(request);
        // A missing or malformed week becomes 0, the same lookup as an explicit "week=0"; only the
        // log differs.
        week = asked.value_or(0);
        what += asked ? " week " + std::to_string(week) : " week (none or no number: no nights)";
    }
    if (known) {
        what += std::string(" in ") + languageCode(language);
    } else {
        what += session ? " for the unknown session \"" + escapeForLog(*session) + "\": in English"
                        : " without a session: in English";
    }
    context.log.line("webapp", what);

    const std::string base = "http://" + context.hostFor(request.header("Host")) + "/webapp/";
    // Holds base by reference, so it must not outlive this call.
    const auto rewrite = [&base](const std::string& text) { return withBase(text, base); };
    PlistValue feed = webapp.feeds.feed(kind, language, week);
    if (kind == FeedKind::News && context.options.webappNewsItems)
        feed = numberedNewsOf(feed, std::size_t(*context.options.webappNewsItems));
    switch (mode) {
        case FeedMode::Never: return waitUntilGone(client);
        // The cast drops sendAll's result: a failed send is not reported.
        case FeedMode::Status404: return void(client.sendAll(statusResponse(404)));
        case FeedMode::Status500: return void(client.sendAll(statusResponse(500)));
        case FeedMode::Status503: return void(client.sendAll(statusResponse(503)));
        case FeedMode::Garbage: return sendAnswer(client, request, 200, kPlistType, garbage());
        case FeedMode::Huge: return sendRepeated(client, request, 200, kPlistType, huge(feed, rewrite));
        case FeedMode::RootArray:
            return sendAnswer(client, request, 200, kPlistType, writePlistXml(rootArrayOf(feed, kind), rewrite));
        case FeedMode::WrongTypes:
            return sendAnswer(client, request, 200, kPlistType, writePlistXml(wrongTypesFeed(kind), rewrite));
        case FeedMode::KeyNotArray:
            return sendAnswer(client, request, 200, kPlistType, writePlistXml(keyNotArrayOf(feed, kind), rewrite));
        case FeedMode::Ok:
        case FeedMode::Truncated:
        case FeedMode::Dropped:
        case FeedMode::Slow: break;
    }
    // Only the four modes that left the switch by break arrive here; they share the same XML and
    // differ in how it is delivered.
    const Delivery delivery = mode == FeedMode::Truncated ? Delivery::Truncated
                              : mode == FeedMode::Dropped ? Delivery::Dropped
                              : mode == FeedMode::Slow    ? Delivery::Dripped
                                                          : Delivery::Whole;
    sendAnswer(client, request, 200, kPlistType, writePlistXml(feed, rewrite), delivery, webapp.switches.slow());
}

}  // namespace clubserver
