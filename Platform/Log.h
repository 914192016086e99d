#pragma once
// One small logging helper for the platform layer and the tools. Every line
// carries a component prefix such as "[http]" or "[pulse]" and goes to stderr.
// The engine itself writes no log.

namespace platform {

[[gnu::format(printf, 2, 3)]]
void logLine(const char* component, const char* format, ...);

}  // namespace platform
