#pragma once
// A push parser for compressed audio, in place of the platform's audio file
// stream service: bytes go in with parseBytes(), in chunks of any size and
// split; out come property reports (data offset, data format, ready to
// produce packets) and packets with their descriptions, through the listener,
// from within parseBytes() on the caller's thread.
//
// Formats: MPEG-1/2 Layer III (ID3v2 tags and Xing/Info frames are skipped,
// never delivered as packets), AAC in ADTS (ADTS headers stripped; the magic
// cookie is the AudioSpecificConfig), MP4/M4A with "moov" before "mdat"
// (sample sizes, chunk offsets, the esds decoder configuration as the magic
// cookie). Where the stream signals HE-AAC (SBR), formatList() offers a first
// item with format id 'aach'.
//
// The parser never reads past the bytes it was given, holds a bounded amount
// of carried-over data, and reports malformed input as an error status.
// Any split of the same bytes into chunks gives the same packets.
//
// MP3 and ADTS: the first frame counts only when a header of the same stream
// follows it; garbage between frames is passed over the same way. The data
// offset is the stream offset of the first frame (after any ID3 tag).
// MP4: the data offset is the file offset of the first sample; the header up
// to the "mdat" header must come first (else NotOptimized), and the movie
// box may be at most 32 MiB.
//
// Threads: none of its own; the caller's thread runs everything. A listener
// may read the properties from within its callbacks, but must not call
// parseBytes() or seek() there, nor destroy the parser.

#include "Platform/Audio/AudioTypes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace platform::audio {

enum class AudioFileStreamProperty : std::uint32_t {
    ReadyToProducePackets = fourCC("redy"),
    DataOffset = fourCC("doff"),
    DataFormat = fourCC("dfmt"),
    FormatList = fourCC("flst"),
    MagicCookieData = fourCC("mgic"),
};

// Error statuses of parseBytes and seek.
// No audio found, or audio we cannot frame (an MP4 without an AAC track,
// ADTS frames of several raw blocks without their positions).
constexpr AudioStatus kAudioFileStreamError_UnsupportedFileType = 0x7479703f;  // 'typ?'
// Boxes or frames that contradict themselves or exceed the caps.
constexpr AudioStatus kAudioFileStreamError_InvalidFile = 0x6474613f;          // 'dta?'
constexpr AudioStatus kAudioFileStreamError_NotOptimized = 0x6f70746d;         // 'optm': mdat before moov
constexpr AudioStatus kAudioFileStreamError_InvalidPacketOffset = 0x70636b3f;  // 'pck?': seek outside the file
constexpr AudioStatus kAudioFileStreamError_DataUnavailable = 0x6d6f7265;  // 'more': seek before the header was read

class AudioFileStream;

class AudioFileStreamListener {
public:
    virtual ~AudioFileStreamListener() = default;
    // A property became known: DataOffset, DataFormat (with FormatList and
    // MagicCookieData), then ReadyToProducePackets, in that order, once per
    // parser; a format change inside the stream (MP3, ADTS) reports
    // DataFormat and ReadyToProducePackets again, after the packets of the
    // old format and before those of the new.
    virtual void propertyChanged(AudioFileStream& stream, AudioFileStreamProperty property) = 0;
    // numPackets packets lie in data; descriptions locate each one
    // (mStartOffset counts from data; all lie within numBytes). data is the
    // caller's chunk or the parser's own carry-over, valid for the call only.
    virtual void packets(AudioFileStream& stream, std::uint32_t numBytes, std::uint32_t numPackets,
                         const std::uint8_t* data, const AudioStreamPacketDescription* descriptions) = 0;
};

class AudioFileStream {
public:
    // The listener must outlive the parser.
    static std::unique_ptr<AudioFileStream> open(AudioFileStreamListener& listener);
    virtual ~AudioFileStream() = default;

    // Parses bytes; property and packet callbacks run inside. A non-zero
    // status is a parse error: the stream is unusable from then on, and
    // every later call (seek too) gives the same status without callbacks.
    virtual AudioStatus parseBytes(const std::uint8_t* data, std::size_t size) = 0;

    // Byte offset of the first audio data in the stream; none before known.
    virtual std::optional<std::int64_t> dataOffset() const = 0;
    virtual std::optional<AudioStreamBasicDescription> dataFormat() const = 0;
    // The formats the stream can be decoded as, best first; none when the
    // parser has none to offer for this stream.
    virtual std::optional<std::vector<AudioFormatListItem>> formatList() const = 0;
    // Codec set-up bytes; none when the format needs none.
    virtual std::optional<std::vector<std::uint8_t>> magicCookie() const = 0;

    // MP4 only, once the header was read (ReadyToProducePackets): the packet
    // holding audio-data byte offset `byte` (counted from the data offset);
    // a byte between packets gives the one before, a byte past the last
    // packet the last one. None for a negative byte or other formats.
    virtual std::optional<std::int64_t> byteToPacket(std::int64_t byte) const = 0;
    // MP4 only: makes the next parseBytes() start at packet `packet` (the
    // next bytes fed are that packet's own), and gives that packet's byte
    // offset from the data offset. InvalidPacketOffset for a packet outside
    // the file, DataUnavailable before the header was read,
    // UnsupportedFileType for other formats.
    virtual AudioStatus seek(std::int64_t packet, std::int64_t* dataByteOffset) = 0;
};

}  // namespace platform::audio
