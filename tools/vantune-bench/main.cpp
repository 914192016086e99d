// vantune-bench: plays one address through the engine, headless, for a
// fixed time and prints one line of figures for scripts/bench:
//
//   vantune-bench url=... playing_s=0.412 first_played_s=0.437 cpu_user_s=0.210
//     cpu_sys_s=0.050 cpu_s=0.260 peak_rss_kib=14236 final_status=3 ...
//
// playing_s is the time from the program's start to status 3 (playing);
// first_played_s to the first buffer the audio queue has played, seen as the
// play position leaving slot 0 (within 5 ms with --until-audio, within 50 ms
// otherwise). "-" marks a moment that never came. CPU and memory are the
// whole process's (getrusage), taken after the engine has been released, so
// every engine thread is counted.
//
// The program itself must cost the figures next to nothing: once the first
// buffer has played, the main thread sleeps until the time is up or a signal
// ends the run, without waking in between.
#include <Vantune/Vantune.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

const Clock::time_point programStart = Clock::now();

double secondsSinceStart() { return std::chrono::duration<double>(Clock::now() - programStart).count(); }

// A moment recorded once, from any thread; negative until it happened.
class Moment {
public:
    void mark() {
        double unset = -1;
        at_.compare_exchange_strong(unset, secondsSinceStart());
    }
    bool happened() const { return at_.load() >= 0; }
    std::string text() const {
        if (!happened()) return "-";
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.3f", at_.load());
        return buffer;
    }

private:
    std::atomic<double> at_{-1};
};

struct Figures {
    Moment playing;      // status 3 first reached
    Moment firstPlayed;  // the queue has played its first buffer
    std::atomic<int> connects{0};
    std::atomic<bool> badContent{false}, missingContent{false}, urlNotFound{false}, noNetwork{false},
        queueExhausted{false}, fileComplete{false};

    std::string events() const {
        std::string all;
        auto add = [&all](bool happened, const char* name) {
            if (!happened) return;
            if (!all.empty()) all += ',';
            all += name;
        };
        add(badContent, "bad_content");
        add(missingContent, "missing_content");
        add(urlNotFound, "url_not_found");
        add(noNetwork, "no_network");
        add(queueExhausted, "queue_exhausted");
        add(fileComplete, "file_complete");
        return all.empty() ? "none" : all;
    }
};

// Runs on the engine's announcement threads.
class FigureListener final : public VantuneDelegate {
public:
    explicit FigureListener(Figures& figures) : figures_(figures) {}
    void VTNConnecting() override { ++figures_.connects; }
    void VTNPlayStarted() override { figures_.playing.mark(); }
    void VTNBadContent() override { figures_.badContent = true; }
    void VTNMissingContent() override { figures_.missingContent = true; }
    void VTNURLNotFound() override { figures_.urlNotFound = true; }
    void VTNNoNetworkFound() override { figures_.noNetwork = true; }
    void VTNQueueExhausted() override { figures_.queueExhausted = true; }
    void VTNFileComplete() override { figures_.fileComplete = true; }

private:
    Figures& figures_;
};

struct Options {
    std::string url;
    bool isFile = false;
    double seconds = 60;
    bool untilAudio = false;  // end as soon as the first buffer has played
    std::string sink;         // "" keeps VANTUNE_AUDIO_SINK, or null when unset
};

void usage(const char* program) {
    std::fprintf(stderr,
                 "usage: %s URL [--file] [--seconds N] [--sink null|pulse|wav:PATH] [--until-audio]\n"
                 "  plays URL for N seconds (default 60) and prints one line of figures\n"
                 "  --file         URL is a file download, not a live stream\n"
                 "  --sink         sound output (default: VANTUNE_AUDIO_SINK, else null)\n"
                 "  --until-audio  end as soon as the first buffer has played (at most N seconds)\n",
                 program);
}

bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--file") {
            options.isFile = true;
        } else if (arg == "--until-audio") {
            options.untilAudio = true;
        } else if (arg == "--seconds" && i + 1 < argc) {
            char* end = nullptr;
            options.seconds = std::strtod(argv[++i], &end);
            if (*end != '\0' || !(options.seconds > 0)) return false;
        } else if (arg == "--sink" && i + 1 < argc) {
            options.sink = argv[++i];
        } else if (!arg.empty() && arg[0] != '-' && options.url.empty()) {
            options.url = arg;
        } else {
            return false;
        }
    }
    return !options.url.empty();
}

// SIGINT and SIGTERM end the run early; the figures are still printed.
// They are blocked in every thread (the engine's threads inherit the mask)
// and taken only by waitForEndSignal on the main thread.
sigset_t endSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

// Sleeps until `until` or an end signal, whichever comes first; true for a
// signal. Main thread.
bool waitForEndSignal(Clock::time_point until) {
    const sigset_t set = endSignals();
    for (;;) {
        const auto left = until - Clock::now();
        if (left <= Clock::duration::zero()) return false;
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
        const timespec timeout{time_t(seconds.count()),
                               long(std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds).count())};
        if (::sigtimedwait(&set, nullptr, &timeout) >= 0) return true;
        if (errno != EAGAIN && errno != EINTR) return false;
    }
}

void printFigures(const Options& options, const Figures& figures, int finalStatus, const std::string& format,
                  int bitRate, const char* teardown) {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const double user = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6;
    const double system = usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
    std::printf("vantune-bench url=%s file=%d wall_s=%.3f playing_s=%s first_played_s=%s cpu_user_s=%.3f "
                "cpu_sys_s=%.3f cpu_s=%.3f peak_rss_kib=%ld final_status=%d format=%s bitrate_kbps=%d "
                "connects=%d events=%s teardown=%s\n",
                options.url.c_str(), options.isFile ? 1 : 0, secondsSinceStart(), figures.playing.text().c_str(),
                figures.firstPlayed.text().c_str(), user, system, user + system, usage.ru_maxrss, finalStatus,
                format.c_str(), bitRate, figures.connects.load(), figures.events().c_str(), teardown);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) {
        usage(argv[0]);
        return 2;
    }
    // The engine reads the sink when it makes its audio queue.
    if (!options.sink.empty()) ::setenv("VANTUNE_AUDIO_SINK", options.sink.c_str(), 1);
    else ::setenv("VANTUNE_AUDIO_SINK", "null", 0);
    const sigset_t blocked = endSignals();
    ::pthread_sigmask(SIG_BLOCK, &blocked, nullptr);

    Figures figures;
    int finalStatus = 0;
    std::string format;
    int bitRate = 0;
    {
        auto radio = std::make_unique<Vantune>();
        radio->setDelegate(std::make_shared<FigureListener>(figures));
        // As the radio screen does on its first appearance: a fresh engine
        // connects as soon as it has an address.
        radio->setStreamUrl(options.url, options.isFile);

        // Polls until the first buffer has played (finely when that moment
        // is the figure asked for), then sleeps out the rest of the run.
        const auto deadline = programStart + std::chrono::duration_cast<Clock::duration>(
                                                 std::chrono::duration<double>(options.seconds));
        const auto pollEvery = options.untilAudio ? std::chrono::milliseconds(5) : std::chrono::milliseconds(50);
        bool interrupted = false;
        while (!interrupted && !figures.firstPlayed.happened() && Clock::now() < deadline) {
            const int status = radio->getStreamStatus();
            if (status == 3) figures.playing.mark();
            const unsigned position = radio->currBufferPlaying();
            if (status == 3 && position > 0 && position <= radio->maxBufferSize()) figures.firstPlayed.mark();
            if (!figures.firstPlayed.happened()) interrupted = waitForEndSignal(std::min(deadline, Clock::now() + pollEvery));
        }
        if (!interrupted && !options.untilAudio) waitForEndSignal(deadline);
        finalStatus = radio->getStreamStatus();
        const char* formatId = radio->streamFormat();
        format = formatId && *formatId ? formatId : "-";
        for (char& c : format)
            if (c == ' ') c = '_';
        bitRate = radio->bitRate();

        // An engine that does not let go must not hold the figures back.
        std::atomic<bool> released{false};
        std::thread watchdog([&] {
            const auto limit = Clock::now() + std::chrono::seconds(5);
            while (!released && Clock::now() < limit) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (!released) {
                printFigures(options, figures, finalStatus, format, bitRate, "hung");
                ::_exit(3);
            }
        });
        radio->stopStream();
        radio.reset();
        released = true;
        watchdog.join();
    }
    printFigures(options, figures, finalStatus, format, bitRate, "ok");
    return figures.playing.happened() ? 0 : 1;
}
