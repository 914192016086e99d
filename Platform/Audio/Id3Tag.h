#pragma once
// ID3v2 tags: metadata that MPEG and ADTS files and streams may carry in
// front of (or between) their frames. The parser skips them whole.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace platform::audio::id3 {

constexpr std::size_t kTagHeaderBytes = 10;

// Whether the bytes at p (`available` of them) may begin a tag: they agree
// with "ID3" as far as they go.
bool mayBeginTag(const std::uint8_t* p, std::size_t available);

// The whole tag's length (header, body and footer) when the kTagHeaderBytes
// at p are a valid tag header; none otherwise.
std::optional<std::uint32_t> tagBytes(const std::uint8_t* p);

}  // namespace platform::audio::id3
