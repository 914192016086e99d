// vantune-play: plays a stream address through the engine, headless, and
// prints each status and title change. Stops on Ctrl-C or after --seconds.
#include <Vantune/Vantune.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace {

// The signal handlers do nothing but set this flag, since little else is allowed inside a handler;
// the loop in main polls it.
std::atomic<bool> interrupted{false};

class PrintingListener final : public VantuneDelegate {
public:
    explicit PrintingListener(Vantune& radio) : radio_(radio) {}
    void VTNConnecting() override { say("connecting"); }
    void VTNIsBuffering() override { say("buffering"); }
    void VTNPlayStarted() override { say("playing"); }
    void VTNPlayStopped() override { say("stopped"); }
    void VTNPlayPaused() override { say("paused"); }
    void VTNNoNetworkFound() override { say("no network"); }
    void VTNFileComplete() override { say("file complete"); }
    void VTNQueueExhausted() override { say("queue exhausted"); }
    void VTNMissingContent() override { say("missing content"); }
    void VTNBadContent() override { say("bad content"); }
    void VTNURLNotFound() override { say("url not found"); }
    // The callback carries no text, so the title is fetched from the radio through radio_, a plain
    // reference that must stay valid as long as callbacks can arrive.
    void VTNMetaChanged() override {
        auto title = radio_.currTitle();
        std::printf("title: %s\n", title ? title->c_str() : "(none)");
        std::fflush(stdout);
    }

private:
    static void say(const char* what) {
        std::printf("status: %s\n", what);
        // Stdout is usually block-buffered when piped, so without the flush a reader would see
        // changes late.
        std::fflush(stdout);
    }
    Vantune& radio_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s URL [--file] [--seconds N]\n", argv[0]);
        return 2;
    }
    std::string url = argv[1];
    bool isFile = false;
    double seconds = 0;  // 0: until Ctrl-C
    // Unknown options are skipped silently, as is a trailing --seconds with no value. Non-numeric
    // seconds parse as 0, which means no time limit.
    for (int i = 2; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--file")) isFile = true;
        else if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) seconds = std::atof(argv[++i]);
    }
    std::signal(SIGINT, [](int) { interrupted = true; });
    std::signal(SIGTERM, [](int) { interrupted = true; });

    Vantune radio;
    // Set before the address, so that status changes arising from setStreamUrl already have a
    // listener.
    radio.setDelegate(std::make_shared<PrintingListener>(radio));
    radio.setStreamUrl(url, isFile);

    const auto start = std::chrono::steady_clock::now();
    while (!interrupted) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Checked once per 100 ms sleep, so --seconds 1 ends at the first wake-up past 1 s,
        // roughly 0.1 s late at most on an idle machine.
        if (seconds > 0 && std::chrono::steady_clock::now() - start > std::chrono::duration<double>(seconds)) break;
    }
    radio.stopStream();
    return 0;
}
