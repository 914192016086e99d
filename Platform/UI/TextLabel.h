#pragma once
// A label that draws its text with the string drawing of TextDrawing.h, so
// that a text measured with sizeWithFont() in a box draws in a label of that
// box's size line for line as it was measured. As a handheld label does, it
// shows one line unless told otherwise (0: as many as fit), cuts what does
// not fit at its end, centres the text vertically in its box unless aligned
// otherwise, and uses the interface's system font at a size in points. It is
// transparent and lets presses through to what lies under it (a scroll view
// drags under its labels). Main thread only.

#include "Platform/UI/TextDrawing.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

namespace ui {

class TextLabel : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText)
    Q_PROPERTY(QColor textColor READ textColor WRITE setTextColor)
    Q_PROPERTY(qreal fontSize READ fontSize WRITE setFontSize)
    Q_PROPERTY(bool boldFont READ boldFont WRITE setBoldFont)
    Q_PROPERTY(int numberOfLines READ numberOfLines WRITE setNumberOfLines)
    Q_PROPERTY(Qt::Alignment alignment READ alignment WRITE setAlignment)
public:
    explicit TextLabel(QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    QColor textColor() const { return textColor_; }
    void setTextColor(const QColor& color);
    qreal fontSize() const { return fontSize_; }
    void setFontSize(qreal points);
    bool boldFont() const { return bold_; }
    void setBoldFont(bool bold);
    // The font the text is measured and drawn with.
    QFont textFont() const { return font_; }
    int numberOfLines() const { return numberOfLines_; }
    void setNumberOfLines(int lines);
    LineBreakMode lineBreakMode() const { return lineBreakMode_; }
    void setLineBreakMode(LineBreakMode mode);
    // Horizontal: left, centre or right; vertical: top, centre or bottom.
    Qt::Alignment alignment() const { return alignment_; }
    void setAlignment(Qt::Alignment alignment);

    // The box the text is laid out in: the label's width by its height, or
    // by numberOfLines lines when those are less high.
    QSizeF textBoxSize() const;
    // The text as laid out in that box.
    QSizeF textSize() const;
    // Where the laid-out box lies in the label, after vertical alignment.
    QRectF textRect() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void fontChanged();

    QString text_;
    QColor textColor_ = Qt::black;
    qreal fontSize_ = 17;
    bool bold_ = false;
    QFont font_;
    qreal lineHeight_ = 0;  // of one line in font_, as the string drawing lays it out
    int numberOfLines_ = 1;
    LineBreakMode lineBreakMode_ = LineBreakMode::TailTruncation;
    Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
};

}  // namespace ui
