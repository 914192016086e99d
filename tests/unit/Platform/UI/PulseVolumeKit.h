#pragma once
// What the volume tests share: a private PulseAudio server that must start
// when pulseaudio is installed, the sink's channels read back with pactl,
// and the lines this process writes to stderr.

#include "tests/support/PulseServer.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QtTest>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace volumetest {

using testsupport::PulseServer;

// The address of a server that is not there.
inline const char* kNoServer = "unix:/nonexistent/velmora-volume-test/native";

inline bool pulseaudioInstalled() { return std::system("command -v pulseaudio >/dev/null 2>&1") == 0; }

// Starts a server into `server`; skips only when pulseaudio is not installed.
#define VOLUME_START_PULSE(server)                                                         \
    do {                                                                                   \
        (server) = std::make_unique<volumetest::PulseServer>();                            \
        if (!(server)->started()) {                                                        \
            if (!volumetest::pulseaudioInstalled()) QSKIP("pulseaudio is not installed");   \
            QFAIL(qPrintable(QString::fromStdString("pulseaudio: " + (server)->why())));     \
        }                                                                                  \
    } while (0)

// Runs pactl against the server; fails the test when pactl does.
#define VOLUME_PACTL(server, ...)                                                   \
    do {                                                                            \
        const std::vector<std::string> pactlArguments = {"pactl", __VA_ARGS__};     \
        std::string output;                                                         \
        const int status = (server).run(pactlArguments, &output);                   \
        QVERIFY2(status == 0, qPrintable(QStringLiteral("pactl exited with %1: %2") \
                                             .arg(status)                           \
                                             .arg(QString::fromStdString(output))));  \
    } while (0)

// The raw volume of each channel of `sink`, as pactl reads it (empty when
// it cannot).
inline std::vector<long> sinkChannels(const PulseServer& server, const std::string& sink = "vsink") {
    std::string output;
    if (server.run({"pactl", "get-sink-volume", sink}, &output) != 0) return {};
    std::vector<long> channels;
    static const QRegularExpression channel(QStringLiteral(":\\s*(\\d+)\\s*/\\s*\\d+%"));
    auto match = channel.globalMatch(QString::fromStdString(output));
    while (match.hasNext()) channels.push_back(match.next().captured(1).toLong());
    return channels;
}

inline QString describe(const std::vector<long>& channels) {
    QStringList parts;
    for (long value : channels) parts << QString::number(value);
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// The average of the sink's channels, in percent of the normal volume (-1
// when unreadable).
inline double sinkPercent(const PulseServer& server, const std::string& sink = "vsink") {
    const std::vector<long> channels = sinkChannels(server, sink);
    if (channels.empty()) return -1;
    double sum = 0;
    for (long value : channels) sum += double(value);
    return sum / double(channels.size()) * 100.0 / 65536.0;
}

// Sends this process's stderr to a file while it lives; lines() reads what
// came so far.
class StderrCapture {
public:
    StderrCapture() {
        std::fflush(stderr);
        path_ = QDir::tempPath().toStdString() + "/volume-stderr-" + std::to_string(::getpid()) + ".txt";
        const int file = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        saved_ = ::dup(2);
        ::dup2(file, 2);
        ::close(file);
    }
    ~StderrCapture() {
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        std::remove(path_.c_str());
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // The lines that start with `prefix`.
    QStringList lines(const QString& prefix) const {
        std::fflush(stderr);
        QFile file(QString::fromStdString(path_));
        if (!file.open(QIODevice::ReadOnly)) return {};
        QStringList found;
        for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')))
            if (line.startsWith(prefix)) found << line;
        return found;
    }

private:
    std::string path_;
    int saved_ = -1;
};

}  // namespace volumetest
