// The push parser: keeps the stream position, the carry-over of a unit split
// across chunks and the listener calls; the framers (ElementaryFramer for
// MP3 and ADTS, Mp4Framer for MP4) say what the bytes at the position are.
//
// Positions are stream offsets: the count of bytes fed before them (a seek
// moves the count to the packet's file offset). A chunk is parsed in place;
// only when a unit (frame, box header, movie box, sample) runs past a chunk's
// end are its first bytes copied to `carry_`, and the next chunks top that up
// to exactly the unit's length. So the carry-over never holds more than the
// one unit the framer asked for, and every unit after it in the chunk is
// again parsed in place.
//
// Threads: none of its own. parseBytes and seek run on the caller's thread,
// the listener is called from within parseBytes; callers do not call in from
// two threads at once, nor call parseBytes or seek from within a callback.

#include "Platform/Audio/AudioFileStream.h"

#include "Platform/Audio/ElementaryFramer.h"
#include "Platform/Audio/Mp4Framer.h"

#include <algorithm>
#include <limits>
#include <memory>

namespace platform::audio {

namespace {

// Bytes of the stream's start that tell an MP4 file (a top-level box type
// at offset 4) from an elementary stream.
constexpr std::size_t kSniffBytes = 8;
constexpr std::uint64_t kMaxBatchBytes = std::uint64_t(1) << 30;

bool startsLikeMp4(const std::uint8_t* p) {
    const std::uint32_t type =
        (std::uint32_t(p[4]) << 24) | (std::uint32_t(p[5]) << 16) | (std::uint32_t(p[6]) << 8) | p[7];
    for (const std::uint32_t topLevel :
         {fourCC("ftyp"), fourCC("moov"), fourCC("mdat"), fourCC("free"), fourCC("skip"), fourCC("wide")})
        if (type == topLevel) return true;
    return false;
}

class PushAudioFileStream final : public AudioFileStream {
public:
    explicit PushAudioFileStream(AudioFileStreamListener& listener) : listener_(listener) {}

    AudioStatus parseBytes(const std::uint8_t* data, std::size_t size) override {
        if (error_) return error_;
        if (size == 0) return kNoErr;
        const std::int64_t chunkStart = fedEnd_;
        fedEnd_ += std::int64_t(size);
        const AudioStatus status = parseChunk(data, chunkStart);
        flushPackets();
        if (status) {
            error_ = status;
            carry_ = {};
            carryHead_ = 0;
        }
        return status;
    }

    std::optional<std::int64_t> dataOffset() const override {
        if (!reported_) return std::nullopt;
        return firstDataOffset_;
    }
    std::optional<AudioStreamBasicDescription> dataFormat() const override {
        if (!reported_) return std::nullopt;
        return reported_->format;
    }
    std::optional<std::vector<AudioFormatListItem>> formatList() const override {
        if (!reported_) return std::nullopt;
        return reported_->formatList;
    }
    std::optional<std::vector<std::uint8_t>> magicCookie() const override {
        if (!reported_) return std::nullopt;
        return reported_->magicCookie;
    }

    std::optional<std::int64_t> byteToPacket(std::int64_t byte) const override {
        if (!mp4_ || error_) return std::nullopt;
        return mp4_->byteToPacket(byte);
    }

    AudioStatus seek(std::int64_t packet, std::int64_t* dataByteOffset) override {
        if (error_) return error_;
        if (!mp4_) return kAudioFileStreamError_UnsupportedFileType;
        std::int64_t streamOffset = 0;
        if (const AudioStatus status = mp4_->seek(packet, streamOffset)) return status;
        // The next bytes fed are the packet's own.
        position_ = fedEnd_ = streamOffset;
        clearCarry();
        if (dataByteOffset) *dataByteOffset = streamOffset - firstDataOffset_;
        return kNoErr;
    }

private:
    // Parses from position_ up to fedEnd_; the chunk holds the stream bytes
    // from chunkStart to fedEnd_, and the carry-over those from position_ to
    // (at least) chunkStart when position_ lies before it.
    AudioStatus parseChunk(const std::uint8_t* chunk, std::int64_t chunkStart) {
        while (position_ < fedEnd_) {
            const bool fromCarry = position_ < chunkStart;
            if (!fromCarry) clearCarry();
            const std::uint8_t* bytes = fromCarry ? carry_.data() + carryHead_ : chunk + (position_ - chunkStart);
            const std::size_t available = fromCarry ? carry_.size() - carryHead_ : std::size_t(fedEnd_ - position_);

            FramerStep step = FramerStep::need(kSniffBytes);
            if (framer_ || available >= kSniffBytes) {
                if (!framer_) chooseFramer(bytes);
                step = framer_->step(bytes, available, position_);
            }

            // A framer asks for more than it was shown and moves on by at
            // least a byte; anything else would stall the parse.
            const bool stalls = step.kind == FramerStep::Kind::NeedBytes ? step.bytes <= available : step.bytes == 0;
            if (step.kind != FramerStep::Kind::Fail && stalls) return kAudioFileStreamError_InvalidFile;

            switch (step.kind) {
                case FramerStep::Kind::Fail:
                    return step.status;
                case FramerStep::Kind::NeedBytes:
                    if (!fromCarry) {
                        carry_.assign(bytes, bytes + available);
                        carryHead_ = 0;
                        return kNoErr;
                    }
                    // Top the carry-over up from the chunk, as far as the unit or the chunk goes.
                    {
                        const std::int64_t carryEnd = position_ + std::int64_t(available);
                        const std::uint64_t wanted = step.bytes - available;
                        const std::uint64_t inChunk = std::uint64_t(fedEnd_ - carryEnd);
                        const std::uint8_t* from = chunk + (carryEnd - chunkStart);
                        if (carryHead_ > available) {  // drop what was parsed, at most once per byte kept
                            carry_.erase(carry_.begin(), carry_.begin() + std::ptrdiff_t(carryHead_));
                            carryHead_ = 0;
                        }
                        carry_.insert(carry_.end(), from, from + std::min(wanted, inChunk));
                        if (wanted > inChunk) return kNoErr;
                    }
                    continue;
                case FramerStep::Kind::Skip:
                case FramerStep::Kind::Unit:
                    break;
            }

            if (step.formatReady) report(framer_->description());
            if (step.packetCount > 0) {
                // Packets in the carry-over go out at once: it changes with the next unit.
                if (fromCarry) flushPackets();
                queuePackets(step, bytes);
                if (fromCarry) flushPackets();
            }

            if (step.bytes > std::uint64_t(std::numeric_limits<std::int64_t>::max() - position_))
                return kAudioFileStreamError_InvalidFile;
            position_ += std::int64_t(step.bytes);
            if (fromCarry && position_ < chunkStart) carryHead_ += std::size_t(step.bytes);
        }
        clearCarry();
        return kNoErr;
    }

    void clearCarry() {
        carry_.clear();
        carryHead_ = 0;
    }

    void chooseFramer(const std::uint8_t* firstBytes) {
        if (startsLikeMp4(firstBytes)) {
            auto mp4 = std::make_unique<Mp4Framer>();
            mp4_ = mp4.get();
            framer_ = std::move(mp4);
        } else {
            framer_ = std::make_unique<ElementaryFramer>();
        }
    }

    // DataOffset once, then the format and readiness; packets found before
    // belong to the previous format and go out first.
    void report(const StreamDescription& description) {
        flushPackets();
        const bool first = !reported_;
        reported_ = description;
        if (first) {
            firstDataOffset_ = description.dataOffset;
            listener_.propertyChanged(*this, AudioFileStreamProperty::DataOffset);
        }
        listener_.propertyChanged(*this, AudioFileStreamProperty::DataFormat);
        listener_.propertyChanged(*this, AudioFileStreamProperty::ReadyToProducePackets);
    }

    // Adds the packets of the step's unit, which begins at unit.
    void queuePackets(const FramerStep& step, const std::uint8_t* unit) {
        // Offsets and sizes are 32-bit: a batch spans less than that.
        if (!batch_.empty() && std::uint64_t(unit - batchBase_) + step.bytes > kMaxBatchBytes) flushPackets();
        if (batch_.empty()) batchBase_ = unit;
        const auto unitOffset = std::uint32_t(unit - batchBase_);
        for (std::uint32_t i = 0; i < step.packetCount; ++i) {
            AudioStreamPacketDescription description;
            description.mStartOffset = unitOffset + step.packets[i].offset;
            description.mDataByteSize = step.packets[i].size;
            batch_.push_back(description);
            batchBytes_ = unitOffset + step.packets[i].offset + step.packets[i].size;
        }
    }

    void flushPackets() {
        if (batch_.empty()) return;
        listener_.packets(*this, batchBytes_, std::uint32_t(batch_.size()), batchBase_, batch_.data());
        batch_.clear();
        batchBytes_ = 0;
    }

    AudioFileStreamListener& listener_;
    std::unique_ptr<Framer> framer_;  // chosen by the stream's first bytes
    Mp4Framer* mp4_ = nullptr;        // framer_, when the stream is MP4
    AudioStatus error_ = kNoErr;      // the first parse error; the stream is unusable from then on
    std::int64_t fedEnd_ = 0;         // stream offset just past the last byte fed
    std::int64_t position_ = 0;       // stream offset of the next byte to parse; past fedEnd_ while a skip runs on
    // While position_ lies before the current chunk: the bytes from position_
    // on, from carry_[carryHead_] (parsed bytes are dropped only when topping up).
    std::vector<std::uint8_t> carry_;
    std::size_t carryHead_ = 0;
    // Packets of the current chunk not yet handed over; their offsets count from batchBase_.
    const std::uint8_t* batchBase_ = nullptr;
    std::vector<AudioStreamPacketDescription> batch_;
    std::uint32_t batchBytes_ = 0;
    std::optional<StreamDescription> reported_;  // the format as last reported
    std::int64_t firstDataOffset_ = 0;           // the data offset, reported once
};

}  // namespace

std::unique_ptr<AudioFileStream> AudioFileStream::open(AudioFileStreamListener& listener) {
    return std::make_unique<PushAudioFileStream>(listener);
}

}  // namespace platform::audio
