/*
 * Turns an MP4 stream, fed forward in pieces, into single AAC packets. walkBoxes steps over the
 * top-level boxes until the movie box has filled track_ and description_; the media data header
 * then sets inMediaData_, which stays set and sends later steps to nextSample. From there the
 * sample tables alone decide what is a packet and what is a gap. nextSample_ is the shared cursor:
 * nextSample advances it and seek replaces it, so after a seek the bytes fed must restart at the
 * offset it gave.
 */
#include "Platform/Audio/Mp4Framer.h"

#include "Platform/Audio/AudioFileStream.h"
#include "Platform/Audio/AudioSpecificConfig.h"

#include <algorithm>

namespace platform::audio {

namespace {

AudioFormatListItem listItem(double sampleRate, std::uint32_t formatId, std::uint32_t objectType,
                             std::uint32_t framesPerPacket, std::uint32_t channels) {
    AudioFormatListItem item;
    item.mASBD.mSampleRate = sampleRate;
    item.mASBD.mFormatID = formatId;
    item.mASBD.mFormatFlags = objectType;
    item.mASBD.mFramesPerPacket = framesPerPacket;
    item.mASBD.mChannelsPerFrame = channels;
    return item;
}

// The formats the track decodes as, best first: with SBR the HE-AAC output
// (twice the frames, at the extension rate), with parametric stereo the
// HE-AAC v2 output before it; last the core AAC the data format names.
std::vector<AudioFormatListItem> formatsOf(const aac::AudioSpecificConfig& config, std::uint32_t channels) {
    std::vector<AudioFormatListItem> formats;
    if (config.ps)
        formats.push_back(listItem(config.extensionSampleRate, kAudioFormatMPEG4AAC_HE_V2, aac::kObjectTypePs,
                                   2 * config.framesPerPacket, 2));
    // Twice the frames at the extension rate keeps a packet's duration: 1024 frames at 22050 Hz
    // last as long as 2048 at 44100 Hz.
    if (config.sbr)
        formats.push_back(listItem(config.extensionSampleRate, kAudioFormatMPEG4AAC_HE, aac::kObjectTypeSbr,
                                   2 * config.framesPerPacket, channels));
    // Pushed unconditionally and last, since readMovie takes back() as the data format.
    formats.push_back(
        listItem(config.sampleRate, kAudioFormatMPEG4AAC, config.objectType, config.framesPerPacket, channels));
    return formats;
}

}  // namespace

FramerStep Mp4Framer::step(const std::uint8_t* bytes, std::size_t available, std::int64_t position) {
    return inMediaData_ ? nextSample(available, position) : walkBoxes(bytes, available, position);
}

FramerStep Mp4Framer::walkBoxes(const std::uint8_t* bytes, std::size_t available, std::int64_t position) {
    const std::size_t headerBytes = mp4::boxHeaderBytes(bytes, available);
    // With under 8 bytes this asks for 8; if those announce a 64-bit size, the next call asks for
    // 16.
    if (available < headerBytes) return FramerStep::need(headerBytes);
    const auto header = mp4::readBoxHeader(bytes);
    if (!header) return FramerStep::fail(kAudioFileStreamError_InvalidFile);

    if (header->type == fourCC("mdat")) {
        if (!track_) return FramerStep::fail(kAudioFileStreamError_NotOptimized);
        // Sample offsets count from the start of the file and ascend, so testing the first covers
        // them all: with the box at 4000 and an 8-byte header, it must be 4008 or more.
        if (track_->sampleOffsets.front() < position + std::int64_t(header->headerBytes))
            return FramerStep::fail(kAudioFileStreamError_InvalidFile);  // samples inside the headers
        inMediaData_ = true;
        FramerStep step = FramerStep::skip(header->headerBytes);
        step.formatReady = true;
        return step;
    }
    if (header->size == 0) return FramerStep::fail(kAudioFileStreamError_InvalidFile);  // nothing could follow it
    if (header->type == fourCC("moov") && !track_) {
        if (header->size > mp4::kMaxMovieBytes) return FramerStep::fail(kAudioFileStreamError_InvalidFile);
        // Nothing is consumed here, so the movie is parsed only once it lies whole in the buffer.
        if (available < header->size) return FramerStep::need(header->size);
        if (const AudioStatus status = readMovie(bytes, std::size_t(header->size))) return FramerStep::fail(status);
    }
    return FramerStep::skip(header->size);
}

AudioStatus Mp4Framer::readMovie(const std::uint8_t* movie, std::size_t size) {
    mp4::AudioTrack track;
    if (const AudioStatus status = mp4::readMovie(movie, size, track)) return status;
    const auto config = aac::parseAudioSpecificConfig(track.decoderConfig.data(), track.decoderConfig.size());
    if (!config) return kAudioFileStreamError_InvalidFile;
    const std::uint32_t channels =
        config->channelConfiguration ? aac::channelsOfConfiguration(config->channelConfiguration) : track.channels;
    description_.dataOffset = track.sampleOffsets.front();
    description_.formatList = formatsOf(*config, channels);
    description_.format = description_.formatList.back().mASBD;
    description_.magicCookie = track.decoderConfig;
    // Set last: a filled track_ tells walkBoxes that the description is complete too.
    track_ = std::move(track);
    return kNoErr;
}

FramerStep Mp4Framer::nextSample(std::size_t available, std::int64_t position) {
    const auto& offsets = track_->sampleOffsets;
    const auto& sizes = track_->sampleSizes;
    // Empty samples would read as the end of the stream to a decoder.
    while (nextSample_ < sizes.size() && sizes[nextSample_] == 0) ++nextSample_;
    if (nextSample_ == sizes.size()) return FramerStep::skip(available);  // what follows the last sample
    const std::int64_t offset = offsets[nextSample_];
    // At position 5000 with the sample at 5200, 200 bytes are passed over, which brings the stream
    // to the sample's first byte.
    if (position < offset) return FramerStep::skip(std::uint64_t(offset - position));
    if (position > offset) return FramerStep::fail(kAudioFileStreamError_InvalidFile);
    const std::uint32_t size = sizes[nextSample_];
    if (available < size) return FramerStep::need(size);
    ++nextSample_;
    FramerStep step;
    step.kind = FramerStep::Kind::Unit;
    step.bytes = size;
    step.packetCount = 1;
    step.packets[0] = {0, size};
    return step;
}

std::optional<std::int64_t> Mp4Framer::byteToPacket(std::int64_t byte) const {
    if (!inMediaData_ || byte < 0) return std::nullopt;
    const auto& offsets = track_->sampleOffsets;
    // Offsets stay within 2^56, so capping byte at 2^60 keeps the sum from overflowing.
    const std::int64_t target = offsets.front() + std::min(byte, std::int64_t(1) << 60);
    // The last packet that begins at or before the target.
    const auto after = std::upper_bound(offsets.begin(), offsets.end(), target);
    // With offsets 1000, 1300 and 1700, byte 350 makes the target 1350; upper_bound points at
    // 1700, index 2, and the result is packet 1. As byte is not negative, the index is at least 1.
    return std::int64_t(after - offsets.begin()) - 1;
}

AudioStatus Mp4Framer::seek(std::int64_t packet, std::int64_t& streamOffset) {
    if (!inMediaData_) return kAudioFileStreamError_DataUnavailable;
    if (packet < 0 || packet >= std::int64_t(track_->sampleOffsets.size()))
        return kAudioFileStreamError_InvalidPacketOffset;
    // Empty samples count in packet numbers too; landing on one makes nextSample move on to the
    // next sample that has bytes.
    nextSample_ = std::size_t(packet);
    streamOffset = track_->sampleOffsets[nextSample_];
    return kNoErr;
}

}  // namespace platform::audio
