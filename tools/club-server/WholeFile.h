#pragma once
// A file named on the command line, read whole: the audio to loop and the
// bodies served in place of the generated playlists and now-playing feed.

#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace clubserver {

// The file's bytes; none when it cannot be opened.
inline std::optional<std::string> readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

}  // namespace clubserver
