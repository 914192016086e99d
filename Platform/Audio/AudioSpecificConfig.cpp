/*
 * Reads the bit-packed setup of an AAC decoder into its fields, and packs the plain two-byte form.
 * The parser takes fields off one BitReader strictly in stream order, because where a field lies
 * depends on the values before it. SBR can show up early, as an object type wrapped around the
 * core one, or late, in an extension behind the general audio part, which therefore has to be
 * skipped to the exact bit.
 */
#include "Platform/Audio/AudioSpecificConfig.h"

#include <algorithm>
#include <iterator>

namespace platform::audio::aac {

namespace {

constexpr std::uint32_t kSampleRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                            22050, 16000, 12000, 11025, 8000,  7350};
constexpr std::uint32_t kExplicitRateIndex = 15;
constexpr std::uint32_t kSyncExtensionSbr = 0x2b7;
constexpr std::uint32_t kSyncExtensionPs = 0x548;

// Most significant bit first; reading past the end yields zeros and marks
// the reader overrun, so a caller checks once at the end.
class BitReader {
public:
    BitReader(const std::uint8_t* bytes, std::size_t size) : bytes_(bytes), bitsTotal_(size * 8) {}

    std::uint32_t read(unsigned bits) {
        std::uint32_t value = 0;
        for (unsigned i = 0; i < bits; ++i) {
            value <<= 1;
            // The value has already been shifted, so missing bits become low zeros: read(4) with
            // only the bits 11 left gives 12. position_ stays at bitsTotal_, which keeps
            // bitsLeft() from wrapping below zero.
            if (position_ >= bitsTotal_) {
                overrun_ = true;
                continue;
            }
            value |= (bytes_[position_ / 8] >> (7 - position_ % 8)) & 1u;
            ++position_;
        }
        return value;
    }
    std::size_t bitsLeft() const { return bitsTotal_ - position_; }
    bool overrun() const { return overrun_; }

private:
    const std::uint8_t* bytes_;
    std::size_t bitsTotal_;
    std::size_t position_ = 0;
    bool overrun_ = false;
};

std::uint32_t readObjectType(BitReader& r) {
    const std::uint32_t type = r.read(5);
    // 31 is an escape: six more bits are added to 32, so 31 followed by 10 means type 42.
    return type == 31 ? 32 + r.read(6) : type;
}

// 0 for a reserved index.
std::uint32_t readSampleRate(BitReader& r) {
    const std::uint32_t index = r.read(4);
    return index == kExplicitRateIndex ? r.read(24) : sampleRateOfIndex(index);
}

// Object types whose config is a GASpecificConfig.
bool isGeneralAudio(std::uint32_t type) {
    static constexpr std::uint32_t kTypes[] = {1, 2, 3, 4, 6, 7, 17, 19, 20, 21, 22, 23};
    return std::find(std::begin(kTypes), std::end(kTypes), type) != std::end(kTypes);
}

// The GASpecificConfig that follows the channel configuration; false when
// what follows it cannot be located (a program config element is not read).
bool skipGeneralAudioConfig(BitReader& r, AudioSpecificConfig& config) {
    const bool shortFrames = r.read(1) != 0;
    config.framesPerPacket = shortFrames ? 960 : 1024;
    if (r.read(1)) r.read(14);  // dependsOnCoreCoder: coreCoderDelay
    const bool extensionFlag = r.read(1) != 0;
    // Configuration 0 puts a program config element here, whose length is not worked out, so the
    // reader's position is useless for finding an extension. framesPerPacket is already set by
    // now.
    if (config.channelConfiguration == 0) return false;
    if (config.objectType == 6 || config.objectType == 20) r.read(3);  // layerNr
    if (extensionFlag) {
        if (config.objectType == 22) r.read(16);  // numOfSubFrame, layer_length
        if (config.objectType == 17 || config.objectType == 19 || config.objectType == 20 || config.objectType == 23)
            r.read(3);  // resilience flags
        r.read(1);      // extensionFlag3
    }
    return true;
}

}  // namespace

std::uint32_t sampleRateOfIndex(std::uint32_t index) { return index < 13 ? kSampleRates[index] : 0; }

std::uint32_t channelsOfConfiguration(std::uint32_t configuration) {
    // Configurations 1 to 6 equal their channel count; 7 is the exception, and anything above it
    // gives 0.
    if (configuration == 7) return 8;
    return configuration < 7 ? configuration : 0;
}

std::optional<AudioSpecificConfig> parseAudioSpecificConfig(const std::uint8_t* bytes, std::size_t size) {
    BitReader r(bytes, size);
    AudioSpecificConfig config;
    config.objectType = readObjectType(r);
    config.sampleRate = readSampleRate(r);
    config.channelConfiguration = r.read(4);
    // The first type is only a wrapper here; the output rate and then the core type follow. Type
    // 5, index 7, configuration 2, index 4, type 2 ends as objectType 2, sampleRate 22050 and
    // extensionSampleRate 44100.
    if (config.objectType == kObjectTypeSbr || config.objectType == kObjectTypePs) {
        config.sbr = true;
        config.ps = config.objectType == kObjectTypePs;
        config.extensionSampleRate = readSampleRate(r);
        config.objectType = readObjectType(r);
        if (config.objectType == 22) r.read(4);  // extensionChannelConfiguration
    }
    if (r.overrun() || config.sampleRate == 0 || (config.sbr && config.extensionSampleRate == 0)) return std::nullopt;

    // Other object types keep the default of 1024 frames, and no late extension is looked for.
    if (!isGeneralAudio(config.objectType)) return config;
    const bool extensionLocated = skipGeneralAudioConfig(r, config);
    if (r.overrun()) return std::nullopt;
    // 16 bits are the sync word (11) and a short object type (5). With exactly 16 left, the SBR
    // flag after them reads as 0 and the plain config is returned.
    if (!extensionLocated || config.sbr || r.bitsLeft() < 16) return config;

    // Backward-compatible signalling, after the config a plain decoder reads.
    if (r.read(11) != kSyncExtensionSbr || readObjectType(r) != kObjectTypeSbr || r.read(1) == 0) return config;
    const std::uint32_t extensionRate = readSampleRate(r);
    // The core config is complete by now, so a bad extension costs only the extension. Nothing is
    // written to config before this test, which keeps sbr and its rate consistent.
    if (r.overrun() || extensionRate == 0) return config;
    config.sbr = true;
    config.extensionSampleRate = extensionRate;
    if (r.bitsLeft() >= 12 && r.read(11) == kSyncExtensionPs) config.ps = r.read(1) != 0;
    return config;
}

std::array<std::uint8_t, 2> makeAudioSpecificConfig(std::uint32_t objectType, std::uint32_t sampleRateIndex,
                                                    std::uint32_t channelConfiguration) {
    // objectType:5 sampleRateIndex:4 channelConfiguration:4, then three zero
    // GASpecificConfig flags (1024 frames, no core coder, no extension).
    const std::uint32_t bits =
        ((objectType & 0x1f) << 11) | ((sampleRateIndex & 0xf) << 7) | ((channelConfiguration & 0xf) << 3);
    // Type 2, index 4, configuration 2 gives 0x1000 | 0x200 | 0x10 = 0x1210, so the bytes 0x12
    // 0x10.
    return {std::uint8_t(bits >> 8), std::uint8_t(bits)};
}

}  // namespace platform::audio::aac
