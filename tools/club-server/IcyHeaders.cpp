#include "tools/club-server/IcyHeaders.h"

#include <utility>
#include <vector>

namespace clubserver {

namespace {

const char* statusLine(StatusStyle style) {
    switch (style) {
        case StatusStyle::Icy: return "ICY 200 OK\r\n";
        case StatusStyle::Http10: return "HTTP/1.0 200 OK\r\n";
        case StatusStyle::Http11: return "HTTP/1.1 200 OK\r\n";
    }
    return "HTTP/1.0 200 OK\r\n";
}

}  // namespace

StreamHead buildStreamHead(const ServerOptions& options, std::int64_t metaint, std::optional<int> udpPort,
                           std::optional<std::int64_t> contentLength) {
    // Written "name:value" with no blank, as stream servers write them: a
    // client that reads the lines from the body takes a blank as part of
    // the value. "icy-metaint" comes last, since a client that meets it in
    // the body only looks for the end of the lines from there on.
    std::vector<std::pair<std::string, std::string>> icyLines;
    if (options.icyName) icyLines.emplace_back("icy-name", *options.icyName);
    if (options.icyGenre) icyLines.emplace_back("icy-genre", *options.icyGenre);
    if (options.icyUrl) icyLines.emplace_back("icy-url", *options.icyUrl);
    if (udpPort) icyLines.emplace_back("x-audiocast-udpport", std::to_string(*udpPort));
    if (options.icyBr) icyLines.emplace_back("icy-br", std::to_string(*options.icyBr));
    if (metaint > 0) icyLines.emplace_back("icy-metaint", std::to_string(metaint));

    StreamHead result;
    result.head = statusLine(options.status);
    if (options.headersInBody) {
        result.head += "\r\n";
        result.bodyPrefix = "content-type:" + options.contentType + "\r\n";
        for (const auto& [name, value] : icyLines) result.bodyPrefix += name + ":" + value + "\r\n";
        result.bodyPrefix += "\r\n";
        return result;
    }
    result.head += "Content-Type: " + options.contentType + "\r\n";
    if (contentLength) result.head += "Content-Length: " + std::to_string(*contentLength) + "\r\n";
    for (const auto& [name, value] : icyLines) result.head += name + ":" + value + "\r\n";
    if (options.status == StatusStyle::Http11) result.head += "Connection: close\r\n";
    result.head += "\r\n";
    return result;
}

}  // namespace clubserver
