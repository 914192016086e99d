// Figures of the club guide app itself, against club-server's web
// application with a data folder made here (the demo's weeks and galleries,
// a news feed of 1000 items with a thumbnail each, and a 200-photo gallery
// in front of the demo's):
//   newsFeedArrivalToPaint   the real news screen (NewsViewController, its
//                            NewsCell rows in the app's table): from the
//                            feed body in hand (the request finished) to the
//                            end of the first paint of the table's viewport
//                            that shows rows. Target 50 ms.
//   newsFeedScrolledFrame    the paint of one scrolled frame of that list,
//                            its thumbnails in memory, at 1x and 2x. Target 4 ms.
//   appMemoryOnABigGallery   the whole window (the main interface file), no
//                            radio engine: every tab opened, then the
//                            200-photo gallery opened from the gallery tab
//                            and stepped through photo by photo; resident
//                            memory at photo 20 and 200. Target: at most
//                            10 MiB of growth between them.
//   latenessWhileRadioPlays  the whole window with the real engine playing
//                            club-server's demo stream into a PulseAudio
//                            null sink (a WAV file when pulseaudio is not
//                            installed) while the 200-photo gallery's
//                            thumbnails and photos load. Target: the main
//                            thread at most 100 ms late at the 99th percentile.
// Offscreen Qt; caches, settings and data in a temporary folder. Each run
// of a figure is one of a repetition; scripts/bench runs the memory and
// lateness figures in fresh processes, several times over.
#include "AgendaViewController.h"
#include "Datos.h"
#include "GaleriaViewController.h"
#include "MainViewController.h"
#include "NewsCell.h"
#include "NewsViewController.h"
#include "SpecialTabBarController.h"
#include "VelmoraOrisoAppDelegate.h"

#include "Platform/UI/DiskCache.h"
#include "Platform/UI/Fonts.h"
#include "Platform/UI/ImageCache.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/PhotoBrowser.h"
#include "Platform/UI/PhotoPagingView.h"
#include "Platform/UI/PhotoThumbnailGrid.h"
#include "Platform/UI/PhotoView.h"
#include "Platform/UI/QtRunLoop.h"
#include "Platform/UI/TableView.h"
#include "tests/bench/AppBenchKit.h"
#include "tests/support/ClubServer.h"
#include "tests/support/EventLoopLateness.h"
#include "tests/support/PulseServer.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPaintEvent>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

namespace {

using benchkit::residentMiB;
using benchkit::scrollGrid;
using benchkit::waitUntil;

constexpr int kNewsItems = 1000;
constexpr int kGalleryPhotos = 200;

// The process's own folders (cache, data, settings), set before Qt starts.
QTemporaryDir& homeFolder() {
    static QTemporaryDir folder;
    return folder;
}

// Lets the event loop run for a while.
void runFor(int milliseconds) {
    waitUntil([] { return false; }, milliseconds);
}

double percentileOf(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, std::size_t(p / 100.0 * double(values.size())))];
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool copyFolder(const QString& from, const QString& to) {
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    bool copied = false;
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = to + "/" + QDir(from).relativeFilePath(file);
        QDir().mkpath(QFileInfo(target).absolutePath());
        copied = QFile::copy(file, target) || copied;
    }
    return copied;
}

// The news feed of 1000 items, as the web application writes it.
QByteArray bigNewsFeed() {
    QByteArray plist = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                       "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                       "<plist version=\"1.0\">\n<dict>\n\t<key>noticias</key>\n\t<array>\n";
    static const char* const titles[] = {
        "We open the season on Thursday %1 June with the residents on the terrace",
        "White Night %1: everyone in white until the sun comes up",
        "Foam party number %1 in the main room",
        "Closing party %1: every resident, one last night by the sea"};
    for (int i = 1; i <= kNewsItems; ++i) {
        const QString title = QString::fromLatin1(titles[i % 4]).arg(i);
        plist += "\t\t<dict>\n\t\t\t<key>tituloNoticia</key>\n\t\t\t<string>" + title.toUtf8() +
                 "</string>\n\t\t\t<key>imgThumbNoticia</key>\n\t\t\t<string>@BASE@img/news/thumb/bench-" +
                 QByteArray::number(i) +
                 ".jpg</string>\n\t\t\t<key>fechaNoticia</key>\n\t\t\t<string>20 May 2011</string>\n"
                 "\t\t\t<key>cuerpoNoticia</key>\n\t\t\t<string>Doors open at 23:00. As every year, club "
                 "members get in free before midnight with their card at the box office.\n\nSee you on the "
                 "dance floor.</string>\n\t\t\t<key>imgDetalleNoticia</key>\n\t\t\t<string>@BASE@img/news/"
                 "detail/opening.jpg</string>\n\t\t</dict>\n";
    }
    return plist + "\t</array>\n</dict>\n</plist>\n";
}

// The demo's galleries with the 200-photo one first.
QByteArray galleriesWithABigOne(QByteArray demo) {
    const QByteArray big = "\n\t\t<dict>\n\t\t\t<key>nombreGaleria</key>\n\t\t\t<string>Season in 200 photos</string>\n"
                           "\t\t\t<key>thumbGaleria</key>\n\t\t\t<string>@BASE@img/galleries/bench/cover.jpg</string>\n"
                           "\t\t\t<key>numImgsGaleria</key>\n\t\t\t<string>200</string>\n"
                           "\t\t\t<key>imgBaseURL</key>\n\t\t\t<string>@BASE@img/galleries/bench/</string>\n"
                           "\t\t</dict>";
    const qsizetype array = demo.indexOf("<array>", demo.indexOf("<key>galeria</key>"));
    if (array < 0) return {};
    return demo.insert(array + qsizetype(qstrlen("<array>")), big);
}

// club-server's web application with the bench's data folder and pictures
// (the demo's pictures, 1000 news thumbnails, the big gallery's photos),
// made once per process; the stream is the demo's.
class BenchWebApp {
public:
    static BenchWebApp& shared() {
        static BenchWebApp app;
        return app;
    }
    bool ready() const { return error_.isEmpty() && server_ && server_->running(); }
    QString error() const { return error_; }
    testsupport::ClubServer& server() { return *server_; }
    QString webappUrl() const { return QString::fromStdString(server_->url("/webapp/")); }

private:
    BenchWebApp() {
        const QString data = folder_.filePath("data"), pictures = folder_.filePath("pictures");
        const QString demo = QStringLiteral(CLUB_SERVER_DEMO_DIR);
        QDir().mkpath(data);
        for (const char* name : {"weeks-es.plist", "weeks-en.plist", "titles.txt"})
            if (!QFile::copy(demo + "/" + name, data + "/" + name)) error_ = QStringLiteral("cannot copy ") + name;
        const QByteArray news = bigNewsFeed();
        for (const char* lang : {"es", "en"}) {
            writeFile(QString("%1/news-%2.plist").arg(data, lang), news);
            const QByteArray galleries = galleriesWithABigOne(readFile(QString("%1/galleries-%2.plist").arg(demo, lang)));
            if (galleries.isEmpty()) error_ = "the demo's galleries have no \"galeria\" array";
            writeFile(QString("%1/galleries-%2.plist").arg(data, lang), galleries);
        }
        if (!copyFolder(QStringLiteral(CLUB_DEMO_PICTURES_DIR), pictures))
            error_ = "no demo pictures in " CLUB_DEMO_PICTURES_DIR " (build club-server first)";
        for (int i = 1; i <= kNewsItems; ++i)
            writeFile(QString("%1/news/thumb/bench-%2.jpg").arg(pictures).arg(i),
                      benchkit::encoded(benchkit::photo(88, 88, i), "JPEG", 80));
        const QString gallery = pictures + "/galleries/bench";
        writeFile(gallery + "/cover.jpg", benchkit::encoded(benchkit::photo(88, 88, 7), "JPEG", 80));
        for (int i = 1; i <= kGalleryPhotos; ++i) {
            writeFile(QString("%1/%2.jpg").arg(gallery).arg(i),
                      benchkit::encoded(benchkit::photo(960, 640, i), "JPEG", 80));
            writeFile(QString("%1/thumb%2.jpg").arg(gallery).arg(i),
                      benchkit::encoded(benchkit::photo(150, 150, i), "JPEG", 80));
        }
        if (!error_.isEmpty()) return;
        server_ = std::make_unique<testsupport::ClubServer>(std::vector<std::string>{
            "--demo", "--webapp-demo", data.toStdString(), "--webapp-pictures", pictures.toStdString()});
        if (!server_->running()) error_ = "club-server did not start";
    }

    QTemporaryDir folder_;
    std::unique_ptr<testsupport::ClubServer> server_;
    QString error_;
};

// A new process's state, the web application at the bench's club-server,
// nothing cached.
void startAfresh(BenchWebApp& webapp) {
    qputenv("VELMORA_WEBAPP_URL", webapp.webappUrl().toUtf8());
    qputenv("VELMORA_STREAM_URL", QByteArray::fromStdString(webapp.server().url("/")));
    Datos::sharedDatos().reset();
    QSettings().setValue("AppleLanguages", QStringList{"en"});
    ui::DiskCache::shared().setCacheDirectory(homeFolder().filePath("cache/pictures"));
    ui::DiskCache::shared().removeAll();
    ui::ImageCache::shared().removeAll();
}

// --- the news screen

// The real news screen, noting when its feed's body is in hand.
class TimedNewsScreen : public NewsViewController {
public:
    std::optional<qint64> arrivedNs;
    QElapsedTimer* clock = nullptr;
    void requestDidFinishLoad(ui::Request* finished) override {
        arrivedNs = clock->nsecsElapsed();
        NewsViewController::requestDidFinishLoad(finished);
    }
};

// Notes the end of the first paint of a table's viewport that shows rows:
// the paint is delivered from inside the filter, so the time taken after it
// includes the drawing.
class RowsPaintWatch : public QObject {
public:
    RowsPaintWatch(ui::TableView* table, QElapsedTimer* clock) : table_(table), clock_(clock) {
        table_->viewport()->installEventFilter(this);
    }
    ~RowsPaintWatch() override { table_->viewport()->removeEventFilter(this); }
    std::optional<qint64> paintedNs;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || delivering_ || paintedNs || table_->numberOfSections() == 0 ||
            table_->numberOfRowsInSection(0) == 0)
            return false;
        delivering_ = true;
        QCoreApplication::sendEvent(watched, event);
        delivering_ = false;
        paintedNs = clock_->nsecsElapsed();
        return true;
    }

private:
    ui::TableView* table_;
    QElapsedTimer* clock_;
    bool delivering_ = false;
};

std::unique_ptr<TimedNewsScreen> showNewsScreen(QElapsedTimer* clock) {
    auto screen = std::make_unique<TimedNewsScreen>();
    screen->clock = clock;
    screen->resize(320, 431);  // the tab's height under the status bar, above the tab bar
    screen->loadViewIfNeeded();
    screen->show();
    return screen;
}

// Each load in a new screen with nothing cached: the feed from club-server,
// then the time from its body in hand to the rows painted.
void newsFeedArrivalToPaint(benchmark::State& state) {
    BenchWebApp& webapp = BenchWebApp::shared();
    if (!webapp.ready()) {
        state.SkipWithError(qPrintable(webapp.error()));
        return;
    }
    constexpr int kLoads = 15;
    std::vector<double> ms, parseToPaintMs;
    int rows = 0;
    for (auto _ : state) {
        ms.clear();
        startAfresh(webapp);
        for (int i = 0; i < kLoads; ++i) {
            ui::DiskCache::shared().removeAll();
            ui::ImageCache::shared().removeAll();
            QElapsedTimer clock;
            clock.start();
            auto screen = showNewsScreen(&clock);
            RowsPaintWatch watch(screen->tableView(), &clock);
            if (!waitUntil([&] { return watch.paintedNs.has_value(); }, 30000) || !screen->arrivedNs) {
                state.SkipWithError("the news list was not painted within 30 s");
                return;
            }
            ms.push_back(double(*watch.paintedNs - *screen->arrivedNs) / 1e6);
            rows = screen->tableView()->numberOfRowsInSection(0);
            runFor(50);  // the thumbnails' requests go out and come back
        }
    }
    if (rows != kNewsItems) state.SkipWithError(qPrintable(QString("%1 rows, not %2").arg(rows).arg(kNewsItems)));
    state.counters["loads"] = double(ms.size());
    state.counters["arrival_to_paint_median_ms"] = percentileOf(ms, 50);
    state.counters["arrival_to_paint_min_ms"] = percentileOf(ms, 0);
    state.counters["arrival_to_paint_max_ms"] = percentileOf(ms, 100);
    state.counters["target_ms"] = 50;
}

// Every row's thumbnail in memory: the list scrolled a screenful at a time,
// each screenful's pictures waited for.
bool warmThumbnails(ui::TableView* table) {
    const qreal furthest = table->contentSize().height() - table->viewport()->height();
    for (qreal offset = 0;; offset += table->viewport()->height()) {
        table->setContentOffset(QPointF(0, std::min(offset, furthest)));
        const bool loaded = waitUntil([&] {
            for (const ui::IndexPath& path : table->indexPathsForVisibleRows()) {
                auto* cell = static_cast<NewsCell*>(table->cellForRowAtIndexPath(path));
                if (!cell || cell->thumb()->image().isNull()) return false;
            }
            return true;
        }, 30000);
        if (!loaded) return false;
        if (offset >= furthest) break;
    }
    table->setContentOffset(QPointF(0, 0));
    return true;
}

// args: pixel density. One frame: the content moved by 7 points (a slow
// flick), rows that come into view bound, the whole viewport painted.
void newsFeedScrolledFrame(benchmark::State& state) {
    BenchWebApp& webapp = BenchWebApp::shared();
    if (!webapp.ready()) {
        state.SkipWithError(qPrintable(webapp.error()));
        return;
    }
    startAfresh(webapp);
    QElapsedTimer clock;
    clock.start();
    auto screen = showNewsScreen(&clock);
    ui::TableView* table = screen->tableView();
    if (!waitUntil([&] { return table->numberOfSections() > 0 && table->numberOfRowsInSection(0) == kNewsItems; },
                   30000)) {
        state.SkipWithError("the news feed did not load");
        return;
    }
    if (!warmThumbnails(table)) {
        state.SkipWithError("the thumbnails did not load within 30 s a screenful");
        return;
    }
    const qreal density = qreal(state.range(0));
    const QSize viewport = table->viewport()->size();
    QImage frame(viewport * density, QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(density);
    const int furthest = int(table->contentSize().height()) - viewport.height();
    int offset = 0;
    for (auto _ : state) {
        offset = (offset + 7) % furthest;
        table->setContentOffset(QPointF(0, offset));
        table->viewport()->render(&frame);
        benchmark::DoNotOptimize(frame.constBits());
    }
    state.counters["target_ms"] = 4;
    state.SetLabel(QString("%1x, %2x%3 points, thumbnails in memory")
                       .arg(int(density))
                       .arg(viewport.width())
                       .arg(viewport.height())
                       .toStdString());
}

// --- the whole window

class ClubWindow {
public:
    ClubWindow() : delegate_(VelmoraOrisoAppDelegate::fromMainInterface()) {
        delegate_->setUsageReportStarter([](const QString&) {});
        delegate_->window()->show();
        delegate_->applicationDidFinishLaunching();
    }
    SpecialTabBarController* tabs() const { return delegate_->tabBarController(); }
    ui::NavigationController* navigation(int tab) const {
        return qobject_cast<ui::NavigationController*>(tabs()->widget(tab));
    }
    template <typename Screen>
    Screen* top(int tab) const {
        ui::NavigationController* nav = navigation(tab);
        return nav ? qobject_cast<Screen*>(nav->topViewController()) : nullptr;
    }
    MainViewController* radio() const { return qobject_cast<MainViewController*>(tabs()->widget(0)); }

    // Each tab in turn, its feed waited for; an empty string when all came.
    QString openEveryTab() {
        auto rowsOf = [](ui::TableView* table) {
            return table && table->numberOfSections() > 0 ? table->numberOfRowsInSection(0) : 0;
        };
        tabs()->setSelectedIndex(1);
        if (!waitUntil([&] { auto* s = top<NewsViewController>(1); return s && rowsOf(s->tableView()) > 0; }, 30000))
            return "the news tab showed no rows";
        runFor(500);
        tabs()->setSelectedIndex(2);
        if (!waitUntil([&] { auto* s = top<AgendaViewController>(2); return s && rowsOf(s->tableView()) > 0; }, 30000))
            return "the calendar tab showed no rows";
        runFor(500);
        tabs()->setSelectedIndex(3);
        if (!waitUntil([&] { auto* s = top<GaleriaViewController>(3); return s && rowsOf(s->iboTableView) > 0; }, 30000))
            return "the gallery tab showed no rows";
        runFor(500);
        tabs()->setSelectedIndex(0);
        runFor(500);
        return {};
    }

    // The gallery tab's first row (the 200-photo gallery) tapped; the
    // browser once its push has ended.
    ui::PhotoBrowser* openBigGallery() {
        tabs()->setSelectedIndex(3);
        auto* galleries = top<GaleriaViewController>(3);
        if (!galleries) return nullptr;
        galleries->iboTableView->selectRowAtIndexPath(ui::IndexPath::forRow(0, 0));
        galleries->didSelectRowAtIndexPath(galleries->iboTableView, ui::IndexPath::forRow(0, 0));
        ui::PhotoBrowser* browser = nullptr;
        waitUntil([&] { return (browser = top<ui::PhotoBrowser>(3)) != nullptr; }, 5000);
        runFor(600);  // the push's slide
        return browser;
    }

private:
    std::unique_ptr<VelmoraOrisoAppDelegate> delegate_;
};

// Photo by photo from the first, stepping on once each full picture shows;
// after photo n (1-based) is shown, shown(n) is called.
template <typename Shown>
bool stepThroughPhotos(ui::PhotoBrowser* browser, Shown shown) {
    browser->showPhoto(0);
    ui::PhotoPagingView* paging = browser->pagingView();
    for (int n = 1; n <= kGalleryPhotos; ++n) {
        if (!waitUntil([&] { return !paging->isSliding() && paging->currentPage()->shownVersion() == 1; }, 60000))
            return false;
        shown(n);
        if (n < kGalleryPhotos) paging->showNext();
    }
    return true;
}

// No engine here: the radio tab gets no facade, so the figures are the
// screens' own.
void appMemoryOnABigGallery(benchmark::State& state) {
    BenchWebApp& webapp = BenchWebApp::shared();
    if (!webapp.ready()) {
        state.SkipWithError(qPrintable(webapp.error()));
        return;
    }
    double startMiB = 0, tabsMiB = 0, at20MiB = 0, at200MiB = 0, highestMiB = 0, cache20MiB = 0, cache200MiB = 0;
    for (auto _ : state) {
        startAfresh(webapp);
        MainViewController::resetProcessState();
        MainViewController::setFacadeMaker([] { return std::shared_ptr<RadioFacade>(); });
        startMiB = residentMiB("VmRSS:");
        ClubWindow window;
        if (const QString problem = window.openEveryTab(); !problem.isEmpty()) {
            state.SkipWithError(qPrintable(problem));
            return;
        }
        tabsMiB = residentMiB("VmRSS:");
        ui::PhotoBrowser* browser = window.openBigGallery();
        if (!browser) {
            state.SkipWithError("the gallery did not open in the photo browser");
            return;
        }
        const bool stepped = stepThroughPhotos(browser, [&](int n) {
            const double now = residentMiB("VmRSS:");
            if (n >= 20) highestMiB = std::max(highestMiB, now);
            const double cached = double(ui::ImageCache::shared().totalBytes()) / (1024.0 * 1024.0);
            if (n == 20) {
                at20MiB = now;
                cache20MiB = cached;
            }
            if (n == kGalleryPhotos) {
                at200MiB = now;
                cache200MiB = cached;
            }
        });
        if (!stepped) {
            state.SkipWithError("a photo did not come within 60 s");
            return;
        }
    }
    MainViewController::resetProcessState();
    MainViewController::setFacadeMaker(nullptr);
    state.counters["rss_start_MiB"] = startMiB;
    state.counters["rss_all_tabs_MiB"] = tabsMiB;
    state.counters["rss_photo20_MiB"] = at20MiB;
    state.counters["rss_photo200_MiB"] = at200MiB;
    state.counters["rss_highest_after20_MiB"] = highestMiB;
    state.counters["growth_20_to_200_MiB"] = at200MiB - at20MiB;
    state.counters["image_cache_photo20_MiB"] = cache20MiB;
    state.counters["image_cache_photo200_MiB"] = cache200MiB;
    state.counters["image_cache_limit_MiB"] = double(ui::ImageCache::shared().maximumBytes()) / (1024.0 * 1024.0);
    state.counters["target_growth_MiB"] = 10;
}

// The real engine (VantuneRadio, the app's default facade) playing the demo
// stream; the lateness is sampled from the moment the gallery is tapped to
// the last photo shown.
void latenessWhileRadioPlays(benchmark::State& state) {
    BenchWebApp& webapp = BenchWebApp::shared();
    if (!webapp.ready()) {
        state.SkipWithError(qPrintable(webapp.error()));
        return;
    }
    testsupport::PulseServer pulse;
    if (pulse.installed() && !pulse.started()) {
        state.SkipWithError(("pulseaudio is installed and did not start: " + pulse.why()).c_str());
        return;
    }
    const bool toPulse = pulse.started();
    qputenv("VANTUNE_AUDIO_SINK", toPulse ? QByteArray("pulse") : ("wav:" + homeFolder().filePath("radio.wav")).toUtf8());
    double p50 = 0, p99 = 0, worst = 0, loadMs = 0, samples = 0, playingAfter = 0, waitedS = 0;
    for (auto _ : state) {
        startAfresh(webapp);
        MainViewController::resetProcessState();
        MainViewController::setFacadeMaker(nullptr);
        {
            ClubWindow window;
            QElapsedTimer clock;
            clock.start();
            if (!waitUntil([] {
                    auto facade = MainViewController::processFacade();
                    return facade && facade->getStreamStatus() == 3 && facade->isAudioPlaying();
                }, 60000)) {
                state.SkipWithError("the radio did not play within 60 s");
                return;
            }
            waitedS = double(clock.elapsed()) / 1000.0;
            // The session fetch (synchronous by design) and the feeds, before the probe.
            if (const QString problem = window.openEveryTab(); !problem.isEmpty()) {
                state.SkipWithError(qPrintable(problem));
                return;
            }
            testsupport::EventLoopLateness probe;
            probe.start();
            clock.restart();
            ui::PhotoBrowser* browser = window.openBigGallery();
            if (!browser || !scrollGrid(browser->thumbnailGrid()) || !stepThroughPhotos(browser, [](int) {})) {
                state.SkipWithError("the gallery did not load within its bounds");
                return;
            }
            probe.stop();
            loadMs = double(clock.elapsed());
            p50 = probe.percentile(50);
            p99 = probe.percentile(99);
            worst = probe.percentile(100);
            samples = double(probe.sampleCount());
            auto facade = MainViewController::processFacade();
            playingAfter = facade && facade->getStreamStatus() == 3 && facade->isAudioPlaying() ? 1 : 0;
        }
        MainViewController::resetProcessState();  // the engine ends before the run loop goes
    }
    state.counters["late_p50_ms"] = p50;
    state.counters["late_p99_ms"] = p99;
    state.counters["late_max_ms"] = worst;
    state.counters["samples"] = samples;
    state.counters["gallery_ms"] = loadMs;
    state.counters["playing_at_end"] = playingAfter;
    state.counters["radio_start_s"] = waitedS;
    state.counters["target_p99_ms"] = 100;
    state.SetLabel(toPulse ? "engine into a PulseAudio null sink" : "engine into a WAV file (pulseaudio not installed)");
}

}  // namespace

BENCHMARK(newsFeedArrivalToPaint)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(newsFeedScrolledFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(appMemoryOnABigGallery)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(latenessWhileRadioPlays)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Nothing of a person's home: the caches, data and settings are ours.
    for (const char* name : {"XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
        qputenv(name, homeFolder().filePath(QString(name).section('_', 1, 1).toLower()).toUtf8());
    QApplication app(argc, argv);
    QApplication::setFont(ui::systemFontOfSize(14));  // as the program's main loop sets it
    QCoreApplication::setOrganizationName(QStringLiteral("velmora-oriso-bench"));
    QCoreApplication::setApplicationName(QStringLiteral("velmora-oriso-bench"));
    ui::QtRunLoopInstallation mainRunLoop;
    return benchkit::runBenchmarks(argc, argv);
}
