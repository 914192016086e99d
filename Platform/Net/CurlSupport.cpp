/*
 * Reads parts of URLs with libcurl's own parser, sets the options shared by transfers, and checks
 * header text. Each URL query parses the string afresh into a handle that frees itself, copies out
 * one part and drops the handle. The function table comes from curlLibrary(), so the first URL
 * query may load libcurl. The header checks need no libcurl.
 */
#include "Platform/Net/CurlSupport.h"

#include "Platform/Net/HttpReadStream.h"

#include <cctype>
#include <memory>
#include <optional>
#include <string_view>

namespace platform::net {

namespace {

// Carries the function table because url_cleanup can be reached only through it. An empty handle
// has a null table, which does no harm as unique_ptr skips the deleter for null.
struct UrlHandleDeleter {
    const CurlLibrary* curl = nullptr;
    void operator()(CURLU* handle) const { curl->url_cleanup(handle); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlHandleDeleter>;

// Parses url without guessing a scheme; null when it is no absolute URL (or
// libcurl cannot be loaded).
UrlHandle parseUrl(const std::string& url) {
    const CurlLibrary* curl = curlLibrary(nullptr);
    if (!curl) return nullptr;
    UrlHandle handle(curl->url(), UrlHandleDeleter{curl});
    // The flag accepts schemes libcurl cannot transfer, so parsing says nothing about whether a
    // URL can be fetched; applyCommonOptions limits that to http and https.
    if (!handle || curl->url_set(handle.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return nullptr;
    }
    return handle;
}

std::optional<std::string> urlPart(const std::string& url, CURLUPart part) {
    const UrlHandle handle = parseUrl(url);
    if (!handle) return std::nullopt;
    const CurlLibrary& curl = *handle.get_deleter().curl;
    char* text = nullptr;
    // On success libcurl allocates text and the caller owns it, so it is copied and then released
    // with libcurl's own free.
    if (curl.url_get(handle.get(), part, &text, 0) != CURLUE_OK || !text) return std::nullopt;
    std::string value(text);
    curl.free(text);
    return value;
}

}  // namespace

void applyCommonOptions(const CurlLibrary& curl, CURL* easy, bool followRedirects) {
    // Made once and kept for the process: transfers refer to it while they run.
    static curl_slist* const icyAliases = curl.slist_append(nullptr, "ICY 200 OK");
    // Keeps libcurl from using signals, which act on the whole process and so do not suit
    // transfers on several threads.
    curl.easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl.easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl.easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl.easy_setopt(easy, CURLOPT_FOLLOWLOCATION, followRedirects ? 1L : 0L);
    curl.easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    curl.easy_setopt(easy, CURLOPT_HTTP200ALIASES, icyAliases);
}

bool isAbsoluteUrl(const std::string& url) {
    // Parsing alone is not enough, as some schemes allow a URL without a host.
    return parseUrl(url) != nullptr && urlPart(url, CURLUPART_HOST).has_value();
}

std::string schemeOfUrl(const std::string& url) {
    std::string scheme = urlPart(url, CURLUPART_SCHEME).value_or("");
    // tolower is undefined for negative values, which a plain char may hold, hence the cast to
    // unsigned char.
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme;
}

// The token set leaves out the colon, spaces and control characters, so "X-Test" passes while "X
// Test" and "X:Test" do not.
bool isSafeHeaderName(const std::string& name) {
    if (name.empty()) return false;
    for (const unsigned char c : name) {
        // RFC 9110 token characters only.
        if (!(std::isalnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos)) {
            return false;
        }
    }
    return true;
}

// CR or LF would end the header line, and NUL would end the C string early. An empty value passes.
bool isSafeHeaderValue(const std::string& value) {
    for (const unsigned char c : value) {
        if (c == '\r' || c == '\n' || c == '\0') return false;
    }
    return true;
}

}  // namespace platform::net

namespace platform {

// An empty host counts as none here, whereas isAbsoluteUrl accepts any host part the parser
// returns.
std::optional<std::string> hostOfUrl(const std::string& url) {
    std::optional<std::string> host = net::urlPart(url, CURLUPART_HOST);
    if (!host || host->empty()) return std::nullopt;
    // An IPv6 literal comes bracketed; resolvers want it bare.
    if (host->size() >= 2 && host->front() == '[' && host->back() == ']') *host = host->substr(1, host->size() - 2);
    return host;
}

}  // namespace platform
