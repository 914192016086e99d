// The club guide's figures, each beside a reference measured in the same
// run, on a private Xvfb:
//   start   from exec to the first painted frame of the window, for the
//           installed program and for a minimal Qt Widgets program with one
//           320x480 window (the median of several starts each);
//   memory  the resident set with the radio playing the club's stream,
//           against the minimal program plus tools/vantune-play on the same
//           stream.
// The first painted frame is seen from outside: the window's pixels, read
// from the X server, stop being the black of a window nothing has drawn.
//   app-figures [--runs N] [--play-seconds S]
#include "DesktopKit.h"

#include "tests/support/ClubServer.h"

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
#include <vector>

namespace {

// The share of pixels that are not black.
double drawnShare(const QImage& image) {
    if (image.isNull()) return 0;
    long drawn = 0;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            if (qGray(image.pixel(x, y)) > 12) ++drawn;
    return double(drawn) / ((image.width() / 4 + 1) * (image.height() / 4 + 1));
}

unsigned long findWindow(const QString& display, const QString& title) {
    QProcess search;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", display);
    search.setProcessEnvironment(environment);
    search.start("xdotool", {"search", "--onlyvisible", "--name", title});
    search.waitForFinished(2000);
    return QString::fromUtf8(search.readAllStandardOutput()).split('\n').value(0).toULong();
}

// Seconds from exec to the first frame with something drawn, or -1.
double secondsToFirstFrame(const QString& display, const QString& program, const QStringList& args,
                           const QString& title, const QProcessEnvironment& environment) {
    QProcess target;
    QProcessEnvironment env = environment;
    env.insert("DISPLAY", display);
    target.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    target.start(program, args);
    if (!target.waitForStarted(5000)) return -1;
    unsigned long window = 0;
    double seconds = -1;
    while (clock.elapsed() < 20000) {
        if (!window) window = findWindow(display, title);
        if (window) {
            const QImage frame = QGuiApplication::primaryScreen()->grabWindow(window).toImage();
            if (drawnShare(frame) > 0.2) {
                seconds = clock.nsecsElapsed() / 1e9;
                break;
            }
        }
        QThread::msleep(2);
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
    for (int i = 1; i + 1 < argc; ++i) {
        if (QByteArray(argv[i]) == "--runs") runs = std::max(1, atoi(argv[++i]));
        else if (QByteArray(argv[i]) == "--play-seconds") playSeconds = std::max(12, atoi(argv[++i]));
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
    const QString app = installed.prefix() + "/bin/velmora-oriso";
    const QString minimal = QStringLiteral(MINIMAL_WINDOW_PATH);

    std::vector<double> appStarts, minimalStarts;
    for (int i = 0; i < runs; ++i) {
        minimalStarts.push_back(secondsToFirstFrame(x.display(), minimal, {}, "Minimal Qt window", environment));
        appStarts.push_back(secondsToFirstFrame(x.display(), app, {}, "Velmora Oriso", environment));
    }
    const double appStart = median(appStarts), minimalStart = median(minimalStarts);
    std::printf("== the club guide: start-up, exec to first painted frame (Xvfb, median of %d)\n", runs);
    std::printf("program          seconds   ratio\n");
    std::printf("velmora-oriso    %7.3f   %5.2f\n", appStart, appStart / minimalStart);
    std::printf("minimal Qt       %7.3f    1.00\n", minimalStart);
    std::printf("target start <= 1.5 x the minimal program: %.2f, %s\n\n", appStart / minimalStart,
                appStart / minimalStart <= 1.5 ? "met" : "not met");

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
    return 0;
}
