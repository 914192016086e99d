// Audio session: interruptions and route changes. (Placeholder until built.)
#include "AudioStreamEngine/AudioStreamEngine.h"

void AudioStreamEngine::inInterruptionListener(std::uint32_t) {}
void AudioStreamEngine::interruptPlayback() {}
void AudioStreamEngine::resumePlayback() {}
void AudioStreamEngine::audioSessionPropListener(const platform::audio::RouteChangeReport&) {}
void AudioStreamEngine::addRouteChangeListenerOnce() {}
