// (Placeholder until built.)
#include "Platform/Audio/AudioFileStream.h"

namespace platform::audio {
std::unique_ptr<AudioFileStream> AudioFileStream::open(AudioFileStreamListener&) { return nullptr; }
}  // namespace platform::audio
