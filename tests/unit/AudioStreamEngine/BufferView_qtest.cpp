// The buffer view's drawing: where the fill and the needle go for a set of
// figures, and what a ring of size 0 shows.
#include "AudioStreamEngine/BufferView.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

// Qt Test runs the private slots as test functions, except that a slot with the suffix _data only
// supplies the rows for the function of the same name.
class BufferViewTest : public QObject {
    Q_OBJECT
private slots:
    void newViewColours();
    void placesFillAndNeedle_data();
    void placesFillAndNeedle();
    void paintsWhereItPlaces();
    void sizeZeroDrawsNothing();
    void settingFiguresDoesNotRedraw();
};

void BufferViewTest::newViewColours() {
    BufferView view;
    QCOMPARE(view.bufferSize(), 0u);
    QCOMPARE(view.bufferCount(), 0u);
    QCOMPARE(view.currBuffPtr(), 0u);
    QCOMPARE(view.bufferByteOffset(), 0u);
    const QColor fill = view.bufferColor();
    // Channels are compared with a tolerance because QColor stores them as 16-bit integers, so a
    // fraction such as 238/255 does not come back exactly.
    QVERIFY(qAbs(fill.redF() - 238.0 / 255.0) < 1e-3);
    QVERIFY(qAbs(fill.greenF() - 252.0 / 255.0) < 1e-3);
    QVERIFY(qAbs(fill.blueF() - 226.0 / 255.0) < 1e-3);
    QVERIFY(qAbs(fill.alphaF() - 0.8) < 1e-3);
    QCOMPARE(view.bufferNeedleColor(), QColor::fromRgbF(1, 0, 0, 1));
}

// The fill starts at offset / size x width and is count / size x width wide. The needle starts at
// playing / size x width and is one slot plus 2 wide, so it stays visible when a slot is only 320
// / 1200 = 0.27 across.
void BufferViewTest::placesFillAndNeedle_data() {
    QTest::addColumn<uint>("size");
    QTest::addColumn<uint>("count");
    QTest::addColumn<uint>("playing");
    QTest::addColumn<uint>("offset");
    QTest::addColumn<double>("width");
    QTest::addColumn<QRectF>("fill");
    QTest::addColumn<QRectF>("needle");
    const double slot = 320.0 / 1200.0;
    // The u suffixes and the decimal points matter: Qt Test checks that a value streamed into a
    // row has exactly the type declared for its column.
    QTest::newRow("full ring fills the width") << 1200u << 1200u << 0u << 0u << 320.0 << QRectF(0, 0, 320, 10)
                                               << QRectF(0, 0, slot + 2, 10);
    QTest::newRow("empty ring: no fill, needle at the left") << 1200u << 0u << 0u << 0u << 320.0
                                                             << QRectF(0, 0, 0, 10) << QRectF(0, 0, slot + 2, 10);
    // Halves and quarters are easy to check: 600 / 1200 x 320 = 160 for the fill and 300 / 1200 x
    // 320 = 80 for the needle.
    QTest::newRow("600 of 1200 at 320") << 1200u << 600u << 300u << 0u << 320.0 << QRectF(0, 0, 160, 10)
                                        << QRectF(80, 0, slot + 2, 10);
    // The needle starts at 319.73 and is 2.27 wide, so its rectangle reaches past the edge and is
    // not cut to the view.
    QTest::newRow("play position S-1 lies one slot short of the edge")
        << 1200u << 1200u << 1199u << 0u << 320.0 << QRectF(0, 0, 320, 10) << QRectF(320 - slot, 0, slot + 2, 10);
    QTest::newRow("offset S puts the fill at the right edge") << 1200u << 100u << 0u << 1200u << 320.0
                                                              << QRectF(320, 0, 320.0 / 12, 10)
                                                              << QRectF(0, 0, slot + 2, 10);
    // The offset is not limited to the ring's size: 2400 / 1200 x 320 = 640. It shifts the fill
    // only; the needle stays at 5 slots, or 1.33.
    QTest::newRow("offset beyond S puts it past the edge") << 1200u << 100u << 5u << 2400u << 320.0
                                                           << QRectF(640, 0, 320.0 / 12, 10)
                                                           << QRectF(5 * slot, 0, slot + 2, 10);
}

// The view takes its width and height as float while the expected values are double, so the sides
// are compared within a thousandth instead of exactly.
static bool near(const QRectF& a, const QRectF& b) {
    return qAbs(a.x() - b.x()) < 1e-3 && qAbs(a.y() - b.y()) < 1e-3 && qAbs(a.width() - b.width()) < 1e-3 &&
           qAbs(a.height() - b.height()) < 1e-3;
}

void BufferViewTest::placesFillAndNeedle() {
    QFETCH(uint, size);
    QFETCH(uint, count);
    QFETCH(uint, playing);
    QFETCH(uint, offset);
    QFETCH(double, width);
    QFETCH(QRectF, fill);
    QFETCH(QRectF, needle);
    BufferView view;
    view.setBufferSize(size);
    view.setBufferCount(count);
    view.setCurrBuffPtr(playing);
    view.setBufferByteOffset(offset);
    const auto drawnFill = view.fillRect(float(width), 10.0f);
    const auto drawnNeedle = view.needleRect(float(width), 10.0f);
    // Both rectangles are optional. QVERIFY leaves the function on failure, so the dereferences
    // below are reached only with values present.
    QVERIFY(drawnFill && drawnNeedle);
    QVERIFY2(near(*drawnFill, fill), qPrintable(QStringLiteral("fill %1,%2 %3x%4").arg(drawnFill->x()).arg(drawnFill->y())
                                                    .arg(drawnFill->width()).arg(drawnFill->height())));
    QVERIFY2(near(*drawnNeedle, needle),
             qPrintable(QStringLiteral("needle %1 %2").arg(drawnNeedle->x()).arg(drawnNeedle->width())));
}

// The pixels agree: the needle's red lies over the fill, the fill's colour
// covers its share, and nothing is painted past it.
void BufferViewTest::paintsWhereItPlaces() {
    // With these figures the fill covers 0 to 160 and the needle 240 to 242.27. The pixels sampled
    // below lie well inside or outside those spans, so rounding at an edge cannot change the
    // result.
    BufferView view;
    view.resize(320, 10);
    view.setBufferSize(1200);
    view.setBufferCount(600);
    view.setCurrBuffPtr(900);
    QImage image(320, 10, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents. Clearing it makes an alpha of 0 mean that nothing was
    // painted there.
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is read.
        QPainter painter(&image);
        view.drawRect(painter);
    }
    const QColor inFill = image.pixelColor(80, 5);
    // 0.8 x 255 is 204; the band leaves room for rounding in the premultiplied format.
    QVERIFY(inFill.alpha() > 190 && inFill.alpha() < 215);  // 0.8 of opaque
    QCOMPARE(image.pixelColor(200, 5).alpha(), 0);          // past the fill, before the needle
    const QColor needle = image.pixelColor(241, 5);         // 900/1200 of 320 is 240
    QCOMPARE(needle.red(), 255);
    QCOMPARE(needle.green(), 0);
    QCOMPARE(image.pixelColor(300, 5).alpha(), 0);
}

// The ring's size is the divisor for both positions. At 0 the view returns no rectangle, and
// drawing then has to leave the image untouched. Count and play position are not zero, so the
// result can only come from the size.
void BufferViewTest::sizeZeroDrawsNothing() {
    BufferView view;
    view.resize(320, 10);
    view.setBufferCount(600);
    view.setCurrBuffPtr(3);
    QVERIFY(!view.fillRect(320, 10));
    QVERIFY(!view.needleRect(320, 10));
    QImage image(320, 10, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        view.drawRect(painter);
    }
    for (int x = 0; x < 320; ++x) QCOMPARE(image.pixelColor(x, 5).alpha(), 0);
}

// A figure set without a redraw request leaves what was painted: the view
// repaints only when asked.
void BufferViewTest::settingFiguresDoesNotRedraw() {
    // Counts real paint events by overriding the virtual handler, and still calls the base so that
    // the view paints as usual.
    class CountingView : public BufferView {
    public:
        int paints = 0;
    protected:
        void paintEvent(QPaintEvent* event) override {
            ++paints;
            BufferView::paintEvent(event);
        }
    };
    CountingView view;
    view.resize(320, 10);
    view.show();
    // A window that is not exposed gets no paint events, which would make the check below pass
    // without proving anything. The initial events are then processed so that the first paints are
    // in the baseline.
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCoreApplication::processEvents();
    const int before = view.paints;
    view.setBufferSize(1200);
    view.setBufferCount(100);
    // qWait runs the event loop, so a repaint requested by the setters would arrive within this
    // time and be counted.
    QTest::qWait(50);
    QCOMPARE(view.paints, before);
    // update() only schedules a repaint, so the check has to keep the event loop running until the
    // paint arrives. It also shows that the counter works.
    view.update();
    QTRY_VERIFY(view.paints > before);
}

// Supplies main() with a Qt application. The moc output is included below because the Q_OBJECT
// class is defined in this source file and not in a header.
QTEST_MAIN(BufferViewTest)
#include "BufferView_qtest.moc"
