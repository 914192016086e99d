/*
 * Composes MP4 data as strings from the inside out, so that each box can take its size from a
 * finished body. The integer helpers write big-endian fields, box and fullBox wrap them, and the
 * table functions turn a Track into the children of stbl. trak puts these into a track, and
 * streamableFile joins tracks and media into a file, recording where each sample went. Nothing is
 * validated, which lets a test produce contradictory fields.
 */
#pragma once
// Builds small MP4 files and movie boxes for the parser tests, box by box,
// so that each test can bend exactly the field it is about.

#include "tests/unit/Platform/Audio/ParserRecording.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mp4build {

inline std::string u8(std::uint32_t v) { return std::string(1, char(v & 0xFF)); }
inline std::string u16(std::uint32_t v) { return u8(v >> 8) + u8(v); }
// Keeps the low 32 bits and drops the rest, so a larger value has to go through u64.
inline std::string u32(std::uint64_t v) { return u16(std::uint32_t(v >> 16)) + u16(std::uint32_t(v)); }
inline std::string u64(std::uint64_t v) { return u32(v >> 32) + u32(v & 0xFFFFFFFFu); }
inline std::string zeros(std::size_t count) { return std::string(count, '\0'); }

// The size counts its own four bytes and the type, hence the 8; the type must be exactly four
// characters.
inline std::string box(const std::string& type, const std::string& body) { return u32(8 + body.size()) + type + body; }
inline std::string largeBox(const std::string& type, const std::string& body) {
    return u32(1) + type + u64(16 + body.size()) + body;
}
// The four zero bytes are version 0 and empty flags.
inline std::string fullBox(const std::string& type, const std::string& body) { return box(type, u32(0) + body); }

inline std::string esds(std::uint8_t objectTypeIndication, const std::string& decoderConfig) {
    // Each descriptor is a tag, a length and a body, built innermost first because an outer length
    // counts all inside it. The 13 is the fixed part of the decoder config: 1 + 1 + 3 + 4 + 4
    // bytes. With a 2-byte config the lengths are 2, then 17, then 3 + 19 + 3 = 25. One length
    // byte reaches only to 127, as its top bit announces another, which limits decoderConfig to
    // 104 bytes.
    const std::string info = u8(0x05) + u8(decoderConfig.size()) + decoderConfig;
    const std::string config = u8(0x04) + u8(13 + info.size()) + u8(objectTypeIndication) + u8(0x15) + zeros(3) +
                               u32(128000) + u32(96000) + info;
    const std::string sl = u8(0x06) + u8(1) + u8(2);
    return fullBox("esds", u8(0x03) + u8(3 + config.size() + sl.size()) + u16(1) + u8(0) + config + sl);
}

struct Track {
    std::string handler = "soun";
    std::string sampleEntry = "mp4a";
    std::uint8_t objectTypeIndication = 0x40;
    std::string decoderConfig = parsertest::bits("00010 0100 0010 000");  // AAC-LC, 44.1 kHz, stereo
    std::uint32_t timeScale = 44100;
    std::uint16_t channels = 2;
    std::vector<std::uint32_t> sampleSizes;
    // The counts should add up to at least sampleSizes.size(); samples beyond them would be listed
    // in stsz but get no bytes in the file. A larger sum only leaves the last chunk short.
    std::vector<std::uint32_t> samplesPerChunk;  // one entry per chunk
    bool largeOffsets = false;                   // co64 instead of stco
};

inline std::string stsd(const Track& t) {
    // The sample rate is a 16.16 fixed-point number, hence the shift, done in 64 bits; a time
    // scale above 65535 loses its upper bits in the field.
    const std::string entry =
        box(t.sampleEntry, zeros(6) + u16(1) + u16(0) + zeros(6) + u16(t.channels) + u16(16) + u32(0) +
                               u32(std::uint64_t(t.timeScale) << 16) + esds(t.objectTypeIndication, t.decoderConfig));
    return fullBox("stsd", u32(1) + entry);
}

inline std::string stsc(const Track& t) {
    std::string runs;
    std::uint32_t runCount = 0;
    for (std::size_t chunk = 0; chunk < t.samplesPerChunk.size(); ++chunk) {
        // A chunk with the same count as the one before belongs to the same run. Chunk numbers
        // start at 1, so {3, 3, 1} gives the runs (1, 3) and (3, 1).
        if (chunk > 0 && t.samplesPerChunk[chunk] == t.samplesPerChunk[chunk - 1]) continue;
        runs += u32(chunk + 1) + u32(t.samplesPerChunk[chunk]) + u32(1);
        ++runCount;
    }
    return fullBox("stsc", u32(runCount) + runs);
}

inline std::string stsz(const Track& t) {
    std::string sizes;
    for (const auto size : t.sampleSizes) sizes += u32(size);
    // The leading 0 says that sizes are listed one by one; any other value would be the size of
    // all samples.
    return fullBox("stsz", u32(0) + u32(t.sampleSizes.size()) + sizes);
}

inline std::string stco(const Track& t, const std::vector<std::uint64_t>& chunkOffsets) {
    std::string offsets;
    for (const auto offset : chunkOffsets) offsets += t.largeOffsets ? u64(offset) : u32(offset);
    // Box type and entry width have to change together, or the reader would split the offsets
    // wrongly.
    return fullBox(t.largeOffsets ? "co64" : "stco", u32(chunkOffsets.size()) + offsets);
}

inline std::string sampleTable(const Track& t, const std::vector<std::uint64_t>& chunkOffsets) {
    // One stts run gives all samples the same duration of 1024 units.
    return box("stbl", stsd(t) + fullBox("stts", u32(1) + u32(t.sampleSizes.size()) + u32(1024)) + stsc(t) + stsz(t) +
                           stco(t, chunkOffsets));
}

// A track around the given stbl box.
inline std::string trakAround(const Track& t, const std::string& stbl) {
    const std::string mdhd = fullBox("mdhd", u32(0) + u32(0) + u32(t.timeScale) + u32(0) + u16(0x55c4) + u16(0));
    const std::string hdlr = fullBox("hdlr", u32(0) + t.handler + zeros(12) + "Handler" + zeros(1));
    const std::string minf = box("minf", fullBox("smhd", u32(0)) + stbl);
    return box("trak", box("mdia", mdhd + hdlr + minf));
}

inline std::string trak(const Track& t, const std::vector<std::uint64_t>& chunkOffsets) {
    return trakAround(t, sampleTable(t, chunkOffsets));
}

struct File {
    std::string bytes;
    std::vector<std::string> samples;  // the audio track's samples, in order
    std::vector<std::int64_t> sampleOffsets;
};

// ftyp, moov (with `before` tracks ahead of the audio track), then mdat with
// the audio track's chunks, each after gapBytes of filler.
inline File streamableFile(const Track& t, std::size_t gapBytes = 0, const std::vector<Track>& before = {}) {
    const std::string ftyp = box("ftyp", "M4A " + u32(0) + "isomM4A ");
    // Called twice: first with zeros to learn the size of moov, then with the real offsets. That
    // works because offsets have a fixed width, so their values do not affect the size.
    auto movie = [&](const std::vector<std::uint64_t>& offsets) {
        std::string traks;
        // These tracks get chunk offsets of 0 and no bytes in mdat; they only have to be passed
        // over.
        for (const auto& other : before)
            traks += trak(other, std::vector<std::uint64_t>(other.samplesPerChunk.size(), 0));
        return box("moov", fullBox("mvhd", zeros(96)) + traks + trak(t, offsets));
    };
    // The 8 is the header of mdat, so this is the file position of the first media byte.
    const std::size_t dataStart = ftyp.size() + movie(std::vector<std::uint64_t>(t.samplesPerChunk.size())).size() + 8;

    File file;
    std::string media;
    std::vector<std::uint64_t> chunkOffsets;
    std::size_t sample = 0;
    for (const auto count : t.samplesPerChunk) {
        media += std::string(gapBytes, '\x55');
        chunkOffsets.push_back(dataStart + media.size());
        // The second condition ends a last chunk that is declared larger than the samples left.
        for (std::uint32_t i = 0; i < count && sample < t.sampleSizes.size(); ++i, ++sample) {
            std::string bytes(t.sampleSizes[sample], char('a' + sample % 26));
            // The fill letter repeats after 26 samples; the index in the first byte still tells
            // them apart, up to 256 samples. An empty sample has no byte to set.
            if (!bytes.empty()) bytes[0] = char(sample);
            file.sampleOffsets.push_back(std::int64_t(dataStart + media.size()));
            file.samples.push_back(bytes);
            media += bytes;
        }
    }
    file.bytes = ftyp + movie(chunkOffsets) + box("mdat", media);
    return file;
}

// A track of `count` samples of varied sizes, `perChunk` to a chunk.
inline Track audioTrack(std::size_t count, std::uint32_t perChunk) {
    Track t;
    for (std::size_t i = 0; i < count; ++i) t.sampleSizes.push_back(200 + std::uint32_t(i * 37 % 150));
    // Rounds the number of chunks up: 10 samples at 3 give four entries of 3. perChunk must not be
    // 0, or the loop would not end.
    for (std::size_t i = 0; i < count; i += perChunk) t.samplesPerChunk.push_back(perChunk);
    return t;
}

}  // namespace mp4build
