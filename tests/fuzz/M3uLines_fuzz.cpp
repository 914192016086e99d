// The M3U line rules over arbitrary text: entries are whole lines of the
// input, never empty, never a comment.
#include "AudioStreamEngine/Playlists.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 64 * 1024) return 0;  // bounded work: playlists are small
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::size_t total = 0;
    for (const auto& line : playlists::splitLines(text)) total += line.size();
    if (total > size) __builtin_trap();
    for (const auto& entry : playlists::m3uEntries(text)) {
        if (entry.empty() || entry.front() == '#' || entry.front() == ' ') __builtin_trap();
        if (text.find(entry) == std::string_view::npos) __builtin_trap();
        (void)playlists::isConnectable(entry);
    }
    return 0;
}
