// The push parser on MP4/M4A: real FFmpeg tones checked against FFmpeg's
// own demuxer, hand-built files for HE-AAC signalling, gaps between samples
// and malformed boxes, and the byte-to-packet and seek pair that a resumed
// download relies on.

#include "Platform/Audio/AudioFileStream.h"

#include "tests/support/TestAudio.h"
#include "tests/unit/Platform/Audio/Mp4Builder.h"
#include "tests/unit/Platform/Audio/ParserRecording.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace platform::audio;
using namespace parsertest;
using namespace mp4build;
using testsupport::ToneFormat;

namespace {

// Holds a file together with what FFmpeg's demuxer found in it. The expected packets are cut from
// the file at the demuxer's positions, so they do not depend on the parser under test.
struct Tone {
    std::string bytes;
    std::vector<ReferencePacket> reference;
    std::vector<Packet> packets;
    std::size_t headerBytes = 0;  // up to the end of the "mdat" header
};

Tone faststartTone() {
    const std::string path = testsupport::toneFile({ToneFormat::M4aFaststart, 440, 5});
    Tone t;
    t.bytes = testsupport::readFileBytes(path);
    t.reference = referencePackets(path);
    for (const auto& p : t.reference) t.packets.push_back({t.bytes.substr(p.position, p.size), 0});
    // The box type is the last part of an 8-byte box header, after the size, so the media data
    // starts 4 bytes after the start of the name. This takes the first "mdat" in the file to be
    // that type.
    t.headerBytes = t.bytes.find("mdat") + 4;
    return t;
}

std::vector<Packet> asPackets(const std::vector<std::string>& samples, std::size_t from = 0) {
    std::vector<Packet> packets;
    for (std::size_t i = from; i < samples.size(); ++i) packets.push_back({samples[i], 0});
    return packets;
}

TEST(AudioFileStreamMp4, FaststartToneGivesItsFormatAndSamples) {
    const Tone t = faststartTone();
    // Five seconds at 44100 Hz in packets of 1024 frames come to about 215. The check keeps a
    // short or empty reference from making the comparisons below pass trivially.
    ASSERT_GT(t.reference.size(), 200u);
    const auto parsed = parse(t.bytes);
    ASSERT_EQ(parsed->status, kNoErr);
    const auto& stream = *parsed->stream;
    EXPECT_EQ(parsed->listener.properties, kReportsOnce);
    // The data offset is a position in the whole file, that of the first sample; byte offsets
    // given by seek() count from there.
    EXPECT_EQ(stream.dataOffset(), t.reference.front().position);

    const auto format = stream.dataFormat();
    ASSERT_TRUE(format);
    EXPECT_EQ(format->mSampleRate, 44100.0);
    EXPECT_EQ(format->mFormatID, kAudioFormatMPEG4AAC);
    EXPECT_EQ(format->mFormatFlags, kMPEG4Object_AAC_LC);
    EXPECT_EQ(format->mFramesPerPacket, 1024u);
    EXPECT_EQ(format->mChannelsPerFrame, 2u);
    // Zero says that the packet size varies, as it does for AAC, so packet positions must come
    // from the file's tables.
    EXPECT_EQ(format->mBytesPerPacket, 0u);
    ASSERT_TRUE(stream.formatList());
    EXPECT_EQ(stream.formatList()->size(), 1u);  // FFmpeg signals "no SBR" explicitly
    // The cookie is the esds decoder config: AAC-LC, 44.1 kHz, stereo first.
    const auto cookie = stream.magicCookie();
    ASSERT_TRUE(cookie);
    ASSERT_GE(cookie->size(), 2u);
    EXPECT_EQ(std::string(cookie->begin(), cookie->begin() + 2), bits("00010 0100 0010 000"));
    // The whole cookie must occur in the file as one run of bytes: it is passed on as stored, not
    // built anew from the format.
    EXPECT_NE(t.bytes.find(std::string(cookie->begin(), cookie->end())), std::string::npos);

    EXPECT_TRUE(parsed->listener.received == t.packets);
}

TEST(AudioFileStreamMp4, AnyChunkSplitGivesTheSamePackets) {
    const Tone t = faststartTone();
    // Single bytes cut every size, type and table entry apart, chunks of 7 make the cuts drift
    // across the 8-byte box headers, and 5000 bytes can hold several packets at once.
    for (const std::size_t chunk : {std::size_t(1), std::size_t(7), std::size_t(5000)}) {
        SCOPED_TRACE("chunks of " + std::to_string(chunk));
        const auto split = parse(t.bytes, chunk);
        EXPECT_EQ(split->status, kNoErr);
        EXPECT_EQ(split->listener.properties, kReportsOnce);
        EXPECT_TRUE(split->listener.received == t.packets);
    }
    // As the engine hands it over: the header up to the end of the "mdat"
    // header at once, then the media data in reads of 5000 bytes.
    Parsed engine;
    engine.stream = AudioFileStream::open(engine.listener);
    ASSERT_EQ(feed(*engine.stream, t.bytes.substr(0, t.headerBytes)), kNoErr);
    EXPECT_EQ(engine.listener.properties, kReportsOnce);
    // The movie box alone is enough to report the properties; packets have to wait for media data.
    EXPECT_TRUE(engine.listener.received.empty());
    ASSERT_EQ(feed(*engine.stream, t.bytes.substr(t.headerBytes), 5000), kNoErr);
    EXPECT_TRUE(engine.listener.received == t.packets);
}

TEST(AudioFileStreamMp4, SeekAndByteToPacketAgreeWithTheFile) {
    const Tone t = faststartTone();
    Parsed parsed;
    parsed.stream = AudioFileStream::open(parsed.listener);
    auto& stream = *parsed.stream;
    std::int64_t offset = -1;
    EXPECT_FALSE(stream.byteToPacket(0));
    EXPECT_EQ(stream.seek(0, &offset), kAudioFileStreamError_UnsupportedFileType);  // no format yet
    // 100 bytes are enough to recognise an MP4 file but not to read its sample tables, so the
    // error changes from an unknown type to data not yet there.
    ASSERT_EQ(feed(stream, t.bytes.substr(0, 100)), kNoErr);
    EXPECT_EQ(stream.seek(0, &offset), kAudioFileStreamError_DataUnavailable);  // MP4, header not read
    // Stops right at the end of the "mdat" header: seeking needs the tables but none of the media
    // data.
    ASSERT_EQ(feed(stream, t.bytes.substr(100, t.headerBytes - 100)), kNoErr);

    const std::int64_t dataOffset = *stream.dataOffset();
    const std::int64_t last = std::int64_t(t.reference.size()) - 1;
    for (const std::int64_t packet : {std::int64_t(0), std::int64_t(1), last / 2, last}) {
        SCOPED_TRACE("packet " + std::to_string(packet));
        const auto& reference = t.reference[std::size_t(packet)];
        // The demuxer gives positions in the file and the stream offsets from the first sample,
        // hence the subtraction.
        const std::int64_t start = reference.position - dataOffset;
        ASSERT_EQ(stream.seek(packet, &offset), kNoErr);
        EXPECT_EQ(offset, start);
        EXPECT_EQ(stream.byteToPacket(start), packet);
        // The last byte of a packet still belongs to it and the byte after it to the next one,
        // which checks both edges for an error of one.
        EXPECT_EQ(stream.byteToPacket(start + std::int64_t(reference.size) - 1), packet);
        if (packet < last) {
            EXPECT_EQ(stream.byteToPacket(start + std::int64_t(reference.size)), packet + 1);
        }
    }
    // A byte past the end is held to the last packet, while a negative one has no answer. seek()
    // is stricter and refuses a packet number outside 0 to last.
    EXPECT_EQ(stream.byteToPacket(std::int64_t(t.bytes.size()) * 2), last);
    EXPECT_FALSE(stream.byteToPacket(-1));
    EXPECT_EQ(stream.seek(-1, &offset), kAudioFileStreamError_InvalidPacketOffset);
    EXPECT_EQ(stream.seek(last + 1, &offset), kAudioFileStreamError_InvalidPacketOffset);

    // A resumed download: the next bytes are those of the packet sought.
    const std::size_t middle = std::size_t(last / 2);
    // Seeking also sets which sample the parser takes the next bytes for. The loop above left it
    // at the last packet, so it has to be set again before the data is fed.
    ASSERT_EQ(stream.seek(std::int64_t(middle), &offset), kNoErr);
    ASSERT_EQ(feed(stream, t.bytes.substr(std::size_t(dataOffset + offset)), 5000), kNoErr);
    // No media data was fed before the seek, so the listener must hold exactly the packets from
    // the middle on, and the properties must not be reported a second time.
    const std::vector<Packet> rest(t.packets.begin() + std::ptrdiff_t(middle), t.packets.end());
    EXPECT_TRUE(parsed.listener.received == rest);
    EXPECT_EQ(parsed.listener.properties, kReportsOnce);
}

TEST(AudioFileStreamMp4, PassesOverWhatLiesBetweenAndAfterTheSamples) {
    // A second track of another kind shares the file. Its samples must not turn up among the audio
    // packets.
    Track video = audioTrack(4, 2);
    video.handler = "vide";
    const File file = streamableFile(audioTrack(30, 4), 23, {video});
    // A box after the media data must be skipped without an error and without a packet.
    const std::string trailer = box("udta", zeros(40));
    for (const std::size_t chunk : {std::size_t(0), std::size_t(1), std::size_t(100)}) {
        SCOPED_TRACE("chunks of " + std::to_string(chunk));
        const auto parsed = parse(file.bytes + trailer, chunk);
        EXPECT_EQ(parsed->status, kNoErr);
        EXPECT_EQ(parsed->stream->dataOffset(), file.sampleOffsets.front());
        EXPECT_TRUE(parsed->listener.received == asPackets(file.samples));
        // A byte in a gap belongs to the packet before it.
        const std::int64_t gapByte = file.sampleOffsets[4] - 1 - file.sampleOffsets.front();
        EXPECT_EQ(parsed->stream->byteToPacket(gapByte), 3);
    }
}

TEST(AudioFileStreamMp4, OffersHeAacFirstWhereTheConfigSignalsIt) {
    struct Case {
        const char* name;
        std::string config;
        std::vector<AudioFormatListItem> expected;  // mSampleRate, mFormatID, mFormatFlags, frames, channels
    };
    // Fields not set here keep their defaults, and they count too: the comparison below covers the
    // whole description.
    auto item = [](double rate, std::uint32_t id, std::uint32_t flags, std::uint32_t frames, std::uint32_t channels) {
        AudioFormatListItem i;
        i.mASBD.mSampleRate = rate;
        i.mASBD.mFormatID = id;
        i.mASBD.mFormatFlags = flags;
        i.mASBD.mFramesPerPacket = frames;
        i.mASBD.mChannelsPerFrame = channels;
        return i;
    };
    // Each list goes from the richest format down to the core AAC. SBR doubles rate and frames:
    // index 0111 is 22050 Hz with 1024 frames for the core, index 0100 is 44100 Hz with 2048 for
    // the HE format. With PS a mono core plays as stereo, so the first item has two channels and
    // the two after it one. The backward-compatible form starts with the core's object type 2, the
    // hierarchical ones with 5 or 29.
    const Case cases[] = {
        {"AAC-LC", bits("00010 0100 0010 000"), {item(44100, kAudioFormatMPEG4AAC, 2, 1024, 2)}},
        {"backward-compatible SBR",
         bits("00010 0111 0010 000 01010110111 00101 1 0100"),
         {item(44100, kAudioFormatMPEG4AAC_HE, 5, 2048, 2), item(22050, kAudioFormatMPEG4AAC, 2, 1024, 2)}},
        {"hierarchical SBR",
         bits("00101 0110 0010 0011 00010 000"),
         {item(48000, kAudioFormatMPEG4AAC_HE, 5, 2048, 2), item(24000, kAudioFormatMPEG4AAC, 2, 1024, 2)}},
        {"hierarchical PS",
         bits("11101 0111 0001 0100 00010 000"),
         {item(44100, kAudioFormatMPEG4AAC_HE_V2, 29, 2048, 2), item(44100, kAudioFormatMPEG4AAC_HE, 5, 2048, 1),
          item(22050, kAudioFormatMPEG4AAC, 2, 1024, 1)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The samples are the same in every case and only the decoder config differs, so the
        // formats must follow from the config.
        Track t = audioTrack(5, 5);
        t.decoderConfig = c.config;
        const auto parsed = parse(streamableFile(t).bytes);
        ASSERT_EQ(parsed->status, kNoErr);
        const auto list = parsed->stream->formatList();
        ASSERT_TRUE(list);
        ASSERT_EQ(list->size(), c.expected.size());
        for (std::size_t i = 0; i < list->size(); ++i) {
            SCOPED_TRACE("item " + std::to_string(i));
            EXPECT_EQ(std::memcmp(&(*list)[i].mASBD, &c.expected[i].mASBD, sizeof(AudioStreamBasicDescription)), 0)
                << (*list)[i].mASBD.mSampleRate << " " << (*list)[i].mASBD.mFramesPerPacket;
            EXPECT_EQ((*list)[i].mChannelLayoutTag, c.expected[i].mChannelLayoutTag);
        }
        // The data format is the core AAC; the cookie the config as the file holds it.
        const auto format = parsed->stream->dataFormat();
        ASSERT_TRUE(format);
        // The core is the last item expected, so this also ties the data format to the order of
        // the list. A decoder that knows nothing of SBR can then still use it.
        EXPECT_EQ(std::memcmp(&*format, &c.expected.back().mASBD, sizeof *format), 0);
        EXPECT_EQ(parsed->stream->magicCookie(), std::vector<std::uint8_t>(c.config.begin(), c.config.end()));
    }
}

TEST(AudioFileStreamMp4, MalformedFilesEndWithAnError) {
    const Tone t = faststartTone();
    // Chunks after 8 filler bytes each, so that the first ones can become a 64-bit mdat header.
    const File good = streamableFile(audioTrack(8, 3), 8);
    // A box starts with its 4-byte size, ahead of its type, so stepping back 4 from the name gives
    // the start of the box.
    const std::string ftyp = good.bytes.substr(0, good.bytes.find("moov") - 4);
    const std::string moov = good.bytes.substr(ftyp.size(), good.bytes.find("mdat") - 4 - ftyp.size());
    // The 8 skipped bytes are the size and type of the mdat box; what is left starts with the
    // first chunk's filler.
    const std::string media = good.bytes.substr(ftyp.size() + moov.size() + 8);
    // A 64-bit size makes the box header 16 bytes long instead of 8. Dropping 8 bytes of content
    // makes up for it, so moov and the media stay where they were and the sample offsets in the
    // tables still hold.
    const std::string ftyp64 = largeBox("ftyp", ftyp.substr(8, ftyp.size() - 16));  // as long as ftyp
    // A size field of 1 says that the real size follows the type as 64 bits. The longer header
    // takes the place of the first 8 filler bytes, so the box has the same total length, 16 +
    // media - 8, and no sample moves.
    const std::string mdat64 = u32(1) + "mdat" + u64(16 + media.size() - 8) + media.substr(8);
    Track zeroScale = audioTrack(8, 3);
    zeroScale.timeScale = 0;
    // Sample offsets that point into the movie box itself.
    Track early = audioTrack(2, 1);
    // Two samples at one per chunk need two chunk offsets. The first, 10, lies far ahead of the
    // mdat box.
    const std::string earlyFile =
        ftyp + box("moov", fullBox("mvhd", zeros(96)) + trak(early, {10, 600})) + box("mdat", zeros(800));

    struct Case {
        const char* name;
        std::string bytes;
        AudioStatus status;
        // Whether the stream got as far as reporting its properties. No error together with no
        // report means that it is still waiting for data.
        bool reported;
    };
    // A size of 0 means a box that runs to the end of the file: fine for mdat, but refused before
    // the movie has been read, since no movie could follow it. The oversized movie box declares 33
    // MiB and brings 100 bytes, so it must be refused on its declared size and not after
    // collecting the data.
    const Case cases[] = {
        {"the file as it should be", good.bytes, kNoErr, true},
        {"mdat before moov", testsupport::readFileBytes(testsupport::toneFile({ToneFormat::M4aMdatFirst, 440, 2})),
         kAudioFileStreamError_NotOptimized, false},
        {"a box below 8 bytes", ftyp + u32(4) + "free" + moov, kAudioFileStreamError_InvalidFile, false},
        {"a box to the end before the movie", ftyp + u32(0) + "free" + moov, kAudioFileStreamError_InvalidFile, false},
        {"a movie box to the end", ftyp + u32(0) + moov.substr(4), kAudioFileStreamError_InvalidFile, false},
        {"a movie box beyond 32 MiB", ftyp + u32(33 << 20) + "moov" + zeros(100), kAudioFileStreamError_InvalidFile,
         false},
        {"a movie with a time scale of 0", streamableFile(zeroScale).bytes, kAudioFileStreamError_InvalidFile, false},
        {"samples inside the headers", earlyFile, kAudioFileStreamError_InvalidFile, false},
        {"a cut-short movie: waits for more", ftyp + moov.substr(0, moov.size() / 2), kNoErr, false},
        {"64-bit box sizes", ftyp64 + moov + mdat64, kNoErr, true},
        {"an mdat to the end of the file", ftyp + moov + u32(0) + "mdat" + media, kNoErr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The outcome must not depend on how the bytes arrive, so each case is also fed byte by
        // byte.
        for (const std::size_t chunk : {std::size_t(0), std::size_t(1)}) {
            const auto parsed = parse(c.bytes, chunk);
            EXPECT_EQ(parsed->status, c.status);
            EXPECT_EQ(!parsed->listener.properties.empty(), c.reported);
            if (c.status != kNoErr) {
                // Once failed, more data changes nothing.
                EXPECT_EQ(feed(*parsed->stream, t.bytes), c.status);
                EXPECT_TRUE(parsed->listener.received.empty());
                // After an error the stream gives no positions either, so a caller cannot resume
                // from a file that failed.
                EXPECT_FALSE(parsed->stream->byteToPacket(0));
            }
        }
    }
    // Box sizes written differently give the same samples.
    for (const auto& bytes : {ftyp64 + moov + mdat64, ftyp + moov + u32(0) + "mdat" + media}) {
        const auto parsed = parse(bytes);
        EXPECT_TRUE(parsed->listener.received == asPackets(good.samples));
    }
}

}  // namespace
