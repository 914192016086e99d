#pragma once
// The contract between the push parser (AudioFileStream.cpp), which owns the
// bytes, the carry-over and the listener, and the framers, which know one
// container each. A framer looks at the bytes at the parse position and says
// what they are; it never keeps a pointer to them, so the parser may hand it
// bytes from the caller's chunk or from its own carry-over buffer.
//
// Every answer must depend on the stream's bytes alone, never on how many
// happen to be available: a framer that cannot decide with what it was shown
// asks for more (NeedBytes). That is what makes any chunk split parse alike.

#include "Platform/Audio/AudioTypes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace platform::audio {

// Where one packet lies inside a unit.
struct UnitPacket {
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
};

// What the parser reports once the stream's format is known.
struct StreamDescription {
    std::int64_t dataOffset = 0;  // stream offset of the first audio data
    AudioStreamBasicDescription format;
    std::vector<AudioFormatListItem> formatList;  // best first; holds at least `format`
    std::optional<std::vector<std::uint8_t>> magicCookie;
};

struct FramerStep {
    enum class Kind {
        NeedBytes,  // `bytes` from the position are needed to decide (more than were shown)
        Skip,       // `bytes` carry no packets (tag, garbage, box, gap); they may run past the chunk
        Unit,       // `bytes` form one unit holding `packetCount` packets
        Fail,       // the stream is malformed: `status`
    };
    Kind kind = Kind::NeedBytes;
    std::uint64_t bytes = 0;
    AudioStatus status = kNoErr;
    // The framer's description() changed: report it before this step's packets.
    bool formatReady = false;
    std::uint32_t packetCount = 0;
    std::array<UnitPacket, 4> packets{};

    static FramerStep need(std::uint64_t bytes) { return {Kind::NeedBytes, bytes}; }
    static FramerStep skip(std::uint64_t bytes) { return {Kind::Skip, bytes}; }
    static FramerStep fail(AudioStatus status) { return {Kind::Fail, 0, status}; }
};

class Framer {
public:
    virtual ~Framer() = default;
    // `bytes` holds `available` (at least 1) bytes from stream offset `position`.
    virtual FramerStep step(const std::uint8_t* bytes, std::size_t available, std::int64_t position) = 0;
    // Valid once a step said formatReady.
    virtual const StreamDescription& description() const = 0;
};

}  // namespace platform::audio
