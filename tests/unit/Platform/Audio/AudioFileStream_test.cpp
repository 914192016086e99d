// The push parser on elementary streams: MP3 and AAC in ADTS, from real
// FFmpeg tones (checked against FFmpeg's own demuxer) and from hand-built
// streams with garbage, tags, format changes and multi-block frames.

#include "Platform/Audio/AudioFileStream.h"

#include "tests/support/TestAudio.h"
#include "tests/unit/Platform/Audio/ParserRecording.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace platform::audio;
using namespace parsertest;
using testsupport::ToneFormat;

namespace {

// An encoded test file held whole, next to the frames cut out of it, which serve as the expected
// result.
struct Tone {
    std::string bytes;
    std::vector<std::string> frames;  // as FFmpeg's demuxer finds them, whole
};

// The frames are slices of the file's own bytes at the positions the demuxer reports, so they keep
// their headers, and whatever it passes over between or before them is absent.
Tone tone(ToneFormat format, int seconds) {
    const std::string path = testsupport::toneFile({format, 440, seconds});
    Tone t;
    t.bytes = testsupport::readFileBytes(path);
    for (const auto& packet : referencePackets(path)) t.frames.push_back(t.bytes.substr(packet.position, packet.size));
    return t;
}

// Turns whole frames into the packets a listener should record. Where the parser delivers frames
// without their header, headerBytes drops that many bytes from the front of each; no frame may be
// shorter than that, since substr throws past the end.
std::vector<Packet> asPackets(const std::vector<std::string>& frames, std::size_t headerBytes = 0) {
    std::vector<Packet> packets;
    for (const auto& frame : frames) packets.push_back({frame.substr(headerBytes), 0});
    return packets;
}

// Joins the parts from `from` up to but not including `to`; a `to` past the end, as the default
// is, means through the last part. So ranges 0 to 10 and 10 to 20 meet without overlap.
std::string joined(const std::vector<std::string>& parts, std::size_t from = 0, std::size_t to = std::string::npos) {
    std::string bytes;
    for (std::size_t i = from; i < parts.size() && i < to; ++i) bytes += parts[i];
    return bytes;
}

std::string id3Tag(const std::string& body) {
    // ID3v2 stores the size in four bytes of seven bits each, not counting the ten header bytes. A
    // body of 307200 bytes gives 0, 18, 96, 0, since 18 * 16384 + 96 * 128 = 307200. The explicit
    // length 6 below keeps the zero bytes of the literal, which would otherwise end the string
    // early.
    const std::size_t n = body.size();
    return std::string("ID3\x03\x00\x00", 6) + char((n >> 21) & 0x7F) + char((n >> 14) & 0x7F) + char((n >> 7) & 0x7F) +
           char(n & 0x7F) + body;
}

struct ToneCase {
    const char* name;
    ToneFormat format;
    double sampleRate;
    std::uint32_t formatId, formatFlags, framesPerPacket, channels;
    std::size_t headerBytes;  // stripped from FFmpeg's packets
    std::string cookie;       // empty: none
};

// An MPEG-2 Layer III frame holds 576 samples where an MPEG-1 one holds 1152. For ADTS, seven
// bytes is the header without a CRC, and the cookie's fields are object type 2 (AAC LC), rate
// index 4 (44100 Hz) and two channels, then three zero bits.
const ToneCase kTones[] = {
    {"CBR MP3", ToneFormat::Mp3Cbr, 44100, kAudioFormatMPEGLayer3, 0, 1152, 2, 0, ""},
    {"MP3 with ID3 and Info frame", ToneFormat::Mp3WithTags, 44100, kAudioFormatMPEGLayer3, 0, 1152, 2, 0, ""},
    {"VBR MP3", ToneFormat::Mp3Vbr, 44100, kAudioFormatMPEGLayer3, 0, 1152, 2, 0, ""},
    {"MPEG-2 MP3", ToneFormat::Mp3Mpeg2, 22050, kAudioFormatMPEGLayer3, 0, 576, 1, 0, ""},
    {"ADTS", ToneFormat::AacAdts, 44100, kAudioFormatMPEG4AAC, 2, 1024, 2, 7, bits("00010 0100 0010 000")},
};

TEST(AudioFileStream, TonesGiveTheFormatAndTheFramesOfTheFile) {
    for (const auto& c : kTones) {
        SCOPED_TRACE(c.name);
        const Tone t = tone(c.format, 5);
        ASSERT_FALSE(t.frames.empty());
        const auto parsed = parse(t.bytes);
        ASSERT_EQ(parsed->status, kNoErr);
        const auto& stream = *parsed->stream;

        EXPECT_EQ(parsed->listener.properties, kReportsOnce);
        // One report, made while the listener had no packet yet, so a client can set up its
        // decoder before data arrives.
        EXPECT_EQ(parsed->listener.packetsAtReport, std::vector<std::size_t>{0});
        // The audio data begins right after the ID3 tag, at the first frame (an Info frame counts).
        const std::size_t tagBytes = t.bytes.rfind("ID3", 0) == 0 ? t.bytes.find('\xFF') : 0;
        EXPECT_EQ(stream.dataOffset(), std::int64_t(tagBytes));
        const auto format = stream.dataFormat();
        ASSERT_TRUE(format);
        EXPECT_EQ(format->mSampleRate, c.sampleRate);
        EXPECT_EQ(format->mFormatID, c.formatId);
        EXPECT_EQ(format->mFormatFlags, c.formatFlags);
        EXPECT_EQ(format->mFramesPerPacket, c.framesPerPacket);
        EXPECT_EQ(format->mChannelsPerFrame, c.channels);
        // Zero stands for packets of varying size. It holds for CBR MP3 too, where a padding byte
        // can make one frame longer than the next.
        EXPECT_EQ(format->mBytesPerPacket, 0u);
        const auto list = stream.formatList();
        ASSERT_TRUE(list);
        ASSERT_EQ(list->size(), 1u);
        // Comparing bytes also covers the fields that the checks above do not name.
        EXPECT_EQ(std::memcmp(&list->front().mASBD, &*format, sizeof *format), 0);
        const auto cookie = stream.magicCookie();
        EXPECT_EQ(cookie.has_value(), !c.cookie.empty());
        if (cookie) {
            EXPECT_EQ(std::string(cookie->begin(), cookie->end()), c.cookie);
        }

        // Every frame FFmpeg finds, and nothing else: no tag, no Info frame.
        EXPECT_EQ(parsed->listener.received, asPackets(t.frames, c.headerBytes));
        // Checks the reference itself, since a demuxer that stopped early could still agree with
        // the parser. Five seconds are 5 * 44100 / 1152 = 191.4 MP3 frames, or 215.3 for AAC with
        // 1024 samples each; the margin leaves room for the encoder's padding.
        EXPECT_NEAR(double(t.frames.size()), 5.0 * c.sampleRate / c.framesPerPacket, 3.0);
    }
}

TEST(AudioFileStream, AnyChunkSplitGivesTheSamePackets) {
    for (const auto& c : kTones) {
        SCOPED_TRACE(c.name);
        const Tone t = tone(c.format, 5);
        const auto whole = parse(t.bytes);
        ASSERT_EQ(whole->status, kNoErr);
        // Without this, two empty results would pass as equal below.
        ASSERT_FALSE(whole->listener.received.empty());
        // One byte at a time puts a chunk boundary inside every header and every frame, so the
        // parser must carry unfinished input over from one call to the next.
        for (const std::size_t chunk : {std::size_t(1), std::size_t(3), std::size_t(5000)}) {
            SCOPED_TRACE("chunks of " + std::to_string(chunk));
            const auto split = parse(t.bytes, chunk);
            EXPECT_EQ(split->status, kNoErr);
            EXPECT_EQ(split->listener.properties, kReportsOnce);
            EXPECT_TRUE(split->listener.received == whole->listener.received);
        }
        for (const unsigned seed : {1u, 2u, 3u}) {
            SCOPED_TRACE("random chunks, seed " + std::to_string(seed));
            // The stream is opened by hand here because parse cuts its input into chunks of one
            // size. The listener sits in the same object as the stream that reports to it.
            Parsed split;
            split.stream = AudioFileStream::open(split.listener);
            EXPECT_EQ(feedRandomly(*split.stream, t.bytes, seed, seed == 1 ? 20 : 3000), kNoErr);
            EXPECT_TRUE(split.listener.received == whole->listener.received);
        }
    }
}

TEST(AudioFileStream, FindsItsWayBackAfterGarbageAndTags) {
    const Tone t = tone(ToneFormat::Mp3Cbr, 2);
    // The pieces below use up frames 0 to 29, so more than ten must be left to follow the last
    // interruption.
    ASSERT_GT(t.frames.size(), 40u);
    std::mt19937 random(7);
    std::string noise(3000, '\0');
    for (auto& b : noise) b = char(random() % 0xFF);  // never 0xFF itself, so no accidental frame
    // A lone header is no frame: nothing with its length follows it.
    const std::string fakeHeader = std::string("\xFF\xFB\x90\x00", 4) + noise.substr(0, 600);
    // A tag whose body looks like audio is passed over whole.
    const std::string tagOfFrames = id3Tag(joined(t.frames, 0, 5));

    // All cuts fall between frames, so no real frame is damaged and the full list is expected
    // back. "TAG" and 125 bytes make the 128 bytes of an ID3v1 tag.
    const std::string stream = noise.substr(0, 100) + fakeHeader + joined(t.frames, 0, 10) + noise + fakeHeader +
                               joined(t.frames, 10, 20) + tagOfFrames + joined(t.frames, 20, 30) + "TAG" +
                               noise.substr(0, 125) + joined(t.frames, 30);
    for (const std::size_t chunk : {std::size_t(0), std::size_t(1), std::size_t(700)}) {
        SCOPED_TRACE("chunks of " + std::to_string(chunk));
        const auto parsed = parse(stream, chunk);
        EXPECT_EQ(parsed->status, kNoErr);
        EXPECT_EQ(parsed->listener.properties, kReportsOnce);
        // 100 bytes of noise and a false header with 600 bytes after it put the first real frame
        // at 704. Later interruptions must not move the offset.
        EXPECT_EQ(parsed->stream->dataOffset(), std::int64_t(100 + fakeHeader.size()));
        // Equality catches both kinds of mistake: a frame lost while finding the way back, and
        // frames 0 to 4 delivered a second time from inside the tag.
        EXPECT_TRUE(parsed->listener.received == asPackets(t.frames));
    }
}

TEST(AudioFileStream, ReportsANewFormatBeforeItsPackets) {
    const Tone first = tone(ToneFormat::Mp3Cbr, 2);
    const Tone second = tone(ToneFormat::Mp3Mpeg2, 2);
    const auto parsed = parse(joined(first.frames) + joined(second.frames), 1000);
    ASSERT_EQ(parsed->status, kNoErr);
    // The second round leaves out DataOffset: the audio still begins where it did, at byte 0, and
    // only the format is new.
    const std::vector<AudioFileStreamProperty> expected = {
        AudioFileStreamProperty::DataOffset, AudioFileStreamProperty::DataFormat,
        AudioFileStreamProperty::ReadyToProducePackets, AudioFileStreamProperty::DataFormat,
        AudioFileStreamProperty::ReadyToProducePackets};
    EXPECT_EQ(parsed->listener.properties, expected);
    // The second report comes after the last packet of the old format and before the first of the
    // new one, so a client never decodes a packet with the wrong format.
    EXPECT_EQ(parsed->listener.packetsAtReport, (std::vector<std::size_t>{0, first.frames.size()}));
    ASSERT_EQ(parsed->listener.formats.size(), 2u);
    EXPECT_EQ(parsed->listener.formats[1].mSampleRate, 22050.0);
    EXPECT_EQ(parsed->listener.formats[1].mFramesPerPacket, 576u);
    EXPECT_EQ(parsed->stream->dataFormat()->mSampleRate, 22050.0);
    EXPECT_EQ(parsed->stream->dataOffset(), 0);
    auto all = first.frames;
    all.insert(all.end(), second.frames.begin(), second.frames.end());
    EXPECT_TRUE(parsed->listener.received == asPackets(all));
}

// An ADTS frame of two raw data blocks (20 and 30 bytes), each with its CRC;
// with crc false, the same frame without CRCs or block positions.
std::string twoBlockFrame(bool crc, char fill) {
    // The 13-bit length field reads 57: a header of 7 bytes and 50 bytes of audio. The last two
    // bits hold the number of blocks less one.
    if (!crc)
        return bits("111111111111 0 00 1  01 0100 0 010  0000  0000000111001  11111111111 01") + std::string(50, fill);
    // The length here is 65: 7 for the header, 2 for the block position, 2 for the header CRC,
    // then 20 + 2 and 30 + 2 for the blocks. Block 1 thus starts at 7 + 2 + 2 + 20 + 2 = 33.
    std::string frame = bits("111111111111 0 00 0  01 0100 0 010  0000  0000001000001  11111111111 01");
    frame += std::string("\x00\x21", 2) + "cc";  // block 1 at byte 33, header CRC
    // The second block is filled with the next letter, so frames made with a, c and e give blocks
    // a to f and a swapped or merged block shows.
    return frame + std::string(20, fill) + "cc" + std::string(30, char(fill + 1)) + "cc";
}

TEST(AudioFileStream, SplitsMultiBlockAdtsFramesOrRefusesThem) {
    const std::string withCrc = twoBlockFrame(true, 'a') + twoBlockFrame(true, 'c') + twoBlockFrame(true, 'e');
    for (const std::size_t chunk : {std::size_t(0), std::size_t(1)}) {
        const auto parsed = parse(withCrc, chunk);
        EXPECT_EQ(parsed->status, kNoErr);
        // Each block is a packet of its own, without header, position or CRC bytes.
        const std::vector<Packet> blocks = {{std::string(20, 'a'), 0}, {std::string(30, 'b'), 0},
                                            {std::string(20, 'c'), 0}, {std::string(30, 'd'), 0},
                                            {std::string(20, 'e'), 0}, {std::string(30, 'f'), 0}};
        EXPECT_TRUE(parsed->listener.received == blocks);
    }

    const auto refused = parse(twoBlockFrame(false, 'a') + twoBlockFrame(false, 'c'));
    // With no block positions in the frame, the border between the 20 and 30 bytes cannot be read
    // from the header, so the stream is refused before anything is reported.
    EXPECT_EQ(refused->status, kAudioFileStreamError_UnsupportedFileType);
    EXPECT_TRUE(refused->listener.properties.empty());
    EXPECT_TRUE(refused->listener.received.empty());
}

TEST(AudioFileStream, ErrorsAreFinalAndOtherFormatsCannotSeek) {
    const Tone t = tone(ToneFormat::Mp3Cbr, 2);
    std::mt19937 random(3);
    // 300 KiB without a single 0xFF byte, so no frame header can begin anywhere in it.
    std::string noise(300 * 1024, '\0');
    for (auto& b : noise) b = char(random() % 0xFF);

    const auto parsed = parse(noise, 4096);
    EXPECT_EQ(parsed->status, kAudioFileStreamError_UnsupportedFileType);
    // A stream that failed stays failed: good audio after it changes nothing.
    EXPECT_EQ(feed(*parsed->stream, t.bytes), kAudioFileStreamError_UnsupportedFileType);
    // Checked after the good audio went in, so these also show that it produced neither a report
    // nor a packet.
    EXPECT_TRUE(parsed->listener.properties.empty());
    EXPECT_TRUE(parsed->listener.received.empty());
    EXPECT_FALSE(parsed->stream->dataFormat());

    // A long tag does not count as garbage.
    const auto tagged = parse(id3Tag(noise) + t.bytes, 5000);
    // The tag's body is the same noise that made the first stream fail, so the limit on garbage
    // must not count bytes inside a tag.
    EXPECT_EQ(tagged->status, kNoErr);
    EXPECT_EQ(tagged->listener.received.size(), t.frames.size());

    // A value that no valid offset has: it must still be there after the refused seek, which shows
    // that a failure leaves the output alone.
    std::int64_t offset = -1;
    EXPECT_FALSE(tagged->stream->byteToPacket(0));
    EXPECT_NE(tagged->stream->seek(0, &offset), kNoErr);
    EXPECT_EQ(offset, -1);
}

}  // namespace
