// Peak memory of a playing engine: the process's resident set before an
// engine is made, and at its peak while the engine plays club-server's live
// stream (with a burst that fills a good part of the ring) to the null sink.
#include "AudioStreamEngine/AudioStreamEngine.h"
#include "tests/support/ClubServer.h"
#include "tests/support/TestAudio.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>
#include <algorithm>

namespace {

// A field of /proc/self/status in kB ("VmRSS", "VmHWM").
double statusKilobytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0) return std::atof(line.c_str() + field.size() + 1);
    return 0;
}

// Plays until done() or the time runs out, and reports the peak.
template <typename Done>
void measure(benchmark::State& state, std::vector<std::string> serverArgs, double seconds, bool pauseAtStart,
             Done done) {
    const std::string tone = testsupport::toneFile({testsupport::ToneFormat::Mp3Cbr, 440, 30});
    if (tone.empty()) {
        state.SkipWithError("no test tone: is ffmpeg installed?");
        return;
    }
    serverArgs.insert(serverArgs.begin(), {"--audio", tone, "--metaint", "16000", "--title", "Memory"});
    testsupport::ClubServer server(serverArgs);
    if (!server.running()) {
        state.SkipWithError("club-server did not start");
        return;
    }
    ::setenv("VANTUNE_AUDIO_SINK", "null", 1);
    const double before = statusKilobytes("VmRSS");
    unsigned slots = 0;
    for (auto _ : state) {
        auto engine = AudioStreamEngine::create();
        engine->beginThread();
        engine->setStreamUrl(server.url("/"), false);
        bool paused = false;
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end && !done(*engine)) {
            if (pauseAtStart && !paused && engine->isAudioPlaying()) {
                engine->pauseStream();
                paused = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        slots = std::max(slots, engine->currBufferUsage());
        if (slots == 0) state.SkipWithError("the engine did not play");
        engine->stopStream();
        engine->shutdown();
    }
    state.counters["rss_before_MB"] = before / 1024;
    state.counters["peak_rss_MB"] = statusKilobytes("VmHWM") / 1024;
    state.counters["peak_growth_MB"] = (statusKilobytes("VmHWM") - before) / 1024;
    state.counters["ring_slots_filled"] = slots;
}

// A live stream as it plays: about 20 s of audio ahead in the ring.
void BM_PlayingEngineMemory(benchmark::State& state) {
    measure(state, {"--burst-seconds", "30"}, 8, false, [](AudioStreamEngine&) { return false; });
}

// A paused stream whose ring has filled up: the server claims ten times the
// real rate and sends that fast, so the whole ring fills in about 40 s.
void BM_FullRingEngineMemory(benchmark::State& state) {
    measure(state, {"--icy-br", "1280", "--byte-rate", "160000"}, 90, true,
            [](AudioStreamEngine& engine) { return engine.currBufferUsage() >= 1190; });
}

BENCHMARK(BM_PlayingEngineMemory)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_FullRingEngineMemory)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
