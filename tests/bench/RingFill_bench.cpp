// Packets per second through the platform's parser and the engine's ring
// filling, for an MPEG Layer III and an ADTS tone fed as a live stream in
// 5000-byte reads. The queue is a stand-in that plays nothing, so the figure
// is the engine's and the parser's work alone.
#include "tests/support/TestAudio.h"
#include "tests/unit/AudioStreamEngine/PlayTestFakes.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

using namespace playtest;

// Forwards the parser's reports to the engine and counts the packets.
class CountingListener final : public AudioFileStreamListener {
public:
    explicit CountingListener(AudioStreamEngine& engine) : engine_(engine) {}
    void propertyChanged(AudioFileStream& stream, AudioFileStreamProperty property) override {
        engine_.propertyChanged(stream, property);
    }
    void packets(AudioFileStream& stream, std::uint32_t numBytes, std::uint32_t numPackets, const std::uint8_t* data,
                 const AudioStreamPacketDescription* descriptions) override {
        count += numPackets;
        engine_.packets(stream, numBytes, numPackets, data, descriptions);
    }
    std::int64_t count = 0;

private:
    AudioStreamEngine& engine_;
};

void fillRing(benchmark::State& state, testsupport::ToneFormat format) {
    const std::string bytes = testsupport::readFileBytes(testsupport::toneFile({format, 440, 30}));
    if (bytes.empty()) {
        state.SkipWithError("no test tone: is ffmpeg installed?");
        return;
    }
    auto engine = AudioStreamEngine::create();
    auto log = std::make_shared<QueueLog>();
    engine->newOutputQueue = [log](const AudioStreamBasicDescription&, AudioQueueListener& listener,
                                   AudioStatus*) -> std::unique_ptr<AudioQueue> {
        return std::make_unique<FakeQueue>(listener, log);
    };
    engine->bUseAAC = format == testsupport::ToneFormat::AacAdts;
    CountingListener listener(*engine);
    auto parser = AudioFileStream::open(listener);
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());

    for (auto _ : state) {
        // The tone again and again, as one endless stream.
        for (std::size_t at = 0; at < bytes.size(); at += kReadChunkBytes) {
            const std::size_t n = std::min<std::size_t>(kReadChunkBytes, bytes.size() - at);
            if (parser->parseBytes(data + at, n) != kNoErr || engine->failed) {
                state.SkipWithError("the parser or the ring failed");
                return;
            }
        }
    }
    state.SetItemsProcessed(listener.count);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
    state.counters["slots"] = double(engine->audioAttributes.filledCount);
    engine->shutdown();
}

void BM_RingFillMp3(benchmark::State& state) { fillRing(state, testsupport::ToneFormat::Mp3Cbr); }
void BM_RingFillAdts(benchmark::State& state) { fillRing(state, testsupport::ToneFormat::AacAdts); }

BENCHMARK(BM_RingFillMp3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RingFillAdts)->Unit(benchmark::kMillisecond);

}  // namespace
