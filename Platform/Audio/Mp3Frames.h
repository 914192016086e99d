#pragma once
// MPEG-1, MPEG-2 and MPEG-2.5 Layer III frames: what a four-byte frame
// header says, and which frames are the encoder's Xing/Info/VBRI header
// rather than audio.

#include "Platform/Audio/AudioTypes.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace platform::audio::mp3 {

constexpr std::size_t kHeaderBytes = 4;
// 144 * 320 kbit/s / 32 kHz + padding (MPEG-1); the lower versions stay below.
constexpr std::size_t kMaxFrameBytes = 1441;

enum class MpegVersion : std::uint8_t { Mpeg1, Mpeg2, Mpeg25 };

struct FrameHeader {
    MpegVersion version = MpegVersion::Mpeg1;
    std::uint32_t bitRateKbps = 0;
    std::uint32_t sampleRate = 0;
    std::uint32_t sampleRateIndex = 0;
    std::uint32_t channelMode = 0;  // 3 is a single channel
    std::uint32_t channels = 0;
    std::uint32_t framesPerPacket = 0;  // 1152 for MPEG-1, 576 otherwise
    std::uint32_t frameBytes = 0;       // header included
};

// The header at p (kHeaderBytes), or none unless it is a Layer III header
// with a usable bit rate (not free format), sample rate and emphasis.
std::optional<FrameHeader> readFrameHeader(const std::uint8_t* p);

// Frames of one stream: same version, sample rate and channel count. The bit
// rate may change from frame to frame (VBR), the stereo mode too.
bool sameStream(const FrameHeader& a, const FrameHeader& b);

// Whether the whole frame at p (header.frameBytes) is a Xing, Info or VBRI
// header frame, which describes the file and holds no audio.
bool isInfoFrame(const std::uint8_t* frame, const FrameHeader& header);

AudioStreamBasicDescription dataFormat(const FrameHeader& header);

}  // namespace platform::audio::mp3
