#pragma once
// The animations of the containers: a picture of what was shown turns into a
// picture of what will be shown, on a widget laid over the whole host, which
// also keeps taps away from the screens while it runs. The real screens are
// shown when it ends. Main thread only.

#include <QPixmap>
#include <QWidget>

#include <functional>

class QVariantAnimation;

namespace ui {

class TransitionOverlay : public QWidget {
    Q_OBJECT
public:
    enum class Kind {
        SlideLeft,        // a push: the new screen comes in from the right
        SlideRight,       // a pop: the old screen leaves to the right
        FlipFromRight,    // a modal screen turns in about the vertical axis
        FlipFromLeft,     // and turns back out
        CoverVertical,    // a modal screen rises from the bottom
        UncoverVertical,  // and falls back
    };

    // Runs the animation over host (its whole area, or `area` in host's
    // coordinates) and calls finished once it has ended and the overlay is gone.
    static void run(QWidget* host, const QPixmap& from, const QPixmap& to, Kind kind,
                    std::function<void()> finished, QRect area = QRect());

    static constexpr int kSlideMilliseconds = 300;
    static constexpr int kFlipMilliseconds = 600;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TransitionOverlay(QWidget* host, const QPixmap& from, const QPixmap& to, Kind kind, QRect area);

    QPixmap from_;
    QPixmap to_;
    Kind kind_;
    double progress_ = 0.0;  // 0 shows `from`, 1 shows `to`
};

}  // namespace ui
