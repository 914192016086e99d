#pragma once
// An alert in the window: a title, a message and buttons on a rounded panel
// over a dimmed window. show() returns at once (the main loop goes on);
// the alert goes when a button is tapped, and its listener, if any, hears
// which. Main thread only; it destroys itself once dismissed.

#include <QStringList>
#include <QWidget>

#include <functional>

namespace ui {

class AlertView : public QWidget {
    Q_OBJECT
public:
    // The cancel button comes first, then the others in order.
    AlertView(const QString& title, const QString& message, const QString& cancelButtonTitle,
              const QStringList& otherButtonTitles = {});

    // Tapped button index: 0 the cancel button, then the others.
    void setListener(std::function<void(int buttonIndex)> listener) { listener_ = std::move(listener); }
    // Shows the alert over the application's active window.
    void show();
    void showIn(QWidget* window);

    QString title() const { return title_; }
    QString message() const { return message_; }
    // The alert shown now, if any (the newest).
    static AlertView* visibleAlert();
    void dismissWithClickedButtonIndex(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layOut();

    QString title_;
    QString message_;
    QStringList buttons_;
    std::function<void(int)> listener_;
    QWidget* panel_ = nullptr;
};

}  // namespace ui
