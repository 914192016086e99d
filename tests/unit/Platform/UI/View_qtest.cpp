// Hand-drawn views and their host: who owns whom, the order and clipping of
// the drawing, hidden views, and redraw requests that reach the host as the
// area they mark, and nothing more.
#include "Platform/UI/View.h"
#include "Platform/UI/ViewHost.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

using ui::View;

namespace {

// Fills what it is asked to draw with its colour; counts its drawing and
// its destruction.
class Swatch : public View {
public:
    Swatch(const QRectF& frame, QColor fill, int* destroyedCount = nullptr)
        : View(frame), colour(fill), destroyed(destroyedCount) {}
    ~Swatch() override {
        if (destroyed) ++*destroyed;
    }
    void drawRect(QPainter& context, const QRectF& rect) override {
        ++draws;
        rects.push_back(rect);
        context.fillRect(QRectF(-50, -50, 1000, 1000), colour);  // far past its bounds: clipping keeps it in
    }
    QColor colour;
    int* destroyed;
    int draws = 0;
    std::vector<QRectF> rects;
};

class RecordingHost : public ui::ViewTreeHost {
public:
    void viewNeedsDisplay(View& root, const QRectF& rectInRoot) override { requests.push_back({&root, rectInRoot}); }
    std::vector<std::pair<View*, QRectF>> requests;
};

QImage render(View& root, QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.translate(root.frame().topLeft());
    painter.setClipRect(root.bounds());
    root.display(painter, root.bounds());
    return image;
}

}  // namespace

class ViewTest : public QObject {
    Q_OBJECT
private slots:
    void superviewsOwnTheirSubviews();
    void drawsInOrderClippedToFrames();
    void hiddenViewsAreNotDrawn();
    void requestsReachTheHostInRootCoordinates();
    void hostRepaintsOnlyTheMarkedArea();
};

void ViewTest::superviewsOwnTheirSubviews() {
    int destroyed = 0;
    {
        View root(QRectF(0, 0, 100, 100));
        auto* a = new Swatch(QRectF(0, 0, 10, 10), Qt::red, &destroyed);
        auto* b = new Swatch(QRectF(10, 0, 10, 10), Qt::green, &destroyed);
        root.addSubview(a);
        root.addSubview(b);
        QCOMPARE(root.subviews(), (std::vector<View*>{a, b}));
        QCOMPARE(a->superview(), &root);

        // Moved to another superview: only there.
        View other;
        other.addSubview(a);
        QCOMPARE(root.subviews(), std::vector<View*>{b});
        QCOMPARE(a->superview(), &other);

        // Taken out: the caller has it; let go, it is destroyed.
        std::unique_ptr<View> taken = a->removeFromSuperview();
        QCOMPARE(taken.get(), a);
        QVERIFY(!a->superview());
        QVERIFY(other.subviews().empty());
        QVERIFY(!a->removeFromSuperview());
        taken.reset();
        QCOMPARE(destroyed, 1);
        b->removeFromSuperview();  // the result let go at once
        QCOMPARE(destroyed, 2);
        QVERIFY(root.subviews().empty());

        // Deleted while in a superview: it leaves the superview's list.
        auto* c = new Swatch(QRectF(), Qt::blue, &destroyed);
        root.addSubview(c);
        delete c;
        QVERIFY(root.subviews().empty());
        root.addSubview(new Swatch(QRectF(), Qt::blue, &destroyed));
    }
    QCOMPARE(destroyed, 4);  // the last one went with its superview
}

// Each view paints inside its frame only; later subviews over earlier ones;
// subviews over their superview; frames are in the superview's coordinates.
void ViewTest::drawsInOrderClippedToFrames() {
    Swatch root(QRectF(0, 0, 100, 100), Qt::white);
    auto* under = new Swatch(QRectF(10, 10, 50, 50), Qt::red);
    auto* over = new Swatch(QRectF(30, 30, 50, 50), Qt::blue);
    auto* nested = new Swatch(QRectF(40, 40, 30, 30), Qt::green);  // runs past over's bounds
    root.addSubview(under);
    root.addSubview(over);
    over->addSubview(nested);
    const QImage image = render(root, QSize(100, 100));
    QCOMPARE(image.pixelColor(5, 5), QColor(Qt::white));
    QCOMPARE(image.pixelColor(15, 15), QColor(Qt::red));
    QCOMPARE(image.pixelColor(35, 35), QColor(Qt::blue));
    QCOMPARE(image.pixelColor(75, 75), QColor(Qt::green));  // 30 + 40 .. 30 + 50
    QCOMPARE(image.pixelColor(85, 85), QColor(Qt::white));  // past over: clipped
    QCOMPARE(nested->rects.back(), QRectF(0, 0, 10, 10));   // only its visible part is asked for
    // Brought to the top, the first one paints over the second.
    root.addSubview(under);
    QCOMPARE(render(root, QSize(100, 100)).pixelColor(35, 35), QColor(Qt::red));
}

void ViewTest::hiddenViewsAreNotDrawn() {
    Swatch root(QRectF(0, 0, 100, 100), Qt::white);
    auto* parent = new Swatch(QRectF(0, 0, 50, 50), Qt::red);
    auto* child = new Swatch(QRectF(0, 0, 20, 20), Qt::blue);
    root.addSubview(parent);
    parent->addSubview(child);
    parent->setHidden(true);
    const QImage image = render(root, QSize(100, 100));
    QCOMPARE(image.pixelColor(10, 10), QColor(Qt::white));
    QCOMPARE(parent->draws + child->draws, 0);
}

// A mark on a nested view reaches the host as the same area in the root's
// coordinates; moving, hiding and adding views ask for the areas they touch.
void ViewTest::requestsReachTheHostInRootCoordinates() {
    RecordingHost host;
    View root(QRectF(100, 200, 320, 480));
    root.setTreeHost(&host);
    auto* cell = new View(QRectF(0, 44, 320, 44));
    auto* inner = new View(QRectF(10, 5, 100, 30));
    root.addSubview(cell);
    cell->addSubview(inner);
    host.requests.clear();

    inner->setNeedsDisplayInRect(QRectF(2, 3, 4, 5));
    QCOMPARE(inner->needsDisplayRect(), QRectF(2, 3, 4, 5));
    QVERIFY(!cell->needsDisplay());
    QCOMPARE(host.requests.size(), size_t(1));
    QCOMPARE(host.requests[0].first, &root);
    QCOMPARE(host.requests[0].second, QRectF(12, 52, 4, 5));

    // A mark past the bounds is cut to them; an empty one asks nothing.
    host.requests.clear();
    inner->setNeedsDisplayInRect(QRectF(90, 20, 50, 50));
    QCOMPARE(host.requests.back().second, QRectF(100, 69, 10, 10));
    inner->setNeedsDisplayInRect(QRectF(500, 500, 5, 5));
    QCOMPARE(host.requests.size(), size_t(1));
    QCOMPARE(inner->needsDisplayRect(), QRectF(2, 3, 98, 27));  // the marks add up

    host.requests.clear();
    inner->setFrame(QRectF(20, 5, 100, 30));
    QCOMPARE(host.requests.back().second, QRectF(10, 49, 110, 30));  // old and new place
    inner->setHidden(true);
    QCOMPARE(host.requests.back().second, QRectF(20, 49, 100, 30));
    host.requests.clear();
    inner->setHidden(true);
    inner->setFrame(QRectF(20, 5, 100, 30));
    QVERIFY(host.requests.empty());  // nothing changed, nothing asked

    // Detached from the host, requests go nowhere.
    root.setTreeHost(nullptr);
    cell->setNeedsDisplay();
    QVERIFY(host.requests.empty());
}

// In a real widget: the marked part of one view is repainted and the views
// elsewhere are not drawn again.
void ViewTest::hostRepaintsOnlyTheMarkedArea() {
    ui::ViewHost host;
    host.resize(320, 200);
    auto* top = new Swatch(QRectF(0, 0, 320, 77), Qt::red);
    auto* bottom = new Swatch(QRectF(0, 77, 320, 77), Qt::blue);
    host.addSubview(top);
    host.addSubview(bottom);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QCOMPARE(host.rootView()->frame(), QRectF(0, 0, 320, 200));
    QTRY_VERIFY(top->draws > 0 && bottom->draws > 0);
    QTest::qWait(20);
    top->draws = bottom->draws = 0;
    top->rects.clear();
    bottom->rects.clear();
    bottom->setNeedsDisplayInRect(QRectF(50, 10, 20, 20));
    QTRY_COMPARE(bottom->draws, 1);
    QCOMPARE(bottom->rects.back(), QRectF(50, 10, 20, 20));
    QCOMPARE(top->draws, 0);
    QVERIFY(!bottom->needsDisplay());
    const QImage image = host.grab().toImage();
    QCOMPARE(image.pixelColor(10, 10), QColor(Qt::red));
    QCOMPARE(image.pixelColor(10, 100), QColor(Qt::blue));
}

QTEST_MAIN(ViewTest)
#include "View_qtest.moc"
