#pragma once
// What the app's benches share: photo-like pictures drawn in code (so that
// they compress and decode as the club's photos do, not as noise or a flat
// colour), a bounded wait that runs the event loop, and the process's
// resident memory.

#include "Platform/UI/PhotoThumbnailGrid.h"
#include "tests/support/ResidentMemory.h"

#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace benchkit {

// Smooth shapes and a little grain; seed makes each picture its own.
inline QImage photo(int width, int height, int seed) {
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, width, height);
    sky.setColorAt(0, QColor::fromHsv((seed * 37) % 360, 160, 230));
    sky.setColorAt(1, QColor::fromHsv((seed * 53 + 120) % 360, 200, 60));
    painter.fillRect(image.rect(), sky);
    for (int i = 0; i < 40; ++i) {
        painter.setBrush(QColor::fromHsv((seed * 11 + i * 29) % 360, 180, 200, 120));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QPointF((i * 97 + seed * 13) % width, (i * 61 + seed * 7) % height), width / 9.0, height / 7.0);
    }
    painter.end();
    quint32 state = quint32(seed) * 2654435761u;
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            const int grain = int(state >> 28) - 8;
            const QRgb c = line[x];
            line[x] = qRgb(std::clamp(qRed(c) + grain, 0, 255), std::clamp(qGreen(c) + grain, 0, 255),
                           std::clamp(qBlue(c) + grain, 0, 255));
        }
    }
    return image;
}

inline QByteArray encoded(const QImage& image, const char* format, int quality = 85) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

// Runs the event loop until done() or timeoutMs; false on timeout.
template <typename Done>
bool waitUntil(Done done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

using testsupport::residentMiB;

// The benchmarks given on the command line, run by Google Benchmark once the
// Qt application is made.
inline int runBenchmarks(int& argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// The grid scrolled top to bottom a screenful at a time, each screenful's
// thumbnails waited for.
inline bool scrollGrid(ui::PhotoThumbnailGrid* grid) {
    for (qreal offset = 0;; offset += 400) {
        grid->setContentOffset(QPointF(0, offset));
        const std::vector<int> bound = grid->boundIndexes();
        if (!waitUntil([&] {
                return std::all_of(bound.begin(), bound.end(),
                                   [&](int i) { return grid->hasThumbnail(i) || grid->thumbnailFailed(i); });
            }, 60000))
            return false;
        if (offset >= grid->contentSize().height()) return true;
    }
}

}  // namespace benchkit
