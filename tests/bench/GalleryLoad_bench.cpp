// Figures of the remote picture path: how long one picture takes to decode
// (by kind and size), and how late the main thread's event loop runs while
// a gallery's photos and thumbnails load through the request queue, first
// from club-server's files (nothing cached), then from the disk cache
// (memory cache empty); and the photo browser on a 200-photo gallery: its
// lateness and the memory it holds. The application's target for lateness:
// at most 100 ms late at the 99th percentile. Offscreen Qt; caches in a
// temporary folder.
#include "Photo.h"
#include "PhotoSource.h"

#include "Platform/UI/DiskCache.h"
#include "Platform/UI/ImageCache.h"
#include "Platform/UI/ImageDecoder.h"
#include "Platform/UI/PhotoBrowser.h"
#include "Platform/UI/PhotoPagingView.h"
#include "Platform/UI/PhotoThumbnailGrid.h"
#include "Platform/UI/PhotoView.h"
#include "Platform/UI/RemoteImageView.h"
#include "tests/bench/AppBenchKit.h"
#include "tests/support/ClubServer.h"
#include "tests/support/EventLoopLateness.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using benchkit::encoded;
using benchkit::photo;
using benchkit::residentMiB;
using benchkit::waitUntil;

void decode(benchmark::State& state, int width, int height, const char* format) {
    const QByteArray bytes = encoded(photo(width, height, 1), format);
    for (auto _ : state) {
        const ui::DecodedImage decoded = ui::decodeImage(bytes);
        if (decoded.image.isNull()) {
            state.SkipWithError(qPrintable(decoded.error));
            return;
        }
        benchmark::DoNotOptimize(decoded.image.constBits());
    }
    state.counters["encoded_KiB"] = double(bytes.size()) / 1024.0;
}

// What the disk cache costs the main thread for one picture-sized copy.
void diskCacheStore(benchmark::State& state) {
    QTemporaryDir folder;
    ui::DiskCache cache(folder.path());
    const QByteArray body = encoded(photo(1600, 1200, 2), "JPEG");
    int n = 0;
    for (auto _ : state) cache.storeData(QString("http://h/p%1.jpg").arg(n++ % 50), body);
    state.counters["body_KiB"] = double(body.size()) / 1024.0;
}

void diskCacheRead(benchmark::State& state) {
    QTemporaryDir folder;
    ui::DiskCache cache(folder.path());
    const QByteArray body = encoded(photo(1600, 1200, 2), "JPEG");
    cache.storeData("http://h/p.jpg", body);
    for (auto _ : state) benchmark::DoNotOptimize(cache.dataForURL("http://h/p.jpg", 43200));
    state.counters["body_KiB"] = double(body.size()) / 1024.0;
}

class Counter : public ui::RemoteImageViewDelegate {
public:
    int loaded = 0;
    int failed = 0;
    void imageViewDidLoadImage(ui::RemoteImageView*, const QImage&) override { ++loaded; }
    void imageViewDidFailLoadWithError(ui::RemoteImageView*, const QString&) override { ++failed; }
};

constexpr int kPhotos = 24;

// The gallery's files on club-server, made once.
struct Gallery {
    QTemporaryDir files;
    QTemporaryDir cache;
    std::unique_ptr<testsupport::ClubServer> server;
    std::vector<QString> addresses;

    Gallery() {
        for (int i = 1; i <= kPhotos; ++i) {
            photo(1600, 1200, i).save(files.filePath(QString("gal%1.jpg").arg(i)), "JPEG", 85);
            photo(88, 88, i).save(files.filePath(QString("galthumb%1.jpg").arg(i)), "JPEG", 85);
        }
        server = std::make_unique<testsupport::ClubServer>(std::vector<std::string>{"--files", files.path().toStdString()});
        for (int i = 1; i <= kPhotos; ++i) {
            addresses.push_back(QString::fromStdString(server->url("/files/gal" + std::to_string(i) + ".jpg")));
            addresses.push_back(QString::fromStdString(server->url("/files/galthumb" + std::to_string(i) + ".jpg")));
        }
        ui::DiskCache::shared().setCacheDirectory(cache.path());
    }
};

void galleryLateness(benchmark::State& state, bool fromDisk) {
    static Gallery gallery;
    if (!gallery.server->running()) {
        state.SkipWithError("club-server did not start");
        return;
    }
    double p50 = 0, p99 = 0, worst = 0, totalMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ui::ImageCache::shared().removeAll();
        if (!fromDisk) ui::DiskCache::shared().removeAll();
        else {  // every copy on disk first
            Counter warm;
            std::vector<std::unique_ptr<ui::RemoteImageView>> views;
            for (const QString& address : gallery.addresses) {
                views.push_back(std::make_unique<ui::RemoteImageView>());
                views.back()->setDelegate(&warm);
                views.back()->setUrlPath(address);
            }
            while (warm.loaded + warm.failed < int(views.size())) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            ui::ImageCache::shared().removeAll();
        }
        state.ResumeTiming();

        QElapsedTimer clock;
        clock.start();
        testsupport::EventLoopLateness probe;
        probe.start();
        Counter counter;
        std::vector<std::unique_ptr<ui::RemoteImageView>> views;
        // Set in one pass of the loop, as a table lays out its rows.
        QTimer::singleShot(0, [&] {
            for (const QString& address : gallery.addresses) {
                views.push_back(std::make_unique<ui::RemoteImageView>());
                views.back()->setDelegate(&counter);
                views.back()->setUrlPath(address);
            }
        });
        while (views.empty() || counter.loaded + counter.failed < int(views.size())) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            if (clock.elapsed() > 120000) {
                state.SkipWithError("the gallery did not load within 120 s");
                return;
            }
        }
        totalMs = double(clock.elapsed());
        p50 = probe.percentile(50);
        p99 = probe.percentile(99);
        worst = probe.percentile(100);
        if (counter.failed) state.SkipWithError("pictures failed");
    }
    state.counters["late_p50_ms"] = p50;
    state.counters["late_p99_ms"] = p99;
    state.counters["late_max_ms"] = worst;
    state.counters["all_loaded_ms"] = totalMs;
}

constexpr int kBrowsedPhotos = 200;

// A gallery of 200 photos (960x640, as club-server's demo draws them) and
// their 150x150 small versions on club-server, made once.
struct BigGallery {
    QTemporaryDir files;
    QTemporaryDir cache;
    std::unique_ptr<testsupport::ClubServer> server;
    PhotoSource::PhotoList photos() const {
        PhotoSource::PhotoList list;
        for (int i = 1; i <= kBrowsedPhotos; ++i)
            list.push_back(std::make_shared<Photo>(QString::fromStdString(server->url("/files/" + std::to_string(i) + ".jpg")),
                                                   QString::fromStdString(server->url("/files/thumb" + std::to_string(i) + ".jpg")),
                                                   QSizeF(0, 0), std::nullopt));
        return list;
    }
    BigGallery() {
        for (int i = 1; i <= kBrowsedPhotos; ++i) {
            photo(960, 640, i).save(files.filePath(QString("%1.jpg").arg(i)), "JPEG", 80);
            photo(150, 150, i).save(files.filePath(QString("thumb%1.jpg").arg(i)), "JPEG", 80);
        }
        server = std::make_unique<testsupport::ClubServer>(std::vector<std::string>{"--files", files.path().toStdString()});
        ui::DiskCache::shared().setCacheDirectory(cache.path());
    }
};

// The photo browser on a 200-photo gallery, nothing cached: the grid
// scrolled from top to bottom a screenful at a time (each screenful's
// thumbnails waited for), then every photo shown in the one-photo view,
// stepping on as soon as its full picture is there. Figures: the main
// thread's lateness in each part, the memory held (resident at the end and at
// its highest, the decoded pictures in the memory cache) and how long it took.
void photoBrowserOnABigGallery(benchmark::State& state) {
    static BigGallery gallery;
    if (!gallery.server->running()) {
        state.SkipWithError("club-server did not start");
        return;
    }
    double gridP99 = 0, gridWorst = 0, p50 = 0, p99 = 0, worst = 0, gridMs = 0, photosMs = 0, cachedMiB = 0, endMiB = 0;
    const double startMiB = residentMiB("VmRSS:");
    for (auto _ : state) {
        state.PauseTiming();
        ui::ImageCache::shared().removeAll();
        ui::DiskCache::shared().removeAll();
        state.ResumeTiming();

        auto gridProbe = std::make_unique<testsupport::EventLoopLateness>();
        gridProbe->start();
        QElapsedTimer clock;
        clock.start();
        auto source = std::make_shared<PhotoSource>(0, QStringLiteral("Photo Gallery"), gallery.photos(), std::nullopt);
        ui::PhotoBrowser browser;
        browser.resize(320, 480);
        browser.setPhotoSource(source);
        browser.loadViewIfNeeded();
        browser.show();
        ui::PhotoThumbnailGrid* grid = browser.thumbnailGrid();
        if (!benchkit::scrollGrid(grid)) {
            state.SkipWithError("the thumbnails did not come within 60 s");
            return;
        }
        gridMs = double(clock.elapsed());
        gridP99 = gridProbe->percentile(99);
        gridWorst = gridProbe->percentile(100);
        gridProbe.reset();
        testsupport::EventLoopLateness probe;
        probe.start();
        clock.restart();
        browser.showPhoto(0);
        ui::PhotoPagingView* paging = browser.pagingView();
        for (int i = 0; i < kBrowsedPhotos; ++i) {
            if (!waitUntil([&] { return !paging->isSliding() && paging->currentPage()->shownVersion() == 1; }, 60000)) {
                state.SkipWithError("a photo did not come within 60 s");
                return;
            }
            paging->showNext();
        }
        photosMs = double(clock.elapsed());
        p50 = probe.percentile(50);
        p99 = probe.percentile(99);
        worst = probe.percentile(100);
        cachedMiB = double(ui::ImageCache::shared().totalBytes()) / (1024.0 * 1024.0);
        endMiB = residentMiB("VmRSS:");
    }
    state.counters["grid_late_p99_ms"] = gridP99;
    state.counters["grid_late_max_ms"] = gridWorst;
    state.counters["photos_late_p50_ms"] = p50;
    state.counters["photos_late_p99_ms"] = p99;
    state.counters["photos_late_max_ms"] = worst;
    state.counters["grid_ms"] = gridMs;
    state.counters["photos_ms"] = photosMs;
    state.counters["image_cache_MiB"] = cachedMiB;
    state.counters["rss_start_MiB"] = startMiB;
    state.counters["rss_end_MiB"] = endMiB;
    state.counters["rss_peak_MiB"] = residentMiB("VmHWM:");
}

}  // namespace

BENCHMARK_CAPTURE(decode, thumbnail_88_jpeg, 88, 88, "JPEG")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode, photo_1600x1200_jpeg, 1600, 1200, "JPEG")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode, photo_4000x3000_jpeg_scaled, 4000, 3000, "JPEG")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode, picture_2048x1536_png, 2048, 1536, "PNG")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decode, picture_4000x3000_png_scaled, 4000, 3000, "PNG")->Unit(benchmark::kMillisecond);
BENCHMARK(diskCacheStore)->Unit(benchmark::kMillisecond);
BENCHMARK(diskCacheRead)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(galleryLateness, from_club_server, false)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(galleryLateness, from_disk_cache, true)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(photoBrowserOnABigGallery)->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return benchkit::runBenchmarks(argc, argv);
}
