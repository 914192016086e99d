#pragma once
// Helpers of the end-to-end playback tests: an engine driven headless against
// tools/club-server with the wav sink, a listener that records what it heard
// and when, the recorded WAV read back, its tone measured, and its samples
// matched against the source decoded by the ffmpeg tool (the queue decodes
// with the same libavcodec decoder, so the samples are bit-exact).

#include "AudioStreamEngine/AudioStreamEngine.h"
#include "Platform/Net/HttpFetch.h"
#include "tests/support/ClubServer.h"
#include "tests/support/NotificationLog.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestAudio.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace playtest {

using testsupport::TempFolder;
using testsupport::waitUntil;

using Clock = std::chrono::steady_clock;

inline double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

inline bool copyFile(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    out << in.rdbuf();
    return bool(in) && bool(out);
}

// What the engine told its listener, with the time since the test began.
class Recorder final : public AudioStreamEngineDelegate, public testsupport::NotificationLog {
public:
    explicit Recorder(std::weak_ptr<AudioStreamEngine> engine) : engine_(std::move(engine)) {}

    void audioStreamConnecting() override { add("connecting"); }
    void audioStreamIsBuffering() override { add("buffering"); }
    void audioStreamPlayStarted() override { add("started"); }
    void audioStreamPlayStopped() override { add("stopped"); }
    void audioStreamPlayPaused() override { add("paused"); }
    void audioStreamFileComplete() override { add("file complete"); }
    void audioStreamQueueExhausted() override { add("exhausted"); }
    void audioStreamMetaChanged() override {
        auto engine = engine_.lock();
        std::optional<std::string> title = engine ? engine->currTitleValue() : std::nullopt;
        if (onMeta && engine) onMeta(*engine);
        add("meta", std::move(title));
    }

    // Called on the announcing thread, which holds the ring lock.
    std::function<void(AudioStreamEngine&)> onMeta;

private:
    std::weak_ptr<AudioStreamEngine> engine_;
};

// The engine's stored status, sampled every millisecond.
class EngineStatusSampler final : public testsupport::StatusSampler {
public:
    explicit EngineStatusSampler(const AudioStreamEngine& engine)
        : StatusSampler([&engine] { return int(engine.streamStatus); }) {}
};

// The statuses sampled, without the idle Stopped before the first connection.
inline std::vector<int> connectionStatuses(const testsupport::StatusSampler& sampler) {
    std::vector<int> seen = sampler.seen();
    seen.erase(seen.begin(), std::find_if(seen.begin(), seen.end(), [](int s) { return s != Stopped; }));
    return seen;
}

// An engine as the facade makes it, playing to a WAV file.
struct Player {
    explicit Player(const std::string& wavPath, const char* sink = nullptr) {
        ::setenv("VANTUNE_AUDIO_SINK", sink ? sink : ("wav:" + wavPath).c_str(), 1);
        engine = AudioStreamEngine::create();
        recorder = std::make_shared<Recorder>(engine);
        engine->setDelegate(recorder);
        engine->beginThread();
    }
    ~Player() {
        engine->stopStream();
        engine->shutdown();
    }
    std::shared_ptr<AudioStreamEngine> engine;
    std::shared_ptr<Recorder> recorder;
};

// 16-bit PCM read back from a WAV file (also one still being written).
struct Pcm {
    int sampleRate = 0;
    int channels = 0;
    std::vector<std::int16_t> samples;  // interleaved
    std::size_t frames() const { return channels ? samples.size() / std::size_t(channels) : 0; }
    double seconds() const { return sampleRate ? double(frames()) / sampleRate : 0; }
};

inline Pcm readWav(const std::string& path) {
    Pcm pcm;
    const std::string bytes = testsupport::readFileBytes(path);
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return pcm;
    auto le = [&](std::size_t at, int n) {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i) v |= std::uint32_t(std::uint8_t(bytes[at + std::size_t(i)])) << (8 * i);
        return v;
    };
    // Walk the chunks for "fmt " and "data"; a data size that runs past the
    // file (a recording still being written) is cut to what is there.
    int bits = 0;
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id = bytes.substr(at, 4);
        const std::size_t size = le(at + 4, 4);
        const std::size_t body = at + 8;
        if (id == "fmt " && body + 16 <= bytes.size()) {
            pcm.channels = int(le(body + 2, 2));
            pcm.sampleRate = int(le(body + 4, 4));
            bits = int(le(body + 14, 2));
        } else if (id == "data") {
            if (bits != 16 || pcm.channels <= 0) return Pcm{};
            const std::size_t frameBytes = std::size_t(pcm.channels) * 2;
            std::size_t dataBytes = std::min(size, bytes.size() - body);
            dataBytes -= dataBytes % frameBytes;
            pcm.samples.resize(dataBytes / 2);
            std::memcpy(pcm.samples.data(), bytes.data() + body, dataBytes);
            return pcm;
        }
        at = body + size + (size & 1);
    }
    return Pcm{};
}

// The frequency of the tone in channel 0 between two times, from its
// zero crossings (with a little hysteresis against codec noise).
inline double toneFrequency(const Pcm& pcm, double fromSeconds, double toSeconds) {
    const std::size_t from = std::size_t(fromSeconds * pcm.sampleRate);
    const std::size_t to = std::min(pcm.frames(), std::size_t(toSeconds * pcm.sampleRate));
    if (to <= from + 1) return 0;
    double sumSquares = 0;
    for (std::size_t i = from; i < to; ++i) sumSquares += double(pcm.samples[i * pcm.channels]) * pcm.samples[i * pcm.channels];
    const double threshold = 0.1 * std::sqrt(sumSquares / double(to - from));
    int side = 0, crossings = 0;
    std::size_t first = 0, last = 0;
    for (std::size_t i = from; i < to; ++i) {
        const double v = pcm.samples[i * pcm.channels];
        const int now = v > threshold ? 1 : (v < -threshold ? -1 : side);
        if (side != 0 && now != side) {
            if (crossings == 0) first = i;
            last = i;
            ++crossings;
        }
        side = now;
    }
    if (crossings < 3) return 0;
    return double(crossings - 1) / 2.0 / (double(last - first) / pcm.sampleRate);
}

inline double rms(const Pcm& pcm, double fromSeconds, double toSeconds) {
    const std::size_t from = std::size_t(fromSeconds * pcm.sampleRate) * std::size_t(pcm.channels);
    const std::size_t to = std::min(pcm.samples.size(), std::size_t(toSeconds * pcm.sampleRate) * std::size_t(pcm.channels));
    if (to <= from) return 0;
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) sum += double(pcm.samples[i]) * pcm.samples[i];
    return std::sqrt(sum / double(to - from));
}

// The source decoded by the ffmpeg tool: `file` played `loops` times end to
// end (as the club-server loops it), as 16-bit PCM.
inline Pcm decodeLooped(const std::string& file, int loops, const TempFolder& folder, int sampleRate, int channels) {
    const std::string joined = folder.file("joined.bin");
    {
        const std::string bytes = testsupport::readFileBytes(file);
        std::ofstream out(joined, std::ios::binary);
        for (int i = 0; i < loops; ++i) out << bytes;
    }
    const std::string raw = folder.file("reference.raw");
    std::ostringstream command;
    command << "ffmpeg -v error -y -i '" << joined << "' -f s16le -acodec pcm_s16le -ar " << sampleRate << " -ac "
            << channels << " '" << raw << "'";
    Pcm pcm;
    if (std::system(command.str().c_str()) != 0) return pcm;
    const std::string bytes = testsupport::readFileBytes(raw);
    pcm.sampleRate = sampleRate;
    pcm.channels = channels;
    pcm.samples.resize(bytes.size() / 2);
    std::memcpy(pcm.samples.data(), bytes.data(), pcm.samples.size() * 2);
    return pcm;
}

// Where `frames` frames of `out` from frame `at` lie in `reference`, sample
// for sample; none when nowhere.
inline std::optional<std::size_t> findInReference(const Pcm& reference, const Pcm& out, std::size_t at,
                                                  std::size_t frames) {
    const std::size_t c = std::size_t(out.channels);
    if (out.channels != reference.channels || (at + frames) * c > out.samples.size()) return std::nullopt;
    const std::int16_t* window = out.samples.data() + at * c;
    for (std::size_t f = 0; f + frames <= reference.frames(); ++f) {
        const std::int16_t* candidate = reference.samples.data() + f * c;
        if (candidate[0] == window[0] && std::memcmp(candidate, window, frames * c * 2) == 0) return f;
    }
    return std::nullopt;
}

// The frames of `out` from `at` on that equal the reference from `refAt` on.
inline std::size_t matchingRun(const Pcm& reference, std::size_t refAt, const Pcm& out, std::size_t at) {
    const std::size_t c = std::size_t(out.channels);
    std::size_t n = 0;
    while ((at + n + 1) * c <= out.samples.size() && (refAt + n + 1) * c <= reference.samples.size() &&
           std::memcmp(out.samples.data() + (at + n) * c, reference.samples.data() + (refAt + n) * c, c * 2) == 0)
        ++n;
    return n;
}

// A stretch of the recording that equals the reference sample for sample.
struct Stretch {
    std::size_t outAt;  // frames into the recording
    std::size_t refAt;  // frames into the reference
    std::size_t frames;
    double outSeconds(const Pcm& pcm) const { return double(outAt) / pcm.sampleRate; }
    double refSeconds(const Pcm& pcm) const { return double(refAt) / pcm.sampleRate; }
    double endSeconds(const Pcm& pcm) const { return double(outAt + frames) / pcm.sampleRate; }
};

// Splits the recording from `fromSeconds` on into runs that each continue
// the reference without a gap. After a jump the decoder needs a moment
// before its samples match again, so the search goes on in 10 ms steps.
inline std::vector<Stretch> runsAgainst(const Pcm& reference, const Pcm& out, double fromSeconds) {
    constexpr std::size_t kWindow = 2048;
    const std::size_t step = std::size_t(out.sampleRate / 100);
    std::vector<Stretch> runs;
    for (std::size_t at = std::size_t(fromSeconds * out.sampleRate); at + kWindow <= out.frames();) {
        const auto refAt = findInReference(reference, out, at, kWindow);
        if (!refAt) {
            at += step;
            continue;
        }
        const std::size_t frames = matchingRun(reference, *refAt, out, at);
        runs.push_back({at, *refAt, frames});
        at += frames;
    }
    return runs;
}

// A GET of one of the club-server's control addresses; true for a 200.
inline bool controlRequest(const testsupport::ClubServer& server, const std::string& pathAndQuery) {
    platform::FetchRequest request;
    request.url = server.url(pathAndQuery);
    request.timeoutSeconds = 10;
    return platform::fetchUrl(request).statusCode == 200;
}

}  // namespace playtest
