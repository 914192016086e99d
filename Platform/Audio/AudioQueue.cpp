// (Placeholder until built.)
#include "Platform/Audio/AudioQueue.h"

namespace platform::audio {
std::unique_ptr<AudioQueue> AudioQueue::newOutput(const AudioStreamBasicDescription&, AudioQueueListener&, AudioStatus* status) {
    if (status) *status = kAudioQueueErr_CodecNotFound;
    return nullptr;
}
}  // namespace platform::audio
