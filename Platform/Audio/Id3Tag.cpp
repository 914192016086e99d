#include "Platform/Audio/Id3Tag.h"

namespace platform::audio::id3 {

bool mayBeginTag(const std::uint8_t* p, std::size_t available) {
    static constexpr std::uint8_t kMagic[3] = {'I', 'D', '3'};
    for (std::size_t i = 0; i < 3 && i < available; ++i)
        if (p[i] != kMagic[i]) return false;
    return available > 0;
}

std::optional<std::uint32_t> tagBytes(const std::uint8_t* p) {
    if (!mayBeginTag(p, kTagHeaderBytes)) return std::nullopt;
    // Versions 2.2 to 2.4; the size is four 7-bit ("synchsafe") bytes. The
    // checks keep a chance "ID3" in garbage from swallowing the audio after it.
    if (p[3] < 2 || p[3] > 4 || p[4] == 0xFF) return std::nullopt;
    std::uint32_t size = 0;
    for (int i = 6; i < 10; ++i) {
        if (p[i] & 0x80) return std::nullopt;
        size = (size << 7) | p[i];
    }
    const bool hasFooter = (p[5] & 0x10) != 0;
    return std::uint32_t(kTagHeaderBytes) + size + (hasFooter ? std::uint32_t(kTagHeaderBytes) : 0);
}

}  // namespace platform::audio::id3
