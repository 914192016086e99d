/*
 * Checks the AudioSpecificConfig parser against configurations spelled out bit by bit, and against
 * one built by the matching writer. Each table row is turned into bytes, parsed, and then either
 * refused or compared field by field, so one loop covers plain AAC, both ways of signalling SBR
 * and PS, and damaged input. The second test needs no hand-written bits: it shows that writer and
 * parser agree.
 */
#include "Platform/Audio/AudioSpecificConfig.h"

#include "tests/unit/Platform/Audio/ParserRecording.h"

#include <gtest/gtest.h>

using namespace platform::audio;
using parsertest::bits;

namespace {

// Rows that must be refused stop at valid = false; the defaults after it are not compared for
// them.
struct Case {
    const char* name;
    std::string bytes;
    bool valid;
    std::uint32_t objectType = 0, sampleRate = 0, channelConfiguration = 0, framesPerPacket = 0;
    bool sbr = false, ps = false;
    std::uint32_t extensionSampleRate = 0;
};

// Fields: object type (5 bits, 31 escapes to 6 more), rate index (4, 15
// escapes to 24 bits), channels (4); object type 5/29 then puts the
// extension rate and the core object type here; then three GA flags
// (short frames, core coder, extension); then maybe the sync extension
// 0x2b7, object type 5, SBR flag, rate, and 0x548 with the PS flag.
TEST(AudioSpecificConfig, ReadsCoreFormatAndSbrSignalling) {
    // The expected sampleRate is the core rate even with SBR: in "hierarchical SBR" index 0111
    // gives 22050, 0100 the extension rate 44100, and 00010 the object type 2 reported in place of
    // 5. "Cut short in the GA flags" has 22 bits; its three bytes hold 24, but the flags end at
    // bit 25.
    const Case cases[] = {
        {"AAC-LC", bits("00010 0100 0010 000"), true, 2, 44100, 2, 1024},
        {"short frames", bits("00010 0100 0010 100"), true, 2, 44100, 2, 960},
        {"explicit rate", bits("00010 1111 000000000101110111000000 0001 000"), true, 2, 24000, 1, 1024},
        {"explicitly no SBR (as FFmpeg writes it)", bits("00010 0100 0010 000 01010110111 00101 0"), true, 2, 44100, 2,
         1024},
        {"backward-compatible SBR", bits("00010 0111 0010 000 01010110111 00101 1 0100"), true, 2, 22050, 2, 1024, true,
         false, 44100},
        {"backward-compatible SBR and PS", bits("00010 0111 0001 000 01010110111 00101 1 0100 10101001000 1"), true, 2,
         22050, 1, 1024, true, true, 44100},
        {"hierarchical SBR", bits("00101 0111 0010 0100 00010 000"), true, 2, 22050, 2, 1024, true, false, 44100},
        {"hierarchical PS", bits("11101 0111 0001 0100 00010 000"), true, 2, 22050, 1, 1024, true, true, 44100},
        {"escaped object type", bits("11111 000010 0100 0010"), true, 34, 44100, 2, 1024},
        {"cut short", bits("00010 01"), false},
        {"cut short in the GA flags", bits("00101 0111 0010 0100 00010"), false},
        {"reserved rate index", bits("00010 1101 0010 000"), false},
        {"reserved extension rate index", bits("00101 0111 0010 1101 00010 000"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto config =
            aac::parseAudioSpecificConfig(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size());
        // A mismatch ends the test here, so config is not dereferenced when a valid row was
        // refused; the next line then skips only the expected refusals.
        ASSERT_EQ(config.has_value(), c.valid);
        if (!config) continue;
        EXPECT_EQ(config->objectType, c.objectType);
        EXPECT_EQ(config->sampleRate, c.sampleRate);
        EXPECT_EQ(config->channelConfiguration, c.channelConfiguration);
        EXPECT_EQ(config->framesPerPacket, c.framesPerPacket);
        EXPECT_EQ(config->sbr, c.sbr);
        EXPECT_EQ(config->ps, c.ps);
        EXPECT_EQ(config->extensionSampleRate, c.extensionSampleRate);
    }
}

TEST(AudioSpecificConfig, MadeConfigReadsBack) {
    // The second argument is a rate index, not a rate: 7 reads back as 22050.
    const auto made = aac::makeAudioSpecificConfig(2, 7, 1);
    const auto config = aac::parseAudioSpecificConfig(made.data(), made.size());
    ASSERT_TRUE(config);
    EXPECT_EQ(config->objectType, 2u);
    EXPECT_EQ(config->sampleRate, 22050u);
    EXPECT_EQ(config->channelConfiguration, 1u);
    EXPECT_FALSE(config->sbr);
}

}  // namespace
