/*
 * Shows an alert as a child widget that covers its whole window, dims it and keeps a button panel
 * centred. Showing attaches the alert to the window, builds the panel and watches the window's
 * resizes; a button click leads to the dismissal, which detaches the alert, tells the listener and
 * lets Qt delete it.
 */
#include "Platform/UI/AlertView.h"

#include "Platform/UI/Fonts.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace ui {

namespace {
// A QPointer turns null when the alert is destroyed, so visibleAlert() never follows a dangling
// pointer.
QPointer<AlertView> newestAlert;  // main thread only
constexpr int kPanelWidth = 284;
}  // namespace

AlertView::AlertView(const QString& title, const QString& message, const QString& cancelButtonTitle,
                     const QStringList& otherButtonTitles)
    : title_(title), message_(message) {
    buttons_ << cancelButtonTitle << otherButtonTitles;
    setAttribute(Qt::WA_DeleteOnClose);
}

void AlertView::show() {
    QWidget* window = QApplication::activeWindow();
    if (!window) {
        // With several visible windows and none active, the last one in the list is taken.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible() && !qobject_cast<AlertView*>(top)) window = top;
    }
    showIn(window);
}

void AlertView::showIn(QWidget* window) {
    if (!window) {
        // Without a window the alert is never shown or closed, so WA_DeleteOnClose would not free
        // it; the listener hears nothing.
        deleteLater();
        return;
    }
    setParent(window);
    window->installEventFilter(this);
    layOut();
    setGeometry(window->rect());
    // setParent() leaves a widget hidden, so it must be shown again; the qualified name avoids
    // this class's own show(), which would come back here.
    QWidget::show();
    raise();
    newestAlert = this;
}

AlertView* AlertView::visibleAlert() {
    return newestAlert && newestAlert->isVisible() ? newestAlert.data() : nullptr;
}

void AlertView::layOut() {
    panel_ = new QWidget(this);
    panel_->setObjectName("alertPanel");
    panel_->setStyleSheet(
        "#alertPanel { background: rgba(20, 24, 40, 235); border: 2px solid rgba(255, 255, 255, 200);"
        " border-radius: 10px; }"
        "QLabel { color: white; background: transparent; }"
        "QPushButton { color: white; background: rgba(255, 255, 255, 40); border: 1px solid rgba(255,255,255,120);"
        " border-radius: 6px; padding: 8px; }"
        "QPushButton:pressed { background: rgba(255, 255, 255, 90); }");
    auto* column = new QVBoxLayout(panel_);
    column->setContentsMargins(14, 14, 14, 12);
    column->setSpacing(8);
    auto* titleLabel = new QLabel(title_, panel_);
    titleLabel->setObjectName("alertTitle");
    titleLabel->setFont(boldSystemFontOfSize(17));
    titleLabel->setAlignment(Qt::AlignCenter);
    titleLabel->setWordWrap(true);
    auto* messageLabel = new QLabel(message_, panel_);
    messageLabel->setObjectName("alertMessage");
    messageLabel->setFont(systemFontOfSize(14));
    messageLabel->setAlignment(Qt::AlignCenter);
    messageLabel->setWordWrap(true);
    column->addWidget(titleLabel);
    column->addWidget(messageLabel);
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    for (int i = 0; i < buttons_.size(); ++i) {
        auto* button = new QPushButton(buttons_[i], panel_);
        button->setFont(boldSystemFontOfSize(15));
        button->setCursor(Qt::PointingHandCursor);
        connect(button, &QPushButton::clicked, this, [this, i] { dismissWithClickedButtonIndex(i); });
        row->addWidget(button);
    }
    column->addLayout(row);
    panel_->setFixedWidth(kPanelWidth);
    // The width is fixed first, so the height follows from the texts as wrapped at that width.
    panel_->adjustSize();
}

void AlertView::dismissWithClickedButtonIndex(int index) {
    if (parentWidget()) parentWidget()->removeEventFilter(this);
    // Hidden before the listener runs, so visibleAlert() no longer returns this alert and the
    // listener can put up another one.
    hide();
    if (listener_) listener_(index);
    close();
}

bool AlertView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void AlertView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 130));
}

void AlertView::resizeEvent(QResizeEvent*) {
    // In a window 484 wide the panel's left edge is at (484 - 284) / 2 = 100.
    if (panel_) panel_->move((width() - panel_->width()) / 2, (height() - panel_->height()) / 2);
}

}  // namespace ui
