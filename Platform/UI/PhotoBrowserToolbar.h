#pragma once
// The one-photo view's bar along the bottom, laid over the photo: the
// previous and next buttons and, between them, where the photo stands
// ("3 of 24"). A button is disabled at its end of the photos. Main thread
// only.

#include <QWidget>

class QLabel;
class QToolButton;

namespace ui {

class PhotoBrowserToolbar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 44;

    explicit PhotoBrowserToolbar(QWidget* parent = nullptr);

    // index counts from 0; "index + 1 of count", nothing when count is 0.
    void setPosition(int index, int count);
    QString positionText() const;

    QToolButton* previousButton() const { return previous_; }
    QToolButton* nextButton() const { return next_; }

signals:
    void previousPressed();
    void nextPressed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* position_;
    QToolButton* previous_;
    QToolButton* next_;
};

}  // namespace ui
