// The drawn cell base: its drawing view, the frame rule with and without
// expandir, redraw requests passed on with their rectangle, the drawing hook
// reached through the table, and a cell that draws nothing.
#include "LXTableViewCell.h"
#include "LXTableViewCellView.h"

#include "Platform/UI/TableView.h"
#include "Platform/UI/TableViewDataSource.h"
#include "Platform/UI/TableViewDelegate.h"
#include "Platform/UI/ViewHost.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

namespace {

// Unlike the black, the white and the near-black the tests use as backgrounds, so a pixel of this
// colour can only come from the hook.
const QColor drawnColour(10, 200, 30);

// A cell that paints its whole drawing view and records what it was asked.
class PaintingCell : public LXTableViewCell {
public:
    using LXTableViewCell::LXTableViewCell;
    // Makes the inherited contentView reachable, so that a test can compare it with the view found
    // among the subviews.
    ui::View* drawingView() const { return contentView; }
    // The rectangle is the part to be redrawn, in the drawing view's own coordinates. Filling only
    // that part and recording it lets the tests check both the pixels and the request.
    void drawContentView(QPainter& context, const QRectF& rect) override {
        ++draws;
        rects.push_back(rect);
        context.fillRect(rect, drawnColour);
    }
    int draws = 0;
    std::vector<QRectF> rects;
};

// A cell that leaves the hook as the base has it.
class SilentCell : public LXTableViewCell {
public:
    using LXTableViewCell::LXTableViewCell;
};

// Looks the view up among the subviews, so it works for SilentCell too, which has no accessor. It
// relies on the drawing view being the first subview and gives null when there is none.
ui::View* drawingViewOf(const LXTableViewCell& cell) {
    return cell.subviews().empty() ? nullptr : cell.subviews().front();
}

// Both data source and delegate of the table test: six rows of 30 points, 180 in all.
class CellSource : public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    int numberOfRowsInSection(ui::TableView*, int) override { return 6; }
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* table, const ui::IndexPath&) override {
        auto* cell = table->dequeueReusableCellWithIdentifier(QStringLiteral("CellTwitter"));
        // New cells are always PaintingCell, which is what makes the static_cast in
        // tableDrawsThroughTheHook valid.
        return cell ? cell : new PaintingCell(ui::TableViewCellStyle::Value1, QStringLiteral("CellTwitter"));
    }
    qreal heightForRowAtIndexPath(ui::TableView*, const ui::IndexPath&) override { return 30; }
};

}  // namespace

class LXTableViewCellTest : public QObject {
    Q_OBJECT
private slots:
    void newCellHasItsDrawingView();
    void drawingViewFollowsTheFrame_data();
    void drawingViewFollowsTheFrame();
    void expandirWaitsForTheNextFrame();
    void redrawRequestsPassToTheDrawingView();
    void tableDrawsThroughTheHook();
    void cellWithoutHookLeavesItsViewUnpainted();
};

void LXTableViewCellTest::newCellHasItsDrawingView() {
    PaintingCell cell(ui::TableViewCellStyle::Value1, QStringLiteral("CellTwitter"));
    QCOMPARE(cell.subviews().size(), size_t(1));
    ui::View* drawing = drawingViewOf(cell);
    QVERIFY(dynamic_cast<LXTableViewCellView*>(drawing));
    QCOMPARE(drawing, cell.drawingView());
    QCOMPARE(drawing->superview(), &cell);
    // The view exists from the start but has no size until the cell is given its first frame.
    QCOMPARE(drawing->frame(), QRectF());
    QVERIFY(drawing->isOpaque());
    QVERIFY(!cell.expandir());
    QCOMPARE(cell.reuseIdentifier(), QStringLiteral("CellTwitter"));
    QCOMPARE(cell.style(), ui::TableViewCellStyle::Value1);
}

void LXTableViewCellTest::drawingViewFollowsTheFrame_data() {
    QTest::addColumn<QRectF>("frame");
    QTest::addColumn<bool>("expandir");
    QTest::addColumn<QRectF>("drawing");
    // Without expandir the drawing view ends one point above the cell's bottom edge: 30 becomes
    // 29.
    QTest::newRow("30 high, expandir NO: 1 short") << QRectF(0, 0, 320, 30) << false << QRectF(0, 0, 320, 29);
    QTest::newRow("30 high, expandir YES: full") << QRectF(0, 0, 320, 30) << true << QRectF(0, 0, 320, 30);
    // The position in the table, y = 600, belongs to the cell. The drawing view is placed relative
    // to the cell and stays at 0, 0.
    QTest::newRow("a row down the table: at the cell's origin") << QRectF(0, 600, 320, 44) << false
                                                                 << QRectF(0, 0, 320, 43);
    QTest::newRow("wider table") << QRectF(0, 44, 480, 48) << false << QRectF(0, 0, 480, 47);
    // 0.5 less 1 would be -0.5; the height stops at 0 instead of going negative.
    QTest::newRow("under a point high: nothing left") << QRectF(0, 0, 320, 0.5) << false << QRectF(0, 0, 320, 0);
}

void LXTableViewCellTest::drawingViewFollowsTheFrame() {
    QFETCH(QRectF, frame);
    QFETCH(bool, expandir);
    QFETCH(QRectF, drawing);
    PaintingCell cell(ui::TableViewCellStyle::Value1, QStringLiteral("CellTwitter"));
    // Set before the frame, because the flag is only looked at when a frame is set.
    cell.setExpandir(expandir);
    cell.setFrame(frame);
    QCOMPARE(cell.frame(), frame);
    QCOMPARE(drawingViewOf(cell)->frame(), drawing);
}

// Changing the flag does not move the drawing view by itself: it stays 29 high until the next
// setFrame makes it 30, and stays 30 after the flag is cleared again.
void LXTableViewCellTest::expandirWaitsForTheNextFrame() {
    PaintingCell cell(ui::TableViewCellStyle::Value1, QStringLiteral("CellTwitter"));
    cell.setFrame(QRectF(0, 0, 320, 30));
    cell.setExpandir(true);
    QVERIFY(cell.expandir());
    QCOMPARE(drawingViewOf(cell)->frame(), QRectF(0, 0, 320, 29));
    // Only the position differs from the first frame, and the size rule is still applied anew.
    cell.setFrame(QRectF(0, 30, 320, 30));
    QCOMPARE(drawingViewOf(cell)->frame(), QRectF(0, 0, 320, 30));
    cell.setExpandir(false);
    QCOMPARE(drawingViewOf(cell)->frame(), QRectF(0, 0, 320, 30));
}

// A part of the cell marked marks the same part of the drawing view, and
// that part is what the hook is given when the host repaints.
void LXTableViewCellTest::redrawRequestsPassToTheDrawingView() {
    ui::ViewHost host;
    host.resize(320, 100);
    auto* cell = new PaintingCell(ui::TableViewCellStyle::Value1, QStringLiteral("CellTwitter"));
    cell->setFrame(QRectF(0, 20, 320, 30));
    host.addSubview(cell);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QTRY_VERIFY(cell->draws > 0);
    // Lets any repaint still due after the first one run, so that the records cleared below are
    // not filled by a late one.
    QTest::qWait(20);
    QCOMPARE(cell->rects.back(), QRectF(0, 0, 320, 29));
    QVERIFY(!drawingViewOf(*cell)->needsDisplay());

    cell->rects.clear();
    const QRectF part(10, 5, 40, 12);
    cell->setNeedsDisplayInRect(part);
    // Read before the event loop runs again: once the host repaints, the marked rectangle is gone.
    QCOMPARE(drawingViewOf(*cell)->needsDisplayRect(), part);
    QCOMPARE(cell->needsDisplayRect(), part);
    QTRY_VERIFY(!cell->rects.empty());
    // Compares the whole list, so exactly one draw with exactly this part is expected; a second or
    // a larger repaint would fail.
    QCOMPARE(cell->rects, std::vector<QRectF>{part});

    cell->rects.clear();
    cell->setNeedsDisplay();
    // The cell is 30 high, but the mark on the drawing view covers only its own 29.
    QCOMPARE(drawingViewOf(*cell)->needsDisplayRect(), QRectF(0, 0, 320, 29));
    QTRY_VERIFY(!cell->rects.empty());
    QCOMPARE(cell->rects, std::vector<QRectF>{QRectF(0, 0, 320, 29)});
}

// In a table, each row's hook paints its drawing view; the bottom point
// of the row is the separator's.
void LXTableViewCellTest::tableDrawsThroughTheHook() {
    // Declared before the table so that it is destroyed after it: the table is given a plain
    // pointer to it.
    CellSource source;
    ui::TableView table;
    table.resize(320, 480);
    table.setBackgroundColor(Qt::black);
    table.setSeparatorColor(Qt::white);
    table.setDataSource(&source);
    table.setDelegate(&source);
    table.reloadData();
    const QImage image = table.viewport()->grab().toImage();
    for (int row = 0; row < 6; ++row) {
        // For row 2 the samples are at y = 60 and 88, the first and last painted lines, and at 89,
        // which is the separator's.
        QCOMPARE(image.pixelColor(100, 30 * row), drawnColour);
        QCOMPARE(image.pixelColor(100, 30 * row + 28), drawnColour);
        QCOMPARE(image.pixelColor(100, 30 * row + 29), QColor(Qt::white));
    }
    // The six rows end at 180, so y = 200 shows the table's own background.
    QCOMPARE(image.pixelColor(100, 200), QColor(Qt::black));
    auto* cell = static_cast<PaintingCell*>(table.cellForRowAtIndexPath(ui::IndexPath::forRow(2, 0)));
    QCOMPARE(cell->rects.back(), QRectF(0, 0, 320, 29));
}

// The base hook paints nothing: the opaque drawing view shows what was there.
void LXTableViewCellTest::cellWithoutHookLeavesItsViewUnpainted() {
    const QColor before(1, 2, 3);
    // Draws a cell into an image filled with a known colour, without a window or a host, so each
    // pixel left in that colour is one the cell did not touch.
    auto paintedBy = [&](LXTableViewCell& cell) {
        cell.setFrame(QRectF(0, 0, 320, 30));
        QImage image(320, 30, QImage::Format_ARGB32_Premultiplied);
        image.fill(before);
        QPainter painter(&image);
        cell.display(painter, cell.bounds());
        return image;
    };
    SilentCell silent(ui::TableViewCellStyle::Value1, QStringLiteral("CellTwitter"));
    const QImage unpainted = paintedBy(silent);
    // Goes through each pixel, because even a plain background fill by the base class would be a
    // change.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 320; ++x) QCOMPARE(unpainted.pixelColor(x, y), before);
    PaintingCell painting(ui::TableViewCellStyle::Value1, QStringLiteral("CellTwitter"));
    const QImage painted = paintedBy(painting);
    QCOMPARE(painted.pixelColor(0, 0), drawnColour);
    QCOMPARE(painted.pixelColor(319, 28), drawnColour);
    QCOMPARE(painted.pixelColor(319, 29), before);  // the drawing view stops a point short
}

QTEST_MAIN(LXTableViewCellTest)
#include "LXTableViewCell_qtest.moc"
