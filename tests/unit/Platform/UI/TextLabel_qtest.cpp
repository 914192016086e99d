// The drawn label: it draws exactly what the string drawing draws for its
// box, its box is cut to the number of lines asked (0: no bound), the text is
// aligned in the box as asked, and presses go through it.
#include "Platform/UI/Fonts.h"
#include "Platform/UI/TextDrawing.h"
#include "Platform/UI/TextLabel.h"

#include <QPainter>
#include <QtTest>

namespace {

// Two paragraphs with an empty line between them, so wrapping and line breaks are both exercised.
const QString kBody = QStringLiteral(
    "Foam cannons, swimwear and a dance floor turned into a pool of bubbles: the Foam Party returns on "
    "Saturday 23 July and again on 13 August and 17 September.\n\nBring a change of clothes: there are lockers "
    "and towels for everyone at the door.");

QImage render(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    // Only DrawChildren is passed, without DrawWindowBackground, so the black fill stays behind
    // the text as it does in drawnDirectly().
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Format, fill and pen match those of render() with a white label, so the two pictures can be
// compared for equality.
QImage drawnDirectly(QSize size, const QString& text, const QFont& font, QRectF box, ui::LineBreakMode mode,
                     ui::TextAlignment alignment = ui::TextAlignment::Left) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.setPen(Qt::white);
    ui::drawInRect(painter, text, box, font, mode, alignment);
    return image;
}

// The rows of the image where anything is drawn: the first and the last.
std::pair<int, int> inkedRows(const QImage& image) {
    // Both stay -1 when nothing is drawn.
    int first = -1, last = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) != QColor(Qt::black)) {
                // The first row is set once, while the last moves down with each inked row. One
                // pixel settles a row, hence the break.
                if (first < 0) first = y;
                last = y;
                break;
            }
    return {first, last};
}

}  // namespace

class TextLabelTest : public QObject {
    Q_OBJECT
private slots:
    void drawsWhatTheStringDrawingDrawsForItsBox_data();
    void drawsWhatTheStringDrawingDrawsForItsBox();
    void numberOfLinesBoundsTheBox_data();
    void numberOfLinesBoundsTheBox();
    void verticalAlignment_data();
    void verticalAlignment();
    void pressesGoThrough();
};

void TextLabelTest::drawsWhatTheStringDrawingDrawsForItsBox_data() {
    QTest::addColumn<qreal>("points");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<int>("height");
    // Height 0 is a marker: the test replaces it with the measured height of the text.
    QTest::newRow("body, measured height") << 14.0 << false << 0;
    QTest::newRow("body, cut short") << 14.0 << false << 40;
    QTest::newRow("bold title") << 17.0 << true << 42;
}

void TextLabelTest::drawsWhatTheStringDrawingDrawsForItsBox() {
    QFETCH(qreal, points);
    QFETCH(bool, bold);
    QFETCH(int, height);
    const QFont font = bold ? ui::boldSystemFontOfSize(points) : ui::systemFontOfSize(points);
    const qreal measured = ui::sizeWithFont(kBody, font, QSizeF(290, 2000), ui::LineBreakMode::TailTruncation).height();
    // Widget sizes are whole numbers. Rounding down could leave the box a fraction too low and
    // cost the last line: 101.5 has to become 102.
    if (height == 0) height = int(std::ceil(measured));
    ui::TextLabel label;
    label.setFontSize(points);
    label.setBoldFont(bold);
    QCOMPARE(label.textFont(), font);
    label.setTextColor(Qt::white);
    // The default is one line, which would cut the box; 0 leaves it at the label's full height.
    label.setNumberOfLines(0);
    // The direct drawing starts at y 0, so the label must not centre its text.
    label.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label.resize(290, height);
    label.setText(kBody);
    QCOMPARE(label.textBoxSize(), QSizeF(290, height));
    QCOMPARE(ui::textLinesInRect(kBody, font, label.textBoxSize(), ui::LineBreakMode::TailTruncation),
             ui::textLinesInRect(kBody, font, QSizeF(290, height), ui::LineBreakMode::TailTruncation));
    const QImage direct = drawnDirectly(label.size(), kBody, font, QRectF(0, 0, 290, height), ui::LineBreakMode::TailTruncation);
    // Pixel for pixel, so a difference in font, colour, position or line breaks fails here.
    QCOMPARE(render(label), direct);
}

void TextLabelTest::numberOfLinesBoundsTheBox_data() {
    QTest::addColumn<int>("lines");
    // The smaller of the lines asked and the four that fit; 0 asks for no bound, so the box alone
    // decides.
    QTest::addColumn<int>("shown");
    QTest::newRow("one, the default") << 1 << 1;
    QTest::newRow("two") << 2 << 2;
    QTest::newRow("no bound") << 0 << 4;
    QTest::newRow("more than fit") << 1000 << 4;
}

void TextLabelTest::numberOfLinesBoundsTheBox() {
    QFETCH(int, lines);
    QFETCH(int, shown);
    ui::TextLabel label;
    QCOMPARE(label.numberOfLines(), 1);
    label.setFontSize(14);
    label.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // A box four lines high.
    const qreal line = ui::sizeWithFont("X", label.textFont()).height();
    // Rounded up so that the fourth line fits, yet by less than a pixel, so a fifth does not: a
    // line of 16.4 gives 65.6, then 66.
    label.resize(290, int(std::ceil(4 * line)));
    label.setNumberOfLines(lines);
    label.setText(kBody);
    const QStringList laidOut = ui::textLinesInRect(kBody, label.textFont(), label.textBoxSize(), label.lineBreakMode());
    QCOMPARE(laidOut.size(), shown);
    // The body is longer than four lines at this width, so even the unbounded rows end with the
    // mark.
    QVERIFY2(laidOut.last().endsWith(QChar(0x2026)), qPrintable(laidOut.last()));
    QCOMPARE(label.textSize().height(), shown * line);
}

void TextLabelTest::verticalAlignment_data() {
    QTest::addColumn<int>("alignment");
    // The share of the spare height that lies above the text: none, half or all of it.
    QTest::addColumn<qreal>("top");
    QTest::newRow("centred, as a handheld label") << int(Qt::AlignLeft | Qt::AlignVCenter) << 0.5;
    QTest::newRow("top") << int(Qt::AlignLeft | Qt::AlignTop) << 0.0;
    QTest::newRow("bottom") << int(Qt::AlignLeft | Qt::AlignBottom) << 1.0;
}

void TextLabelTest::verticalAlignment() {
    QFETCH(int, alignment);
    QFETCH(qreal, top);
    ui::TextLabel label;
    label.setFontSize(12);
    label.setTextColor(Qt::white);
    label.setAlignment(Qt::Alignment(alignment));
    label.resize(200, 60);
    label.setText("25 July 2011");
    const qreal used = label.textSize().height();
    // With text 15 high in a box of 60, 45 is spare: the top is 0, 22.5 or 45.
    QCOMPARE(label.textRect().top(), top * (60 - used));
    const auto [first, last] = inkedRows(render(label));
    // The top may fall inside a pixel row, so it is rounded down here and the bottom up below:
    // 22.5 to 37.5 allows rows 22 to 38. A label that drew nothing gives -1 and fails here.
    QVERIFY(first >= int(label.textRect().top()));
    QVERIFY(last <= int(std::ceil(label.textRect().top() + used)));
}

void TextLabelTest::pressesGoThrough() {
    ui::TextLabel label;
    // With this attribute Qt delivers mouse events to the widget beneath, as if the label were not
    // there.
    QVERIFY(label.testAttribute(Qt::WA_TransparentForMouseEvents));
    // No background of its own, so what lies behind shows around the letters.
    QVERIFY(!label.autoFillBackground());
}

// Widgets can only be created once the application object exists, and this macro sets it up.
QTEST_MAIN(TextLabelTest)
#include "TextLabel_qtest.moc"
