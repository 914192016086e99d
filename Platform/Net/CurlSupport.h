#pragma once
// What the libcurl users of this folder share: the one-time global set-up,
// the options every transfer gets, and checks of request input.

#include <curl/curl.h>

#include <string>

namespace platform::net {

// Calls curl_global_init once per process; safe from any thread.
void ensureCurlInitialised();

// Options every transfer of ours gets: no signals, http and https only (also
// for redirects), at most 10 redirects when following them, "ICY 200 OK"
// taken as a status line of HTTP 200.
void applyCommonOptions(CURL* easy, bool followRedirects);

// A valid absolute URL with a host, whatever its scheme.
bool isAbsoluteUrl(const std::string& url);

// The URL's scheme in lower case, "" when it has none.
std::string schemeOfUrl(const std::string& url);

// A header field name or value that cannot smuggle extra lines into a request.
bool isSafeHeaderName(const std::string& name);
bool isSafeHeaderValue(const std::string& value);

}  // namespace platform::net
