#pragma once
// The pictures of the web application's picture faults: a PNG that claims
// a vast size, and real pictures blown up to about 20 MB.

#include "tools/club-server/FaultyAnswer.h"

#include <cstdint>
#include <optional>
#include <string>

namespace clubserver {

// A PNG of width x height 8-bit RGB pixels by its header (every chunk with
// its right CRC), whose image data is a valid zlib stream that ends after
// the first thousand bytes: a decoder learns the size before it finds the
// data short.
std::string pngClaiming(std::uint32_t width, std::uint32_t height);

// The picture (a JPEG or PNG file's bytes) with at least 20 MB of padding a
// decoder skips: comment segments after a JPEG's start marker, a private
// ancillary chunk after a PNG's header chunk. None for other bytes.
std::optional<RepeatedBody> paddedToHuge(const std::string& picture);

constexpr std::size_t kHugePictureBytes = 20'000'000;

// The CRC-32 of PNG chunks (and zlib's), continued from crc.
std::uint32_t crc32(const std::string& bytes, std::uint32_t crc = 0);

}  // namespace clubserver
