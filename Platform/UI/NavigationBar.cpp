/*
 * Lays out and paints a bar with a centred title and an optional back button on its left. Changing
 * the back title resizes the button, then runs the same layout as a resize of the bar. A click on
 * the button is passed on as backPressed.
 */
#include "Platform/UI/NavigationBar.h"

#include "Platform/UI/Fonts.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QToolButton>

namespace ui {

NavigationBar::NavigationBar(QWidget* parent)
    : QWidget(parent), title_(new QLabel(this)), back_(new QToolButton(this)) {
    setFixedHeight(kHeight);
    title_->setAlignment(Qt::AlignCenter);
    title_->setFont(boldSystemFontOfSize(18));
    title_->setStyleSheet("color: white;");
    back_->setFont(boldSystemFontOfSize(12));
    back_->setCursor(Qt::PointingHandCursor);
    back_->setObjectName(QStringLiteral("backButton"));
    back_->setStyleSheet(
        "QToolButton { color: white; background: #3a3a3a; border: 1px solid #1a1a1a;"
        " border-radius: 5px; padding: 4px 9px 4px 9px; }"
        "QToolButton:pressed { background: #1e1e1e; }");
    back_->hide();
    connect(back_, &QToolButton::clicked, this, &NavigationBar::backPressed);
}

void NavigationBar::setTitle(const QString& title) {
    title_->setText(title);
}

QString NavigationBar::title() const {
    return title_->text();
}

void NavigationBar::setBackTitle(const QString& title, bool visible) {
    // Hidden, the stored title is empty whatever was passed. Visible with an empty title, the
    // button reads "Back" while the stored title stays empty.
    backTitle_ = visible ? title : QString();
    back_->setText(QStringLiteral("\u2039 ") + (title.isEmpty() ? QStringLiteral("Back") : title));
    back_->adjustSize();
    back_->setVisible(visible);
    // New button text does not resize the bar, so the layout is run by hand; it ignores its event,
    // so null will do.
    resizeEvent(nullptr);
}

void NavigationBar::resizeEvent(QResizeEvent*) {
    const int margin = back_->isVisible() ? back_->width() + 10 : 10;
    // The same margin on both sides keeps the title centred in the bar: with a button 60 wide in a
    // bar of 320, the margin is 70 and the title gets 180.
    title_->setGeometry(margin, 0, width() - 2 * margin, height());
    back_->move(6, (height() - back_->height()) / 2);
}

void NavigationBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QLinearGradient shade(0, 0, 0, height());
    shade.setColorAt(0.0, QColor(0x34, 0x34, 0x34));
    shade.setColorAt(0.5, QColor(0x16, 0x16, 0x16));
    shade.setColorAt(1.0, QColor(0x06, 0x06, 0x06));
    painter.fillRect(rect(), shade);
    // The house red under the bar.
    painter.fillRect(QRect(0, height() - 2, width(), 2), QColor::fromRgbF(0.624f, 0.059f, 0.086f, 1.0f));
}

}  // namespace ui
