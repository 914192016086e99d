#pragma once
// The application's one window: 320 by 480 points, titled by its interface
// file. A view added to it fills it; a screen or container added to it is
// told that it appears.

#include <QWidget>

namespace ui {

class Window : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 480;

    explicit Window(QWidget* parent = nullptr);

    void addSubview(QWidget* view);
    QList<QWidget*> subviews() const { return subviews_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QList<QWidget*> subviews_;
};

}  // namespace ui
