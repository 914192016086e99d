/*
 * Decides from the current switches how a feed request is answered, and sets up the switches from
 * the options. The mode, the target and the fail-after count are separate atomics, so a change
 * made during a request may reach it in part.
 */
#include "tools/club-server/WebAppSwitches.h"

#include "tools/club-server/Options.h"

namespace clubserver {

namespace {

bool aimsAt(FeedTarget target, FeedKind kind) {
    switch (target) {
        case FeedTarget::All: return true;
        case FeedTarget::News: return kind == FeedKind::News;
        case FeedTarget::Events: return kind == FeedKind::Events;
        case FeedTarget::Galleries: return kind == FeedKind::Galleries;
    }
    return false;
}

}  // namespace

WebAppSwitches::WebAppSwitches(const ServerOptions& options)
    : session_(options.webappSession),
      feeds_(options.webappFeeds),
      target_(options.webappFeedTarget),
      pictures_(options.webappPictures),
      slowMs_(options.webappSlowMs),
      failAfter_(options.webappFeedsFailAfter.value_or(kNoFailAfter)) {}

FeedMode WebAppSwitches::feedRequest(FeedKind kind) {
    // A feed not aimed at leaves before the count, so it uses up none of the requests that are to
    // succeed.
    if (!aimsAt(target_.load(), kind)) return FeedMode::Ok;
    const std::int64_t number = ++feedRequests_;
    const FeedMode mode = feeds_.load();
    const std::int64_t failAfter = failAfter_.load();
    if (failAfter == kNoFailAfter) return mode;
    // With a count of 2, requests 1 and 2 get Ok and request 3 is the first to fail; with 0 the
    // first one fails already.
    if (number <= failAfter) return FeedMode::Ok;
    return mode == FeedMode::Ok ? FeedMode::Status503 : mode;
}

void WebAppSwitches::setFailAfter(std::optional<std::int64_t> requests) {
    failAfter_ = requests.value_or(kNoFailAfter);
    feedRequests_ = 0;
}

}  // namespace clubserver
