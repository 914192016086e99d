#pragma once
// The bar of a navigation controller: the top screen's title in the middle
// and, below the root, a back control with the title of the screen under it.

#include <QWidget>

class QLabel;
class QToolButton;

namespace ui {

class NavigationBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 44;

    explicit NavigationBar(QWidget* parent = nullptr);
    void setTitle(const QString& title);
    // An empty title hides the back control.
    void setBackTitle(const QString& title, bool visible);

signals:
    void backPressed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* title_;
    QToolButton* back_;
};

}  // namespace ui
