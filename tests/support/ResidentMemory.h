#pragma once
// This process's memory as the kernel counts it, for tests and benchmarks
// that bound it.

#include <QByteArray>
#include <QFile>

namespace testsupport {

// A line of /proc/self/status in MiB: "VmRSS:" (resident now) or "VmHWM:"
// (resident at its highest); 0 when it cannot be read.
inline double residentMiB(const char* field = "VmRSS:") {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    const QByteArray name(field);
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(name)) return line.mid(name.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

}  // namespace testsupport
