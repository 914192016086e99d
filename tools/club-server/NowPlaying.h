#pragma once
// The station's XML now-playing document "/nowplaying.xml": events of
// --xml-event-seconds each on a grid from server start (moved by
// --xml-shift), the one on the air now and those around it, newest first as
// the station lists them, with times in the station's zone --xml-zone.
// --xml-file serves a given body instead.

#include <chrono>
#include <optional>
#include <string>

namespace clubserver {

class ClientSocket;
struct HttpRequest;
struct ServerContext;

// Offset from UTC in seconds of a zone abbreviation (UTC, GMT, CET, CEST,
// EST, PST, ...); none for one this server does not know.
std::optional<int> zoneOffsetSeconds(const std::string& abbreviation);

struct NowPlayingPlan {
    std::chrono::system_clock::time_point anchor;  // start of event 0
    int eventSeconds = 180;
    int events = 3;
    int zoneOffsetSeconds = 0;
    std::string artBase;  // "http://HOST:PORT"
};

// The document for the moment now. Event k runs from anchor + k * eventSeconds;
// it is the music event "Artist k" - "Song k".
std::string nowPlayingDocument(const NowPlayingPlan& plan, std::chrono::system_clock::time_point now);

void serveNowPlaying(ServerContext& context, ClientSocket& client, const HttpRequest& request);

}  // namespace clubserver
