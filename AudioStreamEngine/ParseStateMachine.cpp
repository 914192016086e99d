// Stream parse state machine and ICY headers. (Placeholder until built.)
#include "AudioStreamEngine/AudioStreamEngine.h"

void AudioStreamEngine::handleBytes(const std::uint8_t*, int) {}
unsigned AudioStreamEngine::findIcyHeaders() { return IcyHeaders; }
unsigned AudioStreamEngine::findEndOfIcyHeaders() { return EndOfIcyHeaders; }
unsigned AudioStreamEngine::findAudioFrame() { return AudioFrame; }
unsigned AudioStreamEngine::recvMetaData() { return MetaData; }
void AudioStreamEngine::findOptionalIcyHeaders(const std::uint8_t*, int, int) {}
