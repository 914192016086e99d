#include "Platform/Net/CurlSupport.h"

#include "Platform/Net/HttpReadStream.h"

#include <cctype>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

namespace platform::net {

namespace {

struct UrlHandleDeleter {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlHandleDeleter>;

// Parses url without guessing a scheme; null when it is no absolute URL.
UrlHandle parseUrl(const std::string& url) {
    ensureCurlInitialised();
    UrlHandle handle(curl_url());
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return nullptr;
    }
    return handle;
}

std::optional<std::string> urlPart(const std::string& url, CURLUPart part) {
    const UrlHandle handle = parseUrl(url);
    char* text = nullptr;
    if (!handle || curl_url_get(handle.get(), part, &text, 0) != CURLUE_OK || !text) return std::nullopt;
    std::string value(text);
    curl_free(text);
    return value;
}

}  // namespace

void ensureCurlInitialised() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void applyCommonOptions(CURL* easy, bool followRedirects) {
    // Made once and kept for the process: transfers refer to it while they run.
    static curl_slist* const icyAliases = curl_slist_append(nullptr, "ICY 200 OK");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, followRedirects ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(easy, CURLOPT_HTTP200ALIASES, icyAliases);
}

bool isAbsoluteUrl(const std::string& url) {
    return parseUrl(url) != nullptr && urlPart(url, CURLUPART_HOST).has_value();
}

std::string schemeOfUrl(const std::string& url) {
    std::string scheme = urlPart(url, CURLUPART_SCHEME).value_or("");
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme;
}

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

bool isSafeHeaderValue(const std::string& value) {
    for (const unsigned char c : value) {
        if (c == '\r' || c == '\n' || c == '\0') return false;
    }
    return true;
}

}  // namespace platform::net

namespace platform {

std::optional<std::string> hostOfUrl(const std::string& url) {
    std::optional<std::string> host = net::urlPart(url, CURLUPART_HOST);
    if (!host || host->empty()) return std::nullopt;
    // An IPv6 literal comes bracketed; resolvers want it bare.
    if (host->size() >= 2 && host->front() == '[' && host->back() == ']') *host = host->substr(1, host->size() - 2);
    return host;
}

}  // namespace platform
