// club-demo-pictures --demo DIR --out DIR: draws every picture that the
// demo feeds of DIR name into the out folder (JPEG at quality 80 for
// ".jpg", PNG for ".png"), where club-server serves them under
// "/webapp/img/". Run headless: it sets QT_QPA_PLATFORM=offscreen itself
// when no platform is chosen.

#include "tools/club-server/demo-pictures/Artwork.h"
#include "tools/club-server/demo-pictures/FeedPictures.h"

#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImageWriter>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int kJpegQuality = 80;
constexpr unsigned kMaxWorkers = 4;  // the build runs other jobs beside this one

int fail(const QString& message) {
    std::fprintf(stderr, "club-demo-pictures: %s\n", qPrintable(message));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int demoAt = int(args.indexOf(QStringLiteral("--demo")));
    const int outAt = int(args.indexOf(QStringLiteral("--out")));
    if (demoAt < 0 || outAt < 0 || demoAt + 1 >= args.size() || outAt + 1 >= args.size()) {
        return fail(QStringLiteral("usage: club-demo-pictures --demo DEMO_FOLDER --out PICTURES_FOLDER"));
    }
    if (!QFontDatabase::families().contains(QStringLiteral("Liberation Sans"))) {
        std::fprintf(stderr, "club-demo-pictures: Liberation Sans is not installed (fonts-liberation); "
                             "the pictures use a stand-in font\n");
    }
    QList<demopictures::PictureOrder> orders;
    try {
        orders = demopictures::picturesOfDemo(args[demoAt + 1]);
    } catch (const std::exception& error) {
        return fail(QString::fromUtf8(error.what()));
    }
    QDir out(args[outAt + 1]);
    if (out.exists() && !out.removeRecursively()) return fail(QStringLiteral("cannot clear ") + out.path());
    for (const auto& order : orders) {
        const QString path = out.filePath(order.path);
        if (!QDir().mkpath(QFileInfo(path).path())) return fail(QStringLiteral("cannot make the folder of ") + path);
    }

    // Each worker takes the next order; painting into a QImage needs no GUI thread.
    std::atomic<int> next{0};
    std::mutex failureMutex;  // guards failure
    QString failure;
    const auto work = [&] {
        for (int i = next++; i < orders.size(); i = next++) {
            const QString path = out.filePath(orders[i].path);
            QImageWriter writer(path);
            if (path.endsWith(QLatin1String(".jpg"))) {
                writer.setFormat("jpeg");
                writer.setQuality(kJpegQuality);
                writer.setOptimizedWrite(true);
            } else {
                writer.setFormat("png");
            }
            if (!writer.write(demopictures::drawPicture(orders[i]))) {
                std::lock_guard<std::mutex> lock(failureMutex);
                failure = QStringLiteral("cannot write ") + path + QStringLiteral(": ") + writer.errorString();
            }
        }
    };
    std::vector<std::thread> workers;
    const unsigned count = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxWorkers);
    for (unsigned k = 0; k < count; ++k) workers.emplace_back(work);
    for (auto& worker : workers) worker.join();
    if (!failure.isEmpty()) return fail(failure);
    qint64 total = 0;
    for (const auto& order : orders) total += QFileInfo(out.filePath(order.path)).size();
    std::printf("club-demo-pictures: %lld pictures, %lld KiB, in %s\n", static_cast<long long>(orders.size()),
                static_cast<long long>(total / 1024), qPrintable(out.path()));
    return 0;
}
