#include "Platform/Audio/AdtsFrames.h"

#include "Platform/Audio/AudioFileStream.h"
#include "Platform/Audio/AudioSpecificConfig.h"

namespace platform::audio::adts {

namespace {
constexpr std::uint32_t kCrcBytes = 2;
}

std::optional<FrameHeader> readFrameHeader(const std::uint8_t* p) {
    // 12 sync bits, id, layer (00), protection_absent; profile, sampling
    // frequency index, private, channel configuration; four flag bits; the
    // 13-bit frame length; 11 bits of buffer fullness; raw data blocks - 1.
    if (p[0] != 0xFF || (p[1] & 0xF6) != 0xF0) return std::nullopt;
    FrameHeader h;
    h.hasCrc = (p[1] & 1) == 0;
    h.objectType = (p[2] >> 6) + 1;
    h.sampleRateIndex = (p[2] >> 2) & 0xF;
    h.sampleRate = aac::sampleRateOfIndex(h.sampleRateIndex);
    h.channelConfiguration = ((p[2] & 1) << 2) | (p[3] >> 6);
    h.channels = aac::channelsOfConfiguration(h.channelConfiguration);
    h.frameBytes = (std::uint32_t(p[3] & 3) << 11) | (std::uint32_t(p[4]) << 3) | (p[5] >> 5);
    h.rawDataBlocks = (p[6] & 3) + 1;
    // With a CRC: one 16-bit position per further block, then the header CRC.
    h.headerBytes = kHeaderBytes + (h.hasCrc ? kCrcBytes * h.rawDataBlocks : 0);
    if (h.sampleRate == 0 || h.channels == 0 || h.frameBytes <= h.headerBytes) return std::nullopt;
    return h;
}

bool sameStream(const FrameHeader& a, const FrameHeader& b) {
    return a.objectType == b.objectType && a.sampleRateIndex == b.sampleRateIndex &&
           a.channelConfiguration == b.channelConfiguration;
}

AudioStatus rawDataBlocks(const std::uint8_t* frame, const FrameHeader& header, std::array<UnitPacket, 4>& blocks) {
    if (header.rawDataBlocks == 1) {
        // A protected single block carries its CRC in the header.
        blocks[0] = {header.headerBytes, header.frameBytes - header.headerBytes};
        return kNoErr;
    }
    if (!header.hasCrc) return kAudioFileStreamError_UnsupportedFileType;
    // Each block is followed by its own CRC; block i > 0 starts where the
    // header's position i says, counted from the frame's first byte.
    std::uint32_t start = header.headerBytes;
    for (std::uint32_t i = 0; i < header.rawDataBlocks; ++i) {
        const bool last = i + 1 == header.rawDataBlocks;
        const std::uint32_t next =
            last ? header.frameBytes
                 : (std::uint32_t(frame[kHeaderBytes + 2 * i]) << 8) | frame[kHeaderBytes + 2 * i + 1];
        if (next > header.frameBytes || next < start + kCrcBytes + 1) return kAudioFileStreamError_InvalidFile;
        blocks[i] = {start, next - kCrcBytes - start};
        start = next;
    }
    return kNoErr;
}

AudioStreamBasicDescription dataFormat(const FrameHeader& header) {
    AudioStreamBasicDescription format;
    format.mSampleRate = header.sampleRate;
    format.mFormatID = kAudioFormatMPEG4AAC;
    format.mFormatFlags = header.objectType;
    format.mFramesPerPacket = kFramesPerPacket;
    format.mChannelsPerFrame = header.channels;
    return format;
}

std::array<std::uint8_t, 2> magicCookie(const FrameHeader& header) {
    return aac::makeAudioSpecificConfig(header.objectType, header.sampleRateIndex, header.channelConfiguration);
}

}  // namespace platform::audio::adts
