// The paint of one scrolled frame of a 1000-row table of drawn cells: the
// content moves by a few points, the rows that come into view are bound,
// and the whole viewport is painted (the worst case: an unaccelerated
// scroll repaints everything). The news list's row (title wrapped and cut
// in its box, a scaled thumbnail, the chevron) and the calendar's (seven
// day numbers, 60-point headers), at 1x and 2x pixel density.
#include "LXTableViewCell.h"

#include "Platform/UI/Fonts.h"
#include "Platform/UI/TableView.h"
#include "Platform/UI/TableViewDataSource.h"
#include "Platform/UI/TableViewDelegate.h"
#include "Platform/UI/TextDrawing.h"
#include "tests/bench/AppBenchKit.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

// Every allocation of the program is counted, so a frame's count shows
// what painting allocates (Qt's own included).
namespace {
// Constant-initialized, so it already counts when static initializers allocate before main.
// Relaxed order is enough, since only the total is read and no other data hangs on it.
std::atomic<long> allocations{0};
}  // namespace

// The default new[] calls this one, so arrays are counted too; memory taken with malloc directly
// does not pass through here. A size of 0 asks for 1 byte, because malloc(0) may return null,
// which would be taken for a failure and throw.
void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// Replaced along with operator new: memory from malloc has to go back through free.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

const QColor houseRed = QColor::fromRgbF(0.624f, 0.059f, 0.086f, 1.0f);

class NewsLikeCell : public LXTableViewCell {
public:
    NewsLikeCell(const QString& identifier, const QPixmap& picture)
        : LXTableViewCell(ui::TableViewCellStyle::Value1, identifier), thumb(picture) {
        setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    }
    void drawContentView(QPainter& context, const QRectF& rect) override {
        // While selected or highlighted the fill is transparent, which under the painter's default
        // source-over mode leaves what is already painted behind the row visible.
        context.fillRect(rect, isSelected() || isHighlighted() ? QColor(Qt::transparent) : QColor(Qt::black));
        context.setPen(houseRed);
        ui::drawInRect(context, title, QRectF(75, 4, 230, 40), font, ui::LineBreakMode::TailTruncation);
        // Scaled down at every draw, so the cost of scaling is part of the frame's time.
        context.drawPixmap(QRectF(15, 4, 44, 44), thumb, QRectF(thumb.rect()));
    }
    QString title;
    QPixmap thumb;
    QFont font = ui::boldSystemFontOfSize(14);
};

class WeekLikeCell : public LXTableViewCell {
public:
    using LXTableViewCell::LXTableViewCell;
    void drawContentView(QPainter& context, const QRectF& rect) override {
        context.fillRect(rect, Qt::black);
        context.setPen(Qt::white);
        // Columns start at x = 5, 55, ... 305, the last one 15 points short of the 320-point
        // width.
        for (int i = 0; i < 7; ++i) ui::drawAtPoint(context, days[i], QPointF(5 + 50 * i, 10), font);
    }
    QString days[7];
    QFont font = ui::systemFontOfSize(12);
};

class MonthHeader : public ui::View {
public:
    void drawRect(QPainter& context, const QRectF& rect) override {
        context.fillRect(rect, Qt::black);
        context.setPen(Qt::white);
        ui::drawAtPoint(context, QStringLiteral("Septiembre"), QPointF(5, 5), ui::boldSystemFontOfSize(18));
        // The red band fills the lower half of the 60-point header; the initials on it use the
        // same x positions as the rows' day numbers.
        context.fillRect(QRectF(0, 30, 320, 30), houseRed);
        static const QString initials[] = {"L", "M", "X", "J", "V", "S", "D"};
        for (int i = 0; i < 7; ++i)
            ui::drawAtPoint(context, initials[i], QPointF(5 + 50 * i, 35), ui::boldSystemFontOfSize(14));
    }
};

// Feeds the table either kind of content. The kind is fixed at construction, and the casts of
// reused cells rely on that.
class Source : public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    explicit Source(bool calendar) : calendar_(calendar) {
        QImage picture(100, 100, QImage::Format_RGB32);
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x) picture.setPixel(x, y, qRgb(x * 2, y * 2, (x + y) % 256));
        // QPixmap needs the application object, so a Source can only be made once main has built
        // it.
        thumb_ = QPixmap::fromImage(picture);
    }
    // 40 sections of 25 rows make the same 1000 rows as the single news section.
    int numberOfSectionsInTableView(ui::TableView*) override { return calendar_ ? 40 : 1; }
    int numberOfRowsInSection(ui::TableView*, int) override { return calendar_ ? 25 : 1000; }
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* table, const ui::IndexPath& path) override {
        const QString identifier = QStringLiteral("CellTwitter");
        if (calendar_) {
            // Both kinds share one identifier; the cast holds because a table here gets its cells
            // from one Source, which makes only one kind.
            auto* cell = static_cast<WeekLikeCell*>(table->dequeueReusableCellWithIdentifier(identifier));
            if (!cell) cell = new WeekLikeCell(ui::TableViewCellStyle::Value1, identifier);
            // Numbers wrap after 31: row 4 gives 29, 30, 31, 1, 2, 3, 4.
            for (int i = 0; i < 7; ++i) cell->days[i] = QString::number((path.row * 7 + i) % 31 + 1);
            cell->setNeedsDisplay();
            return cell;
        }
        auto* cell = static_cast<NewsLikeCell*>(table->dequeueReusableCellWithIdentifier(identifier));
        if (!cell) cell = new NewsLikeCell(identifier, thumb_);
        cell->title = QStringLiteral("News item %1: the closing party of the season with every resident on the "
                                     "terrace until the sun comes up")
                          .arg(path.row);
        // A reused cell was last drawn with another row's title, so it has to be painted again.
        cell->setNeedsDisplay();
        return cell;
    }
    qreal heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath&) override { return calendar_ ? 30 : 52; }
    qreal heightForHeaderInSection(ui::TableView*, int) override { return calendar_ ? 60 : 0; }
    ui::View* viewForHeaderInSection(ui::TableView*, int) override { return calendar_ ? new MonthHeader : nullptr; }

private:
    bool calendar_;
    QPixmap thumb_;
};

// args: 0 news, 1 calendar; pixel density.
void BM_ScrolledFramePaint(benchmark::State& state) {
    const bool calendar = state.range(0) == 1;
    const qreal density = qreal(state.range(1));
    Source source(calendar);
    ui::TableView table;
    table.resize(320, 480);
    table.setBackgroundColor(Qt::black);
    table.setSeparatorColor(Qt::white);
    table.setDataSource(&source);
    table.setDelegate(&source);
    table.reloadData();
    // At density 2 the image is 640x960 pixels, while the device pixel ratio keeps drawing
    // coordinates in points.
    QImage frame(QSize(320, 480) * density, QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(density);
    // The last offset that still fills the viewport: 1000 news rows of 52 points give 52000 - 480
    // = 51520. It must stay above zero, being the modulus below.
    const int furthest = int(table.contentSize().height()) - 480;
    int offset = 0;
    // Read after the table is set up, so only the frames' allocations count, including cells made
    // during them.
    const long allocatedBefore = allocations.load();
    for (auto _ : state) {
        // At 7 points a frame, a 52-point row takes seven or eight frames to pass; at the end the
        // offset wraps to the top.
        offset = (offset + 7) % furthest;
        table.setContentOffset(QPointF(0, offset));
        table.viewport()->render(&frame);
        benchmark::DoNotOptimize(frame.constBits());
    }
    state.counters["allocs/frame"] =
        benchmark::Counter(double(allocations.load() - allocatedBefore), benchmark::Counter::kAvgIterations);
    state.SetLabel(calendar ? "calendar rows" : "news rows");
}
BENCHMARK(BM_ScrolledFramePaint)->Args({0, 1})->Args({0, 2})->Args({1, 1})->Args({1, 2})->Unit(benchmark::kMicrosecond);

// One news title laid out and drawn in its 230 by 40 box, as each row's
// drawing does it.
void BM_TitleInBox(benchmark::State& state) {
    QImage frame(320, 52, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&frame);
    painter.setPen(houseRed);
    const QFont font = ui::boldSystemFontOfSize(14);
    int row = 0;
    for (auto _ : state) {
        // The number changes the text at each pass, and building the string is inside the measured
        // time.
        const QString title = QStringLiteral("News item %1: the closing party of the season with every resident on "
                                             "the terrace until the sun comes up")
                                  .arg(row++ % 1000);
        benchmark::DoNotOptimize(
            ui::drawInRect(painter, title, QRectF(75, 4, 230, 40), font, ui::LineBreakMode::TailTruncation));
    }
}
BENCHMARK(BM_TitleInBox)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // Set before QApplication is constructed, which is when Qt picks its platform; a value already
    // in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return benchkit::runBenchmarks(argc, argv);
}
