#pragma once
// Audio data types shared by the push parser, the output queue and the engine,
// in place of the platform's audio toolbox types.

#include <cstdint>

namespace platform::audio {

using AudioStatus = std::int32_t;  // 0 is success
constexpr AudioStatus kNoErr = 0;

constexpr std::uint32_t fourCC(const char (&code)[5]) {
    return (std::uint32_t(std::uint8_t(code[0])) << 24) | (std::uint32_t(std::uint8_t(code[1])) << 16) |
           (std::uint32_t(std::uint8_t(code[2])) << 8) | std::uint32_t(std::uint8_t(code[3]));
}

// Format ids.
constexpr std::uint32_t kAudioFormatMPEGLayer3 = fourCC(".mp3");
constexpr std::uint32_t kAudioFormatMPEG4AAC = fourCC("aac ");
constexpr std::uint32_t kAudioFormatMPEG4AAC_HE = fourCC("aach");
constexpr std::uint32_t kAudioFormatMPEG4AAC_HE_V2 = fourCC("aacp");
constexpr std::uint32_t kAudioFormatLinearPCM = fourCC("lpcm");

// A data format; 40 bytes, compared byte for byte by the engine, so it holds
// no padding and every field is always written.
struct AudioStreamBasicDescription {
    double mSampleRate = 0;
    std::uint32_t mFormatID = 0;
    std::uint32_t mFormatFlags = 0;
    std::uint32_t mBytesPerPacket = 0;  // 0 for variable packet sizes
    std::uint32_t mFramesPerPacket = 0;
    std::uint32_t mBytesPerFrame = 0;
    std::uint32_t mChannelsPerFrame = 0;
    std::uint32_t mBitsPerChannel = 0;
    std::uint32_t mReserved = 0;
};
static_assert(sizeof(AudioStreamBasicDescription) == 40);

// AAC format flags (the audio object type), as the toolbox sets them.
constexpr std::uint32_t kMPEG4Object_AAC_LC = 2;
constexpr std::uint32_t kMPEG4Object_AAC_SBR = 5;

// Where one packet lies in a block of bytes.
struct AudioStreamPacketDescription {
    std::int64_t mStartOffset = 0;
    std::uint32_t mVariableFramesInPacket = 0;  // 0 when the format's frames per packet apply
    std::uint32_t mDataByteSize = 0;
};
static_assert(sizeof(AudioStreamPacketDescription) == 16);

// One entry of a format list. Naturally aligned (the list is a typed array,
// walked item by item), so its description can be read in place.
struct AudioFormatListItem {
    AudioStreamBasicDescription mASBD;
    std::uint32_t mChannelLayoutTag = 0;
};

// Average and peak power of one channel, linear, 0.0 to 1.0.
struct AudioQueueLevelMeterState {
    float mAveragePower = 0;
    float mPeakPower = 0;
};

}  // namespace platform::audio
