/*
 * Checks how ADTS headers, the bytes in front of each AAC frame, are read and turned into what a
 * player needs. Headers are written as bit strings that bits() packs into bytes, with spaces to
 * set the fields apart. readFrameHeader() comes first and yields a header or nothing; its result
 * then goes to rawDataBlocks(), which finds the audio blocks within the frame, or to dataFormat()
 * and magicCookie(), which describe the stream to a decoder.
 */
#include "Platform/Audio/AdtsFrames.h"

#include "Platform/Audio/AudioFileStream.h"
#include "tests/unit/Platform/Audio/ParserRecording.h"

#include <gtest/gtest.h>

using namespace platform::audio;
using parsertest::bits;

namespace {

// Gives a view into the string, not a copy: the string must outlive the pointer and stay unchanged
// while it is in use.
const std::uint8_t* bytesOf(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

// Fields, in order: sync, id, layer, protection_absent | profile, sampling
// frequency index, private, channel configuration | four flags | frame
// length | buffer fullness | raw data blocks - 1.
struct HeaderCase {
    const char* name;
    std::string header;
    // For a refused header the numbers below keep their zeros and are not compared.
    bool valid;
    std::uint32_t objectType = 0, sampleRate = 0, channels = 0, frameBytes = 0, headerBytes = 0, blocks = 0;
};

TEST(AdtsFrames, ReadsHeadersAndRefusesTheRest) {
    // In the first case profile 01 is one less than object type 2, rate index 0100 is 44100 Hz and
    // length 0000100000110 is 262 bytes, header included. Channel configuration 7 stands for eight
    // channels. A header takes 7 bytes, or 9 with its CRC; with three blocks two positions of 2
    // bytes join it: 7 + 4 + 2 = 13. Lengths of 7 and 9 leave no audio behind the header and are
    // refused.
    const HeaderCase cases[] = {
        {"LC 44.1k stereo", bits("111111111111 0 00 1  01 0100 0 010  0000  0000100000110  11111111111 00"), true, 2,
         44100, 2, 262, 7, 1},
        {"with CRC", bits("111111111111 0 00 0  01 0100 0 010  0000  0000100000110  11111111111 00"), true, 2, 44100, 2,
         262, 9, 1},
        {"MPEG-2 id, main, 48k mono", bits("111111111111 1 00 1  00 0011 0 001  0000  0000001000000  11111111111 00"),
         true, 1, 48000, 1, 64, 7, 1},
        {"7.1 channels", bits("111111111111 0 00 1  01 0100 0 111  0000  0000100000110  11111111111 00"), true, 2,
         44100, 8, 262, 7, 1},
        {"three blocks with CRC", bits("111111111111 0 00 0  01 0100 0 010  0000  0000100000110  11111111111 10"), true,
         2, 44100, 2, 262, 13, 3},
        {"layer not 00", bits("111111111111 0 01 1  01 0100 0 010  0000  0000100000110  11111111111 00"), false},
        {"reserved rate index 13", bits("111111111111 0 00 1  01 1101 0 010  0000  0000100000110  11111111111 00"),
         false},
        {"escape rate index 15", bits("111111111111 0 00 1  01 1111 0 010  0000  0000100000110  11111111111 00"),
         false},
        {"channel configuration 0", bits("111111111111 0 00 1  01 0100 0 000  0000  0000100000110  11111111111 00"),
         false},
        {"frame no longer than its header",
         bits("111111111111 0 00 1  01 0100 0 010  0000  0000000000111  11111111111 00"), false},
        {"CRC frame no longer than its header",
         bits("111111111111 0 00 0  01 0100 0 010  0000  0000000001001  11111111111 00"), false},
        {"an MP3 header", std::string("\xFF\xFB\x90\x00\x00\x00\x00", 7), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // readFrameHeader() gets a bare pointer and no length, so a bit string typed too short
        // would let it read past the end.
        ASSERT_EQ(c.header.size(), adts::kHeaderBytes);
        const auto header = adts::readFrameHeader(bytesOf(c.header));
        ASSERT_EQ(header.has_value(), c.valid);
        if (!header) continue;
        EXPECT_EQ(header->objectType, c.objectType);
        EXPECT_EQ(header->sampleRate, c.sampleRate);
        EXPECT_EQ(header->channels, c.channels);
        EXPECT_EQ(header->frameBytes, c.frameBytes);
        EXPECT_EQ(header->headerBytes, c.headerBytes);
        EXPECT_EQ(header->rawDataBlocks, c.blocks);
    }
}

// A two-block frame of 65 bytes with CRC: header (7), block 1's position
// (2), header CRC (2), block 0 (20) and its CRC, block 1 (30) and its CRC.
std::string twoBlockFrame(bool crc, std::uint32_t secondBlockPosition) {
    // The length field 0000001000001 is 65, and the closing 01 means two blocks, since the field
    // holds the count less one.
    std::string frame = bits(std::string("111111111111 0 00 ") + (crc ? "0" : "1") +
                             " 01 0100 0 010  0000  0000001000001  11111111111 01");
    // The position goes in with its high byte first: 33 becomes the bytes 0 and 33.
    frame += char(secondBlockPosition >> 8);
    frame += char(secondBlockPosition);
    // Fills up to the declared length with one filler byte, which stands for the CRCs as well as
    // the audio, so the CRC values here are not real ones.
    frame.resize(65, '\x42');
    return frame;
}

TEST(AdtsFrames, LocatesRawDataBlocks) {
    struct Case {
        const char* name;
        std::string frame;
        AudioStatus status;
        std::vector<UnitPacket> blocks;
    };
    // Offsets count from the start of the frame. With position 33, block 0 starts at 7 + 2 + 2 =
    // 11 and ends 2 CRC bytes before 33, which gives 20 bytes; block 1 has 65 - 33 - 2 = 30.
    // Position 12 would put the end of block 0 at 10, before its start, and position 64 leaves no
    // room for the last CRC.
    const Case cases[] = {
        {"one block",
         bits("111111111111 0 00 1  01 0100 0 010  0000  0000000010100  11111111111 00") + std::string(13, 'x'),
         kNoErr,
         {{7, 13}}},
        {"one block after its CRC",
         bits("111111111111 0 00 0  01 0100 0 010  0000  0000000010100  11111111111 00") + std::string(13, 'x'),
         kNoErr,
         {{9, 11}}},
        {"two blocks split by their positions", twoBlockFrame(true, 33), kNoErr, {{11, 20}, {33, 30}}},
        {"two blocks without positions", twoBlockFrame(false, 33), kAudioFileStreamError_UnsupportedFileType, {}},
        {"a position inside the header", twoBlockFrame(true, 12), kAudioFileStreamError_InvalidFile, {}},
        {"a position past the frame", twoBlockFrame(true, 64), kAudioFileStreamError_InvalidFile, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto header = adts::readFrameHeader(bytesOf(c.frame));
        ASSERT_TRUE(header);
        ASSERT_EQ(header->frameBytes, c.frame.size());
        // Four entries are enough for any header, as the two-bit field counts up to 3 + 1 blocks.
        std::array<UnitPacket, 4> blocks{};
        ASSERT_EQ(adts::rawDataBlocks(bytesOf(c.frame), *header, blocks), c.status);
        for (std::size_t i = 0; i < c.blocks.size(); ++i) {
            EXPECT_EQ(blocks[i].offset, c.blocks[i].offset) << "block " << i;
            EXPECT_EQ(blocks[i].size, c.blocks[i].size) << "block " << i;
        }
    }
}

TEST(AdtsFrames, FormatAndCookieFollowTheHeader) {
    const std::string bytes = bits("111111111111 0 00 1  01 0100 0 010  0000  0000100000110  11111111111 00");
    const auto header = *adts::readFrameHeader(bytesOf(bytes));
    const auto format = adts::dataFormat(header);
    EXPECT_EQ(format.mFormatID, kAudioFormatMPEG4AAC);
    EXPECT_EQ(format.mFormatFlags, kMPEG4Object_AAC_LC);
    EXPECT_EQ(format.mSampleRate, 44100.0);
    EXPECT_EQ(format.mFramesPerPacket, 1024u);
    EXPECT_EQ(format.mChannelsPerFrame, 2u);
    // AAC-LC (2), 44.1 kHz (index 4), two channels (2).
    const auto cookie = adts::magicCookie(header);
    // The cookie is two bytes: five bits of object type, four of rate index, four of channels and
    // three zero bits.
    EXPECT_EQ(std::string(cookie.begin(), cookie.end()), bits("00010 0100 0010 000"));
}

}  // namespace
