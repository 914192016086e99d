// HTTP request and read loop. (Placeholder until built.)
#include "AudioStreamEngine/AudioStreamEngine.h"

void AudioStreamEngine::init_read_stream(std::optional<std::string>, std::shared_ptr<OpenAttempt>) {}
void AudioStreamEngine::doStream() {}
void AudioStreamEngine::handle_read_stream() {}
void AudioStreamEngine::LostConnection() {}
void AudioStreamEngine::setUserAgent(std::optional<std::string> value) { userAgent.set(std::move(value)); }
