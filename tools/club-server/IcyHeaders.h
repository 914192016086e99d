#pragma once
// The head of a live-stream answer: the status line of --status and the
// ICY header lines, either as header fields or, with --headers-in-body,
// as the first lines of the body after "HTTP/1.0 200 OK" and an empty line.

#include "tools/club-server/Options.h"

#include <cstdint>
#include <optional>
#include <string>

namespace clubserver {

struct StreamHead {
    std::string head;        // status line, header fields, empty line
    std::string bodyPrefix;  // the ICY lines and their empty line when they go in the body
};

// metaint 0 announces no interval; udpPort offers the title channel;
// contentLength adds a Content-Length field.
StreamHead buildStreamHead(const ServerOptions& options, std::int64_t metaint, std::optional<int> udpPort,
                           std::optional<std::int64_t> contentLength);

}  // namespace clubserver
