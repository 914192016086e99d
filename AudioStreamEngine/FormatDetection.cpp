// Audio format detection. (Placeholder until built.)
#include "AudioStreamEngine/AudioStreamEngine.h"

unsigned AudioStreamEngine::findAudioStart() { return AudioStart; }
const std::uint8_t* AudioStreamEngine::parseMP4(const std::uint8_t* chunk) { return chunk; }
const char* AudioStreamEngine::streamFormat() const {
    thread_local char name[5];
    const std::uint32_t id = audioAttributes.formatId;
    for (int i = 0; i < 4; ++i) name[i] = char((id >> (24 - 8 * i)) & 0xff);
    name[4] = 0;
    return name;
}
void AudioStreamEngine::recalculateFileDurationWith(unsigned, float) {}
