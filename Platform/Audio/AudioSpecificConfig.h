#pragma once
// The MPEG-4 AudioSpecificConfig: the few bytes that set up an AAC decoder.
// ADTS streams carry its fields in every frame header (we build it from them);
// MP4 files carry it in the esds box (we read it, to find the core format and
// whether spectral band replication, HE-AAC, is signalled).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace platform::audio::aac {

// Audio object types.
constexpr std::uint32_t kObjectTypeSbr = 5;
constexpr std::uint32_t kObjectTypePs = 29;

// The sample rate of a sampling frequency index; 0 for a reserved index.
std::uint32_t sampleRateOfIndex(std::uint32_t index);
// Channels of a channel configuration; 0 for configuration 0, which leaves
// the layout to a program config element.
std::uint32_t channelsOfConfiguration(std::uint32_t configuration);

struct AudioSpecificConfig {
    std::uint32_t objectType = 0;  // of the core coder (2 for AAC-LC), also under SBR
    std::uint32_t sampleRate = 0;  // of the core coder
    std::uint32_t channelConfiguration = 0;
    std::uint32_t framesPerPacket = 1024;   // 960 with the short frame length
    bool sbr = false;                       // spectral band replication (HE-AAC)
    bool ps = false;                        // parametric stereo (HE-AAC v2)
    std::uint32_t extensionSampleRate = 0;  // the output rate under SBR; 0 without
};

// Reads a config: the hierarchical signalling (object type 5 or 29) and the
// backward-compatible sync extension 0x2b7 both count as SBR. None when the
// bytes are cut short or hold a reserved sample rate.
std::optional<AudioSpecificConfig> parseAudioSpecificConfig(const std::uint8_t* bytes, std::size_t size);

// The two-byte config of a plain object type (below 31), as ADTS implies it.
std::array<std::uint8_t, 2> makeAudioSpecificConfig(std::uint32_t objectType, std::uint32_t sampleRateIndex,
                                                    std::uint32_t channelConfiguration);

}  // namespace platform::audio::aac
