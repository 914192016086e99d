// Buffer figures, time shift, rewind and fast-forward. (Placeholder until built.)
#include "AudioStreamEngine/AudioStreamEngine.h"

float AudioStreamEngine::buffersPerSecond() const { return 0; }
bool AudioStreamEngine::haveEnoughAudioBuffered(bool) const { return false; }
void AudioStreamEngine::setBufferWaitTime(unsigned s) { audioAttributes.bufferWaitTime = int(s); }
unsigned AudioStreamEngine::bufferWaitTime() const { return audioAttributes.bufferWaitTime ? unsigned(audioAttributes.bufferWaitTime) : 10; }
unsigned AudioStreamEngine::maxBufferSize() const { return kRingSlots; }
unsigned AudioStreamEngine::currBufferUsage() const { return 0; }
unsigned AudioStreamEngine::currBufferPlaying() const { return 0; }
unsigned AudioStreamEngine::bufferByteOffset() const { return 0; }
unsigned AudioStreamEngine::filePlayTime() const { return 0; }
bool AudioStreamEngine::isAudioPlaying() const { return false; }
unsigned AudioStreamEngine::currBufferUsageInSeconds() const { return 0; }
unsigned AudioStreamEngine::maxBufferUsageInSeconds() const { return 4294967295u; }
unsigned AudioStreamEngine::timeShift() const { return 0; }
bool AudioStreamEngine::isFastForwardAllowed(unsigned) const { return false; }
bool AudioStreamEngine::isBufferFastForwardPossible(unsigned) const { return false; }
bool AudioStreamEngine::isRewindAllowed(unsigned) const { return false; }
void AudioStreamEngine::fastForward(unsigned) {}
void AudioStreamEngine::rewind(unsigned) {}
