#pragma once
// A small file read whole, with a bound on its size: the stored playlist
// copies are read this way, so a file that grew huge is refused rather than
// read into memory.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace smallfile {

// The file's bytes; none when it cannot be opened or holds more than maxBytes.
std::optional<std::string> read(const std::filesystem::path& path, std::size_t maxBytes);

}  // namespace smallfile
