#pragma once
// The bar of a navigation controller: the top screen's title in the middle
// and, below the root, a back control with the title of the screen under it.
// A screen's interface file may place one of its own (its title and back
// title as properties, backPressed wired to the screen's back action).

#include <QWidget>

class QLabel;
class QToolButton;

namespace ui {

class NavigationBar : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString title READ title WRITE setTitle)
    Q_PROPERTY(QString backTitle READ backTitle WRITE setBackTitle)
public:
    static constexpr int kHeight = 44;

    explicit NavigationBar(QWidget* parent = nullptr);
    void setTitle(const QString& title);
    QString title() const;
    void setBackTitle(const QString& title, bool visible);
    // As a property: an empty title hides the back control.
    void setBackTitle(const QString& title) { setBackTitle(title, !title.isEmpty()); }
    QString backTitle() const { return backTitle_; }

signals:
    void backPressed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* title_;
    QToolButton* back_;
    QString backTitle_;
};

}  // namespace ui
