#include "Platform/Audio/Mp3Frames.h"

#include <cstring>

namespace platform::audio::mp3 {

namespace {

// Layer III bit rates in kbit/s by bit-rate index; index 0 (free format) and
// 15 (reserved) are refused before the lookup.
constexpr std::uint32_t kBitRatesMpeg1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
constexpr std::uint32_t kBitRatesMpeg2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
constexpr std::uint32_t kSampleRatesMpeg1[3] = {44100, 48000, 32000};

bool hasTagAt(const std::uint8_t* frame, const FrameHeader& header, std::size_t offset, const char (&tag)[5]) {
    return offset + 4 <= header.frameBytes && std::memcmp(frame + offset, tag, 4) == 0;
}

}  // namespace

std::optional<FrameHeader> readFrameHeader(const std::uint8_t* p) {
    // AAAAAAAA AAABBCCD EEEEFFGH IIJJKLMM: sync, version, layer, protection,
    // bit rate, sample rate, padding, private, mode, extension, (c), orig, emphasis.
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return std::nullopt;
    const std::uint32_t versionBits = (p[1] >> 3) & 3;
    const std::uint32_t layerBits = (p[1] >> 1) & 3;
    const std::uint32_t bitRateIndex = p[2] >> 4;
    const std::uint32_t sampleRateIndex = (p[2] >> 2) & 3;
    const std::uint32_t padding = (p[2] >> 1) & 1;
    const std::uint32_t emphasis = p[3] & 3;
    if (versionBits == 1 || layerBits != 1 || bitRateIndex == 0 || bitRateIndex == 15 || sampleRateIndex == 3 ||
        emphasis == 2)
        return std::nullopt;

    FrameHeader h;
    h.version = versionBits == 3 ? MpegVersion::Mpeg1 : versionBits == 2 ? MpegVersion::Mpeg2 : MpegVersion::Mpeg25;
    const bool mpeg1 = h.version == MpegVersion::Mpeg1;
    h.bitRateKbps = (mpeg1 ? kBitRatesMpeg1 : kBitRatesMpeg2)[bitRateIndex];
    h.sampleRateIndex = sampleRateIndex;
    h.sampleRate = kSampleRatesMpeg1[sampleRateIndex] >> (mpeg1 ? 0 : h.version == MpegVersion::Mpeg2 ? 1 : 2);
    h.channelMode = p[3] >> 6;
    h.channels = h.channelMode == 3 ? 1 : 2;
    h.framesPerPacket = mpeg1 ? 1152 : 576;
    // Bytes per frame: samples / 8 bits * bit rate / sample rate, plus a padding byte.
    h.frameBytes = (mpeg1 ? 144000 : 72000) * h.bitRateKbps / h.sampleRate + padding;
    return h;
}

bool sameStream(const FrameHeader& a, const FrameHeader& b) {
    return a.version == b.version && a.sampleRateIndex == b.sampleRateIndex && a.channels == b.channels;
}

bool isInfoFrame(const std::uint8_t* frame, const FrameHeader& header) {
    // The tag sits right after the (empty) side information, whose length
    // depends on the version and the channel count.
    const bool mpeg1 = header.version == MpegVersion::Mpeg1;
    const std::size_t sideInfoBytes = mpeg1 ? (header.channels == 1 ? 17 : 32) : (header.channels == 1 ? 9 : 17);
    const std::size_t xingOffset = kHeaderBytes + sideInfoBytes;
    return hasTagAt(frame, header, xingOffset, "Xing") || hasTagAt(frame, header, xingOffset, "Info") ||
           hasTagAt(frame, header, kHeaderBytes + 32, "VBRI");
}

AudioStreamBasicDescription dataFormat(const FrameHeader& header) {
    AudioStreamBasicDescription format;
    format.mSampleRate = header.sampleRate;
    format.mFormatID = kAudioFormatMPEGLayer3;
    format.mFramesPerPacket = header.framesPerPacket;
    format.mChannelsPerFrame = header.channels;
    return format;
}

}  // namespace platform::audio::mp3
