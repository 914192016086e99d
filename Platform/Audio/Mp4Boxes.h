#pragma once
// MP4 (ISO base media) boxes: box headers, and the first AAC audio track of
// a "moov" box with the file position and size of each of its samples.
//
// Every count is checked against the bytes of its box, and the sizes against
// the caps below, so a hostile header costs bounded memory and time.

#include "Platform/Audio/AudioTypes.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace platform::audio::mp4 {

constexpr std::uint64_t kMaxMovieBytes = 32 * 1024 * 1024;
constexpr std::uint32_t kMaxSampleBytes = 64 * 1024;  // an AAC packet holds at most 768 bytes per channel
constexpr std::uint32_t kMaxSamples = 1u << 22;       // about 27 hours of 44.1 kHz AAC

struct BoxHeader {
    std::uint32_t type = 0;
    std::uint64_t size = 0;  // the whole box, header included; 0: the box runs to the end of the file
    std::uint32_t headerBytes = 8;
};

// The bytes the box header at p takes (16 with a 64-bit size); 8 when fewer
// than 8 are available to tell.
std::size_t boxHeaderBytes(const std::uint8_t* p, std::size_t available);
// With boxHeaderBytes() available at p: the header, or none when its size is
// smaller than the header itself or absurdly large.
std::optional<BoxHeader> readBoxHeader(const std::uint8_t* p);

struct AudioTrack {
    std::uint8_t objectTypeIndication = 0;    // of the esds decoder config: 0x40 is MPEG-4 audio
    std::vector<std::uint8_t> decoderConfig;  // the esds DecoderSpecificInfo: an AudioSpecificConfig
    std::uint32_t channels = 0;               // of the sample entry
    std::uint32_t timeScale = 0;              // of the media header
    std::vector<std::int64_t> sampleOffsets;  // file offsets, ascending, samples never overlapping
    std::vector<std::uint32_t> sampleSizes;
};

// Reads the first audio track with AAC in an "mp4a" sample entry from the
// whole "moov" box at movie (header included). kNoErr; UnsupportedFileType
// when there is no such track with samples; InvalidFile when the boxes
// contradict themselves or their sizes.
AudioStatus readMovie(const std::uint8_t* movie, std::size_t size, AudioTrack& track);

}  // namespace platform::audio::mp4
