// The table view: where rows and headers go, which rows hold cells and how
// cells are reused, taps, selection and its fading, reloading, repainting one
// row, the accessory, the separator, scrolling.
#include "Platform/UI/ScrollIndicator.h"
#include "Platform/UI/TableView.h"
#include "Platform/UI/TableViewCell.h"
#include "Platform/UI/TableViewDataSource.h"
#include "Platform/UI/TableViewDelegate.h"
#include "Platform/UI/TableViewItemDelegate.h"

#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QWheelEvent>
#include <QtTest>

#include <functional>
#include <map>

using ui::IndexPath;
using ui::TableView;
using ui::TableViewCell;

namespace {

const QColor cellColour(20, 20, 20);
const QColor headerColour(200, 0, 0);

QColor headerColourOf(int section) {
    return QColor(200, 40 * section, 0);
}

// A cell that paints its row dark unless selected or highlighted (then it
// leaves the table's selection colour showing), and counts its drawing.
class ProbeCell : public TableViewCell {
public:
    static inline int created = 0;
    static inline int alive = 0;

    explicit ProbeCell(const QString& identifier) : TableViewCell(ui::TableViewCellStyle::Value1, identifier) {
        ++created;
        ++alive;
    }
    ~ProbeCell() override { --alive; }

    void drawRect(QPainter& context, const QRectF& rect) override {
        ++draws;
        lastRect = rect;
        if (!isSelected() && !isHighlighted()) context.fillRect(rect, cellColour);
    }
    void prepareForReuse() override {
        TableViewCell::prepareForReuse();
        ++reuses;
    }

    IndexPath shows;  // the row the data source last gave it
    int draws = 0;
    int reuses = 0;
    QRectF lastRect;
};

class ProbeHeader : public ui::View {
public:
    static inline int alive = 0;
    explicit ProbeHeader(int shownSection) : section(shownSection) { ++alive; }
    ~ProbeHeader() override { --alive; }
    void drawRect(QPainter& context, const QRectF& rect) override { context.fillRect(rect, headerColourOf(section)); }
    int section;
};

// Sections of rows, heights and headers as set; records what the table asks.
class ProbeSource : public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    std::vector<int> rows{10};
    std::function<qreal(const IndexPath&)> rowHeight;  // unset: the delegate's default
    qreal headerHeight = 0;
    ui::TableViewCellAccessoryType accessory = ui::TableViewCellAccessoryType::None;
    bool giveNoCell = false;
    std::vector<IndexPath> selections;
    int headersAsked = 0;

    int numberOfSectionsInTableView(TableView*) override { return int(rows.size()); }
    int numberOfRowsInSection(TableView*, int section) override { return rows[size_t(section)]; }
    TableViewCell* cellForRowAtIndexPath(TableView* table, const IndexPath& path) override {
        if (giveNoCell) return nullptr;
        auto* cell = static_cast<ProbeCell*>(table->dequeueReusableCellWithIdentifier(QStringLiteral("CellTwitter")));
        if (!cell) cell = new ProbeCell(QStringLiteral("CellTwitter"));
        cell->setAccessoryType(accessory);
        cell->shows = path;
        return cell;
    }
    qreal heightForRowAtIndexPath(TableView* table, const IndexPath& path) override {
        return rowHeight ? rowHeight(path) : TableViewDelegate::heightForRowAtIndexPath(table, path);
    }
    qreal heightForHeaderInSection(TableView*, int) override { return headerHeight; }
    ui::View* viewForHeaderInSection(TableView*, int section) override {
        ++headersAsked;
        return new ProbeHeader(section);
    }
    void didSelectRowAtIndexPath(TableView*, const IndexPath& path) override { selections.push_back(path); }
};

struct Fixture {
    ProbeSource source;
    TableView table;

    explicit Fixture(std::vector<int> rows = {10}) {
        ProbeCell::created = 0;
        source.rows = std::move(rows);
        table.resize(320, 480);
        table.setBackgroundColor(Qt::black);
        table.setDataSource(&source);
        table.setDelegate(&source);
    }
    void showAndSettle() {
        table.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table));
        QCoreApplication::processEvents();
    }
    QImage grab() { return table.viewport()->grab().toImage(); }
    ProbeCell* cell(int row, int section = 0) {
        return static_cast<ProbeCell*>(table.cellForRowAtIndexPath(IndexPath::forRow(row, section)));
    }
    QPoint centreOf(int row, int section = 0) {
        const QRectF rect = table.rectForRowAtIndexPath(IndexPath::forRow(row, section));
        return rect.translated(0, -table.contentOffset().y()).center().toPoint();
    }
};

bool isSelectionBlue(const QColor& colour) {
    return colour.blue() > 200 && colour.red() < 40 && colour.green() > 80;
}

}  // namespace

class TableViewTest : public QObject {
    Q_OBJECT
private slots:
    void laysOutSectionsRowsAndHeaders_data();
    void laysOutSectionsRowsAndHeaders();
    void paintsItemsWhereItPlacesThem();
    void bindsOnlyRowsInViewAndReusesCells();
    void headersAreBoundWhileInView();
    void headerFloatsOverItsRows();
    void scrolledScreenMatchesAFullRepaint();
    void tapHighlightsThenSelects();
    void movedOrCancelledPressesSelectNothing_data();
    void movedOrCancelledPressesSelectNothing();
    void selectionSurvivesScrollingAway();
    void programmaticSelectionAndDeselection();
    void animatedDeselectionFades();
    void reloadDataAsksAgainAndClearsSelection();
    void cellRedrawRepaintsOnlyItsRow();
    void disclosureIndicatorIsDrawnOverTheCell();
    void separatorLiesUnderEachRowInItsColour();
    void wheelAndDragScroll();
    void missingAnswersLeaveRowsEmpty();
};

// Heights and places in the content for the calendar's shape and others.
void TableViewTest::laysOutSectionsRowsAndHeaders_data() {
    QTest::addColumn<QList<int>>("rows");
    QTest::addColumn<qreal>("header");
    QTest::addColumn<qreal>("row");
    QTest::addColumn<IndexPath>("probe");
    QTest::addColumn<QRectF>("rowRect");
    QTest::addColumn<int>("probeHeaderSection");
    QTest::addColumn<QRectF>("headerRect");
    QTest::addColumn<qreal>("contentHeight");
    QTest::newRow("calendar: 5 months, 60-pt headers, 30-pt rows")
        << QList<int>{5, 5, 5, 5, 6} << 60.0 << 30.0 << IndexPath::forRow(0, 1) << QRectF(0, 270, 320, 30) << 4
        << QRectF(0, 4 * 210, 320, 60) << (5 * 60.0 + 26 * 30.0);
    QTest::newRow("news: one section, default 44-pt rows, no header")
        << QList<int>{3} << 0.0 << -1.0 << IndexPath::forRow(2, 0) << QRectF(0, 88, 320, 44) << 0 << QRectF()
        << 132.0;
    QTest::newRow("an empty section keeps its header")
        << QList<int>{2, 0, 1} << 20.0 << 10.0 << IndexPath::forRow(0, 2) << QRectF(0, 80, 320, 10) << 1
        << QRectF(0, 40, 320, 20) << 90.0;
}

void TableViewTest::laysOutSectionsRowsAndHeaders() {
    QFETCH(QList<int>, rows);
    QFETCH(qreal, header);
    QFETCH(qreal, row);
    QFETCH(IndexPath, probe);
    QFETCH(QRectF, rowRect);
    QFETCH(int, probeHeaderSection);
    QFETCH(QRectF, headerRect);
    QFETCH(qreal, contentHeight);
    Fixture f(std::vector<int>(rows.begin(), rows.end()));
    f.source.headerHeight = header;
    if (row >= 0) f.source.rowHeight = [row](const IndexPath&) { return row; };
    f.table.reloadData();
    QCOMPARE(f.table.numberOfSections(), int(rows.size()));
    for (int s = 0; s < rows.size(); ++s) QCOMPARE(f.table.numberOfRowsInSection(s), rows[s]);
    QCOMPARE(f.table.rectForRowAtIndexPath(probe), rowRect);
    QCOMPARE(f.table.rectForHeaderInSection(probeHeaderSection), headerRect);
    QCOMPARE(f.table.contentSize(), QSizeF(320, contentHeight));
    QCOMPARE(f.table.rectForRowAtIndexPath(IndexPath::forRow(rows.back(), int(rows.size()) - 1)), QRectF());
}

// What the list view paints agrees with the places the table gives its views.
void TableViewTest::paintsItemsWhereItPlacesThem() {
    Fixture f({5, 5, 5, 5, 6});
    f.source.headerHeight = 60;
    f.source.rowHeight = [](const IndexPath&) { return 30.0; };
    f.showAndSettle();
    f.table.reloadData();
    f.table.setContentOffset(QPointF(0, 250));
    QCoreApplication::processEvents();
    for (ui::TableViewCell* cell : f.table.visibleCells()) {
        const IndexPath path = static_cast<ProbeCell*>(cell)->shows;
        QCOMPARE(cell->frame(), f.table.rectForRowAtIndexPath(path));
    }
    // The list's items are each section's header, then its rows.
    int item = 0;
    for (int section = 0; section < 5; ++section) {
        QRectF placed = f.table.rectForHeaderInSection(section);
        QCOMPARE(f.table.visualRect(f.table.model()->index(item++, 0)), placed.translated(0, -250).toRect());
        for (int row = 0; row < f.table.numberOfRowsInSection(section); ++row) {
            placed = f.table.rectForRowAtIndexPath(IndexPath::forRow(row, section));
            QCOMPARE(f.table.visualRect(f.table.model()->index(item++, 0)), placed.translated(0, -250).toRect());
        }
    }
    QCOMPARE(item, f.table.model()->rowCount());
    const QImage image = f.grab();
    const QRectF header = f.table.rectForHeaderInSection(2).translated(0, -250);
    QCOMPARE(image.pixelColor(QPointF(160, header.top() + 1).toPoint()), headerColourOf(2));
    QCOMPARE(image.pixelColor(QPointF(160, header.bottom() - 1).toPoint()), headerColourOf(2));
    QCOMPARE(image.pixelColor(QPointF(160, header.bottom() + 1).toPoint()), cellColour);
}

// A thousand rows hold about a screenful of cells, however far they scroll;
// each cell sits at its row's place and width, and leaves for the reuse
// queue when its row leaves the view.
void TableViewTest::bindsOnlyRowsInViewAndReusesCells() {
    Fixture f({1000});
    f.showAndSettle();
    f.table.reloadData();
    const int screenful = 480 / 44 + 1;  // 10 whole rows and one cut
    QCOMPARE(ProbeCell::created, screenful);
    QCOMPARE(int(f.table.visibleCells().size()), screenful);
    QVERIFY(f.table.cellForRowAtIndexPath(IndexPath::forRow(10, 0)));
    QVERIFY(!f.table.cellForRowAtIndexPath(IndexPath::forRow(11, 0)));
    for (int offset = 0; offset <= 44 * 1000 - 480; offset += 37) {
        f.table.setContentOffset(QPointF(0, offset));
        QCoreApplication::processEvents();
    }
    f.table.setContentOffset(QPointF(0, 44 * 1000));
    QCOMPARE(f.table.contentOffset(), QPointF(0, 44 * 1000 - 480));
    QVERIFY2(ProbeCell::created <= screenful + 1, qPrintable(QString::number(ProbeCell::created)));
    QVERIFY(ProbeCell::alive <= screenful + 1);
    const auto visible = f.table.indexPathsForVisibleRows();
    QCOMPARE(visible.back(), IndexPath::forRow(999, 0));
    for (const IndexPath& path : visible) {
        ProbeCell* cell = f.cell(path.row);
        QVERIFY(cell);
        QCOMPARE(cell->shows, path);
        QCOMPARE(cell->frame(), QRectF(0, 44 * path.row, 320, 44));
        QVERIFY(cell->reuses > 0);
    }
    // Wider: the cells follow the table's width.
    f.table.resize(400, 480);
    QCoreApplication::processEvents();
    QCOMPARE(f.cell(999)->frame(), QRectF(0, 44 * 999, 400, 44));
}

void TableViewTest::headersAreBoundWhileInView() {
    Fixture f({20, 20, 20});
    f.source.headerHeight = 60;
    f.showAndSettle();
    f.table.reloadData();
    QCOMPARE(f.source.headersAsked, 1);
    QVERIFY(f.table.headerViewForSection(0));
    QCOMPARE(f.table.headerViewForSection(0)->frame(), QRectF(0, 0, 320, 60));
    QVERIFY(!f.table.headerViewForSection(1));
    f.table.setContentOffset(f.table.rectForHeaderInSection(1).topLeft());
    QCoreApplication::processEvents();
    QVERIFY(!f.table.headerViewForSection(0));
    QCOMPARE(static_cast<ProbeHeader*>(f.table.headerViewForSection(1))->section, 1);
    QCOMPARE(ProbeHeader::alive, 1);
    f.table.setContentOffset(QPointF(0, 0));
    QCoreApplication::processEvents();
    QCOMPARE(f.source.headersAsked, 3);  // section 0 was asked again
    QCOMPARE(ProbeHeader::alive, 1);
}

// The calendar scrolled into July: July's header stays at the top over its
// weeks, takes no taps, and is pushed up by August's as it arrives.
void TableViewTest::headerFloatsOverItsRows() {
    Fixture f({5, 5, 5, 5, 6});
    f.source.headerHeight = 60;
    f.source.rowHeight = [](const IndexPath&) { return 30.0; };
    f.showAndSettle();
    f.table.reloadData();
    QVERIFY(f.table.sectionHeadersFloat());
    f.table.setContentOffset(QPointF(0, 300));  // July's header lies at 210..270
    QCoreApplication::processEvents();
    QCOMPARE(f.table.headerViewForSection(1)->frame(), QRectF(0, 300, 320, 60));
    QImage image = f.grab();
    QCOMPARE(image.pixelColor(160, 5), headerColourOf(1));
    QCOMPARE(image.pixelColor(160, 59), headerColourOf(1));
    QCOMPARE(image.pixelColor(160, 61), cellColour);  // content 361: week 3 of July
    QTest::mouseClick(f.table.viewport(), Qt::LeftButton, {}, QPoint(160, 30));
    QVERIFY(f.source.selections.empty());
    QTest::mouseClick(f.table.viewport(), Qt::LeftButton, {}, QPoint(160, 75));
    QCOMPARE(f.source.selections, std::vector<IndexPath>{IndexPath::forRow(3, 1)});
    // A week's redraw under the header leaves the header on top.
    f.cell(1, 1)->setNeedsDisplay();
    QTRY_COMPARE(f.grab().pixelColor(160, 10), headerColourOf(1));

    // August's header (at 420) arrives: July's goes up with July's last week.
    f.table.setContentOffset(QPointF(0, 400));
    QCoreApplication::processEvents();
    QCOMPARE(f.table.headerViewForSection(1)->frame(), QRectF(0, 360, 320, 60));
    image = f.grab();
    QCOMPARE(image.pixelColor(160, 10), headerColourOf(1));
    QCOMPARE(image.pixelColor(160, 30), headerColourOf(2));

    // Past it, August's floats and July's is gone.
    f.table.setContentOffset(QPointF(0, 450));
    QCoreApplication::processEvents();
    QVERIFY(!f.table.headerViewForSection(1));
    QCOMPARE(f.grab().pixelColor(160, 5), headerColourOf(2));
    QCOMPARE(ProbeHeader::alive, 3);  // August's floating, September's and October's in place

    // Not floating: the rows show where the header went.
    f.table.setContentOffset(QPointF(0, 500));
    QCoreApplication::processEvents();
    QCOMPARE(f.grab().pixelColor(160, 5), headerColourOf(2));
    f.table.setSectionHeadersFloat(false);
    QVERIFY(!f.table.headerViewForSection(2));
    QCOMPARE(f.grab().pixelColor(160, 5), cellColour);
}

// What is on the screen after many small scrolls, each painted as the
// platform paints a scroll, is what a full repaint draws: the floating
// header leaves no trail and rows are not left half drawn.
void TableViewTest::scrolledScreenMatchesAFullRepaint() {
    Fixture f({5, 5, 5, 5, 6});
    f.source.headerHeight = 60;
    f.source.rowHeight = [](const IndexPath&) { return 30.0; };
    f.table.resize(320, 200);
    f.showAndSettle();
    f.table.reloadData();
    QScreen* screen = f.table.screen();
    auto onScreen = [&] {
        QCoreApplication::processEvents();
        const QPoint origin = f.table.viewport()->mapTo(f.table.window(), QPoint(0, 0));
        return screen->grabWindow(f.table.window()->winId(), origin.x(), origin.y(), 320, 200).toImage()
            .convertToFormat(QImage::Format_RGB32);
    };
    for (int offset = 0; offset <= 700; offset += 7) {
        f.table.setContentOffset(QPointF(0, offset));
        if (offset % 49 != 0) continue;
        const QImage shown = onScreen();
        const QImage repainted = f.grab().convertToFormat(QImage::Format_RGB32);
        // Left of the scroll indicator, which is a widget of its own.
        QVERIFY2(shown.copy(0, 0, 310, 200) == repainted.copy(0, 0, 310, 200), qPrintable(QStringLiteral("differs at offset %1").arg(offset)));
    }
}

// Press: highlighted, not yet selected, nothing told. Release on the same
// row: selected and told, with the right section and row.
void TableViewTest::tapHighlightsThenSelects() {
    Fixture f({3, 4});
    f.showAndSettle();
    f.table.reloadData();
    const QPoint where = f.centreOf(1, 1);
    QTest::mousePress(f.table.viewport(), Qt::LeftButton, {}, where);
    ProbeCell* cell = f.cell(1, 1);
    QVERIFY(cell->isHighlighted());
    QVERIFY(!cell->isSelected());
    QVERIFY(f.source.selections.empty());
    QVERIFY(isSelectionBlue(f.grab().pixelColor(where)));
    QTest::mouseRelease(f.table.viewport(), Qt::LeftButton, {}, where);
    QVERIFY(!cell->isHighlighted());
    QVERIFY(cell->isSelected());
    QCOMPARE(f.source.selections, std::vector<IndexPath>{IndexPath::forRow(1, 1)});
    QCOMPARE(f.table.indexPathForSelectedRow(), std::optional(IndexPath::forRow(1, 1)));
    QVERIFY(isSelectionBlue(f.grab().pixelColor(where)));

    // A tap on another row moves the selection there.
    const QPoint other = f.centreOf(0, 0);
    QTest::mouseClick(f.table.viewport(), Qt::LeftButton, {}, other);
    QVERIFY(!cell->isSelected());
    QVERIFY(f.cell(0, 0)->isSelected());
    QCOMPARE(f.grab().pixelColor(where), cellColour);
    QCOMPARE(f.source.selections.back(), IndexPath::forRow(0, 0));
}

void TableViewTest::movedOrCancelledPressesSelectNothing_data() {
    QTest::addColumn<int>("moveTo");      // row the mouse moves over before release, -1 none
    QTest::addColumn<int>("releaseAt");   // row released over
    QTest::newRow("released over another row") << -1 << 4;
    QTest::newRow("dragged away and back") << 6 << 2;
}

void TableViewTest::movedOrCancelledPressesSelectNothing() {
    QFETCH(int, moveTo);
    QFETCH(int, releaseAt);
    Fixture f({20});
    f.showAndSettle();
    f.table.reloadData();
    QTest::mousePress(f.table.viewport(), Qt::LeftButton, {}, f.centreOf(2));
    QVERIFY(f.cell(2)->isHighlighted());
    if (moveTo >= 0) {
        QTest::mouseMove(f.table.viewport(), f.centreOf(moveTo));
        QVERIFY(!f.cell(2)->isHighlighted());
    }
    QTest::mouseRelease(f.table.viewport(), Qt::LeftButton, {}, f.centreOf(releaseAt));
    QVERIFY(f.source.selections.empty());
    QVERIFY(!f.table.indexPathForSelectedRow());
    QVERIFY(!f.cell(2)->isHighlighted());
}

// The selected row's new cell, after scrolling away and back, shows it selected.
void TableViewTest::selectionSurvivesScrollingAway() {
    Fixture f({200});
    f.showAndSettle();
    f.table.reloadData();
    f.table.selectRowAtIndexPath(IndexPath::forRow(1, 0));
    f.table.setContentOffset(QPointF(0, 44 * 100));
    QCoreApplication::processEvents();
    QVERIFY(!f.cell(1));
    for (TableViewCell* cell : f.table.visibleCells()) QVERIFY(!cell->isSelected());
    f.table.setContentOffset(QPointF(0, 0));
    QCoreApplication::processEvents();
    QVERIFY(f.cell(1)->isSelected());
    QVERIFY(!f.cell(0)->isSelected());
}

void TableViewTest::programmaticSelectionAndDeselection() {
    Fixture f({5});
    f.table.reloadData();
    f.table.selectRowAtIndexPath(IndexPath::forRow(7, 0));  // no such row
    QVERIFY(!f.table.indexPathForSelectedRow());
    f.table.selectRowAtIndexPath(IndexPath::forRow(3, 0));
    QCOMPARE(f.table.indexPathForSelectedRow(), std::optional(IndexPath::forRow(3, 0)));
    QVERIFY(f.source.selections.empty());  // the delegate is told of taps only
    f.table.deselectRowAtIndexPath(IndexPath::forRow(2, 0), false);  // not the selected one
    QVERIFY(f.table.indexPathForSelectedRow());
    f.table.deselectRowAtIndexPath(IndexPath::forRow(3, 0), false);
    QVERIFY(!f.table.indexPathForSelectedRow());
    QVERIFY(!f.cell(3)->isSelected());
    QCOMPARE(f.grab().pixelColor(f.centreOf(3)), cellColour);
}

// Deselected with animation, the row is no longer selected at once, but its
// blue fades out over about 0.3 s instead of vanishing.
void TableViewTest::animatedDeselectionFades() {
    Fixture f({5});
    f.showAndSettle();
    f.table.reloadData();
    const IndexPath path = IndexPath::forRow(2, 0);
    f.table.selectRowAtIndexPath(path);
    const QPoint where = f.centreOf(2);
    QVERIFY(isSelectionBlue(f.grab().pixelColor(where)));
    f.table.deselectRowAtIndexPath(path, true);
    QVERIFY(!f.table.indexPathForSelectedRow());
    QVERIFY(!f.cell(2)->isSelected());
    QVERIFY(f.table.deselectionFadeOpacity(path) > 0.5);
    const QColor early = f.grab().pixelColor(where);
    QVERIFY2(early.blue() > 100, qPrintable(early.name()));
    QTRY_COMPARE_WITH_TIMEOUT(f.table.deselectionFadeOpacity(path), 0.0, 2000);
    QCOMPARE(f.grab().pixelColor(where), cellColour);
}

void TableViewTest::reloadDataAsksAgainAndClearsSelection() {
    Fixture f({5});
    f.showAndSettle();
    f.table.reloadData();
    f.table.selectRowAtIndexPath(IndexPath::forRow(1, 0));
    const int created = ProbeCell::created;
    f.source.rows = {2, 3};
    f.table.reloadData();
    QCOMPARE(f.table.numberOfSections(), 2);
    QCOMPARE(f.table.indexPathsForVisibleRows().size(), size_t(5));
    QVERIFY(!f.table.indexPathForSelectedRow());
    QCOMPARE(ProbeCell::created, created);  // the five cells came back from the queue
    QCOMPARE(f.cell(2, 1)->shows, IndexPath::forRow(2, 1));
    for (TableViewCell* cell : f.table.visibleCells()) QVERIFY(!cell->isSelected());
    // Scrolled far down, a shorter reload keeps the position it can.
    f.source.rows = {300};
    f.table.reloadData();
    f.table.setContentOffset(QPointF(0, 5000));
    f.source.rows = {20};
    f.table.reloadData();
    QCOMPARE(f.table.contentOffset(), QPointF(0, 20 * 44 - 480));
    QCOMPARE(f.table.indexPathsForVisibleRows().back(), IndexPath::forRow(19, 0));
}

// A cell's redraw request repaints its row and no other; a part of a cell
// repaints that part.
void TableViewTest::cellRedrawRepaintsOnlyItsRow() {
    Fixture f({10});
    f.showAndSettle();
    f.table.reloadData();
    QTRY_VERIFY(f.cell(0)->draws > 0);
    QTest::qWait(20);
    for (TableViewCell* cell : f.table.visibleCells()) static_cast<ProbeCell*>(cell)->draws = 0;
    f.cell(4)->setNeedsDisplay();
    QTRY_COMPARE(f.cell(4)->draws, 1);
    QCOMPARE(f.cell(4)->lastRect, QRectF(0, 0, 320, 44));
    for (TableViewCell* cell : f.table.visibleCells())
        if (cell != f.cell(4)) QCOMPARE(static_cast<ProbeCell*>(cell)->draws, 0);
    f.cell(6)->setNeedsDisplayInRect(QRectF(10, 5, 40, 12));
    QTRY_COMPARE(f.cell(6)->draws, 1);
    QCOMPARE(f.cell(6)->lastRect, QRectF(10, 5, 40, 12));
    QCOMPARE(f.cell(4)->draws, 1);
}

// The chevron is drawn over the cell's own dark content, grey, at the right.
void TableViewTest::disclosureIndicatorIsDrawnOverTheCell() {
    Fixture f({2});
    f.source.accessory = ui::TableViewCellAccessoryType::DisclosureIndicator;
    f.table.reloadData();
    const QImage with = f.grab();
    f.source.accessory = ui::TableViewCellAccessoryType::None;
    f.table.reloadData();
    const QImage without = f.grab();
    const QPoint tip(320 - 10 - 2, 22);  // the chevron's point, middle of row 0
    const QColor grey = with.pixelColor(tip);
    QVERIFY2(grey.red() > 90 && grey.red() == grey.green() && grey.green() == grey.blue(), qPrintable(grey.name()));
    QCOMPARE(without.pixelColor(tip), cellColour);
    int changed = 0;
    for (int y = 0; y < 44; ++y)
        for (int x = 0; x < 320; ++x) changed += with.pixel(x, y) != without.pixel(x, y) ? 1 : 0;
    for (int y = 0; y < 44; ++y)
        for (int x = 0; x < 280; ++x) QCOMPARE(with.pixel(x, y), without.pixel(x, y));
    QVERIFY(changed > 30);
}

void TableViewTest::separatorLiesUnderEachRowInItsColour() {
    Fixture f({3});
    f.source.rowHeight = [](const IndexPath&) { return 30.0; };
    f.table.setSeparatorColor(Qt::white);
    f.table.reloadData();
    QImage image = f.grab();
    for (int row = 0; row < 3; ++row) {
        QCOMPARE(image.pixelColor(100, 30 * row + 29), QColor(Qt::white));
        QCOMPARE(image.pixelColor(100, 30 * row + 28), cellColour);
    }
    QCOMPARE(image.pixelColor(100, 95), QColor(Qt::black));  // below the rows: the background
    f.table.setSeparatorColor(Qt::darkGray);
    image = f.grab();
    QCOMPARE(image.pixelColor(5, 59), QColor(Qt::darkGray));
}

void TableViewTest::wheelAndDragScroll() {
    Fixture f({100});
    f.showAndSettle();
    f.table.reloadData();
    QWheelEvent wheel(QPointF(100, 100), f.table.viewport()->mapToGlobal(QPointF(100, 100)), QPoint(0, -120),
                      QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(f.table.viewport(), &wheel);
    const qreal afterWheel = f.table.contentOffset().y();
    QVERIFY2(afterWheel > 0, qPrintable(QString::number(afterWheel)));
    QVERIFY(f.cell(int(afterWheel / 44)));
    // The thin indicator shows while the content moves, at the right edge, then goes.
    auto* indicator = f.table.findChild<ui::ScrollIndicator*>();
    QVERIFY(indicator && indicator->isVisible());
    QCOMPARE(indicator->geometry().right(), 319);
    QVERIFY(indicator->width() < 10);
    const QRectF bar = indicator->barRect();
    QVERIFY(bar.height() > 0 && bar.height() < 480 * 480 / (100 * 44) + 2);
    QTRY_VERIFY_WITH_TIMEOUT(!indicator->isVisible(), 3000);

    // A slow drag upwards by 200 points moves the content with it, stops
    // with it, and selects nothing.
    QWidget* viewport = f.table.viewport();
    f.table.setContentOffset(QPointF(0, 0));
    QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(100, 400));
    for (int step = 1; step <= 20; ++step) {
        QTest::qWait(20);
        QTest::mouseMove(viewport, QPoint(100, 400 - 10 * step));
    }
    QTest::qWait(300);  // stand still, then lift
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(100, 200));
    QTRY_VERIFY(f.table.contentOffset().y() > 150);
    QTest::qWait(300);
    const qreal dragged = f.table.contentOffset().y();
    QVERIFY2(dragged > 150 && dragged < 250, qPrintable(QString::number(dragged)));
    QVERIFY(f.source.selections.empty());
    for (TableViewCell* cell : f.table.visibleCells()) QVERIFY(!cell->isHighlighted());

    // A quick flick goes on after the release.
    QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(100, 400));
    for (int step = 1; step <= 5; ++step) {
        QTest::qWait(10);
        QTest::mouseMove(viewport, QPoint(100, 400 - 30 * step));
    }
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(100, 250));
    QTRY_VERIFY2(f.table.contentOffset().y() > dragged + 300, qPrintable(QString::number(f.table.contentOffset().y())));
    // A press stops the moving list and selects nothing.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(100, 100));
    QVERIFY(f.source.selections.empty());
    QTest::qWait(50);
    const qreal stopped = f.table.contentOffset().y();
    QTest::qWait(200);
    QCOMPARE(f.table.contentOffset().y(), stopped);
}

// No data source, no cells given, the same cell for two rows: rows stay
// empty, nothing breaks.
void TableViewTest::missingAnswersLeaveRowsEmpty() {
    {
        TableView table;
        table.resize(320, 480);
        table.reloadData();
        QCOMPARE(table.numberOfSections(), 0);
        QCOMPARE(table.contentSize(), QSizeF(320, 0));
        table.grab();
    }
    Fixture f({4});
    f.source.giveNoCell = true;
    f.source.rowHeight = [](const IndexPath&) { return 30.0; };
    f.table.reloadData();
    QVERIFY(f.table.visibleCells().empty());
    const QImage image = f.grab();
    QCOMPARE(image.pixelColor(100, 10), QColor(Qt::black));
    QCOMPARE(image.pixelColor(100, 29), QColor(224, 224, 224));  // the separators are still there

    class SameCellSource : public ProbeSource {
    public:
        ProbeCell* only = nullptr;
        TableViewCell* cellForRowAtIndexPath(TableView*, const IndexPath&) override {
            if (!only) only = new ProbeCell(QString());
            return only;
        }
    } same;
    same.rows = {3};
    f.table.setDataSource(&same);
    f.table.reloadData();
    QCOMPARE(f.table.visibleCells().size(), size_t(1));
    f.table.setDataSource(nullptr);
    f.table.reloadData();
    QCOMPARE(ProbeCell::alive, 0);
}

QTEST_MAIN(TableViewTest)
#include "TableView_qtest.moc"
