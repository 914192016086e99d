/*
 * Builds PNG chunks by hand and wraps real pictures in filler that decoders skip. A chunk is its
 * length, type and data followed by a CRC over type and data, so the checksum code underlies both
 * picture builders. The padded pictures are not assembled in memory: the result holds the bytes
 * before the filler, one filler unit, a repeat count and the bytes after it. Whoever sends the
 * body must keep that order, because the PNG checksum in the last part covers the repeated bytes.
 */
#include "tools/club-server/HostilePictures.h"

#include <array>

namespace clubserver {

namespace {

const std::string kPngSignature = "\x89PNG\r\n\x1a\n";
// Equals 33, the offset where the chunk after IHDR starts and where padding can be inserted.
constexpr std::size_t kPngHeaderChunkEnd = 8 + 4 + 4 + 13 + 4;  // signature, then IHDR's length, type, data, CRC

std::string bigEndian32(std::uint32_t value) {
    return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}

std::string pngChunk(const std::string& type, const std::string& data) {
    return bigEndian32(std::uint32_t(data.size())) + type + data + bigEndian32(crc32(type + data));
}

}  // namespace

std::uint32_t crc32(const std::string& bytes, std::uint32_t crc) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    // The inversion here undoes the one on return, so a finished checksum can be passed back in to
    // continue over more bytes; the default 0 starts a fresh one.
    crc = ~crc;
    for (unsigned char b : bytes) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

std::string pngClaiming(std::uint32_t width, std::uint32_t height) {
    // 8-bit depth, colour type 2 (RGB), deflate, adaptive filtering, no interlace.
    const std::string header = bigEndian32(width) + bigEndian32(height) + std::string("\x08\x02\x00\x00\x00", 5);
    // zlib: one final stored block of 1000 zero bytes; their Adler-32 is (1000 << 16) | 1.
    constexpr std::uint16_t kStored = 1000;
    std::string zlib = "\x78\x01";
    zlib += char(0x01);
    // A stored block gives its length low byte first, then the complement: 1000 is 0x03E8, so the
    // bytes are E8 03 17 FC.
    zlib += char(kStored & 0xFF);
    zlib += char(kStored >> 8);
    zlib += char(~kStored & 0xFF);
    zlib += char((~kStored >> 8) & 0xFF);
    zlib += std::string(kStored, '\0');
    zlib += bigEndian32((std::uint32_t(kStored) << 16) | 1u);
    return kPngSignature + pngChunk("IHDR", header) + pngChunk("IDAT", zlib) + pngChunk("IEND", "");
}

std::optional<RepeatedBody> paddedToHuge(const std::string& picture) {
    constexpr std::size_t kUnitBytes = 65536;
    // Rounds up so the padding never falls short: 20,000,000 / 65,536 gives 306 units, or
    // 20,054,016 bytes.
    constexpr std::size_t kPaddingUnits = (kHugePictureBytes + kUnitBytes - 1) / kUnitBytes;
    RepeatedBody body;
    if (picture.size() > 2 && picture[0] == '\xFF' && picture[1] == '\xD8') {
        // COM segments of the largest length (65535, the two length bytes included).
        body.before = picture.substr(0, 2);
        body.unit = std::string("\xFF\xFE\xFF\xFF", 4) + std::string(65533, ' ');
        body.count = (kHugePictureBytes + body.unit.size() - 1) / body.unit.size();
        body.after = picture.substr(2);
        return body;
    }
    if (picture.size() > kPngHeaderChunkEnd && picture.compare(0, kPngSignature.size(), kPngSignature) == 0) {
        // One private chunk "vlPd" (ancillary, so decoders skip it) of zero bytes.
        body.unit = std::string(kUnitBytes, '\0');
        body.count = kPaddingUnits;
        const std::string type = "vlPd";
        // Fed unit by unit through the continuing CRC, so the whole padding never has to exist as
        // one string. The length field is left out, as PNG checksums cover only type and data.
        static const std::uint32_t paddingCrc = [] {  // the same padding every time: reckoned once
            std::uint32_t crc = crc32("vlPd");
            for (std::size_t i = 0; i < kPaddingUnits; ++i) crc = crc32(std::string(kUnitBytes, '\0'), crc);
            return crc;
        }();
        body.before = picture.substr(0, kPngHeaderChunkEnd) + bigEndian32(std::uint32_t(body.count * kUnitBytes)) + type;
        body.after = bigEndian32(paddingCrc) + picture.substr(kPngHeaderChunkEnd);
        return body;
    }
    return std::nullopt;
}

}  // namespace clubserver
