// Worker thread and playback commands. (Placeholder until built.)
#include "AudioStreamEngine/AudioStreamEngine.h"

void AudioStreamEngine::beginThread() { threadStarted = true; }
void AudioStreamEngine::myThreadMainRoutine() {}
void AudioStreamEngine::startStream() {}
void AudioStreamEngine::pauseStream() {}
void AudioStreamEngine::stopStream() {}
void AudioStreamEngine::setStreamUrl(std::optional<std::string> url, bool) { curr_stream.set(std::move(url)); }
void AudioStreamEngine::setStreamURlWithOutRestart(std::optional<std::string> url) { curr_stream.set(std::move(url)); }
void AudioStreamEngine::softReset() {}
void AudioStreamEngine::Reset() {}
void AudioStreamEngine::playFileAt(int) {}
void AudioStreamEngine::calculatePlayTime() {}
