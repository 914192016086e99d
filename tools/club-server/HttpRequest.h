#pragma once
// Reading one HTTP request head from a client: the request line and the
// header lines, each logged as it arrives, capped in size.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace clubserver {

class ClientSocket;
class RequestLog;

struct HttpRequest {
    std::string method;
    std::string target;  // as sent, e.g. "/control/title?text=a%20b"
    std::string version;
    std::string path;    // target without the query, not decoded
    std::string query;   // after "?", not decoded
    std::vector<std::pair<std::string, std::string>> headers;  // name, value (trimmed)

    // The first header of that name (names match without case).
    std::optional<std::string> header(const std::string& name) const;
};

enum class ReadOutcome {
    Ok,
    TooLarge,    // the head grew past kMaxRequestHeadBytes: answer 431
    Malformed,   // no usable request line: answer 400
    Gone,        // the client closed, went silent or the server is stopping
};

constexpr std::size_t kMaxRequestHeadBytes = 16 * 1024;

// Reads the request head; logs "request: LINE" and "header: LINE" for each
// line exactly as received (without its line end).
ReadOutcome readRequest(ClientSocket& client, RequestLog& log, HttpRequest& request);

// Decodes %XX escapes; with plusIsSpace also "+" (query strings). Bad
// escapes stay as they are.
std::string urlDecode(const std::string& text, bool plusIsSpace);

// The decoded value of name in a query string "a=1&b=2", none when absent.
std::optional<std::string> queryValue(const std::string& query, const std::string& name);

}  // namespace clubserver
