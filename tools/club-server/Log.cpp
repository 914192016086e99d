/*
 * Appends finished lines to a log file or stderr, and turns raw bytes into text that fits one
 * line. The mutex covers only the request log's writes; note() prints to stderr without taking it.
 */
#include "tools/club-server/Log.h"

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <stdexcept>

namespace clubserver {

RequestLog::RequestLog(const std::string& path) : file_(stderr), ownsFile_(false) {
    if (path.empty()) return;
    file_ = std::fopen(path.c_str(), "a");
    if (!file_) {
        throw std::runtime_error("cannot open the log file " + path + ": " + std::strerror(errno));
    }
    // Set only after the open succeeded, so the destructor closes a file opened here and never
    // stderr.
    ownsFile_ = true;
}

RequestLog::~RequestLog() {
    if (ownsFile_) std::fclose(file_);
}

void RequestLog::line(std::string_view prefix, std::string_view text) {
    std::string whole;
    // The 3 is for ": " and the newline.
    whole.reserve(prefix.size() + text.size() + 3);
    whole.append(prefix).append(": ").append(text).push_back('\n');
    std::lock_guard<std::mutex> lock(mutex_);
    std::fwrite(whole.data(), 1, whole.size(), file_);
    std::fflush(file_);
}

std::string escapeForLog(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    // As signed char, bytes from 0x80 up could be negative and pass for control bytes.
    for (unsigned char c : bytes) {
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20 || c == 0x7f) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out.push_back(char(c));
        }
    }
    return out;
}

void note(const char* format, ...) {
    // Longer text is cut to 1023 characters.
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::fprintf(stderr, "[club-server] %s\n", text);
}

}  // namespace clubserver
