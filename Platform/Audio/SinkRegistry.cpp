// The table of output sinks, ordered by preference for "auto".
#include "Platform/Audio/SinkRegistry.h"

#include "Platform/Log.h"

#include <atomic>
#include <cstdlib>

namespace platform::audio {

namespace {

// One row of the table. make builds a sink that still has to be opened, and its argument is the
// text after the colon in the spec.
struct SinkEntry {
    const char* name;
    bool triedByAuto;  // "auto" opens these in table order, the first that plays wins
    std::unique_ptr<AudioOutputSink> (*make)(const std::string& argument);
};

// Order matters: null comes after pulse, so "auto" reaches it when pulse has failed to open. wav
// stays out of "auto" because it needs a path.
const SinkEntry kSinks[] = {
    {"pulse", true, [](const std::string&) { return makePulseSink(); }},
    {"null", true, [](const std::string&) { return makeNullSink(); }},
    {"wav", false, [](const std::string& path) { return makeWavFileSink(path); }},
};

std::atomic<bool> autoFallbackWarned{false};  // "auto" warns once per process

// The last resort of both open paths, so the result of open is not looked at and no error text is
// asked for.
std::unique_ptr<AudioOutputSink> openNull(const PcmFormat& format) {
    auto sink = makeNullSink();
    sink->open(format, nullptr);
    return sink;
}

std::unique_ptr<AudioOutputSink> openAuto(const PcmFormat& format) {
    std::string firstError;
    for (const SinkEntry& entry : kSinks) {
        if (!entry.triedByAuto) continue;
        auto sink = entry.make("");
        std::string error;
        if (sink->open(format, &error)) {
            // firstError holds text only if an earlier entry failed, so a first choice that opens
            // logs nothing. The exchange stands last so that the flag is spent by a real fallback
            // alone; it returns the old value, so one thread logs even if several get here
            // together.
            if (!firstError.empty() && !autoFallbackWarned.exchange(true)) {
                logLine("audio",
                        "no sound server answered (%s); playing to the %s sink, which discards the audio. "
                        "Start PulseAudio, or set VANTUNE_AUDIO_SINK=null (silence) or wav:PATH (a recording)",
                        firstError.c_str(), entry.name);
            }
            return sink;
        }
        // The reason of the most preferred sink is kept, as later failures would hide it.
        if (firstError.empty()) firstError = error;
    }
    return openNull(format);
}

}  // namespace

std::string sinkSpecFromEnvironment() {
    const char* spec = std::getenv("VANTUNE_AUDIO_SINK");
    return spec && *spec ? spec : "auto";
}

std::unique_ptr<AudioOutputSink> openOutputSink(const std::string& spec, const PcmFormat& format) {
    if (spec.empty() || spec == "auto") return openAuto(format);
    // Splits at the first colon, so "wav:a:b.wav" gives the name "wav" and the argument "a:b.wav".
    // Without a colon, find returns npos and substr takes the whole spec as the name.
    const std::size_t colon = spec.find(':');
    const std::string name = spec.substr(0, colon);
    const std::string argument = colon == std::string::npos ? "" : spec.substr(colon + 1);
    for (const SinkEntry& entry : kSinks) {
        if (name != entry.name) continue;
        if (name == "wav" && argument.empty()) {
            logLine("audio", "VANTUNE_AUDIO_SINK=wav needs a file: wav:PATH; playing to the null sink instead");
            return openNull(format);
        }
        auto sink = entry.make(argument);
        std::string error;
        if (sink->open(format, &error)) return sink;
        // A sink asked for by name falls back to null, not to the rest of the table, and this is
        // logged on each failure, unlike the warning of "auto".
        logLine("audio", "the %s sink cannot play: %s; playing to the null sink instead (audio discarded)",
                entry.name, error.c_str());
        return openNull(format);
    }
    logLine("audio", "unknown VANTUNE_AUDIO_SINK \"%s\"; use auto, pulse, null or wav:PATH. Taking auto",
            spec.c_str());
    return openAuto(format);
}

}  // namespace platform::audio
