// Decoding cost of the output queue, with the null sink's pacing off:
// seconds of audio decoded and converted per second of wall time, and CPU
// seconds per hour of audio, next to the ffmpeg command-line tool decoding
// the same file to its null output in the same run.
#include "Platform/Audio/AudioQueue.h"
#include "Platform/Audio/RealTimePacer.h"
#include "tests/support/TestAudio.h"
#include "tests/unit/Platform/Audio/AudioTestKit.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdlib>
#include <ctime>
#include <optional>

extern char** environ;

namespace {

using namespace audiotest;

constexpr int kToneSeconds = 30;

double cpuSeconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

double secondsOf(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; }

void decodeThroughQueue(benchmark::State& state, testsupport::ToneFormat format) {
    ::setenv("VANTUNE_AUDIO_SINK", "null", 1);
    setRealTimePacing(false);
    const PacketizedAudio audio = packetize(testsupport::readFileBytes(testsupport::toneFile({format, 440, kToneSeconds})));
    const auto contents = packIntoBuffers(audio, 0, audio.packets.size());
    const double audioSeconds = double(audio.packets.size()) * audio.format.mFramesPerPacket / audio.format.mSampleRate;

    // The queue's thread does the work; this thread only waits for it, so
    // its own CPU is taken out of the process's.
    double queueCpu = 0;
    for (auto _ : state) {
        const double processBefore = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        const double waiterBefore = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        RecordingListener listener;
        auto queue = startQueue(audio, listener, contents);
        if (!queue) {
            state.SkipWithError("the queue could not be made");
            break;
        }
        while (listener.returnedCount() < contents.size()) std::this_thread::sleep_for(std::chrono::microseconds(200));
        queue.reset();
        queueCpu += (cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processBefore) - (cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - waiterBefore);
    }
    const double decoded = audioSeconds * double(state.iterations());
    state.counters["audio_seconds_per_second"] = benchmark::Counter(decoded, benchmark::Counter::kIsRate);
    if (decoded > 0) state.counters["cpu_s_per_audio_hour"] = queueCpu / decoded * 3600.0;
    setRealTimePacing(true);
}

// CPU seconds (user + sys) of one `ffmpeg -i FILE -f null -`; none when it
// cannot run or fails.
std::optional<double> ffmpegDecodeCpu(const std::string& file) {
    const char* argv[] = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-i", file.c_str(), "-f", "null", "-", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, "ffmpeg", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return std::nullopt;
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return secondsOf(usage.ru_utime) + secondsOf(usage.ru_stime);
}

// ffmpeg's start-up (loading its libraries, probing) is taken out by also
// decoding a one-second file of the same format: what is left is its cost
// per second of audio, as the queue's figure is.
void decodeWithFfmpeg(benchmark::State& state, testsupport::ToneFormat format) {
    const std::string full = testsupport::toneFile({format, 440, kToneSeconds});
    const std::string brief = testsupport::toneFile({format, 440, 1});
    double cpuDifference = 0;
    for (auto _ : state) {
        const auto fullCpu = ffmpegDecodeCpu(full);
        const auto briefCpu = ffmpegDecodeCpu(brief);
        if (!fullCpu || !briefCpu) {
            state.SkipWithError("ffmpeg could not decode the tone (scripts/install-deps installs it)");
            break;
        }
        cpuDifference += *fullCpu - *briefCpu;
    }
    const double decoded = double(kToneSeconds - 1) * double(state.iterations());
    if (decoded > 0) state.counters["cpu_s_per_audio_hour"] = cpuDifference / decoded * 3600.0;
}

BENCHMARK_CAPTURE(decodeThroughQueue, mp3, testsupport::ToneFormat::Mp3Cbr)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(decodeWithFfmpeg, mp3, testsupport::ToneFormat::Mp3Cbr)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK_CAPTURE(decodeThroughQueue, aac, testsupport::ToneFormat::AacAdts)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(decodeWithFfmpeg, aac, testsupport::ToneFormat::AacAdts)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace
