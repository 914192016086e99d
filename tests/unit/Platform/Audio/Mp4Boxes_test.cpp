/*
 * Checks the MP4 box reader from single box headers up to whole movie boxes. Inputs are strings
 * made with the mp4build helpers, and read passes a complete moov box, its own header included, to
 * readMovie. One test compares the sample positions found with those the builder noted while it
 * laid out a file; the others alter one table or field and expect a particular status. InvalidFile
 * stands for contents that contradict themselves, UnsupportedFileType for a movie without a track
 * that can be used.
 */
#include "Platform/Audio/Mp4Boxes.h"

#include "Platform/Audio/AudioFileStream.h"
#include "tests/unit/Platform/Audio/Mp4Builder.h"

#include <gtest/gtest.h>

using namespace platform::audio;
using namespace mp4build;

namespace {

// The 96 zero bytes and the version and flags from fullBox make up the 100-byte body of a version
// 0 mvhd.
std::string movie(const std::string& traks) { return box("moov", fullBox("mvhd", zeros(96)) + traks); }

AudioStatus read(const std::string& moov, mp4::AudioTrack& track) {
    return mp4::readMovie(reinterpret_cast<const std::uint8_t*>(moov.data()), moov.size(), track);
}

TEST(Mp4Boxes, ReadsBoxHeaders) {
    struct Case {
        const char* name;
        std::string bytes;
        std::size_t headerBytes;
        bool valid;
        std::uint64_t size = 0;
    };
    // A size of 1 says that the real size follows the type as 64 bits, so the header grows from 8
    // to 16 bytes. A size of 0 means that the box runs to the end of the file and is passed on as
    // 0. Any other size counts the header too, so 7 is refused after an 8-byte header and 15 after
    // a 16-byte one.
    const Case cases[] = {
        {"32-bit size", u32(100) + "free", 8, true, 100},
        {"to the end of the file", u32(0) + "mdat", 8, true, 0},
        {"64-bit size", u32(1) + "mdat" + u64(5'000'000'000), 16, true, 5'000'000'000},
        {"below its header", u32(7) + "free", 8, false},
        {"64-bit size below its header", u32(1) + "free" + u64(15), 16, false},
        {"absurdly large", u32(1) + "free" + u64(~std::uint64_t(0)), 16, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto* p = reinterpret_cast<const std::uint8_t*>(c.bytes.data());
        // The length of the header has to be settled first, since readBoxHeader is given no length
        // of its own.
        ASSERT_EQ(mp4::boxHeaderBytes(p, c.bytes.size()), c.headerBytes);
        const auto header = mp4::readBoxHeader(p);
        ASSERT_EQ(header.has_value(), c.valid);
        if (header) {
            EXPECT_EQ(header->size, c.size);
        }
    }
}

TEST(Mp4Boxes, PlacesSamplesByChunkOffsetsAndSizes) {
    struct Case {
        const char* name;
        Track track;
        std::size_t gapBytes;
        std::vector<Track> before;
    };
    Track video = audioTrack(4, 2);
    // Only the handler sets this track apart; its sample entry is still mp4a, so the reader cannot
    // pick the audio track by the entry alone.
    video.handler = "vide";
    Track large = audioTrack(9, 4);
    large.largeOffsets = true;
    Track runs = audioTrack(12, 1);
    // Twelve samples in five chunks, which stsc stores as three runs: 3 per chunk from chunk 1, 1
    // from chunk 3 and 4 from chunk 5.
    runs.samplesPerChunk = {3, 3, 1, 1, 4};
    // With 10 samples at 3 per chunk the last chunk is declared with 3 but holds 1, so the reader
    // must stop at the sample count and not at the end of the last chunk.
    const Case cases[] = {
        {"one chunk", audioTrack(5, 5), 0, {}},
        {"chunks with gaps between them", audioTrack(10, 3), 17, {}},
        {"runs of chunks of different sizes", runs, 5, {}},
        {"64-bit chunk offsets", large, 0, {}},
        {"the audio track after a video track", audioTrack(6, 2), 0, {video}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const File file = streamableFile(c.track, c.gapBytes, c.before);
        // The four-byte size stands before the type, so the box starts 4 bytes ahead of the name.
        // As mdat follows moov directly, its start is also the end of moov.
        const std::size_t moovAt = file.bytes.find("moov") - 4;
        const std::size_t moovSize = file.bytes.find("mdat") - 4 - moovAt;
        mp4::AudioTrack track;
        ASSERT_EQ(read(file.bytes.substr(moovAt, moovSize), track), kNoErr);
        // Offsets count from the start of the file, although the reader saw only the moov bytes.
        EXPECT_EQ(track.sampleOffsets, file.sampleOffsets);
        EXPECT_EQ(track.sampleSizes, c.track.sampleSizes);
        EXPECT_EQ(std::string(track.decoderConfig.begin(), track.decoderConfig.end()), c.track.decoderConfig);
        EXPECT_EQ(track.timeScale, 44100u);
        EXPECT_EQ(track.channels, 2u);
    }
}

// A track whose stbl holds the standard stsd and the given tables.
std::string trackWithTables(const std::string& tables, const Track& t = audioTrack(1, 1)) {
    // The tables leave out stts, and the unaltered case still succeeds, so the reader does not
    // depend on it.
    return movie(trakAround(t, box("stbl", stsd(t) + tables)));
}

TEST(Mp4Boxes, RefusesTablesThatContradictTheirBoxes) {
    // These three agree with each other: one run puts one sample in every chunk, and two chunks at
    // 1000 and 2000 hold two samples of 100 bytes.
    const std::string oneRun = fullBox("stsc", u32(1) + u32(1) + u32(1) + u32(1));
    const std::string twoChunks = fullBox("stco", u32(2) + u32(1000) + u32(2000));
    const std::string twoSamples = fullBox("stsz", u32(0) + u32(2) + u32(100) + u32(100));
    struct Case {
        const char* name;
        std::string moov;
        AudioStatus status;
    };
    // A uniform size needs no list, so its count cannot be checked against the length of stsz; two
    // chunks of one sample still hold only two. The chunk count 0x40000000 times 4 bytes is 2^32,
    // which is 0 in 32 bits, so a check by that product must be made in a wider type. The
    // overlapping case puts the second chunk at 1050 while the first sample ends at 1100. A count
    // of zero samples is legal in a fragmented file and therefore reported as unsupported, not
    // invalid.
    const Case cases[] = {
        {"the tables as they should be", trackWithTables(twoSamples + oneRun + twoChunks), kNoErr},
        {"more sizes counted than stored",
         trackWithTables(fullBox("stsz", u32(0) + u32(1000) + u32(100)) + oneRun + twoChunks),
         kAudioFileStreamError_InvalidFile},
        {"a huge count of uniform samples",
         trackWithTables(fullBox("stsz", u32(100) + u32(0x7FFFFFFF)) + oneRun + twoChunks),
         kAudioFileStreamError_InvalidFile},
        {"samples too large", trackWithTables(fullBox("stsz", u32(1 << 20) + u32(2)) + oneRun + twoChunks),
         kAudioFileStreamError_InvalidFile},
        {"more runs counted than stored",
         trackWithTables(twoSamples + fullBox("stsc", u32(50000) + u32(1) + u32(1) + u32(1)) + twoChunks),
         kAudioFileStreamError_InvalidFile},
        {"more chunks counted than stored",
         trackWithTables(twoSamples + oneRun + fullBox("stco", u32(0x40000000) + u32(1000))),
         kAudioFileStreamError_InvalidFile},
        {"the first run not at chunk 1",
         trackWithTables(twoSamples + fullBox("stsc", u32(1) + u32(2) + u32(1) + u32(1)) + twoChunks),
         kAudioFileStreamError_InvalidFile},
        {"runs out of order",
         trackWithTables(twoSamples + fullBox("stsc", u32(2) + u32(1) + u32(1) + u32(1) + u32(1) + u32(1) + u32(1)) +
                         twoChunks),
         kAudioFileStreamError_InvalidFile},
        {"overlapping samples", trackWithTables(twoSamples + oneRun + fullBox("stco", u32(2) + u32(1000) + u32(1050))),
         kAudioFileStreamError_InvalidFile},
        {"samples without a chunk", trackWithTables(fullBox("stsz", u32(100) + u32(3)) + oneRun + twoChunks),
         kAudioFileStreamError_InvalidFile},
        {"no sample sizes", trackWithTables(oneRun + twoChunks), kAudioFileStreamError_InvalidFile},
        {"no samples at all (fragmented)", trackWithTables(fullBox("stsz", u32(0) + u32(0)) + oneRun + twoChunks),
         kAudioFileStreamError_UnsupportedFileType},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mp4::AudioTrack track;
        EXPECT_EQ(read(c.moov, track), c.status);
    }
}

TEST(Mp4Boxes, RefusesBrokenOrForeignTracks) {
    // The change is made before the boxes are built, so all box sizes still fit and only the
    // changed field can cause the refusal.
    auto with = [](auto change) {
        Track t = audioTrack(3, 3);
        change(t);
        return movie(trak(t, {1000}));
    };
    std::string childTooLarge = with([](Track&) {});
    childTooLarge[childTooLarge.find("trak") - 1] += 1;  // trak one byte larger than moov holds
    std::string childTooSmall = with([](Track&) {});
    // Overwrites the size of mdia with 4, less than the 8 bytes of its own header; a reader that
    // stepped on by such a size would land inside the box again.
    childTooSmall.replace(childTooSmall.find("mdia") - 4, 4, u32(4));
    struct Case {
        const char* name;
        std::string moov;
        AudioStatus status;
    };
    // Clearing the decoder config leaves its descriptor in esds with a length of 0.
    const Case cases[] = {
        {"a time scale of 0", with([](Track& t) { t.timeScale = 0; }), kAudioFileStreamError_InvalidFile},
        {"a video track only", with([](Track& t) { t.handler = "vide"; }), kAudioFileStreamError_UnsupportedFileType},
        {"Apple lossless", with([](Track& t) { t.sampleEntry = "alac"; }), kAudioFileStreamError_UnsupportedFileType},
        {"MP3 in MP4", with([](Track& t) { t.objectTypeIndication = 0x6B; }),
         kAudioFileStreamError_UnsupportedFileType},
        {"no decoder config", with([](Track& t) { t.decoderConfig.clear(); }), kAudioFileStreamError_InvalidFile},
        {"a child box larger than its parent", childTooLarge, kAudioFileStreamError_InvalidFile},
        {"a child box below its header", childTooSmall, kAudioFileStreamError_InvalidFile},
        {"no track", movie(""), kAudioFileStreamError_UnsupportedFileType},
        {"not a movie box", box("free", zeros(16)), kAudioFileStreamError_InvalidFile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mp4::AudioTrack track;
        EXPECT_EQ(read(c.moov, track), c.status);
    }
}

}  // namespace
