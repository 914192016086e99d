#pragma once
// A shell command run to its end, for tests that drive installed programs
// and build tools as a user would.

#include <array>
#include <cstdio>
#include <string>

#include <sys/wait.h>

namespace testsupport {

struct ShellResult {
    int status = -1;     // the exit status; -1 when it did not exit normally (a crash)
    std::string output;  // stdout and stderr together
};

inline ShellResult runShell(const std::string& command) {
    ShellResult result;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return result;
    std::array<char, 4096> buffer;
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) result.output.append(buffer.data(), n);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace testsupport
