#pragma once
// A spinning activity indicator: twelve spokes, the brightest turning round.
// Hidden while stopped when hidesWhenStopped (the default). Main thread only.

#include <QWidget>

class QTimer;

namespace ui {

class ActivityIndicatorView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool animating READ isAnimating WRITE setAnimating)
    Q_PROPERTY(bool hidesWhenStopped READ hidesWhenStopped WRITE setHidesWhenStopped)
    Q_PROPERTY(QColor color READ color WRITE setColor)
public:
    explicit ActivityIndicatorView(QWidget* parent = nullptr);

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const;
    void setAnimating(bool animating) { animating ? startAnimating() : stopAnimating(); }

    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool hides);
    QColor color() const { return color_; }
    void setColor(const QColor& color) { color_ = color; update(); }

    QSize sizeHint() const override { return QSize(20, 20); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer* timer_;
    int step_ = 0;
    bool hidesWhenStopped_ = true;
    QColor color_ = Qt::white;
};

}  // namespace ui
