/*
 * Answers a now-playing request with XML built from the clock, or with the content of a given
 * file. The options and the server's start time become a plan, the plan and the present moment
 * pick the event on the air, and the document is written from the latest event down to the
 * earliest. No event list is stored: the numbers follow from the anchor and the clock alone.
 */
#include "tools/club-server/NowPlaying.h"

#include "tools/club-server/HttpRequest.h"
#include "tools/club-server/HttpResponse.h"
#include "tools/club-server/Plist.h"
#include "tools/club-server/ServerContext.h"
#include "tools/club-server/Socket.h"
#include "tools/club-server/WholeFile.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <optional>
#include <utility>

namespace clubserver {

namespace {

// "MMddyyyy-HHmmss" of a moment, in a zone offset seconds from UTC.
std::string timestamp(std::int64_t unixSeconds, int offsetSeconds) {
    // The offset is added first, so gmtime_r yields the zone's wall clock without touching the
    // process's own time zone.
    const std::time_t local = std::time_t(unixSeconds + offsetSeconds);
    std::tm parts{};
    gmtime_r(&local, &parts);
    char text[32];
    std::snprintf(text, sizeof text, "%02d%02d%04d-%02d%02d%02d", parts.tm_mon + 1, parts.tm_mday,
                  parts.tm_year + 1900, parts.tm_hour, parts.tm_min, parts.tm_sec);
    return text;
}

// "HH:mm:ss" of a length below a day.
std::string duration(int seconds) {
    char text[16];
    // 3725 seconds give 01:02:05.
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return text;
}

// Plain division rounds toward zero, which would put the moment just before the anchor into event
// 0. Here -1 over 180 gives -1, and 359 over 180 still gives 1.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

std::optional<int> zoneOffsetSeconds(const std::string& abbreviation) {
    static const std::map<std::string, int> hours = {
        {"UTC", 0},  {"GMT", 0},   {"WET", 0},  {"WEST", 1}, {"BST", 1},  {"CET", 1},  {"CEST", 2},
        {"EET", 2},  {"EEST", 3},  {"MSK", 3},  {"IST", 5},  {"JST", 9},  {"AEST", 10}, {"EST", -5},
        {"EDT", -4}, {"CST", -6},  {"CDT", -5}, {"MST", -7}, {"MDT", -6}, {"PST", -8}, {"PDT", -7},
    };
    auto it = hours.find(abbreviation);
    if (it == hours.end()) return std::nullopt;
    return it->second * 3600;
}

std::string nowPlayingDocument(const NowPlayingPlan& plan, std::chrono::system_clock::time_point now) {
    const std::int64_t anchor =
        std::chrono::duration_cast<std::chrono::seconds>(plan.anchor.time_since_epoch()).count();
    const std::int64_t present = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    const std::int64_t current = floorDiv(present - anchor, plan.eventSeconds);
    // The one on the air, the earlier ones before it and the later ones after.
    const std::int64_t first = current - (plan.events - 1) / 2;
    std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<NowPlaying station=\"Velmora Oriso Radio\">\n";
    for (std::int64_t k = first + plan.events - 1; k >= first; --k) {
        // Negative before the anchor, which a positive shift can cause.
        const std::string n = std::to_string(k);
        doc += "  <EventData>\n";
        doc += "    <Event_Type>MUSIC</Event_Type>\n";
        doc += "    <Artist>Artist " + n + "</Artist>\n";
        doc += "    <Title>Song " + n + "</Title>\n";
        doc += "    <Art_Large>" + xmlEscaped(plan.artBase) + "/art/" + n + ".jpg</Art_Large>\n";
        doc += "    <Duration>" + duration(plan.eventSeconds) + "</Duration>\n";
        doc += "    <Timestamp>" + timestamp(anchor + k * plan.eventSeconds, plan.zoneOffsetSeconds) + "</Timestamp>\n";
        doc += "  </EventData>\n";
    }
    doc += "</NowPlaying>\n";
    return doc;
}

void serveNowPlaying(ServerContext& context, ClientSocket& client, const HttpRequest& request) {
    const ServerOptions& options = context.options;
    std::string body;
    if (options.xmlFile) {
        std::optional<std::string> bytes = readWholeFile(*options.xmlFile);
        if (!bytes) {
            client.sendAll(statusResponse(404));
            return;
        }
        body = std::move(*bytes);
    } else {
        NowPlayingPlan plan;
        const auto shift = std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::duration<double>(options.xmlShiftSeconds));
        plan.anchor = std::chrono::floor<std::chrono::seconds>(context.startedAt) + shift;
        plan.eventSeconds = options.xmlEventSeconds;
        plan.events = options.xmlEvents;
        // An unknown abbreviation falls back to UTC instead of failing the request.
        plan.zoneOffsetSeconds = zoneOffsetSeconds(options.xmlZone).value_or(0);
        plan.artBase = "http://" + context.hostFor(request.header("Host"));
        body = nowPlayingDocument(plan, std::chrono::system_clock::now());
    }
    std::string answer = simpleResponse(200, "text/xml", body);
    // This relies on the body being the last part of the answer: cutting its length leaves the
    // headers alone.
    if (request.method == "HEAD") answer.resize(answer.size() - body.size());
    client.sendAll(answer);
}

}  // namespace clubserver
