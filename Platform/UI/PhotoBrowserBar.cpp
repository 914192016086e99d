/*
 * Places a title between a back button and a switch button by hand and paints the strip behind
 * them. Setters that change a text run resizeEvent themselves, because the title's place depends
 * on the width of the texts as well as on the bar's; they pass null, which is fine as long as the
 * handler does not use its argument. Clicks are passed on as signals, and the owner decides what
 * they do and sets the switch's state in return.
 */
#include "Platform/UI/PhotoBrowserBar.h"

#include "Platform/UI/Fonts.h"
#include "Platform/UI/PhotoBrowserGlyphs.h"

#include <QLabel>
#include <QPainter>
#include <QToolButton>

#include <algorithm>

namespace ui {

namespace {

constexpr int kMargin = 6;
constexpr int kSwitchSide = 36;

const char* kButtonStyle =
    "QToolButton { color: white; background: rgba(255, 255, 255, 28); border: 1px solid rgba(255, 255, 255, 70);"
    " border-radius: 5px; padding: 4px 9px 4px 9px; }"
    "QToolButton:pressed { background: rgba(255, 255, 255, 70); }"
    "QToolButton:disabled { border-color: rgba(255, 255, 255, 25); }";

}  // namespace

PhotoBrowserBar::PhotoBrowserBar(QWidget* parent)
    : QWidget(parent), title_(new QLabel(this)), back_(new QToolButton(this)), switch_(new QToolButton(this)) {
    setFixedHeight(kHeight);
    setAttribute(Qt::WA_TranslucentBackground);
    title_->setAlignment(Qt::AlignCenter);
    title_->setFont(boldSystemFontOfSize(17));
    title_->setStyleSheet("color: white; background: transparent;");
    for (QToolButton* button : {back_, switch_}) {
        button->setStyleSheet(kButtonStyle);
        button->setCursor(Qt::PointingHandCursor);
        // The arrow keys stay with the photos.
        button->setFocusPolicy(Qt::NoFocus);
    }
    back_->setObjectName(QStringLiteral("backButton"));
    back_->setFont(boldSystemFontOfSize(12));
    switch_->setObjectName(QStringLiteral("switchButton"));
    switch_->setIconSize(QSize(24, 24));
    switch_->setFixedSize(kSwitchSide, 30);
    // The setters give the buttons their first text, icon and place, so a new bar is already
    // consistent.
    setBackTitle(QString());
    setSwitchLeadsToGrid(false);
    connect(back_, &QToolButton::clicked, this, &PhotoBrowserBar::backPressed);
    connect(switch_, &QToolButton::clicked, this, &PhotoBrowserBar::switchPressed);
}

void PhotoBrowserBar::setTitle(const QString& title) {
    title_->setText(title);
    resizeEvent(nullptr);
}

QString PhotoBrowserBar::title() const {
    return title_->text();
}

void PhotoBrowserBar::setBackTitle(const QString& title) {
    // Kept as given, so backTitle() returns an empty string even while the button reads "Back".
    backTitle_ = title;
    back_->setText(QStringLiteral("\u2039 ") + (title.isEmpty() ? QStringLiteral("Back") : title));
    // The button must have its new width before the layout below measures the room left for the
    // title.
    back_->adjustSize();
    resizeEvent(nullptr);
}

QString PhotoBrowserBar::backTitle() const {
    return backTitle_;
}

void PhotoBrowserBar::setSwitchLeadsToGrid(bool toGrid) {
    switchLeadsToGrid_ = toGrid;
    switch_->setIcon(toGrid ? photoGridIcon() : singlePhotoIcon());
    switch_->setToolTip(toGrid ? tr("All photos") : tr("View the photo"));
    // The button shows an icon without text, so a screen reader needs the name from here.
    switch_->setAccessibleName(switch_->toolTip());
}

void PhotoBrowserBar::setSwitchEnabled(bool enabled) {
    switch_->setEnabled(enabled);
}

void PhotoBrowserBar::resizeEvent(QResizeEvent*) {
    back_->move(kMargin, (height() - back_->height()) / 2);
    switch_->move(width() - kMargin - switch_->width(), (height() - switch_->height()) / 2);
    // Centred on the bar when it fits clear of both buttons, else centred
    // between them.
    const int left = back_->geometry().right() + 1 + kMargin;
    const int right = switch_->x() - kMargin;
    // The wider side is kept free on both sides to stay centred. In a bar 320 wide with a back
    // button of 60, left is 72 and right is 272, so side is max(72, 48) = 72 and 176 remain. A
    // title 180 wide does not fit that and gets the 200 between the buttons instead.
    const int side = std::max(left, width() - right);
    const int textWidth = title_->fontMetrics().horizontalAdvance(title_->text());
    if (width() - 2 * side >= textWidth) title_->setGeometry(side, 0, width() - 2 * side, height());
    else title_->setGeometry(left, 0, std::max(0, right - left), height());
}

void PhotoBrowserBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintPhotoBar(painter, rect(), true);
}

}  // namespace ui
