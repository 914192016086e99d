#pragma once
// What the libcurl users of this folder share: the options every transfer
// gets, and checks of request input. libcurl itself is loaded and set up by
// curlLibrary() (CurlLibrary.h).

#include "Platform/Net/CurlLibrary.h"

#include <string>

namespace platform::net {

// Options every transfer of ours gets: no signals, http and https only (also
// for redirects), at most 10 redirects when following them, "ICY 200 OK"
// taken as a status line of HTTP 200.
void applyCommonOptions(const CurlLibrary& curl, CURL* easy, bool followRedirects);

// A valid absolute URL with a host, whatever its scheme. These read the URL
// with libcurl's parser; without libcurl no URL is valid and none has a scheme.
bool isAbsoluteUrl(const std::string& url);

// The URL's scheme in lower case, "" when it has none.
std::string schemeOfUrl(const std::string& url);

// A header field name or value that cannot smuggle extra lines into a request.
bool isSafeHeaderName(const std::string& name);
bool isSafeHeaderValue(const std::string& value);

}  // namespace platform::net
