/*
 * Lays out equal tabs across the parent's width and paints them without the style's help. The size
 * hints divide that width by the tab count; paintEvent then draws the background and, for each
 * tab, a light patch if chosen, the tinted icon and the title. Icons serve as masks, so their own
 * colours do not show.
 */
#include "Platform/UI/TabBar.h"

#include "Platform/UI/Fonts.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace ui {

TabBar::TabBar(QWidget* parent) : QTabBar(parent) {
    setDrawBase(false);
    setExpanding(true);
    setElideMode(Qt::ElideRight);
    setUsesScrollButtons(false);
    setFocusPolicy(Qt::NoFocus);
    setFixedHeight(kHeight);
}

// Shares are rounded down: a parent 320 wide with 3 tabs gives 106 each, and the expanding flag
// lets the tabs take up the 2 left over. With no tabs the divisor is 1, which avoids a division by
// zero.
QSize TabBar::tabSizeHint(int) const {
    const int tabs = count() > 0 ? count() : 1;
    const int available = parentWidget() ? parentWidget()->width() : 320;
    return QSize(available / tabs, kHeight);
}

QSize TabBar::minimumTabSizeHint(int index) const {
    return tabSizeHint(index);
}

namespace {

// The icon as a white shape (its alpha kept), lit for the chosen tab.
QPixmap tinted(const QIcon& icon, const QSize& size, qreal ratio, const QColor& color) {
    QPixmap shape = icon.pixmap(size, ratio);
    // A painter cannot be opened on a null pixmap.
    if (shape.isNull()) return shape;
    QPainter painter(&shape);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(shape.rect(), color);
    return shape;
}

}  // namespace

void TabBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient shade(0, 0, 0, height());
    shade.setColorAt(0.0, QColor(0x36, 0x36, 0x36));
    // Two stops almost at the same place make a hard edge at half height.
    shade.setColorAt(0.5, QColor(0x16, 0x16, 0x16));
    shade.setColorAt(0.5001, QColor(0x05, 0x05, 0x05));
    shade.setColorAt(1.0, QColor(0x00, 0x00, 0x00));
    painter.fillRect(rect(), shade);

    const QSize iconSize(30, 30);
    for (int i = 0; i < count(); ++i) {
        const QRect tab = tabRect(i);
        const bool chosen = i == currentIndex();
        if (chosen) {
            QPainterPath lit;
            lit.addRoundedRect(QRectF(tab).adjusted(2.5, 2.5, -2.5, -2.5), 4, 4);
            painter.fillPath(lit, QColor(255, 255, 255, 28));
        }
        const QColor color = chosen ? tintColor_ : QColor(0x9a, 0x9a, 0x9a);
        const QIcon icon = tabIcon(i);
        if (!icon.isNull()) {
            const QPixmap shape = tinted(icon, iconSize, devicePixelRatioF(), color);
            painter.drawPixmap(QPoint(tab.center().x() - iconSize.width() / 2, tab.top() + 3), shape);
        }
        painter.setPen(chosen ? Qt::white : QColor(0x9a, 0x9a, 0x9a));
        painter.setFont(boldSystemFontOfSize(10));
        // The icon takes 3 to 33 below the top, so a title from 34 to 47 clears it and stays
        // within the 49 of the bar.
        painter.drawText(QRect(tab.left(), tab.top() + 34, tab.width(), 13), Qt::AlignHCenter | Qt::AlignTop,
                         tabText(i));
    }
}

}  // namespace ui
