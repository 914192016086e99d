/*
 * Appends one line per process start to a local log file. The key is only tested for being empty,
 * and neither an empty key nor an unwritable file stops the program.
 */
#include "Platform/UI/UsageReport.h"

#include "Platform/Log.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace ui {

namespace {
bool started = false;  // main thread only
}  // namespace

QString UsageReport::dataFolder() {
    const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored like an unset one, so the folder never depends on the
    // working directory.
    const QString base = !xdg.isEmpty() && QFileInfo(xdg).isAbsolute() ? xdg : QDir::homePath() + "/.local/share";
    return base + "/velmora-oriso";
}

QString UsageReport::logPath() {
    return dataFolder() + "/usage-report.log";
}

bool UsageReport::isStarted() {
    return started;
}

void UsageReport::startWithKey(const QString& applicationKey) {
    if (started) return;
    // Set before the file is tried, so a failed write is not retried and isStarted() is still true
    // after it.
    started = true;
    if (applicationKey.isEmpty()) platform::logLine("usage", "no application key set; starts are noted all the same");
    // Opening a file does not create its folder.
    QDir().mkpath(dataFolder());
    QFile log(logPath());
    if (!log.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        platform::logLine("usage", "cannot write %s: usage is not noted", qPrintable(logPath()));
        return;
    }
    const QString version = QCoreApplication::applicationVersion();
    const QByteArray line = QStringLiteral("start %1 version %2\n")
                                .arg(QDateTime::currentDateTimeUtc().toString(Qt::ISODate),
                                     version.isEmpty() ? QStringLiteral("unknown") : version)
                                .toUtf8();
    log.write(line);
}

}  // namespace ui
