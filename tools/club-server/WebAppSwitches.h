#pragma once
// The web application's fault switches as they stand now: set from the
// command line at start, changed at run time by "/control/webapp". Every
// field is atomic on its own; a request reads each once.

#include "tools/club-server/WebAppModes.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

namespace clubserver {

struct ServerOptions;

enum class FeedKind { News, Events, Galleries };

class WebAppSwitches {
public:
    explicit WebAppSwitches(const ServerOptions& options);

    // Any thread. Counts one request of kind and says how to answer it: the
    // feed mode when the fault is aimed at kind, Ok otherwise; with a
    // fail-after count, the first N requests aimed at get Ok and the later
    // ones the feed mode, or 503 when that is Ok.
    FeedMode feedRequest(FeedKind kind);

    // Any thread.
    SessionMode session() const { return session_.load(); }
    PictureMode pictures() const { return pictures_.load(); }
    std::chrono::milliseconds slow() const { return std::chrono::milliseconds(slowMs_.load()); }

    void setSession(SessionMode mode) { session_ = mode; }
    void setFeeds(FeedMode mode) { feeds_ = mode; }
    void setTarget(FeedTarget target) { target_ = target; }
    void setPictures(PictureMode mode) { pictures_ = mode; }
    void setSlowMs(std::int64_t ms) { slowMs_ = ms; }
    // none: no count; the count of feed requests starts again from 0.
    void setFailAfter(std::optional<std::int64_t> requests);

private:
    static constexpr std::int64_t kNoFailAfter = -1;

    std::atomic<SessionMode> session_;
    std::atomic<FeedMode> feeds_;
    std::atomic<FeedTarget> target_;
    std::atomic<PictureMode> pictures_;
    std::atomic<std::int64_t> slowMs_;
    std::atomic<std::int64_t> failAfter_;     // kNoFailAfter: off
    std::atomic<std::int64_t> feedRequests_{0};  // requests aimed at since the count was set
};

}  // namespace clubserver
