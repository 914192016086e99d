#include "Platform/UI/TextDrawing.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QTextLayout>
#include <QThread>

#include <algorithm>
#include <memory>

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
void layOutOneLine(LaidOutText& out, const QString& text, const QFont& font) {
    if (text.isEmpty()) return;
    QString flat = withLineSeparators(text);
    flat.replace(lineSeparator, QLatin1Char(' '));
    const QTextLine line = layOutSingleLine(out.body, flat, font, 0);
    out.bodyLines = 1;
    out.size = QSizeF(line.naturalTextWidth(), line.height());
}

// Rows redraw the same texts frame after frame while a list scrolls, and a
// layout costs far more than its drawing: laid-out texts are kept, keyed by
// everything that shapes them, the least recently used going first. Long
// texts (a news body, measured once) are not kept.
struct LayoutKey {
    QString text;
    QFont font;
    bool oneLine;  // at a point: box, mode and alignment play no part
    QSizeF box;
    LineBreakMode mode;
    TextAlignment alignment;
    bool operator==(const LayoutKey&) const = default;
};

size_t qHash(const LayoutKey& key, size_t seed = 0) {
    return qHashMulti(seed, key.text, key.font, key.oneLine, key.box.width(), key.box.height(), int(key.mode),
                      int(key.alignment));
}

std::shared_ptr<const LaidOutText> laidOutNow(const LayoutKey& key) {
    auto laidOut = std::make_shared<LaidOutText>();
    if (key.oneLine) {
        layOutOneLine(*laidOut, key.text, key.font);
    } else {
        layOut(*laidOut, key.text, key.font, key.box, key.mode, key.alignment);
    }
    return laidOut;
}

void clearMainThreadLayouts();

class LayoutCache {
public:
    LayoutCache() {
        // The main thread's layouts go with the application, before its fonts.
        const QCoreApplication* application = QCoreApplication::instance();
        if (application && QThread::currentThread() == application->thread()) qAddPostRoutine(clearMainThreadLayouts);
    }

    void clear() { entries_.clear(); }

    std::shared_ptr<const LaidOutText> find(LayoutKey&& key) {
        if (key.text.size() > longestKeptText) return laidOutNow(key);
        ++clock_;
        if (auto found = entries_.find(key); found != entries_.end()) {
            found->lastUsed = clock_;
            return found->text;
        }
        if (entries_.size() >= capacity) evictOldest();
        auto laidOut = laidOutNow(key);
        entries_.insert(std::move(key), Entry{laidOut, clock_});
        return laidOut;
    }

private:
    static constexpr qsizetype capacity = 256;
    static constexpr qsizetype longestKeptText = 1000;

    struct Entry {
        std::shared_ptr<const LaidOutText> text;
        quint64 lastUsed;
    };

    // Keeps what the last capacity/2 look-ups used: at least half goes.
    void evictOldest() {
        const quint64 keepFrom = clock_ > quint64(capacity / 2) ? clock_ - quint64(capacity / 2) : 0;
        entries_.removeIf([keepFrom](const auto& entry) { return entry.value().lastUsed < keepFrom; });
    }

    QHash<LayoutKey, Entry> entries_;
    quint64 clock_ = 0;  // counts look-ups
};

// Per thread, as fonts and layouts are.
thread_local LayoutCache layoutCache;

void clearMainThreadLayouts() {
    layoutCache.clear();
}

std::shared_ptr<const LaidOutText> laidOutText(const QString& text, const QFont& font, QSizeF box, LineBreakMode mode,
                                               TextAlignment alignment) {
    return layoutCache.find(LayoutKey{text, font, false, box, mode, alignment});
}

std::shared_ptr<const LaidOutText> laidOutLine(const QString& text, const QFont& font) {
    return layoutCache.find(LayoutKey{text, font, true, QSizeF(), LineBreakMode::Clip, TextAlignment::Left});
}

}  // namespace

QSizeF sizeWithFont(const QString& text, const QFont& font, QSizeF constrainedTo, LineBreakMode mode) {
    return laidOutText(text, font, constrainedTo, mode, TextAlignment::Left)->size;
}

QSizeF sizeWithFont(const QString& text, const QFont& font) {
    return laidOutLine(text, font)->size;
}

QSizeF drawInRect(QPainter& painter, const QString& text, const QRectF& rect, const QFont& font, LineBreakMode mode,
                  TextAlignment alignment) {
    const auto laidOut = laidOutText(text, font, rect.size(), mode, alignment);
    draw(painter, *laidOut, rect.topLeft());
    return laidOut->size;
}

QSizeF drawAtPoint(QPainter& painter, const QString& text, QPointF point, const QFont& font) {
    const auto laidOut = laidOutLine(text, font);
    draw(painter, *laidOut, point);
    return laidOut->size;
}

QStringList textLinesInRect(const QString& text, const QFont& font, QSizeF constrainedTo, LineBreakMode mode) {
    const auto found = laidOutText(text, font, constrainedTo, mode, TextAlignment::Left);
    const LaidOutText& laidOut = *found;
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
