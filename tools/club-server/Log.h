#pragma once
// The server's request log (the file of --log, or stderr) and its
// diagnostics (always stderr, prefixed "[club-server]"). Every line is
// written whole and flushed at once, so a test that polls the file sees it.

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

namespace clubserver {

class RequestLog {
public:
    // Opens path for appending; none (empty) writes to stderr. Throws
    // std::runtime_error when the file cannot be opened.
    explicit RequestLog(const std::string& path);
    ~RequestLog();
    RequestLog(const RequestLog&) = delete;
    RequestLog& operator=(const RequestLog&) = delete;

    // Any thread. Writes "prefix: text" as one line.
    void line(std::string_view prefix, std::string_view text);

private:
    std::mutex mutex_;  // guards writes to file_
    std::FILE* file_;
    bool ownsFile_;
};

// The datagram text for the log: CR and LF as \r and \n, other control
// bytes as \xHH, so one datagram stays one line.
std::string escapeForLog(std::string_view bytes);

// Any thread. A diagnostic on stderr.
[[gnu::format(printf, 1, 2)]] void note(const char* format, ...);

}  // namespace clubserver
