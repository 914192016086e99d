#pragma once
// The tab row of the tab bar controller: a dark bar 49 points high with an
// icon above each tab's title, the chosen tab lit.

#include <QTabBar>

namespace ui {

class TabBar : public QTabBar {
    Q_OBJECT
public:
    static constexpr int kHeight = 49;

    explicit TabBar(QWidget* parent = nullptr);

    // The colour of the chosen tab's icon.
    void setTintColor(const QColor& color) { tintColor_ = color; update(); }

protected:
    QSize tabSizeHint(int index) const override;
    QSize minimumTabSizeHint(int index) const override;
    void paintEvent(QPaintEvent* event) override;

private:
    QColor tintColor_ = QColor(0x3e, 0x9b, 0xf5);
};

}  // namespace ui
