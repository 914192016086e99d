#pragma once
// The User-Agent the club's web application expects on every request that
// goes through the app's request queue (the feeds and every picture),
// written out once for all tests: they compare what a server was sent with
// this text, never with the function that makes the header, so that a
// change to the header shows.

#include <string>

namespace testsupport {

inline constexpr char kWebAppUserAgent[] =
    "Mozilla/5.0 (iPhone; U; CPU iPhone OS 2_2 like Mac OS X; en-us) AppleWebKit/525.181 (KHTML, like Gecko) "
    "Version/3.1.1 Mobile/5H11 Safari/525.20";

// The line club-server logs for a request that carries it.
inline const std::string kWebAppUserAgentLogLine = std::string("header: User-Agent: ") + kWebAppUserAgent;

}  // namespace testsupport
