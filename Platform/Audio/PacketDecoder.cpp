/*
 * Decodes AAC and MP3 packets to interleaved 16-bit PCM through FFmpeg functions reached by way of
 * a library loaded at run time. create picks the codec and, for AAC, the configuration it needs:
 * the cookie's own, or one built from the format's fields. decode then sends one packet and passes
 * the frames that come out through convertFrame, which resamples them and hands them to the
 * caller's output. The first usable frame fixes the output format in output_, and later frames are
 * converted to it, also after flush.
 */
#include "Platform/Audio/PacketDecoder.h"

#include "Platform/Audio/FfmpegLibrary.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace platform::audio {

namespace {

constexpr int kMaxChannels = 8;

// MPEG-4 audio object types of the decoder configuration.
constexpr unsigned kObjectAacLc = 2;
constexpr unsigned kObjectSbr = 5;
constexpr unsigned kObjectPs = 29;

// MPEG-4 descriptor tags inside an "esds" box.
constexpr std::uint8_t kTagEsDescriptor = 0x03;
constexpr std::uint8_t kTagDecoderConfig = 0x04;
constexpr std::uint8_t kTagDecoderSpecificInfo = 0x05;

// Packs fields from the highest bit down, as MPEG-4 configurations are laid out; unused bits of
// the last byte stay zero.
class BitWriter {
public:
    void put(unsigned value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            if (used_ % 8 == 0) bytes_.push_back(0);
            if ((value >> i) & 1u) bytes_.back() |= std::uint8_t(0x80u >> (used_ % 8));
            ++used_;
        }
    }
    std::vector<std::uint8_t> bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
    int used_ = 0;
};

void putSampleRate(BitWriter& bits, unsigned rate) {
    static const unsigned kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                      22050, 16000, 12000, 11025, 8000,  7350};
    // The position in kRates is the value written, so the order of the table matters: 44100 gives
    // 4.
    for (unsigned index = 0; index < std::size(kRates); ++index) {
        if (kRates[index] == rate) return bits.put(index, 4);
    }
    bits.put(15, 4);  // escape: the rate itself follows
    bits.put(rate, 24);
}

// The configuration a plain AAC, HE-AAC (explicit SBR) or HE-AACv2 (PS)
// stream of this format would carry.
std::vector<std::uint8_t> configFromFormat(const AudioStreamBasicDescription& format) {
    // The bound is 2^24 because the escape form has 24 bits for the rate. Zero, negative, NaN and
    // larger rates become 44100 before the conversion to unsigned.
    const unsigned rate = format.mSampleRate > 0 && format.mSampleRate < 16777216 ? unsigned(format.mSampleRate) : 44100;
    // The count is written as the channel configuration, where 7 means eight channels, so 8
    // becomes 7; a count of zero becomes 1.
    const unsigned channels = std::clamp(format.mChannelsPerFrame, 1u, 7u);
    BitWriter bits;
    if (format.mFormatID == kAudioFormatMPEG4AAC_HE || format.mFormatID == kAudioFormatMPEG4AAC_HE_V2) {
        const bool ps = format.mFormatID == kAudioFormatMPEG4AAC_HE_V2;
        // The format's rate is the output rate unless its packets are core
        // frames of 1024; the core runs at half the output rate.
        const unsigned coreRate = format.mFramesPerPacket == 1024 ? rate : rate / 2;
        // Both 44100 Hz with 2048 frames and 22050 Hz with 1024 describe a 22050 Hz core and 44100
        // Hz output.
        const unsigned outputRate = format.mFramesPerPacket == 1024 ? rate * 2 : rate;
        // The extension's object type leads and the core's comes after both rates; this order is
        // what makes the SBR or PS explicit.
        bits.put(ps ? kObjectPs : kObjectSbr, 5);
        putSampleRate(bits, coreRate);
        bits.put(ps ? 1 : channels, 4);  // a PS stream codes one channel
        putSampleRate(bits, outputRate);
        bits.put(kObjectAacLc, 5);
    } else {
        // The flags are taken as an object type if they fit the 5-bit field, which is how listItem
        // in Mp4Framer.cpp fills them; otherwise AAC LC is assumed.
        const unsigned object = format.mFormatFlags >= 1 && format.mFormatFlags <= 31 ? format.mFormatFlags : kObjectAacLc;
        bits.put(object, 5);
        putSampleRate(bits, rate);
        bits.put(channels, 4);
    }
    // LC at 44100 Hz in stereo thus becomes 00010 0100 0010 000, the bytes 0x12 0x10.
    bits.put(0, 3);  // 1024-sample frames, no core coder, no extension
    return bits.bytes();
}

// Reads an MPEG-4 descriptor header at p; false when it does not fit.
bool readDescriptor(const std::uint8_t*& p, const std::uint8_t* end, std::uint8_t* tag, std::size_t* length) {
    if (p >= end) return false;
    *tag = *p++;
    *length = 0;
    // For example, 0x81 0x00 gives 128, and 0x80 0x80 0x80 0x05 gives 5.
    for (int i = 0; i < 4; ++i) {  // up to four bytes of seven bits each
        if (p >= end) return false;
        const std::uint8_t byte = *p++;
        *length = (*length << 7) | (byte & 0x7f);
        if (!(byte & 0x80)) break;
    }
    return *length <= std::size_t(end - p);
}

// The DecoderSpecificInfo inside ES / decoder-config descriptors in [p, end).
std::optional<std::vector<std::uint8_t>> findSpecificInfo(const std::uint8_t* p, const std::uint8_t* end, int depth) {
    while (depth < 4 && p < end) {
        std::uint8_t tag = 0;
        std::size_t length = 0;
        if (!readDescriptor(p, end, &tag, &length)) return std::nullopt;
        const std::uint8_t* body = p;
        const std::uint8_t* bodyEnd = p + length;
        // p moves to the next sibling first, so an unknown tag or a fruitless descent just goes on
        // from there.
        p = bodyEnd;
        if (tag == kTagDecoderSpecificInfo) return std::vector<std::uint8_t>(body, bodyEnd);
        std::size_t skip = 0;
        if (tag == kTagEsDescriptor) {
            if (length < 3) return std::nullopt;
            const std::uint8_t flags = body[2];
            skip = 3;
            if (flags & 0x80) skip += 2;  // depends on another stream
            if (flags & 0x40) {           // a URL, with its length in front
                if (skip >= length) return std::nullopt;
                // Flags 0x40 with a URL of 5 bytes give 3 + 1 + 5 = 9. The sum can pass the
                // length; the test below catches that before body + skip is used.
                skip += 1 + body[skip];
            }
            if (flags & 0x20) skip += 2;  // OCR stream
        } else if (tag == kTagDecoderConfig) {
            skip = 13;  // object type, stream type, buffer size, bit rates
        } else {
            continue;
        }
        if (skip > length) return std::nullopt;
        if (auto found = findSpecificInfo(body + skip, bodyEnd, depth + 1)) return found;
    }
    return std::nullopt;
}

bool isAac(std::uint32_t formatId) {
    return formatId == kAudioFormatMPEG4AAC || formatId == kAudioFormatMPEG4AAC_HE ||
           formatId == kAudioFormatMPEG4AAC_HE_V2;
}

}  // namespace

std::vector<std::uint8_t> audioSpecificConfig(const AudioStreamBasicDescription& format,
                                              const std::vector<std::uint8_t>& cookie) {
    if (!isAac(format.mFormatID)) return {};
    // The top five bits hold the object type. A descriptor list begins with a small tag such as
    // 0x03, or with zero version bytes, and both give 0 here, while 0x12 gives 2.
    if (cookie.size() >= 2 && (cookie[0] >> 3) != 0) return cookie;  // an object type: the configuration itself
    if (!cookie.empty()) {
        // An "esds" payload, with or without its version and flags in front.
        const std::uint8_t* p = cookie.data();
        const std::uint8_t* end = p + cookie.size();
        if (cookie.size() > 4 && cookie[0] == 0 && cookie[1] == 0 && cookie[2] == 0 && cookie[3] == 0) p += 4;
        if (auto info = findSpecificInfo(p, end, 0); info && info->size() >= 2 && ((*info)[0] >> 3) != 0) return *info;
    }
    return configFromFormat(format);
}

struct PacketDecoder::Codec {
    explicit Codec(const FfmpegLibrary& library) : av(library) {}

    const FfmpegLibrary& av;  // the loaded FFmpeg, kept for the process
    AVCodecContext* context = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    SwrContext* resampler = nullptr;
    // What the resampler was made for.
    int inRate = 0;
    // No real sample format is negative, so this value matches none.
    int inFormat = -1;
    AVChannelLayout inLayout{};

    // Also runs on a half-built Codec when openCodec fails; these FFmpeg calls accept null
    // handles. Freeing the context frees its extradata too.
    ~Codec() {
        av.swr_free(&resampler);
        av.av_frame_free(&frame);
        av.av_packet_free(&packet);
        av.avcodec_free_context(&context);
        av.av_channel_layout_uninit(&inLayout);
    }
};

std::unique_ptr<PacketDecoder::Codec> PacketDecoder::openCodec(const FfmpegLibrary& av, int codecId,
                                                              const std::vector<std::uint8_t>& config,
                                                              std::string* error) {
    auto fail = [&](const char* why) {
        if (error) *error = why;
        return nullptr;
    };
    const AVCodec* decoder = av.avcodec_find_decoder(AVCodecID(codecId));
    if (!decoder) return fail("libavcodec has no decoder for this format");
    auto codec = std::make_unique<Codec>(av);
    codec->context = av.avcodec_alloc_context3(decoder);
    codec->packet = av.av_packet_alloc();
    codec->frame = av.av_frame_alloc();
    if (!codec->context || !codec->packet || !codec->frame) return fail("out of memory for the decoder");
    if (!config.empty()) {
        // FFmpeg requires extradata from its own allocator with zeroed padding behind it, as its
        // bit readers may read past the end; the context owns it from here.
        codec->context->extradata =
            static_cast<std::uint8_t*>(av.av_mallocz(config.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!codec->context->extradata) return fail("out of memory for the decoder");
        std::memcpy(codec->context->extradata, config.data(), config.size());
        codec->context->extradata_size = int(config.size());
    }
    if (av.avcodec_open2(codec->context, decoder, nullptr) < 0) {
        return fail("the decoder refused the stream's configuration");
    }
    return codec;
}

std::unique_ptr<PacketDecoder> PacketDecoder::create(const AudioStreamBasicDescription& format,
                                                     const std::vector<std::uint8_t>& cookie, std::string* error) {
    if (format.mFormatID != kAudioFormatMPEGLayer3 && !isAac(format.mFormatID)) {
        if (error) *error = "no decoder for this format";
        return nullptr;
    }
    // FFmpeg is loaded here, by the first decoder the process makes.
    const FfmpegLibrary* av = ffmpegLibrary(error);
    if (!av) return nullptr;

    std::unique_ptr<Codec> codec;
    if (format.mFormatID == kAudioFormatMPEGLayer3) {
        codec = openCodec(*av, AV_CODEC_ID_MP3, {}, error);
    } else {
        codec = openCodec(*av, AV_CODEC_ID_AAC, audioSpecificConfig(format, cookie), error);
        // A cookie may yield a configuration the decoder refuses, so the one from the format gets
        // a try. Without a cookie the first attempt used that already.
        if (!codec && !cookie.empty()) codec = openCodec(*av, AV_CODEC_ID_AAC, configFromFormat(format), error);
    }
    if (!codec) return nullptr;
    return std::unique_ptr<PacketDecoder>(new PacketDecoder(std::move(codec)));
}

bool PacketDecoder::ffmpegLoaded() {
    return ffmpegLibrary(nullptr) != nullptr;
}

PacketDecoder::PacketDecoder(std::unique_ptr<Codec> codec) : codec_(std::move(codec)) {}
// Defaulted here, where Codec is complete, as the unique_ptr must be able to delete it.
PacketDecoder::~PacketDecoder() = default;

bool PacketDecoder::decode(const std::uint8_t* data, std::size_t size, const PcmOutput& output) {
    // av_new_packet takes an int and adds the padding, so the size must leave room for it.
    if (!data || size == 0 || size > std::size_t(INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) return false;
    const FfmpegLibrary& av = codec_->av;
    AVPacket* packet = codec_->packet;
    av.av_packet_unref(packet);
    if (av.av_new_packet(packet, int(size)) < 0) return false;
    std::memcpy(packet->data, data, size);
    const int sent = av.avcodec_send_packet(codec_->context, packet);
    av.av_packet_unref(packet);
    if (sent < 0) return false;
    bool ok = true;
    // One packet may give no frame, one or several. Reading until EAGAIN empties the decoder for
    // the next send; getting no frame still counts as success.
    for (;;) {
        const int received = av.avcodec_receive_frame(codec_->context, codec_->frame);
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) break;
        if (received < 0) {
            ok = false;
            break;
        }
        // A frame that fails to convert spoils the result but not the loop, so the frames behind
        // it are still fetched.
        if (!convertFrame(output)) ok = false;
        av.av_frame_unref(codec_->frame);
    }
    return ok;
}

bool PacketDecoder::convertFrame(const PcmOutput& output) {
    const FfmpegLibrary& av = codec_->av;
    AVFrame* frame = codec_->frame;
    const int channels = frame->ch_layout.nb_channels;
    if (frame->nb_samples <= 0 || frame->sample_rate <= 0 || channels <= 0) return false;
    // If the first frame is 44100 Hz stereo, a later 48000 Hz mono one still comes out as 44100 Hz
    // stereo.
    if (!output_) output_ = PcmFormat{frame->sample_rate, std::min(channels, kMaxChannels)};

    // A resampler serves one input format, so it is rebuilt when the rate, sample format or layout
    // changes, and after flush.
    if (!codec_->resampler || codec_->inRate != frame->sample_rate || codec_->inFormat != frame->format ||
        av.av_channel_layout_compare(&codec_->inLayout, &frame->ch_layout) != 0) {
        av.swr_free(&codec_->resampler);
        AVChannelLayout outLayout;
        av.av_channel_layout_default(&outLayout, output_->channels);
        const int made = av.swr_alloc_set_opts2(&codec_->resampler, &outLayout, AV_SAMPLE_FMT_S16,
                                                output_->sampleRate, &frame->ch_layout,
                                                AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr);
        av.av_channel_layout_uninit(&outLayout);
        if (made < 0 || av.swr_init(codec_->resampler) < 0) {
            av.swr_free(&codec_->resampler);
            return false;
        }
        codec_->inRate = frame->sample_rate;
        codec_->inFormat = frame->format;
        av.av_channel_layout_uninit(&codec_->inLayout);
        av.av_channel_layout_copy(&codec_->inLayout, &frame->ch_layout);
    }

    // This is an upper bound that includes samples the resampler still holds, so it may exceed
    // what swr_convert returns.
    const int capacity = av.swr_get_out_samples(codec_->resampler, frame->nb_samples);
    if (capacity <= 0) return false;
    pcm_.resize(std::size_t(capacity) * std::size_t(output_->channels));
    auto* out = reinterpret_cast<std::uint8_t*>(pcm_.data());
    const int converted = av.swr_convert(codec_->resampler, &out, capacity,
                                         const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples);
    if (converted < 0) return false;
    // Zero frames is no failure: the resampler may be holding the input back.
    if (converted > 0) output(pcm_.data(), std::size_t(converted), *output_);
    return true;
}

void PacketDecoder::flush() {
    // output_ stays as it is, so audio after the flush keeps the format the caller already has.
    codec_->av.avcodec_flush_buffers(codec_->context);
    codec_->av.swr_free(&codec_->resampler);  // drops what it delayed; made anew on the next frame
}

}  // namespace platform::audio
