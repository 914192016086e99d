// The club guide's figures, each beside a reference measured in the same
// run, on a private Xvfb:
//   start   from exec to the first painted frame of the window, for the
//           installed program and for a minimal Qt Widgets program with one
//           320x480 window (the median of several starts each);
//   memory  the resident set with the radio playing the club's stream,
//           against the minimal program plus tools/vantune-play on the same
//           stream.
// The first painted frame is seen from outside: the window's pixels, read
// from the X server, stop being the screen's background or the black of a
// window nothing has drawn.
//   app-figures [--runs N] [--play-seconds S] [--app PROGRAM] [--start-only]
// The frames the last starts were timed by are kept under desktop-shots/ in
// the build folder. --app measures another build of the program (an installed one, to set a
// change beside what came before it) instead of this build installed.
#include "DesktopKit.h"

#include "tests/support/ClubServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QThread>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

namespace {

// No window manager places the window: it sits at the screen's origin.
QImage windowArea() {
    return QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 320, 480).toImage();
}

// The share of sampled pixels that something drew: not black (a window
// mapped but not yet painted is black) and not what the screen showed
// before the program started.
double paintedShare(const QImage& now, const QImage& before) {
    if (now.isNull() || now.size() != before.size()) return 0;
    long painted = 0, sampled = 0;
    for (int y = 0; y < now.height(); y += 4) {
        for (int x = 0; x < now.width(); x += 4, ++sampled) {
            const QRgb pixel = now.pixel(x, y);
            if (qGray(pixel) > 12 && pixel != before.pixel(x, y)) ++painted;
        }
    }
    return double(painted) / double(sampled);
}

// Seconds from exec to the first frame with something drawn, or -1. The
// screen is read directly, every millisecond, rather than through a tool
// started per look, which would load the machine and coarsen the figure.
double secondsToFirstFrame(const QString& display, const QString& program, const QStringList& args,
                           const QProcessEnvironment& environment, const QString& framePath) {
    QProcess target;
    QProcessEnvironment env = environment;
    env.insert("DISPLAY", display);
    target.setProcessEnvironment(env);
    const QImage before = windowArea();
    QElapsedTimer clock;
    clock.start();
    target.start(program, args);
    if (!target.waitForStarted(5000)) return -1;
    double seconds = -1;
    while (clock.elapsed() < 20000) {
        const QImage now = windowArea();
        if (paintedShare(now, before) > 0.2) {
            seconds = clock.nsecsElapsed() / 1e9;
            if (!framePath.isEmpty()) now.save(framePath);
            break;
        }
        QThread::usleep(1000);
    }
    target.terminate();
    if (!target.waitForFinished(3000)) target.kill();
    target.waitForFinished(2000);
    return seconds;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

// The first and third quartiles, for the spread of a figure.
std::pair<double, double> quartiles(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    if (values.empty()) return {-1, -1};
    return {values[(values.size() - 1) / 4], values[(3 * (values.size() - 1) + 3) / 4]};
}

// Resident set in MiB (Rss of /proc/PID/smaps_rollup).
double residentMiB(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith("Rss:")) return line.mid(4).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

double residentWhileRunning(const QString& program, const QStringList& args, const QProcessEnvironment& environment,
                            int seconds) {
    QProcess target;
    target.setProcessEnvironment(environment);
    target.start(program, args);
    if (!target.waitForStarted(5000)) return -1;
    QThread::sleep(seconds);
    const double rss = residentMiB(target.processId());
    target.terminate();
    if (!target.waitForFinished(5000)) target.kill();
    target.waitForFinished(2000);
    return rss;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 7;
    int playSeconds = 20;
    QString otherApp;
    bool startOnly = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray option = argv[i];
        const bool valued = i + 1 < argc;
        if (option == "--start-only") startOnly = true;
        else if (option == "--runs" && valued) runs = std::max(1, atoi(argv[++i]));
        else if (option == "--play-seconds" && valued) playSeconds = std::max(12, atoi(argv[++i]));
        else if (option == "--app" && valued) otherApp = QString::fromLocal8Bit(argv[++i]);
    }
    desktop::XServer x;
    if (!x.running()) {
        std::fprintf(stderr, "[app-figures] Xvfb did not start\n");
        return 1;
    }
    qputenv("DISPLAY", x.display().toUtf8());
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication application(argc, argv);

    const desktop::Installation& installed = desktop::Installation::shared();
    if (!installed.error().isEmpty()) {
        std::fprintf(stderr, "[app-figures] %s\n", qPrintable(installed.error()));
        return 1;
    }
    testsupport::ClubServer server({"--demo"});
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("VELMORA_STREAM_URL", QString::fromStdString(server.url("/")));
    environment.insert("VELMORA_WEBAPP_URL", QString::fromStdString(server.url("/webapp/")));
    environment.insert("VANTUNE_AUDIO_SINK", "null");
    environment.insert("XDG_CACHE_HOME", home.path() + "/cache");
    environment.insert("XDG_DATA_HOME", home.path() + "/data");
    environment.insert("XDG_CONFIG_HOME", home.path() + "/config");
    environment.insert("QT_QPA_PLATFORM", "xcb");
    if (!x.sessionBus().isEmpty()) environment.insert("DBUS_SESSION_BUS_ADDRESS", x.sessionBus());
    const QString app = otherApp.isEmpty() ? installed.prefix() + "/bin/velmora-oriso" : otherApp;
    const QString minimal = QStringLiteral(MINIMAL_WINDOW_PATH);

    const QString shots = QStringLiteral(VELMORA_BUILD_DIR "/desktop-shots");
    QDir().mkpath(shots);
    std::vector<double> appStarts, minimalStarts;
    for (int i = 0; i < runs; ++i) {
        // The frames the last starts were timed by, to look at.
        const bool last = i + 1 == runs;
        minimalStarts.push_back(
            secondsToFirstFrame(x.display(), minimal, {}, environment, last ? shots + "/first-frame-minimal.png" : ""));
        appStarts.push_back(
            secondsToFirstFrame(x.display(), app, {}, environment, last ? shots + "/first-frame-app.png" : ""));
    }
    // Each start of the app beside the minimal start just before it: the
    // spread of these ratios shows how far the machine's load moved the figure.
    std::vector<double> pairRatios;
    for (std::size_t i = 0; i < appStarts.size(); ++i) {
        if (appStarts[i] > 0 && minimalStarts[i] > 0) pairRatios.push_back(appStarts[i] / minimalStarts[i]);
    }
    const double appStart = median(appStarts), minimalStart = median(minimalStarts);
    const auto [appLow, appHigh] = quartiles(appStarts);
    const auto [minimalLow, minimalHigh] = quartiles(minimalStarts);
    const auto [ratioLow, ratioHigh] = quartiles(pairRatios);
    std::printf("== the club guide: start-up, exec to first painted frame (Xvfb, median of %d)\n", runs);
    std::printf("program          seconds   quartiles        ratio\n");
    std::printf("velmora-oriso    %7.3f   %.3f-%.3f   %5.2f   (start by start: %.2f-%.2f)\n", appStart, appLow,
                appHigh, appStart / minimalStart, ratioLow, ratioHigh);
    std::printf("minimal Qt       %7.3f   %.3f-%.3f    1.00\n", minimalStart, minimalLow, minimalHigh);
    std::printf("target start <= 1.5 x the minimal program: %.2f, %s\n", appStart / minimalStart,
                appStart / minimalStart <= 1.5 ? "met" : "not met");
    std::printf("start_ratio_median %.2f (app %.3f s, minimal %.3f s; start by start %.2f-%.2f)\n\n",
                appStart / minimalStart, appStart, minimalStart, ratioLow, ratioHigh);

    if (startOnly) return 0;

    QProcessEnvironment displayed = environment;
    displayed.insert("DISPLAY", x.display());
    const double appRss = residentWhileRunning(app, {}, displayed, playSeconds);
    const double minimalRss = residentWhileRunning(minimal, {}, displayed, 3);
    const double playRss = residentWhileRunning(QStringLiteral(VANTUNE_PLAY_PATH),
                                                {QString::fromStdString(server.url("/"))}, environment, playSeconds);
    std::printf("== the club guide: resident memory with the radio playing (after %d s)\n", playSeconds);
    std::printf("program                          RSS MiB   ratio\n");
    std::printf("velmora-oriso                    %7.1f   %5.2f\n", appRss, appRss / (minimalRss + playRss));
    std::printf("minimal Qt + vantune-play        %7.1f    1.00   (%.1f + %.1f)\n", minimalRss + playRss, minimalRss,
                playRss);
    std::printf("rss_ratio %.2f (app %.1f MiB, minimal + vantune-play %.1f MiB)\n", appRss / (minimalRss + playRss),
                appRss, minimalRss + playRss);
    return 0;
}
