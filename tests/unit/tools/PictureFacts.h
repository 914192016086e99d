#pragma once
// What the tests check of a picture's bytes: its format by the magic
// bytes, its size from the header (a JPEG's start-of-frame segment, a
// PNG's IHDR chunk), and whether the file is whole (a JPEG's segments walk
// to its end marker, a PNG's chunks to IEND, each chunk's CRC right).

#include <array>
#include <cstdint>
#include <string>

namespace clubtest {

struct PictureFacts {
    std::string format;  // "jpeg", "png" or "" for neither
    int width = 0;
    int height = 0;
    bool whole = false;
};

inline std::uint32_t pngCrc(const std::string& bytes, std::size_t from, std::size_t count) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = from; i < from + count; ++i) crc = table[(crc ^ std::uint8_t(bytes[i])) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

inline std::uint32_t bigEndianAt(const std::string& b, std::size_t at, int bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) value = (value << 8) | std::uint8_t(b[at + std::size_t(i)]);
    return value;
}

inline PictureFacts pictureFacts(const std::string& b) {
    PictureFacts facts;
    if (b.size() > 4 && std::uint8_t(b[0]) == 0xFF && std::uint8_t(b[1]) == 0xD8) {
        facts.format = "jpeg";
        std::size_t pos = 2;
        while (pos + 4 <= b.size() && std::uint8_t(b[pos]) == 0xFF) {
            const std::uint8_t marker = std::uint8_t(b[pos + 1]);
            const std::size_t length = bigEndianAt(b, pos + 2, 2);
            if ((marker >= 0xC0 && marker <= 0xC3) && pos + 9 <= b.size()) {
                facts.height = int(bigEndianAt(b, pos + 5, 2));
                facts.width = int(bigEndianAt(b, pos + 7, 2));
            }
            if (marker == 0xDA) {  // the scan: entropy-coded data up to the end marker
                facts.whole = b.size() >= 2 && std::uint8_t(b[b.size() - 2]) == 0xFF && std::uint8_t(b[b.size() - 1]) == 0xD9;
                break;
            }
            pos += 2 + length;
        }
        return facts;
    }
    const std::string signature = "\x89PNG\r\n\x1a\n";
    if (b.compare(0, signature.size(), signature) == 0) {
        facts.format = "png";
        std::size_t pos = signature.size();
        bool crcsRight = true;
        while (pos + 12 <= b.size()) {
            const std::size_t length = bigEndianAt(b, pos, 4);
            const std::string type = b.substr(pos + 4, 4);
            if (pos + 12 + length > b.size()) break;
            crcsRight = crcsRight && pngCrc(b, pos + 4, 4 + length) == bigEndianAt(b, pos + 8 + length, 4);
            if (type == "IHDR" && length >= 8) {
                facts.width = int(bigEndianAt(b, pos + 8, 4));
                facts.height = int(bigEndianAt(b, pos + 12, 4));
            }
            pos += 12 + length;
            if (type == "IEND") {
                facts.whole = crcsRight && pos == b.size();
                break;
            }
        }
    }
    return facts;
}

}  // namespace clubtest
