#pragma once
// Finding the programs a test peer needs. A peer whose program is not
// installed may skip its tests; one that is installed and fails is a failure.

#include <cstdlib>
#include <sstream>
#include <string>

#include <unistd.h>

namespace testsupport {

// The path of an executable named `name` on PATH, "" when there is none.
inline std::string findExecutable(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path && *path ? path : "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

}  // namespace testsupport
