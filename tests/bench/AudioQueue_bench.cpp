// Decoding throughput of the output queue: seconds of audio decoded and
// converted per second of wall time, with the null sink's pacing off.
#include "Platform/Audio/AudioQueue.h"
#include "Platform/Audio/RealTimePacer.h"
#include "tests/support/TestAudio.h"
#include "tests/unit/Platform/Audio/AudioTestKit.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

using namespace audiotest;

void decodeThroughQueue(benchmark::State& state, testsupport::ToneFormat format) {
    ::setenv("VANTUNE_AUDIO_SINK", "null", 1);
    setRealTimePacing(false);
    const PacketizedAudio audio = packetize(testsupport::readFileBytes(testsupport::toneFile({format, 440, 30})));
    const auto contents = packIntoBuffers(audio, 0, audio.packets.size());
    const double audioSeconds = double(audio.packets.size()) * audio.format.mFramesPerPacket / audio.format.mSampleRate;

    for (auto _ : state) {
        RecordingListener listener;
        auto queue = startQueue(audio, listener, contents);
        if (!queue) {
            state.SkipWithError("the queue could not be made");
            break;
        }
        while (listener.returnedCount() < contents.size()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    state.counters["audio_seconds_per_second"] =
        benchmark::Counter(audioSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
    setRealTimePacing(true);
}

BENCHMARK_CAPTURE(decodeThroughQueue, mp3, testsupport::ToneFormat::Mp3Cbr)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(decodeThroughQueue, aac, testsupport::ToneFormat::AacAdts)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
