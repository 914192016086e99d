// A soak of reconnects: club-server's live stream (a burst at every
// connection) is dropped again and again through its control address while
// the facade plays it into the wav sink. Every reconnect is spliced into the
// audio still playing: the recording equals the decoded source sample for
// sample across all drops, with no gap and no repeat. Meanwhile the number
// of live threads stays small, the resident memory beyond the ring's audio
// stays flat once warm, a stop asked for at a random moment is acted on
// within 1 s, and the destroyed facade leaves no thread behind.
//
// 20 drops by default; VANTUNE_SOAK=long makes it 300. VANTUNE_SOAK_SEED
// repeats the random pauses and stop moment of an earlier run.
#include "PlayTestSupport.h"

#include "Vantune/Vantune.h"
#include "tests/support/VantuneRecorder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <random>

namespace {

using playtest::Pcm;
using playtest::TempFolder;
using testsupport::VantuneRecorder;
using testsupport::waitUntil;

constexpr int kShortDrops = 20;
constexpr int kLongDrops = 300;
constexpr int kBurstSeconds = 6;  // ahead of the play position after each connection
constexpr unsigned kBufferWaitSeconds = 2;
constexpr int kThreadBound = 16;
constexpr double kStopBoundSeconds = 1.0;
constexpr double kRssMarginMegabytes = 1.5;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers keep freed memory in quarantine: resident memory then says
// nothing about leaks, which LeakSanitizer checks instead.
constexpr bool kResidentMemoryMeans = false;
#else
constexpr bool kResidentMemoryMeans = true;
#endif

int liveThreads() {
    int count = 0;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(tasks)) count += entry->d_name[0] != '.';
        ::closedir(tasks);
    }
    return count;
}

double residentMegabytes() {
    long pages = 0, resident = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return double(resident) * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Seconds of 16-bit stereo 44.1 kHz audio in the recording so far, from its
// size (cheap enough to ask at every step, unlike reading it).
double recordedSeconds(const std::string& wavPath) {
    struct stat info {};
    if (::stat(wavPath.c_str(), &info) != 0 || info.st_size < 44) return 0;
    return double(info.st_size - 44) / (44100.0 * 4);
}

// Polls done() like waitUntil, noting the peak of live threads meanwhile.
bool waitWatchingThreads(const std::function<bool()>& done, double timeoutSeconds, int& peakThreads) {
    return waitUntil(
        [&] {
            peakThreads = std::max(peakThreads, liveThreads());
            return done();
        },
        timeoutSeconds);
}

// The recording against the source decoded by ffmpeg: aligned once, a second
// in (the decoder's first frames lack their bit reservoir), it must then
// match to its last sample. On a break, says where and whether audio was
// skipped or repeated.
void expectOneUnbrokenRun(const Pcm& reference, const Pcm& out, const std::vector<double>& dropsAt) {
    constexpr std::size_t kWindow = 2048;
    const std::size_t start = std::size_t(out.sampleRate);
    ASSERT_GT(out.frames(), start + kWindow) << "too short a recording";
    const auto refStart = playtest::findInReference(reference, out, start, kWindow);
    ASSERT_TRUE(refStart) << "the recording matches the source nowhere at 1 s";
    const std::size_t run = playtest::matchingRun(reference, *refStart, out, start);
    if (start + run == out.frames()) return;

    const std::size_t breakAt = start + run;
    const double breakSeconds = double(breakAt) / out.sampleRate;
    // A drop's splice reaches the recording once the audio buffered ahead at
    // the drop has played.
    double nearestSplice = -1;
    for (double at : dropsAt) {
        const double splice = at + kBurstSeconds;
        if (nearestSplice < 0 || std::abs(splice - breakSeconds) < std::abs(nearestSplice - breakSeconds))
            nearestSplice = splice;
    }
    std::string resumed = "it matches the source nowhere after the break";
    const std::size_t probe = breakAt + std::size_t(out.sampleRate / 10);
    if (probe + kWindow <= out.frames()) {
        if (const auto refAt = playtest::findInReference(reference, out, probe, kWindow)) {
            const double jump = (double(*refAt) - double(*refStart + (probe - start))) / out.sampleRate;
            resumed = jump > 0 ? "then " + std::to_string(jump) + " s of the source are missing"
                               : "then " + std::to_string(-jump) + " s of the source repeat";
        }
    }
    ADD_FAILURE() << "the recording breaks at " << breakSeconds << " s of " << out.seconds() << " s (the nearest splice at about "
                  << nearestSplice << " s); " << resumed;
}

TEST(SoakReconnect, everyDropIsSplicedWithoutLeakOrGrowth) {
    const char* mode = std::getenv("VANTUNE_SOAK");
    const int drops = mode && std::string(mode) == "long" ? kLongDrops : kShortDrops;
    const char* seedText = std::getenv("VANTUNE_SOAK_SEED");
    const unsigned seed = seedText ? unsigned(std::strtoul(seedText, nullptr, 10)) : std::random_device{}();
    SCOPED_TRACE("VANTUNE_SOAK_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> pauseBetweenDrops(0.2, 0.8);
    std::uniform_real_distribution<double> stopMoment(0.0, 1.0);

    TempFolder folder;
    const std::string tone = testsupport::toneFile({testsupport::ToneFormat::Mp3Cbr, 440, 30});
    ASSERT_FALSE(tone.empty());
    testsupport::ClubServer server({"--audio", tone, "--burst-seconds", std::to_string(kBurstSeconds), "--metaint",
                                    "16000", "--title", "Soak"});
    ASSERT_TRUE(server.running());
    const std::string wav = folder.file("soak.wav");
    ::setenv("VANTUNE_AUDIO_SINK", ("wav:" + wav).c_str(), 1);

    // The platform's process-wide pieces (the main run loop, the sound
    // server watch) come with the first facade and stay; a facade's own
    // threads must not.
    { Vantune warmUp; }
    const int threadsWithoutFacade = liveThreads();

    int peakThreads = 0;
    std::vector<double> rssAfterDrop;      // MB resident
    std::vector<double> beyondRingAfterDrop;  // MB resident less the ring slots filled so far
    std::vector<double> dropsAt;  // seconds of recording at each drop
    double stopTook = -1;
    const auto soakStart = std::chrono::steady_clock::now();
    {
        Vantune radio;
        auto recorder = std::make_shared<VantuneRecorder>(radio);
        radio.setDelegate(recorder);
        radio.setBufferWaitTime(kBufferWaitSeconds);
        radio.setStreamUrl(server.url("/"), false);
        ASSERT_TRUE(waitWatchingThreads([&] { return recorder->count("started") >= 1; }, 30, peakThreads))
            << "playback did not start; events: " << recorder->describe();

        for (int drop = 1; drop <= drops; ++drop) {
            const int connectingBefore = recorder->count("connecting");
            dropsAt.push_back(recordedSeconds(wav));
            ASSERT_TRUE(playtest::controlRequest(server, "/control/drop")) << "drop " << drop;
            if (drop == drops) {
                // The last drop: a stop at a random moment of the reconnect
                // or of the playing after it.
                const double waitBeforeStop = stopMoment(random);
                waitWatchingThreads([] { return false; }, waitBeforeStop, peakThreads);
                const double askedAt = recorder->now();
                radio.stopStream();
                ASSERT_TRUE(waitWatchingThreads(
                    [&] { return recorder->count("stopped") >= 1 && radio.getStreamStatus() == Stopped; }, 10,
                    peakThreads))
                    << "the stop was not acted on; events: " << recorder->describe(askedAt);
                stopTook = recorder->now() - askedAt;
                EXPECT_LE(stopTook, kStopBoundSeconds)
                    << "a stop " << waitBeforeStop << " s after the last drop took " << stopTook << " s";
                break;
            }
            ASSERT_TRUE(waitWatchingThreads(
                [&] { return recorder->count("connecting") > connectingBefore && radio.getStreamStatus() == Playing; },
                20, peakThreads))
                << "drop " << drop << " was not followed by playing again; events: " << recorder->describe();
            waitWatchingThreads([] { return false; }, pauseBetweenDrops(random), peakThreads);
            const double rss = residentMegabytes();
            rssAfterDrop.push_back(rss);
            beyondRingAfterDrop.push_back(rss - double(radio.currBufferUsage()) * kSlotBytes / (1024.0 * 1024.0));
        }

        EXPECT_EQ(recorder->count("buffering"), 1) << "a reconnect buffered anew instead of going on";
        EXPECT_EQ(recorder->count("exhausted"), 0) << "the queue ran dry during the soak";
        EXPECT_EQ(recorder->count("stopped"), 1);
        EXPECT_GE(recorder->count("connecting"), drops);
    }
    const double soakSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - soakStart).count();
    EXPECT_LE(peakThreads, kThreadBound) << "live threads during the soak";
    EXPECT_TRUE(waitUntil([&] { return liveThreads() == threadsWithoutFacade; }, 5))
        << liveThreads() - threadsWithoutFacade << " threads outlived the destroyed facade";

    // Flat once warm. The ring's slots may become resident only as they are
    // first filled (a lap of the ring takes minutes), so that much growth is
    // expected until the ring is full; beyond it nothing should grow but
    // noise after the first quarter of the drops.
    ASSERT_FALSE(rssAfterDrop.empty());
    const std::size_t warm = rssAfterDrop.size() / 4;
    const double beyondRingWarm = beyondRingAfterDrop[warm];
    const double beyondRingPeak =
        *std::max_element(beyondRingAfterDrop.begin() + std::ptrdiff_t(warm), beyondRingAfterDrop.end());
    if (kResidentMemoryMeans) {
        EXPECT_LE(beyondRingPeak - beyondRingWarm, kRssMarginMegabytes)
            << "resident memory beyond the ring's audio grew from " << beyondRingWarm << " MB after drop " << warm + 1
            << " to a peak of " << beyondRingPeak << " MB";
    }
    std::printf("soak: %d drops in %.0f s, peak %d live threads (%d without the facade), resident %.1f MB after "
                "drop %zu, %.1f MB at the end; beyond the ring's audio %.1f MB, then at most %.1f MB; stop acted on "
                "in %.2f s\n",
                int(dropsAt.size()), soakSeconds, peakThreads, threadsWithoutFacade, rssAfterDrop[warm], warm + 1,
                rssAfterDrop.back(), beyondRingWarm, beyondRingPeak, stopTook);

    // The splice, sample for sample, across every drop.
    const Pcm out = playtest::readWav(wav);
    ASSERT_GT(out.frames(), 0u) << "no recording";
    const int loops = int(out.seconds() / 30) + 3;  // the recording starts anywhere in the looped file
    const Pcm reference = playtest::decodeLooped(tone, loops, folder, out.sampleRate, out.channels);
    ASSERT_GT(reference.frames(), 0u) << "ffmpeg could not decode the source";
    expectOneUnbrokenRun(reference, out, dropsAt);
    EXPECT_GT(out.seconds(), double(drops) * 0.2) << "the recording is shorter than the soak";
}

}  // namespace
