#pragma once
// Decodes compressed packets (MP3, AAC-LC, HE-AAC, HE-AACv2) with libavcodec
// and converts them with libswresample to 16-bit interleaved PCM at the rate
// and channel count of the first decoded audio. Used by one thread at a
// time (the queue thread). FFmpeg is loaded by the first decoder made
// (FfmpegLibrary.h); when it cannot be, no decoder is made.

#include "Platform/Audio/AudioOutputSink.h"
#include "Platform/Audio/AudioTypes.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::audio {

struct FfmpegLibrary;

// The AAC decoder configuration (AudioSpecificConfig) for format: taken from
// the magic cookie, which may be the configuration itself or an MP4 "esds"
// descriptor that holds it; made from the format when there is no usable
// cookie. Empty for formats that need none (MP3).
std::vector<std::uint8_t> audioSpecificConfig(const AudioStreamBasicDescription& format,
                                              const std::vector<std::uint8_t>& cookie);

class PacketDecoder {
public:
    // Converted audio: `frames` frames of `format`.
    using PcmOutput = std::function<void(const std::int16_t* samples, std::size_t frames, const PcmFormat& format)>;

    // nullptr, with *error, when the format cannot be decoded here (also
    // when FFmpeg is not installed: the error then says what to install).
    static std::unique_ptr<PacketDecoder> create(const AudioStreamBasicDescription& format,
                                                 const std::vector<std::uint8_t>& cookie, std::string* error);
    // Whether FFmpeg could be loaded. Asked after create() failed, it tells a
    // missing library (logged once, when it was found missing) from a stream
    // the decoder refuses.
    static bool ffmpegLoaded();

    ~PacketDecoder();
    PacketDecoder(const PacketDecoder&) = delete;
    PacketDecoder& operator=(const PacketDecoder&) = delete;

    // Decodes one packet, handing its audio to output (inside this call).
    // false: the packet could not be decoded and was skipped; the decoder
    // goes on with the next one.
    bool decode(const std::uint8_t* data, std::size_t size, const PcmOutput& output);

    // Forgets what the codec carries from packet to packet (after a stop).
    void flush();

    // The PCM format of the output; none before the first decoded audio.
    std::optional<PcmFormat> outputFormat() const { return output_; }

private:
    struct Codec;
    explicit PacketDecoder(std::unique_ptr<Codec> codec);
    static std::unique_ptr<Codec> openCodec(const FfmpegLibrary& av, int codecId,
                                            const std::vector<std::uint8_t>& config, std::string* error);
    bool convertFrame(const PcmOutput& output);

    std::unique_ptr<Codec> codec_;
    std::optional<PcmFormat> output_;
    std::vector<std::int16_t> pcm_;  // converted audio of one frame, reused
};

}  // namespace platform::audio
