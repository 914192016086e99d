#include "Platform/UI/TextDrawing.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>

namespace ui {

namespace {

const QChar lineSeparator(QChar::LineSeparator);
const QChar ellipsis(0x2026);
// The width of a line that never wraps.
constexpr qreal unboundedWidth = 1e7;

// The text with its line breaks as the separators QTextLayout breaks at.
QString withLineSeparators(const QString& text) {
    QString prepared = text;
    prepared.replace(QStringLiteral("\r\n"), QString(lineSeparator));
    prepared.replace(QLatin1Char('\n'), lineSeparator);
    prepared.replace(QLatin1Char('\r'), lineSeparator);
    prepared.replace(QChar(QChar::ParagraphSeparator), lineSeparator);
    return prepared;
}

// Text laid out in a box: the wrapped lines that are drawn as they are, and
// a last line of its own when the rest of the text had to be cut.
struct LaidOutText {
    QTextLayout body;
    int bodyLines = 0;
    QTextLayout last;
    bool hasLast = false;
    bool clipLast = false;  // the last line runs past the box and is clipped to it
    QSizeF boxSize;
    QSizeF size{0, 0};
};

qreal alignedX(qreal lineWidth, qreal boxWidth, TextAlignment alignment) {
    switch (alignment) {
    case TextAlignment::Center:
        return (boxWidth - lineWidth) / 2;
    case TextAlignment::Right:
        return boxWidth - lineWidth;
    case TextAlignment::Left:
        break;
    }
    return 0;
}

// Lays text out on one unwrapped line at (0, y) in layout.
QTextLine layOutSingleLine(QTextLayout& layout, const QString& text, const QFont& font, qreal y) {
    layout.setText(text);
    layout.setFont(font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLeadingIncluded(true);
    line.setLineWidth(unboundedWidth);
    line.setPosition(QPointF(0, y));
    layout.endLayout();
    return line;
}

// What the last line that fits shows of the rest of the text, from start.
QString cutLastLine(const QString& text, int start, const QFont& font, qreal width, LineBreakMode mode) {
    const QFontMetricsF metrics(font);
    if (mode == LineBreakMode::HeadTruncation || mode == LineBreakMode::MiddleTruncation) {
        QString rest = text.mid(start);
        rest.replace(lineSeparator, QLatin1Char(' '));
        return metrics.elidedText(rest, mode == LineBreakMode::HeadTruncation ? Qt::ElideLeft : Qt::ElideMiddle, width);
    }
    // Tail truncation and clipping show the rest of the line's own paragraph.
    int end = text.indexOf(lineSeparator, start);
    const bool moreFollows = end >= 0;
    if (end < 0) end = int(text.size());
    const QString rest = text.mid(start, end - start);
    if (mode == LineBreakMode::Clip) return rest;
    const QString cut = metrics.elidedText(rest, Qt::ElideRight, width);
    // Whole paragraphs are left out after it: the cut shows there too.
    if (cut == rest && moreFollows) return metrics.elidedText(rest + ellipsis, Qt::ElideRight, width);
    return cut;
}

void layOut(LaidOutText& out, const QString& text, const QFont& font, QSizeF box, LineBreakMode mode,
            TextAlignment alignment) {
    out.boxSize = box;
    if (text.isEmpty() || !(box.width() > 0) || !(box.height() > 0)) return;
    const QString prepared = withLineSeparators(text);
    out.body.setText(prepared);
    out.body.setFont(font);
    QTextOption option;
    option.setWrapMode(mode == LineBreakMode::CharacterWrap ? QTextOption::WrapAnywhere
                                                            : QTextOption::WrapAtWordBoundaryOrAnywhere);
    out.body.setTextOption(option);

    // Lines while they fit; the first one always.
    qreal y = 0;
    qreal lastFittingY = 0;
    bool overflow = false;
    out.body.beginLayout();
    for (;;) {
        QTextLine line = out.body.createLine();
        if (!line.isValid()) break;
        line.setLeadingIncluded(true);
        line.setLineWidth(box.width());
        if (out.bodyLines > 0 && y + line.height() > box.height()) {
            overflow = true;
            break;
        }
        line.setPosition(QPointF(alignedX(line.naturalTextWidth(), box.width(), alignment), y));
        lastFittingY = y;
        y += line.height();
        ++out.bodyLines;
    }
    out.body.endLayout();

    const bool cutsLast = overflow && mode != LineBreakMode::WordWrap && mode != LineBreakMode::CharacterWrap;
    if (cutsLast) {
        // The last line that fits takes the rest of the text, cut.
        --out.bodyLines;
        const int start = out.body.lineAt(out.bodyLines).textStart();
        const QString shown = cutLastLine(prepared, start, font, box.width(), mode);
        QTextLine line = layOutSingleLine(out.last, shown, font, lastFittingY);
        line.setPosition(QPointF(alignedX(std::min(line.naturalTextWidth(), box.width()), box.width(), alignment),
                                 lastFittingY));
        out.hasLast = true;
        out.clipLast = line.naturalTextWidth() > box.width();
    }

    qreal width = 0;
    for (int i = 0; i < out.bodyLines; ++i) width = std::max(width, out.body.lineAt(i).naturalTextWidth());
    if (out.hasLast) width = std::max(width, out.last.lineAt(0).naturalTextWidth());
    out.size = QSizeF(std::min(width, box.width()), y);
}

void draw(QPainter& painter, const LaidOutText& text, QPointF origin) {
    for (int i = 0; i < text.bodyLines; ++i) text.body.lineAt(i).draw(&painter, origin);
    if (!text.hasLast) return;
    if (text.clipLast) {
        painter.save();
        painter.setClipRect(QRectF(origin, text.boxSize), Qt::IntersectClip);
        text.last.lineAt(0).draw(&painter, origin);
        painter.restore();
    } else {
        text.last.lineAt(0).draw(&painter, origin);
    }
}

// One unwrapped line; line breaks show as spaces.
QSizeF layOutLine(QTextLayout& layout, const QString& text, const QFont& font) {
    if (text.isEmpty()) return QSizeF(0, 0);
    QString flat = withLineSeparators(text);
    flat.replace(lineSeparator, QLatin1Char(' '));
    const QTextLine line = layOutSingleLine(layout, flat, font, 0);
    return QSizeF(line.naturalTextWidth(), line.height());
}

}  // namespace

QSizeF sizeWithFont(const QString& text, const QFont& font, QSizeF constrainedTo, LineBreakMode mode) {
    LaidOutText laidOut;
    layOut(laidOut, text, font, constrainedTo, mode, TextAlignment::Left);
    return laidOut.size;
}

QSizeF sizeWithFont(const QString& text, const QFont& font) {
    QTextLayout layout;
    return layOutLine(layout, text, font);
}

QSizeF drawInRect(QPainter& painter, const QString& text, const QRectF& rect, const QFont& font, LineBreakMode mode,
                  TextAlignment alignment) {
    LaidOutText laidOut;
    layOut(laidOut, text, font, rect.size(), mode, alignment);
    draw(painter, laidOut, rect.topLeft());
    return laidOut.size;
}

QSizeF drawAtPoint(QPainter& painter, const QString& text, QPointF point, const QFont& font) {
    QTextLayout layout;
    const QSizeF size = layOutLine(layout, text, font);
    if (layout.lineCount() > 0) layout.lineAt(0).draw(&painter, point);
    return size;
}

QStringList textLinesInRect(const QString& text, const QFont& font, QSizeF constrainedTo, LineBreakMode mode) {
    LaidOutText laidOut;
    layOut(laidOut, text, font, constrainedTo, mode, TextAlignment::Left);
    QStringList lines;
    const QString laidOutText = laidOut.body.text();
    for (int i = 0; i < laidOut.bodyLines; ++i) {
        const QTextLine line = laidOut.body.lineAt(i);
        QString shown = laidOutText.mid(line.textStart(), line.textLength());
        shown.remove(lineSeparator);
        lines << shown;
    }
    if (laidOut.hasLast) lines << laidOut.last.text();
    return lines;
}

}  // namespace ui
