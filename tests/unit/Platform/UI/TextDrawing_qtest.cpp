// Text in a box and at a point: what is measured is what is drawn, lines
// that do not fit are cut by the line-break mode, a bound caps the height,
// lines are aligned, line breaks start lines.
#include "Platform/UI/Fonts.h"
#include "Platform/UI/TextDrawing.h"

#include <QImage>
#include <QPainter>
#include <QtTest>

using ui::LineBreakMode;
using ui::TextAlignment;

// QTest's addColumn and QFETCH carry values through Qt's meta-type system, so both enums need this
// declaration at global scope, ahead of the first test that uses them as columns.
Q_DECLARE_METATYPE(ui::LineBreakMode)
Q_DECLARE_METATYPE(ui::TextAlignment)

namespace {

// One UTF-16 unit, so the tests can strip the mark with chopped(1) or mid(1) and compare what is
// left with the source text.
const QString ellipsis(QChar(0x2026));

// A single paragraph with no line break in it. The tests check laid-out lines as prefixes,
// suffixes or substrings of it, so a break added here would change what they measure.
const QString longTitle = QStringLiteral(
    "Closing party of the season with every resident on the terrace until the sun comes up over the bay");

// The last paragraph ends in "\n" as well, so the text closes with a line break.
QString body(int paragraphs) {
    QString text;
    for (int i = 0; i < paragraphs; ++i)
        text += QStringLiteral("Paragraph %1 of the news, long enough to wrap over a few lines at this width.\n").arg(i);
    return text;
}

// The height of one unwrapped line. Expected heights are multiples of it, not fixed pixel counts,
// so they hold whatever font the platform supplies.
qreal lineHeight(const QFont& font) {
    return ui::sizeWithFont(QStringLiteral("X"), font).height();
}

// The box around what was inked on a transparent picture.
QRect inkOf(const QImage& image) {
    // A null rectangle adds nothing to a union, so the first inked pixel sets the box. With no ink
    // it stays empty, which is what the callers test with isEmpty().
    QRect ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0) ink |= QRect(x, y, 1, 1);
    return ink;
}

QImage drawn(const QString& text, const QRectF& rect, const QFont& font, LineBreakMode mode, TextAlignment alignment,
             QSizeF* size = nullptr) {
    // The picture runs 40 past the box on the right and 60 below, so text that spills out leaves
    // ink to be found and is not lost at the picture's edge. A 230 by 40 box at (5, 7) gives 275
    // by 107.
    QImage image(int(rect.right()) + 40, int(rect.bottom()) + 60, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels. Without this fill inkOf() would count garbage alpha
    // as ink.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    const QSizeF drawnSize = ui::drawInRect(painter, text, rect, font, mode, alignment);
    if (size) *size = drawnSize;
    return image;
}

}  // namespace

class TextDrawingTest : public QObject {
    Q_OBJECT
private slots:
    // QTest pairs a slot named with _data with the slot of the same name and runs the latter once
    // per row, so the two must be renamed together.
    void measuredIsDrawn_data();
    void measuredIsDrawn();
    void tailTruncationCutsTheLastLine();
    void otherModesCutTheLastLine_data();
    void otherModesCutTheLastLine();
    void boundCapsTheHeight();
    void alignsEachLine_data();
    void alignsEachLine();
    void lineBreaksStartLines();
    void firstLineAlwaysAndEmptyText();
    void characterWrapBreaksInsideWords();
    void drawsAtAPoint();
    void manyTextsMeasureTheSameAgain();
};

void TextDrawingTest::measuredIsDrawn_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QFont>("font");
    QTest::addColumn<QSizeF>("box");
    QTest::addColumn<LineBreakMode>("mode");
    const struct {
        const char* name;
        QString text;
    } texts[] = {
        {"title", longTitle},
        {"short", QStringLiteral("Tonight")},
        {"body", body(12)},
        {"one long word", QStringLiteral("Supercalifragilisticexpialidocious-and-then-some-more")},
        {"accents", QStringLiteral("Fiesta de clausura: música en la terraza hasta el amanecer, ¡no faltéis!")},
    };
    const struct {
        const char* name;
        QFont font;
    } fonts[] = {
        {"bold 14", ui::boldSystemFontOfSize(14)},
        {"system 8", ui::systemFontOfSize(8)},
        {"system 14", ui::systemFontOfSize(14)},
    };
    // From a box a few lines high to one of 2000, and one of 20 that may hold a single line. The
    // narrow 110 also makes the long word meet the box's edge.
    const QSizeF boxes[] = {QSizeF(230, 40), QSizeF(110, 50), QSizeF(290, 2000), QSizeF(320, 20)};
    // Head and middle truncation and character wrap are left to their own tests below.
    const LineBreakMode modes[] = {LineBreakMode::TailTruncation, LineBreakMode::WordWrap, LineBreakMode::Clip};
    // The full product: 5 texts, 3 fonts, 4 boxes and 3 modes make 180 rows. The row name spells
    // out the combination, so a failure can be run alone.
    for (const auto& text : texts)
        for (const auto& font : fonts)
            for (const QSizeF& box : boxes)
                for (LineBreakMode mode : modes)
                    QTest::addRow("%s, %s, %gx%g, mode %d", text.name, font.name, box.width(), box.height(), int(mode))
                        << text.text << font.font << box << mode;
}

// The size measured is the size drawn, and the ink stays inside it (give or
// take a glyph's overhang).
void TextDrawingTest::measuredIsDrawn() {
    QFETCH(QString, text);
    QFETCH(QFont, font);
    QFETCH(QSizeF, box);
    QFETCH(LineBreakMode, mode);
    const QSizeF measured = ui::sizeWithFont(text, font, box, mode);
    QSizeF drawnSize;
    // The box is off the origin, by different amounts in x and y, so drawing that ignored or
    // swapped the offset would put ink outside the allowed area.
    const QRectF rect(QPointF(5, 7), box);
    const QImage image = drawn(text, rect, font, mode, TextAlignment::Left, &drawnSize);
    QCOMPARE(drawnSize, measured);
    QVERIFY(measured.width() <= box.width());
    // The first line is kept even when the box is lower than a line, so the limit is the larger of
    // the two heights.
    QVERIFY(measured.height() <= std::max(box.height(), lineHeight(font)));
    const QRect ink = inkOf(image);
    QVERIFY(!ink.isEmpty());
    // The slack is 2 at the sides and 1 above and below, around the measured size and not the box:
    // a measurement that is too small fails even when the box has room to spare.
    const QRectF allowed = QRectF(rect.topLeft(), measured).adjusted(-2, -1, 2, 1);
    QVERIFY2(allowed.contains(QRectF(ink)), qPrintable(QStringLiteral("ink %1,%2 %3x%4 measured %5x%6")
                                                           .arg(ink.x()).arg(ink.y()).arg(ink.width()).arg(ink.height())
                                                           .arg(measured.width()).arg(measured.height())));
}

// The news title in its 230 by 40 box: two lines, the second cut with "…";
// a title that fits is not cut.
void TextDrawingTest::tailTruncationCutsTheLastLine() {
    const QFont font = ui::boldSystemFontOfSize(14);
    const QSizeF box(230, 40);
    const QStringList lines = ui::textLinesInRect(longTitle, font, box, LineBreakMode::TailTruncation);
    // Only whole lines count: the division is cut down to an integer, so a line height of 17 gives
    // 40 / 17 = 2 lines.
    QCOMPARE(lines.size(), int(box.height() / lineHeight(font)));
    QVERIFY2(lines.back().endsWith(ellipsis), qPrintable(lines.back()));
    QVERIFY(!lines.front().contains(ellipsis));
    QVERIFY(longTitle.startsWith(lines.front()));
    // Without the mark the last line must be an unbroken piece of the title. It comes from the
    // middle of the text, so contains() is the check, not endsWith().
    const QString cut = lines.back().chopped(1);
    QVERIFY(longTitle.contains(cut));
    QCOMPARE(ui::sizeWithFont(longTitle, font, box, LineBreakMode::TailTruncation).height(),
             lines.size() * lineHeight(font));
    // With word wrap the same lines end without the mark.
    const QStringList wrapped = ui::textLinesInRect(longTitle, font, box, LineBreakMode::WordWrap);
    // The mode decides how the last line ends, not how many lines there are.
    QCOMPARE(wrapped.size(), lines.size());
    QVERIFY(!wrapped.back().contains(ellipsis));

    const QStringList fits = ui::textLinesInRect(QStringLiteral("Tonight"), font, box, LineBreakMode::TailTruncation);
    QCOMPARE(fits, QStringList{QStringLiteral("Tonight")});
    // A night name too long for 320 by 20 in bold 10: one line, cut at its tail.
    const QStringList name = ui::textLinesInRect(longTitle + longTitle, ui::boldSystemFontOfSize(10), QSizeF(320, 20),
                                                 LineBreakMode::TailTruncation);
    // The box is 20 high and the text is doubled, so its width overflows while only one line is
    // allowed: the same line is both first and last.
    QCOMPARE(name.size(), 1);
    QVERIFY(name.front().endsWith(ellipsis));
}

void TextDrawingTest::otherModesCutTheLastLine_data() {
    QTest::addColumn<LineBreakMode>("mode");
    // The three flags say where the mark stands in the last line. Clip has all three false, since
    // it adds no mark.
    QTest::addColumn<bool>("startsWithMark");
    QTest::addColumn<bool>("endsWithMark");
    QTest::addColumn<bool>("markInside");
    QTest::newRow("head") << LineBreakMode::HeadTruncation << true << false << false;
    QTest::newRow("middle") << LineBreakMode::MiddleTruncation << false << false << true;
    QTest::newRow("clip: no mark") << LineBreakMode::Clip << false << false << false;
}

void TextDrawingTest::otherModesCutTheLastLine() {
    QFETCH(LineBreakMode, mode);
    QFETCH(bool, startsWithMark);
    QFETCH(bool, endsWithMark);
    QFETCH(bool, markInside);
    const QFont font = ui::boldSystemFontOfSize(14);
    const QStringList lines = ui::textLinesInRect(longTitle, font, QSizeF(230, 40), mode);
    // Two lines need a line height above 13.3 and no more than 20 in this 40-high box; a font
    // outside that range would change the count.
    QCOMPARE(lines.size(), 2);
    const QString last = lines.back();
    QCOMPARE(last.startsWith(ellipsis), startsWithMark);
    QCOMPARE(last.endsWith(ellipsis), endsWithMark);
    // Looks between the first and the last character, so a mark at either end does not count: of
    // five characters, mid(1, 3) is searched. The size check keeps out lines with nothing between
    // their ends.
    QCOMPARE(last.size() > 2 && last.mid(1, last.size() - 2).contains(ellipsis), markInside);
    // Head truncation keeps the end of the text: past the mark, the last line runs to the title's
    // last character.
    if (mode == LineBreakMode::HeadTruncation) QVERIFY(longTitle.endsWith(last.mid(1)));
    if (mode == LineBreakMode::Clip) {
        // The rest of the text runs on that line and is cut at the box's edge.
        QVERIFY(longTitle.endsWith(last));
        const QImage image = drawn(longTitle, QRectF(0, 0, 230, 40), font, mode, TextAlignment::Left);
        // The picture is 270 wide, so ink past the box would show. Column 229 is the last one
        // inside a box of 230.
        QVERIFY(inkOf(image).right() < 230);
    }
}

// A body far longer than 2000 points: the lines that fit in 2000, no more.
void TextDrawingTest::boundCapsTheHeight() {
    const QFont font = ui::systemFontOfSize(14);
    const QString text = body(400);
    // The huge height stands in for no bound. The check after it makes sure the body really
    // exceeds 2000; otherwise the cap would not be exercised.
    const QSizeF unbounded = ui::sizeWithFont(text, font, QSizeF(290, 1e6), LineBreakMode::TailTruncation);
    QVERIFY(unbounded.height() > 2000);
    const QSizeF measured = ui::sizeWithFont(text, font, QSizeF(290, 2000), LineBreakMode::TailTruncation);
    const qreal line = lineHeight(font);
    QVERIFY2(measured.height() <= 2000 && measured.height() > 2000 - line, qPrintable(QString::number(measured.height())));
    // The height is a whole number of lines, not the bound itself. With a line of 17 that is 117
    // lines and 1989, not 2000.
    QCOMPARE(measured.height(), std::floor(2000 / line) * line);
    QVERIFY(measured.width() <= 290);
    const QStringList lines = ui::textLinesInRect(text, font, QSizeF(290, 2000), LineBreakMode::TailTruncation);
    QCOMPARE(qreal(lines.size()), std::floor(2000 / line));
    QVERIFY(lines.back().endsWith(ellipsis));
    // A short body is as high as its lines.
    const QSizeF shortBody = ui::sizeWithFont(QStringLiteral("Short news."), font, QSizeF(290, 2000),
                                              LineBreakMode::TailTruncation);
    // The bound is a ceiling only: a text of one line does not grow to fill it.
    QCOMPARE(shortBody.height(), line);
}

void TextDrawingTest::alignsEachLine_data() {
    QTest::addColumn<TextAlignment>("alignment");
    // Negative values are markers, not positions: -1 checks the left edge and -2 the right edge. A
    // positive value is the centre's x, here 20 + 200 / 2 = 120.
    QTest::addColumn<int>("expectedCentre");  // of the ink, in a 200-wide box from x 20
    QTest::newRow("left") << TextAlignment::Left << -1;
    QTest::newRow("centre") << TextAlignment::Center << 120;
    QTest::newRow("right") << TextAlignment::Right << -2;
}

void TextDrawingTest::alignsEachLine() {
    QFETCH(TextAlignment, alignment);
    QFETCH(int, expectedCentre);
    const QFont font = ui::boldSystemFontOfSize(10);
    const QRectF box(20, 0, 200, 50);
    const QImage image = drawn(QStringLiteral("MAIN ROOM"), box, font, LineBreakMode::TailTruncation, alignment);
    const QRect ink = inkOf(image);
    const qreal width = ui::sizeWithFont(QStringLiteral("MAIN ROOM"), font).width();
    if (expectedCentre == -1) QVERIFY2(qAbs(ink.left() - 20) <= 2, qPrintable(QString::number(ink.left())));
    // QRect::right() is the last column inside the rectangle, one less than its edge, so 1 is
    // added before comparing with 20 + 200 = 220.
    if (expectedCentre == -2) QVERIFY2(qAbs(ink.right() + 1 - 220) <= 2, qPrintable(QString::number(ink.right())));
    if (expectedCentre > 0) QVERIFY2(qAbs(ink.center().x() - expectedCentre) <= 2, qPrintable(QString::number(ink.center().x())));
    // Ink as wide as the measured text shows that the words were neither cut nor wrapped.
    QVERIFY(qAbs(ink.width() - width) <= 3);
    // Each line on its own: a short last line of a right-aligned text ends at the box's right too.
    const QString twoLines = QStringLiteral("DJ Uno, DJ Dos, DJ Tres, DJ Cuatro\nDJ Cinco");
    const QImage lines = drawn(twoLines, box, font, LineBreakMode::TailTruncation, alignment);
    const qreal line = lineHeight(font);
    // The box starts at y 0, so the band from one line height to two holds the second line alone.
    // Its x coordinates stay those of the full picture, so the same edges apply.
    QImage lastLine = lines.copy(0, int(line), lines.width(), int(line));
    const QRect lastInk = inkOf(lastLine);
    if (expectedCentre == -2) QVERIFY(qAbs(lastInk.right() + 1 - 220) <= 2);
    if (expectedCentre == -1) QVERIFY(qAbs(lastInk.left() - 20) <= 2);
    if (expectedCentre > 0) QVERIFY(qAbs(lastInk.center().x() - expectedCentre) <= 2);
}

// "\n", "\r\n" and "\r" each start a line; a cut last line with more
// paragraphs after it shows the mark even when its own text fits.
void TextDrawingTest::lineBreaksStartLines() {
    const QFont font = ui::systemFontOfSize(12);
    const qreal line = lineHeight(font);
    // Exactly four entries: "\r\n" is one break, and counting it as two would put an empty line
    // between "two" and "three".
    QCOMPARE(ui::textLinesInRect(QStringLiteral("one\ntwo\r\nthree\rfour"), font, QSizeF(300, 100)),
             (QStringList{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three"), QStringLiteral("four")}));
    QCOMPARE(ui::sizeWithFont(QStringLiteral("one\ntwo"), font, QSizeF(300, 100)).height(), 2 * line);
    // The box is exactly two lines high, so both must fit. "two" has room to spare and is marked
    // only because "three" is left out.
    QCOMPARE(ui::textLinesInRect(QStringLiteral("one\ntwo\nthree"), font, QSizeF(300, 2 * line),
                                 LineBreakMode::TailTruncation),
             (QStringList{QStringLiteral("one"), QStringLiteral("two") + ellipsis}));
}

void TextDrawingTest::firstLineAlwaysAndEmptyText() {
    const QFont font = ui::systemFontOfSize(14);
    const qreal line = lineHeight(font);
    // A height of 5 is less than a line, yet one line is measured and laid out.
    QCOMPARE(ui::sizeWithFont(longTitle, font, QSizeF(230, 5), LineBreakMode::TailTruncation).height(), line);
    QCOMPARE(ui::textLinesInRect(longTitle, font, QSizeF(230, 5), LineBreakMode::TailTruncation).size(), 1);
    // Nothing to lay out, or no width to lay it out in, gives a zero size: the rule of at least
    // one line does not apply here.
    QCOMPARE(ui::sizeWithFont(QString(), font, QSizeF(290, 2000), LineBreakMode::TailTruncation), QSizeF(0, 0));
    QCOMPARE(ui::sizeWithFont(longTitle, font, QSizeF(0, 2000), LineBreakMode::TailTruncation), QSizeF(0, 0));
    QCOMPARE(ui::sizeWithFont(QString(), font), QSizeF(0, 0));
    const QImage image = drawn(QString(), QRectF(0, 0, 100, 40), font, LineBreakMode::TailTruncation,
                               TextAlignment::Left);
    QVERIFY(inkOf(image).isEmpty());
}

void TextDrawingTest::characterWrapBreaksInsideWords() {
    const QFont font = ui::systemFontOfSize(12);
    const QString text = QStringLiteral("aaaa bbbbbb");
    // Wide enough for the first word and part of the second. The extra 1 keeps rounding from
    // pushing the last fitting letter out.
    const qreal fitsFirstWordAndMore = ui::sizeWithFont(QStringLiteral("aaaa bbb"), font).width() + 1;
    const QSizeF box(fitsFirstWordAndMore, 100);
    // The space at the break stays at the end of the first line, so the lines joined give back the
    // text.
    QCOMPARE(ui::textLinesInRect(text, font, box, LineBreakMode::WordWrap),
             (QStringList{QStringLiteral("aaaa "), QStringLiteral("bbbbbb")}));
    const QStringList anywhere = ui::textLinesInRect(text, font, box, LineBreakMode::CharacterWrap);
    // How many letters of the second word fit depends on the font, so only the first is required.
    QVERIFY2(anywhere.front().startsWith(QStringLiteral("aaaa b")), qPrintable(anywhere.join('|')));
    // Nothing is lost, repeated or marked at the break.
    QCOMPARE(anywhere.join(QString()), text);
}

void TextDrawingTest::drawsAtAPoint() {
    const QFont font = ui::boldSystemFontOfSize(18);
    QImage image(320, 60, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSizeF size;
    {
        // The inner scope ends the painter before the picture is read.
        QPainter painter(&image);
        painter.setPen(Qt::white);
        size = ui::drawAtPoint(painter, QStringLiteral("Septiembre"), QPointF(5, 5), font);
    }
    QCOMPARE(size, ui::sizeWithFont(QStringLiteral("Septiembre"), font));
    QCOMPARE(size.height(), lineHeight(font));
    const QRect ink = inkOf(image);
    QVERIFY(QRectF(5, 5, size.width(), size.height()).adjusted(-2, -1, 2, 1).contains(QRectF(ink)));
    // The offset is applied to the ink itself: it starts no higher than y 5, and at the left
    // within a small side bearing of x 5.
    QVERIFY(ink.top() >= 5 && ink.left() >= 4 && ink.left() <= 7);
    QCOMPARE(QColor(image.pixel(ink.center())).isValid(), true);
    // One line whatever the breaks in it.
    QCOMPARE(ui::sizeWithFont(QStringLiteral("a\nb"), font).height(), lineHeight(font));
}

// Laid-out texts are kept for reuse: far more texts than are kept still
// measure as they did, and each as its own.
void TextDrawingTest::manyTextsMeasureTheSameAgain() {
    // Two fonts and 600 texts give 1200 sizes a round. The order is fixed, so text n has its bold
    // size at index 2n and its plain size at 2n + 1.
    const QFont fonts[] = {ui::boldSystemFontOfSize(14), ui::systemFontOfSize(14)};
    std::vector<QSizeF> first;
    for (int round = 0; round < 2; ++round) {
        int i = 0;
        for (int n = 0; n < 600; ++n) {
            for (const QFont& font : fonts) {
                // The number makes the text unique, and the repeat count runs from 1 to 9, so the
                // widths differ too.
                const QString text = QStringLiteral("Item %1 ").arg(n).repeated(n % 9 + 1);
                const QSizeF size = ui::sizeWithFont(text, font, QSizeF(230, 40), LineBreakMode::TailTruncation);
                if (round == 0) {
                    first.push_back(size);
                } else {
                    // The second round must meet the sizes of the first in the same order; i
                    // starts again from 0 for that.
                    QCOMPARE(size, first[size_t(i)]);
                }
                ++i;
            }
        }
    }
    // Index 0 is "Item 0 " once and index 16 is "Item 8 " nine times, both bold, so a size handed
    // out for the wrong text would show.
    QVERIFY(first[0].width() < first[16].width());
    QVERIFY(first[2 * 8] != first[2 * 8 + 1]);  // bold and plain differ
}

// Creates the application object before the tests run, which fonts and text painting need.
// Constants at namespace scope are built earlier, so they should not hold a QFont.
QTEST_MAIN(TextDrawingTest)
#include "TextDrawing_qtest.moc"
