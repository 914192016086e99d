// Audio queue output. (Placeholder until built.)
#include "AudioStreamEngine/AudioStreamEngine.h"

void AudioStreamEngine::propertyChanged(platform::audio::AudioFileStream&, platform::audio::AudioFileStreamProperty) {}
void AudioStreamEngine::bufferDone(platform::audio::AudioQueue&, platform::audio::AudioQueueBuffer*, bool) {}
void AudioStreamEngine::isRunningChanged(platform::audio::AudioQueue&) {}
platform::audio::AudioStatus AudioStreamEngine::enQueueOneBuffer() { return 0; }
void AudioStreamEngine::enableLevelMetering() {}
void AudioStreamEngine::getAudioLevels(float* levels, float* peakLevels) {
    levels[0] = levels[1] = peakLevels[0] = peakLevels[1] = 0;
}
