// The audio start search: frame tests, ID3 tags across chunks, the Xing
// header, the MP4 box walk over any chunk split, and the figures derived
// when the audio begins. Chunks live in buffers of their exact size, so a
// read past a chunk shows under ASan.
#include "AudioStreamEngine/FormatDetection.h"

#include "PlayTestFakes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using playtest::FakeParser;
using namespace platform::audio;

void append(Bytes& to, const Bytes& bytes) { to.insert(to.end(), bytes.begin(), bytes.end()); }
// Big-endian, as Xing fields and MP4 boxes store their numbers: 0x0F becomes 00 00 00 0F.
void appendI4(Bytes& to, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) to.push_back(std::uint8_t(v >> shift));
}
// Leaves out the terminating zero, so a box type adds exactly four bytes.
void appendText(Bytes& to, const char* text) { to.insert(to.end(), text, text + std::strlen(text)); }

// An MPEG-1 Layer III frame: 128 kbit/s, 44.1 kHz, joint stereo, 417 bytes.
Bytes mp3Frame(std::uint8_t fill = 0x11) {
    // 144 x 128000 / 44100 is 417.96, cut to 417 because the padding bit in 0x90 is clear. The
    // high half of that byte is bit-rate index 9, and the top bits 01 of 0x44 mean joint stereo.
    Bytes frame(417, fill);
    frame[0] = 0xFF;
    frame[1] = 0xFB;
    frame[2] = 0x90;
    frame[3] = 0x44;
    return frame;
}

// A Xing frame of the same kind with all four flags.
Bytes xingFrame(std::uint32_t frames) {
    Bytes frame = mp3Frame(0);
    Bytes xing;
    appendText(xing, "Xing");
    // Four bits for the four optional fields that follow in this order: frame count, byte count,
    // seek table, quality scale.
    appendI4(xing, 0x0F);
    appendI4(xing, frames);
    appendI4(xing, 123456);
    xing.resize(xing.size() + 100, 7);  // the seek table
    appendI4(xing, 55);
    // 36 is the 4-byte frame header plus 32 bytes of side information for MPEG-1 with two
    // channels. The tag takes 120 bytes, so it ends at 156 of the 417.
    std::copy(xing.begin(), xing.end(), frame.begin() + 36);
    return frame;
}

// An ID3v2 tag of `length` bytes in all, header included.
Bytes id3Tag(int length) {
    // The size stored in a tag leaves out its own 10-byte header. It is spread over four bytes of
    // 7 bits: for a tag of 12000 bytes, 11990 is written as 0, 0, 93, 86.
    const int size = length - 10;
    Bytes tag = {'I', 'D', '3', 3, 0, 0, std::uint8_t((size >> 21) & 0x7F), std::uint8_t((size >> 14) & 0x7F),
                 std::uint8_t((size >> 7) & 0x7F), std::uint8_t(size & 0x7F)};
    // Zero padding contains no 0xFF, so nothing in the tag's body can pass for a frame.
    tag.resize(std::size_t(length), 0);
    return tag;
}

Bytes box(const char* type, const Bytes& body) {
    Bytes b;
    // A box size includes its own 8-byte header: a body of 12 bytes gives 20.
    appendI4(b, std::uint32_t(body.size() + 8));
    appendText(b, type);
    append(b, body);
    return b;
}

// A version-0 "mvhd" body: time scale at +16 and duration at +20 from its type.
Bytes mvhdBody(std::uint32_t timeScale, std::uint32_t duration) {
    // With the 4 type bytes in front, these 12 put the time scale at +16 and the duration at +20.
    Bytes body(4 + 4 + 4, 0);  // version and flags, creation, modification
    appendI4(body, timeScale);
    appendI4(body, duration);
    body.resize(100, 0);
    return body;
}

// An "esds" body whose decoder configuration has this object type and
// average bit rate (at +15 and +24 from its type).
Bytes esdsBody(std::uint8_t objectType, std::uint32_t averageBitRate) {
    // objectType is at index 11, which is +15 counted from the type. The four bytes after it and
    // the maximum rate then put the average rate at +24.
    Bytes body = {0, 0, 0, 0, 0x03, 25, 0, 1, 0, 0x04, 17, objectType, 0x15, 0, 0, 0};
    appendI4(body, 200000);  // maximum bit rate
    appendI4(body, averageBitRate);
    body.resize(body.size() + 8, 0);
    return body;
}

// A built file together with the one offset the tests need to split it into header and audio.
struct Mp4File {
    Bytes bytes;
    std::size_t headerEnd = 0;  // the end of the "mdat" header: the first audio byte
};

// The "moov" box comes before the media data, so length and bit rate are known when the audio
// begins.
Mp4File mp4File(const Bytes& moovBody, std::size_t audioBytes = 300) {
    Mp4File file;
    append(file.bytes, box("ftyp", {'M', '4', 'A', ' ', 0, 0, 0, 0, 'M', '4', 'A', ' '}));
    append(file.bytes, box("moov", moovBody));
    // Written by hand rather than with box(), because headerEnd has to be noted between the header
    // and the audio.
    appendI4(file.bytes, std::uint32_t(audioBytes + 8));
    appendText(file.bytes, "mdat");
    file.headerEnd = file.bytes.size();
    // Steps of 7 run through all 256 byte values before repeating, so a lost, doubled or shifted
    // byte shows in a comparison.
    for (std::size_t i = 0; i < audioBytes; ++i) file.bytes.push_back(std::uint8_t(i * 7 + 1));
    return file;
}

// 30500 units at 1000 per second are 30.5 s, which the tests expect as 30, and 96000 bit/s is
// expected as 96. The nested "trak" and the trailing "udta" give the walk boxes to get past on
// either side of "esds". With mp4File() around it, the header comes to 286 bytes and the file to
// 586.
Bytes typicalMoov() {
    Bytes moov;
    append(moov, box("mvhd", mvhdBody(1000, 30500)));
    append(moov, box("trak", box("mdia", box("free", Bytes(40, 0)))));
    append(moov, box("esds", esdsBody(0x40, 96000)));
    append(moov, box("udta", Bytes(30, 9)));
    return moov;
}

// Feeds chunks through the audio start search as the parse state machine
// does, and collects what follows the audio start.
struct Search {
    std::shared_ptr<AudioStreamEngine> engine = AudioStreamEngine::create();
    // Not owned: the engine's audioAttributes hold the parser, so this pointer is good for as long
    // as the engine keeps it.
    FakeParser* parser = nullptr;
    // Carried from chunk to chunk; it starts at the search and ends at AudioFrame.
    unsigned state = AudioStart;
    int startChunk = -1;          // the chunk in which the audio began
    std::size_t startOffset = 0;  // and where in it
    Bytes audio;                  // the bytes from the audio start on
    int chunks = 0;

    Search() {
        auto p = std::make_unique<FakeParser>();
        // Taken before the move, which leaves `p` empty.
        parser = p.get();
        engine->audioAttributes.parser = std::move(p);
    }
    void liveStream() { engine->isFileDownload = false; }
    // contentLength is what the engine is told, independent of the number of bytes the test feeds.
    // With the default of 0 no length is given.
    void file(int contentLength = 0) {
        engine->isFileDownload = true;
        engine->audioAttributes.contentLength = contentLength;
    }
    // Clears the box walk's progress so that the first byte fed counts as the start of the first
    // box. A test that also needs a content length calls file() as well.
    void mp4() {
        engine->isFileDownload = true;
        engine->isMP4File = true;
        engine->boxLen = 0;
        engine->mp4HeaderLen = 0;
    }

    unsigned feed(const Bytes& bytes) {
        // buf_ptr points into this local copy, so it must not be used after feed() returns.
        // bytesRemaining is a plain count and can still be checked.
        Bytes chunk(bytes);  // a buffer of the chunk's exact size
        auto& e = *engine;
        e.buf_ptr = chunk.data();
        e.bytesRemaining = unsigned(chunk.size());
        // After the start the search is not run again; later chunks are collected unchanged.
        if (state == AudioFrame) {
            append(audio, chunk);
        } else {
            while (e.bytesRemaining != 0 && !e.failed && state == AudioStart) state = e.findAudioStart();
            // The search leaves buf_ptr at the first audio byte and bytesRemaining at the rest of
            // the chunk, which gives both the offset and the first piece of audio.
            if (state == AudioFrame) {
                startChunk = chunks;
                startOffset = std::size_t(e.buf_ptr - chunk.data());
                audio.insert(audio.end(), e.buf_ptr, e.buf_ptr + e.bytesRemaining);
            }
        }
        // Raised after the search, so startChunk counts from 0.
        ++chunks;
        return state;
    }
    void feedSplit(const Bytes& bytes, std::size_t chunkSize) {
        // The last chunk may be shorter: 12 bytes in chunks of 5 go in as 5, 5 and 2. After a
        // failure the remaining chunks are still offered, but feed() no longer searches them.
        for (std::size_t at = 0; at < bytes.size(); at += chunkSize)
            feed(Bytes(bytes.begin() + long(at), bytes.begin() + long(std::min(bytes.size(), at + chunkSize))));
    }
};

// The third byte 0x90 means 128 kbit/s in an MPEG-1 header and 80 in an MPEG-2 one, so the version
// has to choose the rate table. The rejected rows spoil one field at a time.
TEST(ValidMp3Frame, acceptsOnlyMpeg1And2LayerThreeWithARealRate) {
    struct Case {
        const char* what;
        Bytes header;
        int expected;
        int kbps;
    };
    const Case cases[] = {
        {"MPEG-1 Layer III 128 kbit/s", {0xFF, 0xFB, 0x90, 0x44}, 1, 128},
        {"MPEG-1 without CRC bit", {0xFF, 0xFA, 0x90, 0x00}, 1, 128},
        {"MPEG-1 320 kbit/s at 32 kHz", {0xFF, 0xFB, 0xE8, 0x00}, 1, 320},
        {"MPEG-2 Layer III 80 kbit/s", {0xFF, 0xF3, 0x90, 0xC0}, 1, 80},
        {"MPEG-2 Layer III 8 kbit/s", {0xFF, 0xF2, 0x10, 0x00}, 1, 8},
        {"MPEG-2.5", {0xFF, 0xE3, 0x90, 0x00}, 0, 0},
        {"Layer I", {0xFF, 0xFF, 0x90, 0x00}, 0, 0},
        {"Layer II", {0xFF, 0xFD, 0x90, 0x00}, 0, 0},
        {"reserved layer", {0xFF, 0xF9, 0x90, 0x00}, 0, 0},
        {"free format", {0xFF, 0xFB, 0x00, 0x00}, 0, 0},
        {"bit-rate index 15", {0xFF, 0xFB, 0xF0, 0x00}, 0, 0},
        {"sample-rate index 3", {0xFF, 0xFB, 0x9C, 0x00}, 0, 0},
        {"no sync", {0xFE, 0xFB, 0x90, 0x00}, 0, 0},
        {"half a sync", {0xFF, 0x7B, 0x90, 0x00}, 0, 0},
    };
    for (const auto& c : cases) {
        int kbps = 0;
        EXPECT_EQ(valid_MP3_frame(c.header.data(), 0, 4, &kbps), c.expected) << c.what;
        // The rate is compared for accepted headers only; the 0 in the other rows is a filler.
        if (c.expected) {
            EXPECT_EQ(kbps, c.kbps) << c.what;
        }
    }
}

TEST(ValidMp3Frame, needsAllFourHeaderBytesInTheChunk) {
    // The header starts at index 2, so it needs a limit of at least 2 + 4 = 6.
    const Bytes chunk = {0, 0, 0xFF, 0xFB, 0x90, 0x44};
    EXPECT_EQ(valid_MP3_frame(chunk.data(), 2, 6), 1);
    EXPECT_EQ(valid_MP3_frame(chunk.data(), 2, 5), 0);  // the fourth byte lies beyond
    // A negative position is refused rather than read.
    EXPECT_EQ(valid_MP3_frame(chunk.data(), -1, 6), 0);
}

// After the twelve sync bits come one version bit, two layer bits that must be 0 and one
// protection bit, which leaves F0, F1, F8 and F9. F2, F6 and FB have layer bits set, and E1 breaks
// the sync.
TEST(ValidAacFrame, acceptsTheFourAdtsSyncWords) {
    struct Case {
        std::uint8_t second;
        int expected;
    };
    const Case cases[] = {{0xF0, 1}, {0xF1, 1}, {0xF8, 1}, {0xF9, 1}, {0xF2, 0}, {0xF6, 0}, {0xFB, 0}, {0xE1, 0}};
    for (const auto& c : cases) {
        const Bytes header = {0xFF, c.second};
        EXPECT_EQ(valid_AAC_frame(header.data(), 0, 2), c.expected) << int(c.second);
        EXPECT_EQ(valid_AAC_frame(header.data(), 0, 1), 0) << "second byte beyond the chunk";
    }
}

// The tag follows the 4-byte header and the side information, which is 32 or 17 bytes for MPEG-1
// and 17 or 9 for MPEG-2, two channels first. That gives 36, 21, 21 and 13, so the offset 21 alone
// does not identify the version.
TEST(GetXingHeader, findsTheTagByVersionAndChannelMode) {
    struct Case {
        const char* what;
        std::uint8_t b1, b2, b3;
        int tagOffset;
        int hId;
        int sampleRate;
    };
    const Case cases[] = {
        {"MPEG-1 stereo", 0xFB, 0x90, 0x44, 36, 1, 44100},
        {"MPEG-1 mono", 0xFB, 0x94, 0xC4, 21, 1, 48000},
        {"MPEG-2 stereo", 0xF3, 0x90, 0x00, 21, 0, 22050},
        {"MPEG-2 mono", 0xF3, 0x98, 0xC0, 13, 0, 16000},
    };
    for (const auto& c : cases) {
        Bytes frame(200, 0);
        frame[0] = 0xFF;
        frame[1] = c.b1;
        frame[2] = c.b2;
        frame[3] = c.b3;
        Bytes xing;
        appendText(xing, "Xing");
        // Flags 3 announce frame and byte counts only, with neither seek table nor scale.
        appendI4(xing, 0x03);
        appendI4(xing, 777);
        appendI4(xing, 999);
        std::copy(xing.begin(), xing.end(), frame.begin() + c.tagOffset);
        XHEADDATA x;
        // Preset so that the -1 expected below proves the call marks a missing scale and does not
        // just leave the field alone.
        x.vbr_scale = 12;
        ASSERT_EQ(GetXingHeader(&x, frame.data(), int(frame.size())), 1) << c.what;
        EXPECT_EQ(x.h_id, c.hId) << c.what;
        EXPECT_EQ(x.samprate, c.sampleRate) << c.what;
        EXPECT_EQ(x.flags, 3) << c.what;
        EXPECT_EQ(x.frames, 777) << c.what;
        EXPECT_EQ(x.bytes, 999) << c.what;
        EXPECT_EQ(x.vbr_scale, -1) << c.what;
    }
}

TEST(GetXingHeader, anotherTagOrAHeaderCutShortIsAbsent) {
    Bytes info = xingFrame(10000);
    // Everything but the four tag letters is still a valid header, so the letters alone must cause
    // the rejection.
    std::memcpy(info.data() + 36, "Info", 4);
    XHEADDATA x;
    // A marker value: a call that finds nothing must leave the frame count untouched.
    x.frames = 5;
    EXPECT_EQ(GetXingHeader(&x, info.data(), int(info.size())), 0);
    EXPECT_EQ(x.frames, 5);
    EXPECT_EQ(x.flags, 0);

    const Bytes xing = xingFrame(10000);
    // The cuts fall inside the frame header, right after the tag name (36 + 4), right after the
    // flags, and one byte before the end of the scale.
    for (int available : {3, 40, 44, 155}) {
        Bytes cut(xing.begin(), xing.begin() + available);  // exact size: ASan sees any read beyond
        EXPECT_EQ(GetXingHeader(&x, cut.data(), available), 0) << available;
        EXPECT_EQ(x.frames, 5) << available;
    }
    // 156 is 36 + 4 + 4 + 4 + 4 + 100 + 4: offset, name, flags, two counts, table and scale. The
    // rest of the 417-byte frame is not needed.
    Bytes whole(xing.begin(), xing.begin() + 156);
    EXPECT_EQ(GetXingHeader(&x, whole.data(), 156), 1);
    EXPECT_EQ(x.frames, 10000);
    EXPECT_EQ(x.vbr_scale, 55);
}

TEST(FindAudioStart, liveStreamFindsTheFirstFrameAndCountsWhatItPassed) {
    Search s;
    s.liveStream();
    // 0x20 cannot begin a sync word, so the first match lies right after the 123 filler bytes.
    Bytes chunk(123, 0x20);
    append(chunk, mp3Frame());
    EXPECT_EQ(s.feed(chunk), unsigned(AudioFrame));
    EXPECT_EQ(s.startOffset, 123u);
    EXPECT_EQ(s.engine->bytesRemaining, 417u);
    EXPECT_EQ(s.engine->audio_data_byte_count, 123u);
    // Finding a frame sets the count of bytes without a header back to 0, while
    // audio_data_byte_count keeps the 123.
    EXPECT_EQ(s.engine->badMP3HeaderByteCount, 0);
    EXPECT_FALSE(s.engine->bUseAAC);
    EXPECT_EQ(s.engine->audioAttributes.bitRate, 128);
    // 128 kbit/s x 1000 / 8.
    EXPECT_FLOAT_EQ(s.engine->audioAttributes.bytesPerSecond, 16000.0f);
    // A live stream has no content length from which a duration could be worked out.
    EXPECT_EQ(s.engine->throttledFileLengthInSeconds, 0u);
    EXPECT_TRUE(s.parser->received.empty());  // only a file's MP4 header goes to the parser here
}

TEST(FindAudioStart, aBitRateFromTheHeadersIsNotOverwrittenByAFrame) {
    Search s;
    s.liveStream();
    // The frame says 128, yet 64 has to stand, and the byte rate follows it: 64000 / 8 = 8000.
    s.engine->audioAttributes.bitRate = 64;
    s.feed(mp3Frame());
    EXPECT_EQ(s.engine->audioAttributes.bitRate, 64);
    EXPECT_FLOAT_EQ(s.engine->audioAttributes.bytesPerSecond, 8000.0f);
}

TEST(FindAudioStart, adtsSelectsAacUnlessTheServerDeclaredMpeg) {
    Bytes adts;
    // Fifty bare 7-byte headers, 350 bytes in all. Their layer bits are 00, so the MP3 test
    // refuses them as well.
    for (int i = 0; i < 50; ++i) append(adts, {0xFF, 0xF1, 0x50, 0x80, 0x02, 0x1F, 0xFC});
    {
        Search s;
        s.liveStream();
        EXPECT_EQ(s.feed(adts), unsigned(AudioFrame));
        EXPECT_TRUE(s.engine->bUseAAC);
        EXPECT_EQ(s.startOffset, 0u);
    }
    {
        Search s;
        s.liveStream();
        // With the AAC test off nothing matches, so all 350 bytes are passed and the search goes
        // on.
        s.engine->skipAACTest = true;
        EXPECT_EQ(s.feed(adts), unsigned(AudioStart));
        EXPECT_FALSE(s.engine->bUseAAC);
        EXPECT_EQ(s.engine->audio_data_byte_count, adts.size());
    }
}

TEST(FindAudioStart, toleratesExactly150000BytesWithoutAHeader) {
    struct Case {
        std::size_t garbage;
        bool fails;
    };
    // In chunks of 5000, the first case ends with its 30th chunk; the second has a 31st of a
    // single byte, and that byte causes the failure.
    for (const Case c : {Case{150000, false}, Case{150001, true}}) {
        Search s;
        s.liveStream();
        Bytes garbage(c.garbage, 0x00);
        s.feedSplit(garbage, 5000);
        EXPECT_EQ(bool(s.engine->failed), c.fails) << c.garbage;
        EXPECT_EQ(s.state, unsigned(AudioStart)) << c.garbage;
        // The same in both cases, because the byte that goes over the limit is not counted.
        EXPECT_EQ(s.engine->audio_data_byte_count, 150000u) << c.garbage;
        if (!c.fails) {
            // At exactly the limit the connection is still usable, and a frame in the next chunk
            // clears the bad-byte count.
            EXPECT_EQ(s.feed(mp3Frame()), unsigned(AudioFrame));
            EXPECT_EQ(s.engine->badMP3HeaderByteCount, 0);
        }
    }
}

// The frame test needs four bytes in one chunk. The three here belong to a header whose fourth
// byte opens the next chunk, and they are not carried over: the search settles for the following
// frame.
TEST(FindAudioStart, aHeaderInTheLastThreeBytesOfAChunkIsPassedOver) {
    Search s;
    s.liveStream();
    Bytes first(100, 0x20);
    append(first, {0xFF, 0xFB, 0x90});
    EXPECT_EQ(s.feed(first), unsigned(AudioStart));
    // 100 filler bytes plus the three of the split header.
    EXPECT_EQ(s.engine->badMP3HeaderByteCount, 103);
    EXPECT_EQ(s.engine->bytesRemaining, 0u);

    Bytes second = {0x44, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    append(second, mp3Frame());
    EXPECT_EQ(s.feed(second), unsigned(AudioFrame));
    EXPECT_EQ(s.startChunk, 1);
    EXPECT_EQ(s.startOffset, 10u);
    // 103 bytes from the first chunk and 10 from the second.
    EXPECT_EQ(s.engine->audio_data_byte_count, 113u);
}

TEST(FindAudioStart, skipsAnId3TagAcrossChunksWithoutCountingIt) {
    struct Case {
        int tagLength;
        std::size_t chunkSize;
        int startChunk;
        std::size_t startOffset;
    };
    // For 12000 bytes, two chunks take 10000 and the audio starts 2000 into the chunk with index
    // 2. For 10000 bytes the start is offset 0 of that chunk, not the end of the one before.
    const Case cases[] = {
        {12000, 5000, 2, 2000},  // spans two whole chunks
        {10000, 5000, 2, 0},     // ends exactly at a chunk's end
        {4096, 5000, 0, 4096},
        {10, 5000, 0, 10},  // a tag without a body
    };
    for (const auto& c : cases) {
        Search s;
        s.file(1000000);
        Bytes file = id3Tag(c.tagLength);
        // Thirty frames are 12510 bytes, so there is audio after the tag in each of the cases.
        for (int i = 0; i < 30; ++i) append(file, mp3Frame());
        s.feedSplit(file, c.chunkSize);
        EXPECT_TRUE(s.engine->isID3) << c.tagLength;
        EXPECT_EQ(s.engine->id3HeaderSize, c.tagLength);
        EXPECT_EQ(s.startChunk, c.startChunk) << c.tagLength;
        EXPECT_EQ(s.startOffset, c.startOffset) << c.tagLength;
        // Tag bytes are skipped apart from the frame search, so they do not use up its limit of
        // 150000.
        EXPECT_EQ(s.engine->audio_data_byte_count, 0u) << c.tagLength;
        EXPECT_FALSE(s.engine->hasXingHeader);
        ASSERT_GE(s.audio.size(), 4u);
        EXPECT_EQ(s.audio[0], 0xFF);
    }
}

TEST(FindAudioStart, aFirstChunkWithoutTagHeaderIsUntagged) {
    Search s;
    s.file();
    Bytes chunk = mp3Frame();
    EXPECT_EQ(s.feed(chunk), unsigned(AudioFrame));
    EXPECT_FALSE(s.engine->isID3);
    EXPECT_EQ(s.engine->id3HeaderSize, 0);
    // The check is recorded as done even though it found no tag.
    EXPECT_TRUE(s.engine->didID3Check);

    Search shortChunk;  // shorter than a tag header: taken as untagged, nothing read beyond
    shortChunk.file();
    EXPECT_EQ(shortChunk.feed({'I', 'D', '3', 3, 0}), unsigned(AudioStart));
    EXPECT_FALSE(shortChunk.engine->isID3);
}

TEST(FindAudioStart, aXingFileReadFromItsStartBeginsRightAfterTheTag) {
    Search s;
    s.file(2000000);
    s.engine->bUseAAC = true;  // no frame test is made, so it keeps its value
    Bytes file = id3Tag(100);
    append(file, xingFrame(10000));
    for (int i = 0; i < 5; ++i) append(file, mp3Frame());
    // The start is at 100, the end of the tag, so the Xing frame itself is the first audio that
    // follows.
    EXPECT_EQ(s.feed(file), unsigned(AudioFrame));
    EXPECT_TRUE(s.engine->hasXingHeader);
    EXPECT_EQ(s.engine->xingHeader.frames, 10000);
    EXPECT_EQ(s.startOffset, 100u);
    EXPECT_TRUE(s.engine->bUseAAC);
    EXPECT_FLOAT_EQ(s.engine->audioAttributes.bytesPerSecond, 0.0f);  // the length is not known yet

    // Samples per frame and sample rate are what was lacking: 261.2 s is cut to 261, and the byte
    // rate is then the content length over that duration.
    s.engine->recalculateFileDurationWith(1152, 44100.0f);
    EXPECT_EQ(s.engine->throttledFileLengthInSeconds, 261u);  // 10000 x 1152 / 44100
    EXPECT_FLOAT_EQ(s.engine->audioAttributes.bytesPerSecond, 2000000.0f / 261.0f);
}

TEST(FindAudioStart, aXingFileRequestedAtALaterTimeIsSearchedFrameByFrame) {
    Search s;
    s.file(2000000);
    // With a play time of 30 the data comes from the middle of the file, where no Xing frame can
    // be expected at the start. The search therefore has to find a frame boundary itself, here
    // after 50 bytes.
    s.engine->hasXingHeader = true;  // kept from the first connection
    s.engine->throttledFileLengthInSeconds = 261;
    s.engine->audioAttributes.playTime = 30;
    s.engine->bUseAAC = true;
    Bytes chunk(50, 0x33);
    append(chunk, mp3Frame());
    EXPECT_EQ(s.feed(chunk), unsigned(AudioFrame));
    EXPECT_EQ(s.startOffset, 50u);
    // The frame test does run this time, and the MP3 frame it finds switches AAC off.
    EXPECT_FALSE(s.engine->bUseAAC);
    // The known duration takes precedence over the 16000 bytes per second that the frame's own 128
    // kbit/s would give.
    EXPECT_FLOAT_EQ(s.engine->audioAttributes.bytesPerSecond, 2000000.0f / 261.0f);
}

TEST(FindAudioStart, aXingHeaderCutByTheChunkEndIsTakenAsAbsent) {
    Search s;
    s.file(2000000);
    Bytes file = id3Tag(100);
    append(file, xingFrame(10000));
    // 100 bytes of tag and 60 of the frame: the name, flags and both counts are there, but the
    // seek table breaks off after 8 of its 100 bytes. An incomplete header is not used in part.
    s.feed(Bytes(file.begin(), file.begin() + 160));  // 60 bytes of the Xing frame
    EXPECT_FALSE(s.engine->hasXingHeader);
}

TEST(FindAudioStart, liveStreamsAndUntaggedFilesMakeNoXingOrId3Test) {
    Search s;
    s.liveStream();
    // In a live stream the tag is just bytes to be passed over in the frame search.
    Bytes stream = id3Tag(100);
    append(stream, xingFrame(10000));
    s.feed(stream);
    EXPECT_FALSE(s.engine->hasXingHeader);
    EXPECT_FALSE(s.engine->didID3Check);
    EXPECT_EQ(s.startOffset, 100u);  // the Xing frame, found as an ordinary frame

    auto engine = AudioStreamEngine::create();
    // A frame count alone has no effect: on a fresh engine hasXingHeader is not set, so no
    // duration is derived.
    engine->xingHeader.frames = 10000;
    engine->recalculateFileDurationWith(1152, 44100.0f);  // live stream, no Xing: unchanged
    EXPECT_EQ(engine->throttledFileLengthInSeconds, 0u);
}

TEST(FindAudioStart, constantBitRateFileLengthFromTheFirstFrame) {
    Search s;
    s.file(4000000);
    s.feed(mp3Frame());
    EXPECT_FLOAT_EQ(s.engine->audioAttributes.bytesPerSecond, 16000.0f);
    // 4000000 bytes at 16000 per second.
    EXPECT_EQ(s.engine->throttledFileLengthInSeconds, 250u);
}

TEST(ParseMP4, anyChunkSplitGivesTheSameHeaderAudioAndFigures) {
    const Mp4File file = mp4File(typicalMoov());
    std::vector<std::vector<std::size_t>> splits;
    // A one-element entry means two chunks cut at that position, and the loop covers every
    // position inside the file.
    for (std::size_t at = 1; at < file.bytes.size(); ++at) splits.push_back({at});
    // "ftyp" takes 20 bytes and the "moov" header ends at 28, so sizes 27, 28 and 29 stop just
    // before, at and just after that end. Size 1 spreads every number and type over several
    // chunks.
    for (std::size_t size : {1, 2, 3, 5, 7, 8, 27, 28, 29}) splits.push_back({size, 0});  // 0: fixed-size chunks
    for (const auto& split : splits) {
        Search s;
        s.mp4();
        s.file(1000000);
        s.engine->isMP4File = true;
        if (split.size() == 1) {
            s.feed(Bytes(file.bytes.begin(), file.bytes.begin() + long(split[0])));
            s.feed(Bytes(file.bytes.begin() + long(split[0]), file.bytes.end()));
        } else {
            s.feedSplit(file.bytes, split[0]);
        }
        const std::string where = "split " + std::to_string(split[0]) + (split.size() > 1 ? " (chunks)" : "");
        ASSERT_FALSE(s.engine->failed) << where;
        EXPECT_EQ(s.state, unsigned(AudioFrame)) << where;
        EXPECT_TRUE(s.engine->hasMP4Header) << where;
        EXPECT_EQ(s.engine->mp4HeaderLen, int(file.headerEnd)) << where;
        // The parser must get the header once and in full, with no audio byte, however the chunks
        // fall.
        EXPECT_EQ(s.parser->received, Bytes(file.bytes.begin(), file.bytes.begin() + long(file.headerEnd))) << where;
        EXPECT_EQ(s.audio, Bytes(file.bytes.begin() + long(file.headerEnd), file.bytes.end())) << where;
        EXPECT_EQ(s.engine->audioAttributes.bitRate, 96) << where;
        EXPECT_EQ(s.engine->throttledFileLengthInSeconds, 30u) << where;
        // The byte rate comes from the content length and the whole-second duration of 30, not
        // from the 96 kbit/s.
        EXPECT_FLOAT_EQ(s.engine->audioAttributes.bytesPerSecond, 1000000.0f / 30.0f) << where;
    }
}

TEST(ParseMP4, aChunkWithoutMediaDataGoesWholeToTheParser) {
    const Mp4File file = mp4File(typicalMoov());
    Search s;
    s.mp4();
    // Byte 100 lies inside "mvhd", which runs from 28 to 136, so the chunk ends in the middle of a
    // box and well before "mdat".
    const Bytes first(file.bytes.begin(), file.bytes.begin() + 100);
    EXPECT_EQ(s.feed(first), unsigned(AudioStart));
    EXPECT_EQ(s.parser->received, first);
    EXPECT_EQ(s.engine->mp4HeaderLen, 100);
    // The chunk is used up entirely, so the next one continues the walk.
    EXPECT_EQ(s.engine->bytesRemaining, 0u);
    EXPECT_FALSE(s.engine->hasMP4Header);
}

TEST(ParseMP4, decoderConfigurationsSetTheBitRateOnlyForMpeg4Audio) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::uint8_t, std::uint32_t>> esds;  // object type, average bit rate
        int expected;
    };
    // 128999 gives 128 and 160500 gives 160, since the rate is cut to whole kbit/s. In the last
    // row the 5000 of the other object type is passed over between two valid entries.
    const Case cases[] = {
        {"MPEG-4 audio", {{0x40, 128999}}, 128},
        {"another object type", {{0x6B, 128000}}, 17},
        {"the last of several", {{0x40, 64000}, {0x6B, 5000}, {0x40, 160500}}, 160},
    };
    for (const auto& c : cases) {
        Bytes moov;
        append(moov, box("mvhd", mvhdBody(44100, 441000)));
        for (const auto& [type, rate] : c.esds) append(moov, box("esds", esdsBody(type, rate)));
        const Mp4File file = mp4File(moov);
        Search s;
        s.mp4();
        // A marker that has to survive when no MPEG-4 audio configuration is found.
        s.engine->audioAttributes.bitRate = 17;
        s.feed(file.bytes);
        EXPECT_EQ(s.engine->audioAttributes.bitRate, c.expected) << c.what;
        // 441000 / 44100, the same in all cases since "mvhd" does not depend on them.
        EXPECT_EQ(s.engine->throttledFileLengthInSeconds, 10u) << c.what;
    }
}

TEST(ParseMP4, aTimeScaleOfZeroIsIgnored) {
    // Dividing the duration by this time scale is impossible, so the earlier length of 7 has to
    // stay while the audio is still found.
    Bytes moov = box("mvhd", mvhdBody(0, 30000));
    const Mp4File file = mp4File(moov);
    Search s;
    s.mp4();
    s.engine->throttledFileLengthInSeconds = 7;
    EXPECT_EQ(s.feed(file.bytes), unsigned(AudioFrame));
    EXPECT_EQ(s.engine->throttledFileLengthInSeconds, 7u);
}

TEST(ParseMP4, boxSizesThatCannotBeWalkedFailTheConnection) {
    // A size includes the 8-byte header, so a smaller one gives the walk nowhere to go. In the MP4
    // format 0 and 1 have special meanings, to the end of the file and a 64-bit size, but neither
    // is accepted for "moov".
    for (std::uint32_t size : {0u, 1u, 4u, 7u}) {
        Bytes file;
        append(file, box("ftyp", Bytes(12, 0)));
        appendI4(file, size);
        appendText(file, "moov");
        // Leaves plenty of data behind the bad box, so the failure comes from the size and not
        // from a short chunk.
        file.resize(file.size() + 200, 0);
        Search s;
        s.mp4();
        EXPECT_EQ(s.feed(file), unsigned(AudioStart)) << size;
        EXPECT_TRUE(s.engine->failed) << size;
        // The rest of the chunk is dropped with the failure.
        EXPECT_EQ(s.engine->bytesRemaining, 0u) << size;
    }
    // Media data to the end of the file (size 0) is no reason to fail.
    Bytes file = box("ftyp", Bytes(12, 0));
    appendI4(file, 0);
    appendText(file, "mdat");
    file.resize(file.size() + 50, 1);
    Search s;
    s.mp4();
    EXPECT_EQ(s.feed(file), unsigned(AudioFrame));
    EXPECT_FALSE(s.engine->failed);
    // 20 bytes of "ftyp" and 8 of the "mdat" header.
    EXPECT_EQ(s.startOffset, 28u);
}

// The media data starts at 286 and the chunk ends at 586. A reported offset in that range, both
// ends included, moves the audio start; outside it the box walk's own result holds.
TEST(ParseMP4, theParsersDataOffsetCountsOnlyWhenItLiesInTheChunk) {
    const Mp4File file = mp4File(typicalMoov());
    const auto end = std::int64_t(file.headerEnd);
    const auto length = std::int64_t(file.bytes.size());
    struct Case {
        const char* what;
        std::int64_t reported;
        std::int64_t audioStart;
        int headerLen;
    };
    const Case cases[] = {
        {"none reported", 0, end, int(end)},
        {"at the header's end", end, end, int(end)},
        {"a little further on", end + 10, end + 10, int(end + 10)},
        {"at the chunk's end", length, length, int(length)},
        {"beyond the chunk", length + 1, end, int(end)},
        {"before the media data (an earlier stream's)", 40, end, int(end)},
    };
    for (const auto& c : cases) {
        Search s;
        s.mp4();
        s.engine->audioAttributes.dataOffset = c.reported;
        s.feed(file.bytes);
        // Whatever lies before the chosen start is fed to the parser, so an offset 10 further on
        // gives it 10 bytes more.
        EXPECT_EQ(s.parser->received.size(), std::size_t(c.audioStart)) << c.what;
        EXPECT_EQ(s.engine->mp4HeaderLen, c.headerLen) << c.what;
        EXPECT_EQ(s.audio.size(), std::size_t(length - c.audioStart)) << c.what;
    }
}

TEST(ParseMP4, aParserErrorFailsTheConnection) {
    const Mp4File file = mp4File(typicalMoov());
    Search s;
    s.mp4();
    // Set before feeding, so the first header bytes handed over already meet the error, long
    // before any media data.
    s.parser->parseStatus = kAudioFileStreamError_InvalidFile;
    s.feed(Bytes(file.bytes.begin(), file.bytes.begin() + 50));
    EXPECT_TRUE(s.engine->failed);
}

}  // namespace
