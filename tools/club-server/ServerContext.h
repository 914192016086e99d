#pragma once
// What every connection handler shares: the options and the station's
// running parts. Built once by main before the first connection.

#include "tools/club-server/AudioSource.h"
#include "tools/club-server/BroadcastClock.h"
#include "tools/club-server/Options.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace clubserver {

class RequestLog;
class StreamRegistry;
class TitleBoard;
struct WebAppState;

struct ServerContext {
    const ServerOptions& options;
    RequestLog& log;
    const AudioSource& audio;
    const BroadcastClock& clock;
    TitleBoard& titles;
    StreamRegistry& streams;
    WebAppState& webapp;
    std::atomic<bool>& stopping;  // set once, by the accepting thread, when the server ends
    const int port;                     // the TCP port served
    const std::optional<int> udpPort;   // the title channel's UDP port, when offered
    const std::chrono::system_clock::time_point startedAt;
    std::atomic<std::int64_t> streamConnections{0};  // live-stream connections accepted so far
    // The status every live-stream request is answered with instead of the
    // stream (0: none): --respond at start, changed at run time by
    // "/control/respond", so a test sees the moment a full server plays again.
    std::atomic<int> respondCode{0};

    // "ADDR:PORT" for addresses in answers, from the request's Host when it has one.
    std::string hostFor(const std::optional<std::string>& hostHeader) const {
        if (hostHeader && !hostHeader->empty()) return *hostHeader;
        return options.bindAddress + ":" + std::to_string(port);
    }
};

}  // namespace clubserver
