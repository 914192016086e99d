// The PLS line rules over arbitrary text: every entry lies within the input,
// and the connectable filter never reads past an entry.
#include "AudioStreamEngine/Playlists.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 64 * 1024) return 0;  // bounded work: playlists are small
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::size_t total = 0;
    for (const auto& entry : playlists::plsEntries(text)) {
        total += entry.size();
        if (entry.find('=') != std::string::npos || entry.find('\n') != std::string::npos) __builtin_trap();
        (void)playlists::isConnectable(entry);
    }
    if (total > size) __builtin_trap();
    (void)playlists::isDirectoryAddress(text);
    return 0;
}
