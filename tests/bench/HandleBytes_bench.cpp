// Bytes per second through the parse state machine (handleBytes) for an ICY
// stream with a metadata interval of 16000 and a title block after every
// interval, in the read loop's 5000-byte reads:
// - IcyStateMachine: the state machine alone (no parser), its own cost;
// - IcyMp3Connection: one whole connection per iteration, from the header
//   lines in the body through format detection to the real parser and the
//   ring (with a stand-in queue that plays nothing).
#include "AudioStreamEngine/AudioStreamEngine.h"
#include "tests/support/TestAudio.h"
#include "tests/unit/AudioStreamEngine/PlayTestFakes.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr int kMetaint = 16000;

// audio, with a title block after every kMetaint bytes of it.
std::string icyWire(const std::string& audio) {
    std::string wire;
    wire.reserve(audio.size() + audio.size() / kMetaint * 80);
    int block = 0;
    for (std::size_t at = 0; at < audio.size(); at += kMetaint) {
        wire.append(audio, at, kMetaint);
        if (at + kMetaint > audio.size()) break;
        std::string text = "StreamTitle='Artist - Song number " + std::to_string(block++) + "';";
        text.resize((text.size() + 15) / 16 * 16, '\0');
        wire += char(text.size() / 16);
        wire += text;
    }
    return wire;
}

void feed(AudioStreamEngine& engine, const std::string& wire) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(wire.data());
    for (std::size_t at = 0; at < wire.size(); at += kReadChunkBytes) {
        const std::size_t n = std::min<std::size_t>(kReadChunkBytes, wire.size() - at);
        engine.handleBytes(data + at, int(n));
    }
}

void BM_IcyStateMachine(benchmark::State& state) {
    std::string audio(8 * 1024 * 1024, '\0');
    for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = char(i * 131 % 251 + 1);
    const std::string wire = icyWire(audio);
    auto engine = AudioStreamEngine::create();
    engine->state = AudioFrame;
    engine->audioAttributes.icyMetaint = kMetaint;
    for (auto _ : state) {
        engine->audio_data_byte_count = 0;
        feed(*engine, wire);
        benchmark::DoNotOptimize(engine->icy_meta_field);
    }
    if (engine->failed || engine->state != AudioFrame) state.SkipWithError("the stream did not parse");
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(wire.size()));
    engine->shutdown();
}

void BM_IcyMp3Connection(benchmark::State& state) {
    const std::string tone = testsupport::readFileBytes(testsupport::toneFile({testsupport::ToneFormat::Mp3Cbr, 440, 30}));
    if (tone.empty()) {
        state.SkipWithError("no test tone: is ffmpeg installed?");
        return;
    }
    const std::string wire = "icy-br:128\r\nicy-metaint:" + std::to_string(kMetaint) + "\r\n\r\n" + icyWire(tone);
    std::int64_t packetsSeen = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto engine = AudioStreamEngine::create();
        playtest::installQueue(*engine);
        engine->audioAttributes.parser = platform::audio::AudioFileStream::open(*engine);
        state.ResumeTiming();

        feed(*engine, wire);

        state.PauseTiming();
        if (engine->failed || engine->audioAttributes.icyMetaint != kMetaint) state.SkipWithError("the stream did not parse");
        packetsSeen += engine->audioAttributes.filledCount;
        engine->shutdown();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(wire.size()));
    state.counters["slots"] = benchmark::Counter(double(packetsSeen), benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_IcyStateMachine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IcyMp3Connection)->Unit(benchmark::kMillisecond);

}  // namespace
