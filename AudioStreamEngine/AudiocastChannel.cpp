// UDP title channel. (Placeholder until built.)
#include "AudioStreamEngine/AudioStreamEngine.h"

void AudioStreamEngine::doAudiocastThread() {}
void AudioStreamEngine::audiocastThread() {}
void AudioStreamEngine::audiocastThreadWork() {}
void AudioStreamEngine::stopAudiocastThread() {}
