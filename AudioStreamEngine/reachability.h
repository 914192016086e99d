#pragma once
// Whether the machine has a network over which a stream can be reached, as
// the worker asks after each connection attempt. The platform's answer is
// smoothed two ways: a positive answer is reused for about 2 seconds without
// asking again, and a missing network counts as missing (0) only once it has
// been missing for 2 seconds; until then the answer is 2, as for cellular.
//
// Thread use: the engine's worker only. The three remembered values are not
// guarded; a second calling thread would need a lock around isNetReachable.

#include "Platform/Net/NetReachabilityProbe.h"

#include <cstdint>
#include <functional>
#include <string>

class NetReachability {
public:
    using Clock = std::function<std::int64_t()>;  // whole seconds since the epoch
    using FlagsSource = std::function<std::optional<std::uint32_t>(const std::string& hostName)>;

    // clock defaults to time(); flags to the platform's probe.
    explicit NetReachability(Clock clock = {}, FlagsSource flags = {});

    // 0 no network (missing for the 2-second grace at least), 1 reachable
    // (not cellular), 2 reachable over cellular or still within the grace.
    int isNetReachable(const std::string& hostName);

private:
    std::int64_t now() const;
    // (now - since) as a 32-bit count of seconds, below 2.0 as a float: a
    // clock set back counts as below too.
    bool withinTwoSeconds(std::int32_t since) const;

    Clock clock_;
    FlagsSource flags_;
    std::int32_t prevValue = 0;        // the last positive answer, 1 or 2; 0 until one
    std::int32_t prevTest = 0;         // when the last positive answer was had
    std::int32_t prevUnreachable = 0;  // the first negative check since then; 0 for none
};
