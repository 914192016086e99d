// club-server: a local stand-in for the club's radio stream and web
// application, and the fixture server of the integration tests. README.md
// lists every switch.

#include "tools/club-server/AudioSource.h"
#include "tools/club-server/BroadcastClock.h"
#include "tools/club-server/Log.h"
#include "tools/club-server/NowPlaying.h"
#include "tools/club-server/Options.h"
#include "tools/club-server/Server.h"
#include "tools/club-server/ServerContext.h"
#include "tools/club-server/Socket.h"
#include "tools/club-server/StreamRegistry.h"
#include "tools/club-server/TitleBoard.h"
#include "tools/club-server/UdpTitles.h"
#include "tools/club-server/WebApp.h"

#include <cmath>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <unistd.h>

namespace {

// Runs the server from start to stop: main parses the options, and serve checks them, builds the
// shared state, opens the sockets and blocks in the accept loop. A stop signal reaches that loop
// as a byte through this pipe, so the handler does no other work. Failures travel as exceptions to
// main, which turns them into exit codes.
int gWakePipe[2] = {-1, -1};  // written by the signal handler, read by the accept loop

void onStopSignal(int) {
    const char byte = 1;
    // write() may be called in a signal handler. A failed write on a full pipe loses nothing,
    // since unread bytes already wait there.
    [[maybe_unused]] const ssize_t n = ::write(gWakePipe[1], &byte, 1);
}

void installSignals() {
    // The pipe must exist before the handlers are installed. O_NONBLOCK keeps a full pipe from
    // blocking the handler.
    if (::pipe2(gWakePipe, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("cannot make the signal pipe");
    struct sigaction stop{};
    stop.sa_handler = onStopSignal;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTERM, &stop, nullptr);
    sigaction(SIGINT, &stop, nullptr);
    std::signal(SIGPIPE, SIG_IGN);  // a vanished client is seen as a send error instead
}

int serve(const clubserver::ServerOptions& options) {
    using namespace clubserver;
    // Checked before anything is opened; the OptionError ends in main as exit code 2 with the
    // usage text.
    if (!zoneOffsetSeconds(options.xmlZone)) {
        throw OptionError("--xml-zone: unknown zone abbreviation \"" + options.xmlZone +
                          "\" (known: UTC GMT WET WEST BST CET CEST EET EEST MSK IST JST AEST EST EDT CST CDT MST "
                          "MDT PST PDT)");
    }
    installSignals();
    RequestLog log(options.logFile.value_or(""));
    WebAppState webapp{DemoFeeds::load(options.webappDemoDir.value_or(CLUB_SERVER_DEMO_DIR)),
                       options.webappPicturesDir.value_or(CLUB_SERVER_WEBAPP_PICTURES), {}, WebAppSwitches(options)};
    std::error_code missing;
    // The error_code overload reports a missing folder without throwing, so startup goes on.
    if (!std::filesystem::is_directory(webapp.pictures, missing)) {
        note("the web application's pictures folder %s is missing (the build makes it with club-demo-pictures; "
             "see --webapp-pictures): pictures answer 404",
             webapp.pictures.c_str());
    }
    const AudioSource audio = AudioSource::load(options.audioFile, options.demo);
    // Seconds times bytes per second, rounded: 2.5 s at 16000 gives 40000 bytes.
    const std::int64_t burstBytes = std::llround(options.burstSeconds * double(options.byteRate));
    const BroadcastClock clock(options.byteRate, burstBytes);
    // Titles given in the options win; the feeds' titles serve only a demo without any.
    TitleBoard titles(options.demo && options.titles.empty() ? webapp.feeds.titles() : options.titles,
                      options.titleEverySeconds);
    StreamRegistry streams;
    std::atomic<bool> stopping{false};

    int port = 0;
    const int listenFd = listenTcp(options.bindAddress, options.port, port);
    std::unique_ptr<UdpTitleChannel> udp;
    if (options.udpPort) {
        udp = std::make_unique<UdpTitleChannel>(options.bindAddress, *options.udpPort, log, titles);
        // The callback holds a bare pointer, and udp is destroyed before titles, so titles must
        // stop before udp goes away.
        titles.subscribe([channel = udp.get()](const TitleState&) { channel->titleChanged(); });
        udp->start();
    }
    ServerContext context{options, log, audio, clock, titles, streams, webapp, stopping, port,
                          udp ? std::optional<int>(udp->port()) : std::nullopt, std::chrono::system_clock::now()};
    context.respondCode = options.respondCode.value_or(0);
    titles.start();

    std::printf("listening on %d\n", port);
    // Piped stdout is block-buffered; without the flush a waiting parent process would not see the
    // port.
    std::fflush(stdout);
    const pid_t parent = ::getppid();
    Server server(context, listenFd, gWakePipe[0]);
    // An orphaned process gets a new parent, so a changed getppid() means the starter has exited.
    const bool drained = server.run([&] { return options.exitWithParent && ::getppid() != parent; });
    // _Exit skips the destructors of the locals that thread may still use.
    if (!drained) std::_Exit(0);  // a connection thread is still inside; do not tear down under it
    titles.stop();
    if (udp) udp->stop();
    ::close(listenFd);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const auto options = clubserver::parseOptions(argc, argv);
        if (!options) {
            std::fputs(clubserver::usageText(), stdout);
            return 0;
        }
        return serve(*options);
    } catch (const clubserver::OptionError& error) {
        // Bad options give 2, other exceptions 1 without the usage text.
        std::fprintf(stderr, "club-server: %s\n%s", error.what(), clubserver::usageText());
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "club-server: %s\n", error.what());
        return 1;
    }
}
