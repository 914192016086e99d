/*
 * Formats into a 1024-byte stack buffer before taking the lock, so longer messages are cut to 1023
 * characters and threads wait for each other only while printing.
 */
#include "Platform/Log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace platform {

void logLine(const char* component, const char* format, ...) {
    static std::mutex lineMutex;  // keeps lines of different threads whole
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::lock_guard<std::mutex> lock(lineMutex);
    std::fprintf(stderr, "[%s] %s\n", component, text);
}

}  // namespace platform
