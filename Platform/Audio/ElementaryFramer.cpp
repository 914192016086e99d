/*
 * Turns a byte stream of MP3 or ADTS frames into single steps for its caller: ask for more bytes,
 * skip some, fail, or take one whole frame. While in step, only the header at the current position
 * is compared with streamHeader_; otherwise search() passes tags and garbage until two matching
 * headers stand one frame apart. Both ways end in takeFrame(), which splits the frame and renews
 * the description when the format is new. The codec objects hold no state, and once codec_ is set
 * the other codec is not tried again.
 */
#include "Platform/Audio/ElementaryFramer.h"

#include "Platform/Audio/AdtsFrames.h"
#include "Platform/Audio/AudioFileStream.h"
#include "Platform/Audio/Id3Tag.h"
#include "Platform/Audio/Mp3Frames.h"

#include <algorithm>
#include <cstring>

namespace platform::audio {

// What the framer needs of one elementary format.
class FrameCodec {
public:
    virtual ~FrameCodec() = default;
    virtual std::size_t headerBytes() const = 0;
    // The frame length of the header at p (headerBytes()), or 0 when it is none.
    virtual std::uint32_t frameBytes(const std::uint8_t* p) const = 0;
    // Both headers must be ones that frameBytes() accepts: the codecs dereference the parsed
    // result without testing it.
    virtual bool sameStream(const std::uint8_t* header, const std::uint8_t* otherHeader) const = 0;
    // Fills the packets of the whole frame at p into step; an error status when it cannot be split.
    virtual AudioStatus packets(const std::uint8_t* frame, FramerStep& step) const = 0;
    // Leaves dataOffset unset, since a codec does not know the stream position; takeFrame() fills
    // it in.
    virtual StreamDescription describe(const std::uint8_t* frame) const = 0;
};

namespace {

AudioFormatListItem listItem(const AudioStreamBasicDescription& format) {
    AudioFormatListItem item;
    item.mASBD = format;
    return item;
}

class Mp3Codec final : public FrameCodec {
public:
    std::size_t headerBytes() const override { return mp3::kHeaderBytes; }
    std::uint32_t frameBytes(const std::uint8_t* p) const override {
        const auto header = mp3::readFrameHeader(p);
        return header ? header->frameBytes : 0;
    }
    bool sameStream(const std::uint8_t* a, const std::uint8_t* b) const override {
        return mp3::sameStream(*mp3::readFrameHeader(a), *mp3::readFrameHeader(b));
    }
    AudioStatus packets(const std::uint8_t* frame, FramerStep& step) const override {
        const auto header = *mp3::readFrameHeader(frame);
        // An info frame yields no packet but is still consumed at its full length, so the framer
        // stays in step behind it.
        step.packetCount = mp3::isInfoFrame(frame, header) ? 0 : 1;
        step.packets[0] = {0, header.frameBytes};
        return kNoErr;
    }
    StreamDescription describe(const std::uint8_t* frame) const override {
        StreamDescription d;
        d.format = mp3::dataFormat(*mp3::readFrameHeader(frame));
        d.formatList = {listItem(d.format)};
        return d;
    }
};

class AdtsCodec final : public FrameCodec {
public:
    std::size_t headerBytes() const override { return adts::kHeaderBytes; }
    std::uint32_t frameBytes(const std::uint8_t* p) const override {
        const auto header = adts::readFrameHeader(p);
        return header ? header->frameBytes : 0;
    }
    bool sameStream(const std::uint8_t* a, const std::uint8_t* b) const override {
        return adts::sameStream(*adts::readFrameHeader(a), *adts::readFrameHeader(b));
    }
    AudioStatus packets(const std::uint8_t* frame, FramerStep& step) const override {
        const auto header = *adts::readFrameHeader(frame);
        // One ADTS frame may hold several raw data blocks, and each becomes a packet of its own.
        step.packetCount = header.rawDataBlocks;
        return adts::rawDataBlocks(frame, header, step.packets);
    }
    StreamDescription describe(const std::uint8_t* frame) const override {
        const auto header = *adts::readFrameHeader(frame);
        StreamDescription d;
        d.format = adts::dataFormat(header);
        d.formatList = {listItem(d.format)};
        const auto cookie = adts::magicCookie(header);
        d.magicCookie.emplace(cookie.begin(), cookie.end());
        return d;
    }
};

const Mp3Codec kMp3;
const AdtsCodec kAdts;
// Tried in this order; while the first still needs bytes, search() returns and the second has to
// wait.
const FrameCodec* const kCodecs[] = {&kMp3, &kAdts};

enum class Probe { NoFrame, NeedBytes, Frame };

// Whether a frame of codec starts at p and a header of the same stream
// follows it; `needed` is set with NeedBytes.
Probe probe(const FrameCodec& codec, const std::uint8_t* p, std::size_t available, std::uint64_t& needed) {
    const std::size_t header = codec.headerBytes();
    // Both formats start with eight set bits, so one byte is enough to reject most garbage without
    // asking for more. p must hold at least that byte.
    if (p[0] != 0xFF) return Probe::NoFrame;
    if (available < header) {
        needed = header;
        return Probe::NeedBytes;
    }
    const std::uint32_t length = codec.frameBytes(p);
    if (length == 0) return Probe::NoFrame;
    // The next header has to be there too: a 417-byte frame with 4-byte headers needs 421 bytes.
    if (available < length + header) {
        needed = length + header;
        return Probe::NeedBytes;
    }
    const std::uint8_t* next = p + length;
    return codec.frameBytes(next) != 0 && codec.sameStream(p, next) ? Probe::Frame : Probe::NoFrame;
}

}  // namespace

FramerStep ElementaryFramer::step(const std::uint8_t* bytes, std::size_t available, std::int64_t position) {
    if (inStep_) {
        const std::size_t header = codec_->headerBytes();
        if (available < header) return FramerStep::need(header);
        const std::uint32_t length = codec_->frameBytes(bytes);
        // The length test comes first because sameStream() may only see valid headers. No
        // following header is required here, so the last frame of a stream is still taken.
        if (length != 0 && codec_->sameStream(streamHeader_.data(), bytes)) {
            if (available < length) return FramerStep::need(length);
            return takeFrame(bytes, length, position, false);
        }
        // codec_ and streamHeader_ are kept, so when the same stream resumes after garbage no new
        // format is reported.
        inStep_ = false;  // lost step: garbage, a tag, or another stream
    }
    return search(bytes, available, position);
}

FramerStep ElementaryFramer::search(const std::uint8_t* bytes, std::size_t available, std::int64_t position) {
    if (id3::mayBeginTag(bytes, available)) {
        // A lone 'I' at the end of the data already counts as a possible tag, hence the wait for a
        // full tag header. If that turns out implausible, the bytes go on to the codecs.
        if (available < id3::kTagHeaderBytes) return FramerStep::need(id3::kTagHeaderBytes);
        if (const auto tag = id3::tagBytes(bytes)) return FramerStep::skip(*tag);
    }
    for (const FrameCodec* codec : kCodecs) {
        if (codec_ && codec != codec_) continue;
        std::uint64_t needed = 0;
        switch (probe(*codec, bytes, available, needed)) {
            case Probe::NeedBytes:
                return FramerStep::need(needed);
            case Probe::Frame: {
                // Must be worked out before codec_ is assigned. For the first frame the codecs
                // differ, so the still empty streamHeader_ is never compared.
                const bool formatReady = codec != codec_ || !codec->sameStream(streamHeader_.data(), bytes);
                codec_ = codec;
                return takeFrame(bytes, codec->frameBytes(bytes), position, formatReady);
            }
            case Probe::NoFrame:
                break;
        }
    }
    // Nothing starts here: pass over the bytes up to the next that could
    // begin a frame (0xFF) or a tag ('I').
    const std::uint8_t* end = bytes + available;
    // Starts at the second byte because the first was just rejected, so each skip moves on by at
    // least one: 00 12 FF skips 2.
    const std::uint8_t* next = std::find_if(bytes + 1, end, [](std::uint8_t b) { return b == 0xFF || b == 'I'; });
    const std::uint64_t skipped = std::uint64_t(next - bytes);
    if (!codec_) {
        bytesBeforeFirstFrame_ += skipped;
        // Exactly 262144 bytes still pass; one more fails. Tags return earlier and so never reach
        // this count.
        if (bytesBeforeFirstFrame_ > kMaxBytesBeforeFirstFrame)
            return FramerStep::fail(kAudioFileStreamError_UnsupportedFileType);
    }
    return FramerStep::skip(skipped);
}

FramerStep ElementaryFramer::takeFrame(const std::uint8_t* frame, std::uint32_t frameBytes, std::int64_t position,
                                       bool formatReady) {
    FramerStep step;
    step.kind = FramerStep::Kind::Unit;
    step.bytes = frameBytes;
    if (const AudioStatus status = codec_->packets(frame, step)) return FramerStep::fail(status);
    step.formatReady = formatReady;
    if (formatReady) {
        // The format list is empty only before the first describe(). The offset is saved because
        // describe() returns a fresh description: with a first frame at 2048, a new format at
        // 900000 still reports 2048.
        const bool first = description_.formatList.empty();
        const std::int64_t dataOffset = first ? position : description_.dataOffset;
        description_ = codec_->describe(frame);
        description_.dataOffset = dataOffset;
        // streamHeader_ has 8 bytes, so no codec's headerBytes() may be larger.
        std::memcpy(streamHeader_.data(), frame, codec_->headerBytes());
    }
    inStep_ = true;
    return step;
}

}  // namespace platform::audio
