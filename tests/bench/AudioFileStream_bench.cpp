// Parse rate of the push parser over FFmpeg tones in the read loop's 5000-byte
// chunks, in MB/s of input, per container.
#include "Platform/Audio/AudioFileStream.h"
#include "tests/support/TestAudio.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace platform::audio;

class CountingListener final : public AudioFileStreamListener {
public:
    std::uint64_t packetCount = 0;
    void propertyChanged(AudioFileStream&, AudioFileStreamProperty) override {}
    void packets(AudioFileStream&, std::uint32_t, std::uint32_t numPackets, const std::uint8_t*,
                 const AudioStreamPacketDescription*) override {
        packetCount += numPackets;
    }
};

// Each iteration parses all of bytes with a new parser, in the read loop's chunks.
void parseInChunks(benchmark::State& state, const std::string& bytes) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    constexpr std::size_t kChunkBytes = 5000;
    CountingListener listener;
    for (auto _ : state) {
        auto stream = AudioFileStream::open(listener);
        for (std::size_t at = 0; at < bytes.size(); at += kChunkBytes) {
            const std::size_t length = std::min(kChunkBytes, bytes.size() - at);
            if (stream->parseBytes(data + at, length) != kNoErr) {
                state.SkipWithError("parse error");
                return;
            }
        }
        benchmark::DoNotOptimize(listener.packetCount);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes.size()));
}

void parseTone(benchmark::State& state, testsupport::ToneFormat format) {
    const std::string bytes = testsupport::readFileBytes(testsupport::toneFile({format, 440, 60}));
    if (bytes.empty()) {
        state.SkipWithError("no test audio (is ffmpeg installed?)");
        return;
    }
    parseInChunks(state, bytes);
}

void BM_ParseMp3(benchmark::State& state) { parseTone(state, testsupport::ToneFormat::Mp3Cbr); }
void BM_ParseAdts(benchmark::State& state) { parseTone(state, testsupport::ToneFormat::AacAdts); }
void BM_ParseM4a(benchmark::State& state) { parseTone(state, testsupport::ToneFormat::M4aFaststart); }

// An ADTS stream that turns into garbage looking like ADTS at every seventh
// byte, each false header claiming a long frame: finding the way back must
// stay linear in the input.
void BM_ParseFalseHeaders(benchmark::State& state) {
    std::string bytes = testsupport::readFileBytes(testsupport::toneFile({testsupport::ToneFormat::AacAdts, 440, 1}));
    if (bytes.empty()) {
        state.SkipWithError("no test audio (is ffmpeg installed?)");
        return;
    }
    while (bytes.size() < 2'000'000) bytes += std::string("\xFF\xF1\x50\x80\xFF\xFF\xFC", 7);
    parseInChunks(state, bytes);
}

BENCHMARK(BM_ParseMp3);
BENCHMARK(BM_ParseAdts);
BENCHMARK(BM_ParseM4a);
BENCHMARK(BM_ParseFalseHeaders);

}  // namespace
