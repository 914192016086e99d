#pragma once
// The thin bar of a handheld scroll view: drawn over the right edge of a
// scroll area's viewport while the content moves, showing where the view
// lies in its content, and gone a moment after it stops. It takes no room
// from the viewport (the area's own scroll bars stay off) and no mouse
// events. Main thread only.

#include <QPointer>
#include <QTimer>
#include <QWidget>

class QAbstractScrollArea;
class QScrollBar;

namespace ui {

class ScrollIndicator : public QWidget {
    Q_OBJECT
public:
    explicit ScrollIndicator(QAbstractScrollArea* area);

    // The bar's place and length in the indicator's coordinates for the
    // area's present scroll position; empty when the content fits.
    QRectF barRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void flash();
    void place();

    // The area's parts, not the area: they may still report while the area
    // itself is being destroyed.
    QPointer<QWidget> viewport_;
    QPointer<QScrollBar> bar_;
    QTimer hideTimer_;  // hides the bar once the content has stood still
};

}  // namespace ui
