// What the output queue's thread costs while it plays in real time to the
// null sink, per second of audio: CPU milliseconds and wake-ups (voluntary
// context switches). Decoding sets the floor of the first; the second shows
// how often the pacing and the hand-backs wake the thread.
#include "Platform/Audio/AudioQueue.h"
#include "tests/support/TestAudio.h"
#include "tests/unit/Platform/Audio/AudioTestKit.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

using namespace audiotest;

// This thread's CPU time in ns and its voluntary context switches so far.
struct ThreadCounters {
    double cpuNs = 0;
    double wakeUps = 0;

    static ThreadCounters now() {
        ThreadCounters c;
        std::ifstream("/proc/thread-self/schedstat") >> c.cpuNs;
        std::ifstream status("/proc/thread-self/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) c.wakeUps = std::atof(line.c_str() + 24);
        }
        return c;
    }
};

void playPaced(benchmark::State& state, testsupport::ToneFormat format) {
    ::setenv("VANTUNE_AUDIO_SINK", "null", 1);
    const PacketizedAudio audio = packetize(testsupport::readFileBytes(testsupport::toneFile({format, 440, 10})));
    const std::size_t packets = std::size_t(8.0 * audio.format.mSampleRate / audio.format.mFramesPerPacket);
    const auto contents = packIntoBuffers(audio, 0, packets);
    const double framesPerBuffer = double(packets) / double(contents.size()) * audio.format.mFramesPerPacket;

    for (auto _ : state) {
        RecordingListener listener;
        ThreadCounters first, last;
        std::size_t done = 0;  // queue thread only
        listener.onBufferDone = [&](AudioQueue&, AudioQueueBuffer*, bool) {
            if (done++ == 0) first = ThreadCounters::now();
            else last = ThreadCounters::now();
        };
        auto queue = startQueue(audio, listener, contents);
        if (!queue) {
            state.SkipWithError("the queue could not be made");
            break;
        }
        if (!eventually([&] { return listener.returnedCount() == contents.size(); }, std::chrono::seconds(60))) {
            state.SkipWithError("the queue did not play everything");
            break;
        }
        queue.reset();
        // From the first buffer back to the last: the audio of all but one.
        const double audioSeconds = double(contents.size() - 1) * framesPerBuffer / audio.format.mSampleRate;
        state.counters["cpu_ms_per_audio_s"] = (last.cpuNs - first.cpuNs) / 1e6 / audioSeconds;
        state.counters["wakeups_per_audio_s"] = (last.wakeUps - first.wakeUps) / audioSeconds;
    }
}

BENCHMARK_CAPTURE(playPaced, mp3, testsupport::ToneFormat::Mp3Cbr)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(playPaced, aac, testsupport::ToneFormat::AacAdts)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
