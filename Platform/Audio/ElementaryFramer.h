#pragma once
// The framer of elementary streams: MPEG Layer III and AAC in ADTS. Until a
// first frame is found it looks for either; from then on for that one only.
//
// A frame is taken as the start of the stream, or of a stretch after garbage,
// only when a frame header of the same stream follows right after it; once in
// step, each frame that follows with a header of the same stream is taken as
// it comes. ID3v2 tags are skipped wherever a frame could start, and so are
// the encoder's Xing/Info/VBRI frames (MP3), never delivered as packets.
// A stretch of frames of another stream (a new sample rate, say) reports the
// new format before its packets.

#include "Platform/Audio/StreamFraming.h"

#include <cstdint>

namespace platform::audio {

class FrameCodec;

class ElementaryFramer final : public Framer {
public:
    // Bytes that may pass before the first frame before the stream counts as
    // no audio at all (tags are skipped without counting).
    static constexpr std::uint64_t kMaxBytesBeforeFirstFrame = 256 * 1024;

    FramerStep step(const std::uint8_t* bytes, std::size_t available, std::int64_t position) override;
    const StreamDescription& description() const override { return description_; }

private:
    FramerStep search(const std::uint8_t* bytes, std::size_t available, std::int64_t position);
    FramerStep takeFrame(const std::uint8_t* frame, std::uint32_t frameBytes, std::int64_t position, bool formatReady);

    const FrameCodec* codec_ = nullptr;           // the stream's codec, once a first frame was found
    std::array<std::uint8_t, 8> streamHeader_{};  // a header of the current stream, to compare with
    bool inStep_ = false;                         // the last frame was taken and the next one should follow it
    std::uint64_t bytesBeforeFirstFrame_ = 0;
    StreamDescription description_;
};

}  // namespace platform::audio
