// The decoder configuration the queue hands to libavcodec: taken from the
// stream's cookie in either of its forms, or made from the format.
#include "Platform/Audio/PacketDecoder.h"

#include <gtest/gtest.h>

namespace {

using namespace platform::audio;
using Bytes = std::vector<std::uint8_t>;

// Sets only the fields that vary between the cases; the others keep the defaults of the struct.
AudioStreamBasicDescription format(std::uint32_t id, double rate, std::uint32_t channels, std::uint32_t framesPerPacket = 1024) {
    AudioStreamBasicDescription f;
    f.mFormatID = id;
    f.mSampleRate = rate;
    f.mChannelsPerFrame = channels;
    f.mFramesPerPacket = framesPerPacket;
    return f;
}

// An "esds" payload: ES descriptor > decoder config > specific info.
Bytes esds(const Bytes& config, bool withVersion, std::uint8_t esFlags = 0) {
    Bytes info = {0x05, std::uint8_t(config.size())};
    info.insert(info.end(), config.begin(), config.end());
    // The 13 counts the bytes from 0x40 up to the end of this list; the specific info is appended
    // after them and included in the length.
    Bytes decoderConfig = {0x04, std::uint8_t(13 + info.size()), 0x40, 0x15, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0};
    decoderConfig.insert(decoderConfig.end(), info.begin(), info.end());
    Bytes esHeader = {0x00, 0x01, esFlags};
    // Each flag announces an optional field before the decoder config: 0x80 a two-byte stream id,
    // 0x40 a URL with a length byte. With 0xC0 the header grows from 3 to 9 bytes, and a reader
    // that ignored the flags would look for the next tag in the wrong place.
    if (esFlags & 0x80) esHeader.insert(esHeader.end(), {0x00, 0x02});
    if (esFlags & 0x40) esHeader.insert(esHeader.end(), {0x03, 'a', 'b', 'c'});
    // 0x80 contributes seven zero bits and says that the length goes on, so only the last byte
    // counts. For a 2-byte config without flags it is 3 + 19 = 22; it must stay below 128.
    Bytes es = {0x03, 0x80, 0x80, std::uint8_t(esHeader.size() + decoderConfig.size())};  // a padded length
    es.insert(es.end(), esHeader.begin(), esHeader.end());
    es.insert(es.end(), decoderConfig.begin(), decoderConfig.end());
    if (withVersion) es.insert(es.begin(), {0, 0, 0, 0});
    return es;
}

TEST(AudioSpecificConfig, ComesFromTheCookieOrTheFormat) {
    const Bytes lcStereo44k = {0x12, 0x10};
    // Differs from the 44.1 kHz stereo format of the cookie cases, so the result shows which
    // source was used.
    const Bytes implicitHe = {0x13, 0x88};  // AAC-LC at 22050 Hz mono, as in an ADTS stream
    Bytes cutShort = esds(implicitHe, true);
    // Leaves 4 bytes of version, 4 of tag and length, the 3-byte header and the tag of the decoder
    // config, but not its length.
    cutShort.resize(12);
    struct Case {
        const char* what;
        AudioStreamBasicDescription format;
        Bytes cookie;
        Bytes expected;
    };
    // An unusable cookie falls back to the format. For HE-AAC, 88200 Hz with 2048 frames per
    // packet and 44100 Hz with 1024 describe the same stream, a 44100 Hz core doubled on output,
    // so both give the same bytes. HE-AAC v2 at 44100 Hz stereo is written as a mono core at 22050
    // Hz. The rate 37800 has no index, so index 15 is written, followed by the rate itself in 24
    // bits.
    const Case cases[] = {
        {"MP3 needs none", format(kAudioFormatMPEGLayer3, 44100, 2), {}, {}},
        {"the configuration itself", format(kAudioFormatMPEG4AAC, 44100, 2), implicitHe, implicitHe},
        {"esds with version and flags", format(kAudioFormatMPEG4AAC, 44100, 2), esds(implicitHe, true), implicitHe},
        {"bare ES descriptor", format(kAudioFormatMPEG4AAC, 44100, 2), esds(implicitHe, false), implicitHe},
        {"ES descriptor with dependency and URL", format(kAudioFormatMPEG4AAC, 44100, 2), esds(implicitHe, false, 0xC0),
         implicitHe},
        {"esds cut short", format(kAudioFormatMPEG4AAC, 44100, 2), cutShort, lcStereo44k},
        {"no cookie", format(kAudioFormatMPEG4AAC, 44100, 2), {}, lcStereo44k},
        {"a one-byte cookie", format(kAudioFormatMPEG4AAC, 44100, 2), {0x12}, lcStereo44k},
        {"HE-AAC from its format", format(kAudioFormatMPEG4AAC_HE, 88200, 2, 2048), {}, {0x2A, 0x10, 0x88, 0x00}},
        {"HE-AAC given at its core rate", format(kAudioFormatMPEG4AAC_HE, 44100, 2, 1024), {}, {0x2A, 0x10, 0x88, 0x00}},
        {"HE-AAC v2 from its format", format(kAudioFormatMPEG4AAC_HE_V2, 44100, 2, 2048), {}, {0xEB, 0x8A, 0x08, 0x00}},
        {"a rate outside the table", format(kAudioFormatMPEG4AAC, 37800, 2), {}, {0x17, 0x80, 0x49, 0xD4, 0x10}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(audioSpecificConfig(c.format, c.cookie), c.expected) << c.what;
    }
}

TEST(PacketDecoder, OpensForEveryFormatTheQueueTakes) {
    const AudioStreamBasicDescription formats[] = {
        format(kAudioFormatMPEGLayer3, 44100, 2, 1152), format(kAudioFormatMPEG4AAC, 44100, 2),
        format(kAudioFormatMPEG4AAC_HE, 44100, 2, 2048), format(kAudioFormatMPEG4AAC_HE_V2, 44100, 2, 2048)};
    for (const auto& f : formats) {
        std::string error;
        // With an empty cookie the decoder has to work from the format alone.
        auto decoder = PacketDecoder::create(f, {}, &error);
        ASSERT_TRUE(decoder) << error;
        EXPECT_FALSE(decoder->outputFormat()) << "no format before the first audio";
        const Bytes noise = {0xFF, 0x00, 0x13, 0x37, 0x42};
        EXPECT_FALSE(decoder->decode(noise.data(), noise.size(), [](const std::int16_t*, std::size_t, const PcmFormat&) {}));
        // To libavcodec an empty packet marks the end of the stream, so it must not count as
        // decoded audio here.
        EXPECT_FALSE(decoder->decode(nullptr, 0, [](const std::int16_t*, std::size_t, const PcmFormat&) {}));
    }
    std::string error;
    // Linear PCM is refused, and the caller must be told why through error.
    EXPECT_FALSE(PacketDecoder::create(format(kAudioFormatLinearPCM, 44100, 2), {}, &error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
