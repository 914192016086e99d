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
constexpr AudioStatus kAudioFileStreamError_UnsupportedFileType = 0x7479703f;  // 'typ?'
constexpr AudioStatus kAudioFileStreamError_InvalidFile = 0x6474613f;          // 'dta?'
constexpr AudioStatus kAudioFileStreamError_NotOptimized = 0x6f70746d;         // 'optm': mdat before moov
constexpr AudioStatus kAudioFileStreamError_InvalidPacketOffset = 0x70636b3f;  // 'pck?'
constexpr AudioStatus kAudioFileStreamError_DataUnavailable = 0x6d6f7265;      // 'more'

class AudioFileStream;

class AudioFileStreamListener {
public:
    virtual ~AudioFileStreamListener() = default;
    // A property became known: DataOffset, DataFormat (with FormatList and
    // MagicCookieData), then ReadyToProducePackets, in that order, once per
    // parser (again after a format change inside the stream).
    virtual void propertyChanged(AudioFileStream& stream, AudioFileStreamProperty property) = 0;
    // numPackets packets lie in data; descriptions locate each one.
    virtual void packets(AudioFileStream& stream, std::uint32_t numBytes, std::uint32_t numPackets,
                         const std::uint8_t* data, const AudioStreamPacketDescription* descriptions) = 0;
};

class AudioFileStream {
public:
    // The listener must outlive the parser.
    static std::unique_ptr<AudioFileStream> open(AudioFileStreamListener& listener);
    virtual ~AudioFileStream() = default;

    // Parses bytes; property and packet callbacks run inside. A non-zero
    // status is a parse error (the stream is unusable from then on).
    virtual AudioStatus parseBytes(const std::uint8_t* data, std::size_t size) = 0;

    // Byte offset of the first audio data in the stream; none before known.
    virtual std::optional<std::int64_t> dataOffset() const = 0;
    virtual std::optional<AudioStreamBasicDescription> dataFormat() const = 0;
    // The formats the stream can be decoded as, best first; none when the
    // parser has none to offer for this stream.
    virtual std::optional<std::vector<AudioFormatListItem>> formatList() const = 0;
    // Codec set-up bytes; none when the format needs none.
    virtual std::optional<std::vector<std::uint8_t>> magicCookie() const = 0;

    // MP4 only, once the header was read: the packet holding audio-data byte
    // offset `byte` (counted from the data offset); none for other formats.
    virtual std::optional<std::int64_t> byteToPacket(std::int64_t byte) const = 0;
    // MP4 only: makes the next parseBytes() start at packet `packet`, and
    // gives that packet's byte offset from the data offset. Non-zero status
    // for a packet outside the file or another format.
    virtual AudioStatus seek(std::int64_t packet, std::int64_t* dataByteOffset) = 0;
};

}  // namespace platform::audio
