#pragma once
// Text drawn and measured the way a handheld toolkit's string drawing does:
// in a box, word-wrapped line by line while the lines fit its height, the
// last line that fits cut by the line-break mode when text remains; or on
// one line at a point. One routine lays the text out for measuring and for
// drawing, so what is measured is what is drawn.
//
// Lengths are points (device-independent pixels). Text is drawn with the
// painter's pen colour (the "current colour"). A line break in the text
// ("\n", "\r\n", "\r") starts a new line. The first line is always laid out,
// even in a box too short for it. Main thread only (fonts and layouts are
// the GUI thread's).

#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

class QPainter;

namespace ui {

enum class LineBreakMode : int {
    WordWrap = 0,          // lines wrap at words; lines past the box are left out
    CharacterWrap = 1,     // lines wrap at any character
    Clip = 2,              // lines wrap at words; the last one is cut at the box's edge
    HeadTruncation = 3,    // the last line shows the end of the rest: "…tail"
    TailTruncation = 4,    // the last line shows the start of the rest: "head…"
    MiddleTruncation = 5,  // the last line shows both ends: "he…ail"
};

enum class TextAlignment : int { Left = 0, Center = 1, Right = 2 };

// The size of the text laid out within constrainedTo: the widest line (at
// most the box's width) by the height of the lines that fit.
QSizeF sizeWithFont(const QString& text, const QFont& font, QSizeF constrainedTo,
                    LineBreakMode mode = LineBreakMode::WordWrap);
// The size of the text on one line.
QSizeF sizeWithFont(const QString& text, const QFont& font);

// Draws the text laid out within rect, each line aligned within the box's
// width; returns the size drawn (the same as sizeWithFont for rect's size).
QSizeF drawInRect(QPainter& painter, const QString& text, const QRectF& rect, const QFont& font,
                  LineBreakMode mode = LineBreakMode::WordWrap, TextAlignment alignment = TextAlignment::Left);

// Draws the text on one line whose box has its top left at point; returns
// the line's size.
QSizeF drawAtPoint(QPainter& painter, const QString& text, QPointF point, const QFont& font);

// The lines as drawInRect draws them, the cut last line included.
QStringList textLinesInRect(const QString& text, const QFont& font, QSizeF constrainedTo,
                            LineBreakMode mode = LineBreakMode::WordWrap);

}  // namespace ui
