/*
 * Checks how four header bytes of an MP3 frame are turned into frame size, rate, channels and
 * samples per packet, and what is built on that result. readFrameHeader comes first in each test;
 * its header then goes to sameStream, isInfoFrame or dataFormat. Cases that are not about refusal
 * must therefore use valid headers, because the optional is dereferenced there without a check.
 */
#include "Platform/Audio/Mp3Frames.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace platform::audio;
using namespace platform::audio::mp3;

namespace {

struct HeaderCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool valid;
    // The defaults let refused cases stop after valid; the loop does not compare these fields for
    // them.
    std::uint32_t frameBytes = 0, sampleRate = 0, channels = 0, framesPerPacket = 0;
};

TEST(Mp3Frames, ReadsLayerThreeHeadersAndRefusesTheRest) {
    // Frame size is 144 * bit rate / sample rate for MPEG-1, rounded down: 144 * 128000 / 44100
    // gives 417, and padding makes it 418. The MPEG-2 and 2.5 versions hold 576 samples instead of
    // 1152, so the factor is 72, and 72 * 64000 / 22050 gives 208. Most refused cases change one
    // field of the valid FF FB 90 00. The ADTS header shares the sync bits, but its layer bits are
    // 00.
    const HeaderCase cases[] = {
        {"MPEG-1 128k 44.1k stereo", {0xFF, 0xFB, 0x90, 0x00}, true, 417, 44100, 2, 1152},
        {"padding adds a byte", {0xFF, 0xFB, 0x92, 0x00}, true, 418, 44100, 2, 1152},
        {"with CRC", {0xFF, 0xFA, 0x90, 0x44}, true, 417, 44100, 2, 1152},
        {"mono", {0xFF, 0xFB, 0x90, 0xC0}, true, 417, 44100, 1, 1152},
        {"largest frame: 320k 32k padded", {0xFF, 0xFB, 0xEA, 0x00}, true, 1441, 32000, 2, 1152},
        {"MPEG-2 64k 22.05k mono", {0xFF, 0xF3, 0x80, 0xC0}, true, 208, 22050, 1, 576},
        {"MPEG-2.5 8k 8 kHz", {0xFF, 0xE3, 0x18, 0x00}, true, 72, 8000, 2, 576},
        {"no sync", {0xFE, 0xFB, 0x90, 0x00}, false},
        {"sync cut short", {0xFF, 0x1B, 0x90, 0x00}, false},
        {"reserved version", {0xFF, 0xEB, 0x90, 0x00}, false},
        {"Layer II", {0xFF, 0xFD, 0x90, 0x00}, false},
        {"Layer I", {0xFF, 0xFF, 0x90, 0x00}, false},
        {"free format", {0xFF, 0xFB, 0x00, 0x00}, false},
        {"bit-rate index 15", {0xFF, 0xFB, 0xF0, 0x00}, false},
        {"sample-rate index 3", {0xFF, 0xFB, 0x9C, 0x00}, false},
        {"reserved emphasis", {0xFF, 0xFB, 0x90, 0x02}, false},
        {"an ADTS header", {0xFF, 0xF1, 0x50, 0x80}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto header = readFrameHeader(c.bytes.data());
        ASSERT_EQ(header.has_value(), c.valid);
        if (!header) continue;
        EXPECT_EQ(header->frameBytes, c.frameBytes);
        EXPECT_EQ(header->sampleRate, c.sampleRate);
        EXPECT_EQ(header->channels, c.channels);
        EXPECT_EQ(header->framesPerPacket, c.framesPerPacket);
        // Holds the constant to the largest frame in the table, 144 * 320000 / 32000 + 1 = 1441
        // bytes.
        EXPECT_LE(header->frameBytes, kMaxFrameBytes);
    }
}

TEST(Mp3Frames, OneStreamKeepsVersionRateAndChannels) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> a, b;
        bool same;
    };
    // Bit rate and stereo mode may change from frame to frame; a changed rate, channel count or
    // version means another stream.
    const Case cases[] = {
        {"bit rate changes (VBR)", {0xFF, 0xFB, 0x90, 0x00}, {0xFF, 0xFB, 0xE0, 0x00}, true},
        {"joint stereo and stereo", {0xFF, 0xFB, 0x90, 0x00}, {0xFF, 0xFB, 0x90, 0x40}, true},
        {"stereo and mono", {0xFF, 0xFB, 0x90, 0x00}, {0xFF, 0xFB, 0x90, 0xC0}, false},
        {"44.1k and 48k", {0xFF, 0xFB, 0x90, 0x00}, {0xFF, 0xFB, 0x94, 0x00}, false},
        {"MPEG-1 and MPEG-2", {0xFF, 0xFB, 0x90, 0x00}, {0xFF, 0xF3, 0x90, 0x00}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sameStream(*readFrameHeader(c.a.data()), *readFrameHeader(c.b.data())), c.same);
    }
}

TEST(Mp3Frames, TellsInfoFramesByTheTagAfterTheSideInformation) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> header;
        std::size_t tagOffset;
        const char* tag;
        bool info;
    };
    // The tag follows the 4 header bytes and the side information, whose length depends on version
    // and channels: 32 bytes for MPEG-1 stereo give 36, 17 for MPEG-1 mono or MPEG-2 stereo give
    // 21, and 9 for MPEG-2 mono give 13.
    const Case cases[] = {
        {"Xing, MPEG-1 stereo", {0xFF, 0xFB, 0x90, 0x00}, 36, "Xing", true},
        {"Info, MPEG-1 stereo", {0xFF, 0xFB, 0x90, 0x00}, 36, "Info", true},
        {"Xing, MPEG-1 mono", {0xFF, 0xFB, 0x90, 0xC0}, 21, "Xing", true},
        {"Info, MPEG-2 mono", {0xFF, 0xF3, 0x80, 0xC0}, 13, "Info", true},
        {"Xing, MPEG-2 stereo", {0xFF, 0xF3, 0x80, 0x00}, 21, "Xing", true},
        {"VBRI", {0xFF, 0xFB, 0x90, 0x00}, 36, "VBRI", true},
        {"Xing where mono would have it, in stereo", {0xFF, 0xFB, 0x90, 0x00}, 21, "Xing", false},
        {"another tag", {0xFF, 0xFB, 0x90, 0x00}, 36, "LAME", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto header = *readFrameHeader(c.header.data());
        // The rest of the frame stays zero, so the tag and its place alone decide the result.
        std::vector<std::uint8_t> frame(header.frameBytes, 0);
        std::memcpy(frame.data(), c.header.data(), 4);
        std::memcpy(frame.data() + c.tagOffset, c.tag, 4);
        EXPECT_EQ(isInfoFrame(frame.data(), header), c.info);
    }
}

TEST(Mp3Frames, DataFormatIsVariablePacketLayerThree) {
    const std::uint8_t bytes[] = {0xFF, 0xF3, 0x80, 0xC0};
    const auto format = dataFormat(*readFrameHeader(bytes));
    EXPECT_EQ(format.mFormatID, kAudioFormatMPEGLayer3);
    EXPECT_EQ(format.mSampleRate, 22050.0);
    EXPECT_EQ(format.mFramesPerPacket, 576u);
    EXPECT_EQ(format.mChannelsPerFrame, 1u);
    // Zero means that the packet size varies, so each packet needs its own description.
    EXPECT_EQ(format.mBytesPerPacket, 0u);
}

}  // namespace
