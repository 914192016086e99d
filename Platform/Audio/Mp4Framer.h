#pragma once
// The framer of MP4/M4A files whose "moov" comes before "mdat": it walks the
// top-level boxes, reads the whole "moov" (at most mp4::kMaxMovieBytes) for
// the first AAC audio track, and from the "mdat" header on delivers that
// track's samples in file order, passing over whatever lies between them.
// Media data before the movie box cannot be streamed: NotOptimized.

#include "Platform/Audio/Mp4Boxes.h"
#include "Platform/Audio/StreamFraming.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace platform::audio {

class Mp4Framer final : public Framer {
public:
    FramerStep step(const std::uint8_t* bytes, std::size_t available, std::int64_t position) override;
    const StreamDescription& description() const override { return description_; }

    // Once the media data was reached: the packet whose bytes hold (or, in a
    // gap, precede) audio-data byte `byte`; a byte past the last packet gives
    // the last packet. None before, or for a negative byte.
    std::optional<std::int64_t> byteToPacket(std::int64_t byte) const;
    // Once the media data was reached: makes `packet` the next one to deliver
    // and gives its stream offset, where the next bytes fed must begin.
    AudioStatus seek(std::int64_t packet, std::int64_t& streamOffset);

private:
    FramerStep walkBoxes(const std::uint8_t* bytes, std::size_t available, std::int64_t position);
    FramerStep nextSample(std::size_t available, std::int64_t position);
    AudioStatus readMovie(const std::uint8_t* movie, std::size_t size);

    std::optional<mp4::AudioTrack> track_;  // once the movie box was read
    bool inMediaData_ = false;              // the "mdat" header was passed: samples follow
    std::size_t nextSample_ = 0;
    StreamDescription description_;
};

}  // namespace platform::audio
