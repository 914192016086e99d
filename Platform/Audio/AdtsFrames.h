#pragma once
// AAC in ADTS: what a frame header says, and where a frame's raw data blocks
// (one AAC packet of 1024 frames each) lie once the header and CRCs are
// stripped.

#include "Platform/Audio/AudioTypes.h"
#include "Platform/Audio/StreamFraming.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace platform::audio::adts {

// The fixed and variable header; a CRC-protected frame adds its error check.
constexpr std::size_t kHeaderBytes = 7;
constexpr std::size_t kMaxFrameBytes = 8191;  // the 13-bit frame length
constexpr std::uint32_t kFramesPerPacket = 1024;

struct FrameHeader {
    std::uint32_t objectType = 0;  // the profile plus one: 2 is AAC-LC
    std::uint32_t sampleRateIndex = 0;
    std::uint32_t sampleRate = 0;
    std::uint32_t channelConfiguration = 0;
    std::uint32_t channels = 0;
    std::uint32_t frameBytes = 0;     // header included
    std::uint32_t headerBytes = 0;    // up to the first raw data block
    std::uint32_t rawDataBlocks = 0;  // 1 to 4
    bool hasCrc = false;
};

// The header at p (kHeaderBytes), or none unless it is an ADTS header with a
// known sample rate, a channel configuration from 1 to 7 and a frame length
// longer than its header.
std::optional<FrameHeader> readFrameHeader(const std::uint8_t* p);

// Frames of one stream: same object type, sample rate and channels.
bool sameStream(const FrameHeader& a, const FrameHeader& b);

// Locates the raw data blocks of the whole frame at p (header.frameBytes).
// A frame with several blocks can only be split when it carries their
// positions, which come with the CRC: without, UnsupportedFileType; with
// positions that do not fit the frame, InvalidFile.
AudioStatus rawDataBlocks(const std::uint8_t* frame, const FrameHeader& header, std::array<UnitPacket, 4>& blocks);

AudioStreamBasicDescription dataFormat(const FrameHeader& header);
std::array<std::uint8_t, 2> magicCookie(const FrameHeader& header);

}  // namespace platform::audio::adts
