// The byte range a file download asks for: from the play time, the file's
// length and rate, an ID3 tag, and for MP4 the packet walk of the kept parser.
#include "AudioStreamEngine/AudioStreamEngine.h"
#include "EngineTestKit.h"

#include <gtest/gtest.h>

using namespace enginetest;

namespace {

// Holds two results, because byteRangeStart returns the first byte and may also change the
// engine's play time.
struct RangeCase {
    const char* name;
    int playTime;
    unsigned fileSeconds;
    float bytesPerSecond;
    int id3Size;  // 0: no tag
    std::uint32_t start;
    int playTimeAfter;
};

// Play times below 10 become 0, and this is decided first: second 9 of an unknown length gives 0,
// not -1. Then a time later than 10 s before the end moves back by 10, so 95 of 100 becomes 85
// while 90 stays. The start is that time multiplied by the truncated rate, plus the tag's size. In
// the last case 85 x 50528000 = 4294880000 still fits in 32 bits, and only adding 100000 passes
// 4294967295.
TEST(ByteRange, StartFromThePlayTime) {
    const RangeCase cases[] = {
        {"play time 0 starts at 0", 0, 100, 16000, 0, 0, 0},
        {"play time 5 starts at 0", 5, 100, 16000, 0, 0, 0},
        {"play time 9 starts at 0", 9, 100, 16000, 0, 0, 0},
        {"play time 9 of an unknown length starts at 0", 9, 0, 16000, 0, 0, 0},
        {"play time 30 of 100 s", 30, 100, 16000, 0, 30 * 16000, 30},
        {"near the end moves back 10 s", 95, 100, 16000, 0, 85 * 16000, 85},
        {"an unknown length counts as near the end", 30, 0, 16000, 0, 20 * 16000, 20},
        {"the rate is truncated first", 30, 100, 16000.9f, 0, 30 * 16000, 30},
        {"an ID3 tag moves a later start", 30, 100, 16000, 4096, 30 * 16000 + 4096, 30},
        {"an ID3 tag leaves the start at 0", 5, 100, 16000, 4096, 0, 0},
        {"a negative play time starts at 0", -7, 100, 16000, 0, 0, 0},
        // A start that 32 bits cannot hold stays at their largest value
        // rather than wrapping to a small one.
        {"a rate beyond 32 bits saturates instead of being undefined", 10, 100, 1e12f, 0, 0xffffffffu, 10},
        {"a product beyond 32 bits saturates instead of wrapping", 90, 100, 50'000'000.0f, 0, 0xffffffffu, 90},
        {"so does the ID3 tag added to it", 85, 100, 50'528'000.0f, 100000, 0xffffffffu, 85},  // 4294880000 + 100000
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own engine, since the call writes to playTime.
        auto engine = AudioStreamEngine::create();
        engine->audioAttributes.playTime = c.playTime;
        engine->throttledFileLengthInSeconds = c.fileSeconds;
        engine->audioAttributes.bytesPerSecond = c.bytesPerSecond;
        engine->isID3 = c.id3Size != 0;
        engine->id3HeaderSize = c.id3Size;
        EXPECT_EQ(engine->byteRangeStart(), c.start);
        // The play time must follow the byte actually asked for; otherwise the position shown
        // would differ from the audio heard.
        EXPECT_EQ(engine->audioAttributes.playTime, c.playTimeAfter);
    }
}

struct Mp4Case {
    const char* name;
    // This answer is only where the walk begins. The cases make it too low, too high and not
    // seekable, so the result has to come from the packets' own offsets.
    std::optional<std::int64_t> packetAnswer;  // what the parser says holds the byte
    std::uint32_t target;
    std::uint32_t start;  // with a header of 1000 bytes
    bool factsKept;
};

// The walk looks for the last packet that starts at or before the target. From packet 0 with
// target 1000 it passes 400 and 900, finds 1500 too far and goes back to 900. Packet offsets count
// from the start of the audio data, so the header's 1000 bytes are added to get a position in the
// file: 1900.
TEST(ByteRange, Mp4WalksToThePacketAtOrJustBeforeTheByte) {
    // Four packets at these data offsets.
    const std::vector<std::int64_t> offsets = {0, 400, 900, 1500};
    const Mp4Case cases[] = {
        {"the parser's packet begins at the byte", 2, 900, 900 + 1000, true},
        {"the parser's packet begins before: walk forward and back one", 0, 1000, 900 + 1000, true},
        {"the parser's packet begins after: walk back", 3, 1000, 900 + 1000, true},
        {"beyond the last packet: the last one", 1, 99999, 1500 + 1000, true},
        {"a packet the parser cannot seek to clears the MP4 facts", 9, 1000, 0 + 1000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto engine = AudioStreamEngine::create();
        // The parser is set up before it is moved into the engine, which owns it from then on.
        auto parser = std::make_unique<RecordingParser>();
        parser->packetOffsets = offsets;
        parser->byteToPacketAnswer = c.packetAnswer;
        engine->audioAttributes.parser = std::move(parser);
        // The flags start out true so that the failing case can show them being cleared. There the
        // start falls back to the first byte after the header, 0 + 1000.
        engine->isMP4File = true;
        engine->hasMP4Header = true;
        engine->dontClearHeaderInfo = true;
        engine->mp4HeaderLen = 1000;
        EXPECT_EQ(engine->mp4RangeStart(c.target), c.start);
        EXPECT_EQ(engine->isMP4File, c.factsKept);
        EXPECT_EQ(engine->dontClearHeaderInfo, c.factsKept);
        EXPECT_EQ(engine->hasMP4Header, c.factsKept);
    }
}

// Goes through byteRangeStart to check which path it chooses, where the test above calls the MP4
// step directly.
TEST(ByteRange, Mp4FileTakesTheWalkAndId3TakesPrecedence) {
    auto engine = AudioStreamEngine::create();
    auto parser = std::make_unique<RecordingParser>();
    parser->packetOffsets = {0, 16000, 32000, 48000, 64000};
    parser->byteToPacketAnswer = 2;
    // Kept because the unique_ptr is moved away. It stays valid while the engine holds the parser
    // and gives access to the count of seeks.
    RecordingParser* raw = parser.get();
    engine->audioAttributes.parser = std::move(parser);
    engine->isMP4File = true;
    engine->dontClearHeaderInfo = true;
    engine->mp4HeaderLen = 500;
    engine->throttledFileLengthInSeconds = 100;
    engine->audioAttributes.bytesPerSecond = 16000;
    engine->audioAttributes.playTime = 30;
    // 30 s * 16000 = 480000: beyond the last packet, the walk ends on it.
    EXPECT_EQ(engine->byteRangeStart(), 64000u + 500u);
    EXPECT_GT(raw->seeks, 0);

    // The MP4 flags remain set, so a count still at 0 afterwards proves that the tag alone decided
    // the path. The start is then plain arithmetic, 30 x 16000 + 10, with no packet boundary
    // involved.
    raw->seeks = 0;
    engine->isID3 = true;
    engine->id3HeaderSize = 10;
    engine->audioAttributes.playTime = 30;
    EXPECT_EQ(engine->byteRangeStart(), 480000u + 10u);
    EXPECT_EQ(raw->seeks, 0);
}

}  // namespace
