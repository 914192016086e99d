/*
 * Lays out and paints a translucent strip with a centred label between two arrow buttons. It keeps
 * no index or count of its own: a click just goes out as a signal. The label and the buttons'
 * enabled state change when the owner calls setPosition().
 */
#include "Platform/UI/PhotoBrowserToolbar.h"

#include "Platform/UI/Fonts.h"
#include "Platform/UI/PhotoBrowserGlyphs.h"

#include <QLabel>
#include <QPainter>
#include <QToolButton>

namespace ui {

namespace {

constexpr int kButtonWidth = 64;
constexpr int kButtonHeight = 36;

}  // namespace

PhotoBrowserToolbar::PhotoBrowserToolbar(QWidget* parent)
    : QWidget(parent), position_(new QLabel(this)), previous_(new QToolButton(this)), next_(new QToolButton(this)) {
    setFixedHeight(kHeight);
    setAttribute(Qt::WA_TranslucentBackground);
    position_->setAlignment(Qt::AlignCenter);
    position_->setFont(boldSystemFontOfSize(15));
    position_->setStyleSheet("color: white; background: transparent;");
    previous_->setObjectName(QStringLiteral("previousButton"));
    previous_->setIcon(previousPhotoIcon());
    previous_->setToolTip(tr("Previous photo"));
    next_->setObjectName(QStringLiteral("nextButton"));
    next_->setIcon(nextPhotoIcon());
    next_->setToolTip(tr("Next photo"));
    for (QToolButton* button : {previous_, next_}) {
        button->setAccessibleName(button->toolTip());
        button->setIconSize(QSize(24, 24));
        button->setFixedSize(kButtonWidth, kButtonHeight);
        button->setCursor(Qt::PointingHandCursor);
        button->setFocusPolicy(Qt::NoFocus);  // the arrow keys stay with the photos
        button->setStyleSheet("QToolButton { background: transparent; border: none; border-radius: 6px; }"
                              "QToolButton:pressed { background: rgba(255, 255, 255, 50); }");
    }
    connect(previous_, &QToolButton::clicked, this, &PhotoBrowserToolbar::previousPressed);
    connect(next_, &QToolButton::clicked, this, &PhotoBrowserToolbar::nextPressed);
    setPosition(0, 0);
}

// With index 2 and count 24 the label reads "3 of 24" and both buttons work; at index 23 the next
// button is disabled, as 23 is not below 24 - 1. A count of 0 empties the label and disables both,
// the state the constructor starts from.
void PhotoBrowserToolbar::setPosition(int index, int count) {
    position_->setText(count > 0 ? tr("%1 of %2").arg(index + 1).arg(count) : QString());
    previous_->setEnabled(count > 0 && index > 0);
    next_->setEnabled(count > 0 && index < count - 1);
}

QString PhotoBrowserToolbar::positionText() const {
    return position_->text();
}

// The label takes 112 points about the middle and the buttons stand against its sides. In a bar
// 320 wide the previous button spans 40 to 104, the label 104 to 216, and the next button starts
// at 216.
void PhotoBrowserToolbar::resizeEvent(QResizeEvent*) {
    const int y = (height() - kButtonHeight) / 2;
    previous_->move(width() / 2 - 56 - kButtonWidth, y);
    next_->move(width() / 2 + 56, y);
    position_->setGeometry(width() / 2 - 56, 0, 112, height());
}

void PhotoBrowserToolbar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintPhotoBar(painter, rect(), false);
}

}  // namespace ui
