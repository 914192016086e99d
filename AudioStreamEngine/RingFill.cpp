// Buffer ring filling. (Placeholder until built.)
#include "AudioStreamEngine/AudioStreamEngine.h"

void AudioStreamEngine::packets(platform::audio::AudioFileStream&, std::uint32_t, std::uint32_t, const std::uint8_t*,
                                const platform::audio::AudioStreamPacketDescription*) {}
int AudioStreamEngine::FinalizeBuffer() { return 0; }
int AudioStreamEngine::MyFindQueueBuffer(const platform::audio::AudioQueueBuffer*) const { return -1; }
