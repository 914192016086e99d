#pragma once
// The output sinks by name, as VANTUNE_AUDIO_SINK names them:
//   auto      (default) PulseAudio when a server answers, else null
//   pulse     the PulseAudio server (PULSE_SERVER, PULSE_SINK as usual)
//   null      paced in real time, discards the audio
//   wav:PATH  paced in real time, writes a WAV file at PATH

#include "Platform/Audio/AudioOutputSink.h"

#include <memory>
#include <string>

namespace platform::audio {

// VANTUNE_AUDIO_SINK, or "auto" when it is unset or empty.
std::string sinkSpecFromEnvironment();

// The sink `spec` names, opened for format. Never nullptr: a sink that
// cannot play is replaced by the null sink, with a warning saying why (for
// "auto", one warning per process when no sound server answers). An
// unknown name is warned about and taken as "auto". Queue thread.
std::unique_ptr<AudioOutputSink> openOutputSink(const std::string& spec, const PcmFormat& format);

}  // namespace platform::audio
