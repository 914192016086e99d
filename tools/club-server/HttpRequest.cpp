/*
 * Reads a request head from a socket and splits it into method, path, query and header fields,
 * with helpers that look up and decode the parts later. Received bytes collect in a buffer, from
 * which complete lines are cut; the first non-blank one must parse as a request line, and the
 * later ones become headers until an empty line ends the head. Path and query are stored
 * undecoded, so a caller has to decode the path itself, while the query lookup decodes names and
 * values.
 */
#include "tools/club-server/HttpRequest.h"

#include "tools/club-server/Log.h"
#include "tools/club-server/Socket.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <strings.h>

namespace clubserver {

namespace {

// A client that sends no complete head for this long is given up.
constexpr std::chrono::seconds kRequestTimeout{30};

std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Fills the request as it goes, so on false some fields may already be set and should not be used.
// A line without a space, with a leading space or with an empty target is refused.
bool parseRequestLine(const std::string& line, HttpRequest& request) {
    const auto firstSpace = line.find(' ');
    if (firstSpace == std::string::npos || firstSpace == 0) return false;
    const auto secondSpace = line.find(' ', firstSpace + 1);
    request.method = line.substr(0, firstSpace);
    if (secondSpace == std::string::npos) {
        // The version stays empty here, which is how readRequest knows to return without waiting
        // for header lines.
        request.target = line.substr(firstSpace + 1);  // an HTTP/0.9 style line
    } else {
        request.target = line.substr(firstSpace + 1, secondSpace - firstSpace - 1);
        request.version = line.substr(secondSpace + 1);
    }
    if (request.target.empty()) return false;
    std::string target = request.target;
    // An absolute-form target ("http://host/path") names the same path.
    if (const auto scheme = target.find("://"); scheme != std::string::npos && target[0] != '/') {
        const auto slash = target.find('/', scheme + 3);
        target = slash == std::string::npos ? "/" : target.substr(slash);
    }
    if (target[0] != '/') return false;
    const auto question = target.find('?');
    request.path = target.substr(0, question);
    request.query = question == std::string::npos ? "" : target.substr(question + 1);
    return true;
}

}  // namespace

std::optional<std::string> HttpRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
    }
    return std::nullopt;
}

// Returns Ok at the empty line; anything received beyond it stays in the local buffer and is
// dropped on return.
ReadOutcome readRequest(ClientSocket& client, RequestLog& log, HttpRequest& request) {
    std::string pending;  // received bytes not yet cut into lines
    std::size_t headBytes = 0;
    bool haveRequestLine = false;
    // One deadline covers the whole head, so a client that sends a byte now and then cannot extend
    // it.
    const auto deadline = std::chrono::steady_clock::now() + kRequestTimeout;
    while (true) {
        // Cut every complete line out of what has arrived.
        std::size_t lineEnd;
        // Lines are cut before the size check below, so a head that ends exactly at the limit is
        // still accepted. A partial line stays in the buffer until its line feed arrives, and both
        // "\r\n" and a bare "\n" end a line.
        while ((lineEnd = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, lineEnd);
            pending.erase(0, lineEnd + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!haveRequestLine) {
                if (line.empty()) continue;  // tolerated blank lines before a request
                log.line("request", line);
                if (!parseRequestLine(line, request)) return ReadOutcome::Malformed;
                haveRequestLine = true;
                if (request.version.empty()) return ReadOutcome::Ok;  // no header lines follow
                continue;
            }
            if (line.empty()) return ReadOutcome::Ok;
            log.line("header", line);
            const auto colon = line.find(':');
            if (colon == std::string::npos || colon == 0) continue;  // not a header: ignored
            request.headers.emplace_back(line.substr(0, colon), trim(line.substr(colon + 1)));
        }
        if (headBytes >= kMaxRequestHeadBytes) return ReadOutcome::TooLarge;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return ReadOutcome::Gone;
        const std::size_t before = pending.size();
        // The room left under the cap is passed as the receive limit, and the time left to the
        // deadline as the timeout.
        const IoResult result = client.receive(pending, kMaxRequestHeadBytes - headBytes, left);
        if (result != IoResult::Done) return ReadOutcome::Gone;
        headBytes += pending.size() - before;
    }
}

std::string urlDecode(const std::string& text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Both digits must exist: "%41" decodes to "A", while "%4" and "%zz" are copied unchanged.
        if (c == '%' && i + 2 < text.size() &&
            std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out.push_back(char(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// The first matching pair wins. A name without "=" yields an empty string, which differs from the
// empty optional for an absent name.
std::optional<std::string> queryValue(const std::string& query, const std::string& name) {
    std::size_t start = 0;
    // The "<=" gives an empty query, or the end after a trailing "&", one pass with an empty pair;
    // the step past the last pair then ends the loop.
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        const std::string pair = query.substr(start, end - start);
        const auto eq = pair.find('=');
        // Without "=", eq is npos and substr takes the whole pair as the name. Splitting before
        // decoding keeps an escaped "%26" or "%3D" inside its value.
        if (urlDecode(pair.substr(0, eq), true) == name) {
            return eq == std::string::npos ? std::string() : urlDecode(pair.substr(eq + 1), true);
        }
        start = end + 1;
    }
    return std::nullopt;
}

}  // namespace clubserver
