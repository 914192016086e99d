// The scroll view: its content size and how far it scrolls, widgets and
// drawn views on the content, its black background, a content widget from
// an interface file, dragging.
#include "Platform/UI/ScrollView.h"
#include "Platform/UI/View.h"

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QtTest>

namespace {

class NightView : public ui::View {
public:
    NightView(const QRectF& frame, QColor fill) : View(frame), colour(fill) {}
    void drawRect(QPainter& context, const QRectF& rect) override { context.fillRect(rect, colour); }
    QColor colour;
};

}  // namespace

class ScrollViewTest : public QObject {
    Q_OBJECT
private slots:
    void contentSizeSetsHowFarItScrolls_data();
    void contentSizeSetsHowFarItScrolls();
    void holdsWidgetsAndDrawnViews();
    void contentFromAnInterfaceFile();
    void dragScrolls();
};

void ScrollViewTest::contentSizeSetsHowFarItScrolls_data() {
    QTest::addColumn<QSizeF>("content");
    QTest::addColumn<QSizeF>("kept");
    QTest::addColumn<int>("furthest");  // the largest vertical offset, the view being 320 by 416
    QTest::newRow("three nights") << QSizeF(320, 231) << QSizeF(320, 231) << 0;
    QTest::newRow("ten nights") << QSizeF(320, 770) << QSizeF(320, 770) << 770 - 416;
    QTest::newRow("news body 300 high: 300 + 416 - 166") << QSizeF(290, 550) << QSizeF(290, 550) << 550 - 416;
    QTest::newRow("just the view's height") << QSizeF(320, 416) << QSizeF(320, 416) << 0;
    QTest::newRow("negative lengths count as 0") << QSizeF(-5, -166) << QSizeF(0, 0) << 0;
}

void ScrollViewTest::contentSizeSetsHowFarItScrolls() {
    QFETCH(QSizeF, content);
    QFETCH(QSizeF, kept);
    QFETCH(int, furthest);
    ui::ScrollView view;
    view.resize(320, 416);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.setContentSize(content);
    QCOMPARE(view.contentSize(), kept);
    QCoreApplication::processEvents();
    QCOMPARE(view.verticalScrollBar()->maximum(), furthest);
    QCOMPARE(view.horizontalScrollBar()->maximum(), 0);
    view.setContentOffset(QPointF(0, 10000));
    QCOMPARE(view.contentOffset(), QPointF(0, furthest));
}

// The nights of a week as drawn views at 77-point steps, a widget over them,
// black where nothing is.
void ScrollViewTest::holdsWidgetsAndDrawnViews() {
    ui::ScrollView view;
    view.resize(320, 200);
    const QColor nights[] = {QColor(200, 0, 0), QColor(0, 200, 0), QColor(0, 0, 200)};
    for (int i = 0; i < 3; ++i) view.addSubview(new NightView(QRectF(0, 77 * i, 320, 77), nights[i]));
    auto* label = new QLabel;
    label->setAutoFillBackground(true);
    QPalette white = label->palette();
    white.setColor(QPalette::Window, Qt::white);
    label->setPalette(white);
    label->setGeometry(100, 10, 50, 20);
    view.addSubview(label);
    QCOMPARE(label->parentWidget(), view.widget());
    QCOMPARE(label->geometry(), QRect(100, 10, 50, 20));
    view.setContentSize(QSizeF(320, 231));
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    QImage image = view.grab().toImage();
    QCOMPARE(image.pixelColor(10, 10), nights[0]);
    QCOMPARE(image.pixelColor(120, 20), QColor(Qt::white));  // the widget over the drawn view
    QCOMPARE(image.pixelColor(10, 100), nights[1]);
    view.setContentOffset(QPointF(0, 100));
    QCoreApplication::processEvents();
    image = view.grab().toImage();
    QCOMPARE(view.contentOffset(), QPointF(0, 31));  // as far as it goes: 231 - 200
    QCOMPARE(image.pixelColor(10, 150), nights[2]);  // content y 181
    QCOMPARE(image.pixelColor(10, 40), nights[0]);   // content y 71

    ui::ScrollView empty;
    empty.resize(100, 100);
    QCOMPARE(empty.grab().toImage().pixelColor(50, 50), QColor(Qt::black));
}

// As the generated code of an interface file does it: a content widget of
// its own, resizable, set after construction. The content size still holds
// and drawn views go onto that content.
void ScrollViewTest::contentFromAnInterfaceFile() {
    ui::ScrollView view;
    view.resize(320, 416);
    view.setWidgetResizable(true);
    auto* contents = new QWidget;
    contents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
    contents->setGeometry(QRect(0, 0, 320, 416));
    auto* body = new QLabel(QStringLiteral("Body"), contents);
    body->setGeometry(15, 190, 290, 20);
    view.setWidget(contents);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.setContentSize(QSizeF(290, 800));
    QCOMPARE(view.widget(), contents);
    QCOMPARE(view.contentSize(), QSizeF(290, 800));
    QVERIFY(!view.widgetResizable());
    QCoreApplication::processEvents();
    QCOMPARE(view.verticalScrollBar()->maximum(), 800 - 416);
    view.addSubview(new NightView(QRectF(0, 700, 290, 50), QColor(0, 200, 0)));
    view.setContentOffset(QPointF(0, 384));
    QCoreApplication::processEvents();
    QCOMPARE(view.grab().toImage().pixelColor(10, 700 - 384 + 10), QColor(0, 200, 0));
    QCOMPARE(body->parentWidget(), contents);
}

// Dragging the content, also where a label lies on it, moves it with the
// mouse; standing still before the release leaves it there.
void ScrollViewTest::dragScrolls() {
    ui::ScrollView view;
    view.resize(320, 416);
    view.setContentSize(QSizeF(320, 77 * 10));
    auto* label = new QLabel(QStringLiteral("Main room"));
    label->setGeometry(0, 300, 320, 100);
    view.addSubview(label);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // The events go to the label under the mouse, at a point fixed on the screen.
    auto onLabel = [&](int viewportY) { return label->mapFrom(view.viewport(), QPoint(100, viewportY)); };
    QTest::mousePress(label, Qt::LeftButton, {}, onLabel(350));
    for (int step = 1; step <= 20; ++step) {
        QTest::qWait(20);
        QTest::mouseMove(label, onLabel(350 - 10 * step));
    }
    QTest::qWait(300);
    QTest::mouseRelease(label, Qt::LeftButton, {}, onLabel(150));
    QTRY_VERIFY2(view.contentOffset().y() > 150, qPrintable(QString::number(view.contentOffset().y())));
    QTest::qWait(300);
    QVERIFY2(view.contentOffset().y() < 250, qPrintable(QString::number(view.contentOffset().y())));
}

QTEST_MAIN(ScrollViewTest)
#include "ScrollView_qtest.moc"
