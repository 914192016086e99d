#pragma once
// A synchronous HTTP GET with a time-out, in place of the platform's
// synchronous URL reads (playlists, the XML now-playing feed). http and https
// only; redirects within those are followed (at most 10). An "ICY 200 OK"
// status line counts as 200. Blocks the calling thread; callable from any.

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>

namespace platform {

struct FetchRequest {
    std::string url;
    double timeoutSeconds = 60.0;  // the whole transfer; 0 or less means the default
    std::optional<std::string> userAgent;  // no header when none
    std::size_t maxBodyBytes = 1024 * 1024;  // the transfer ends with an error beyond this
    const std::atomic<bool>* cancelled = nullptr;  // polled before and during the transfer; true aborts it
};

struct FetchResult {
    // The body of a finished transfer, whatever its status code ("" when
    // empty); none when the transfer failed.
    std::optional<std::string> body;
    bool error = false;               // the transfer failed (network, time-out, cap, cancel)
    int statusCode = 0;               // 0 when no response arrived
    std::string errorText;            // for logs
};

FetchResult fetchUrl(const FetchRequest& request);

}  // namespace platform
