#include "AudioStreamEngine/SmallFile.h"

#include <fstream>

namespace smallfile {

std::optional<std::string> read(const std::filesystem::path& path, std::size_t maxBytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes;
    // In chunks, so that reading stops soon after the bound is passed.
    char chunk[8192];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        bytes.append(chunk, std::size_t(in.gcount()));
        if (bytes.size() > maxBytes) return std::nullopt;
    }
    return bytes;
}

}  // namespace smallfile
