#pragma once
// The photo browser's own bar along the top, laid over the photos: a back
// control to the screen under the browser, the photo source's title, and a
// button that switches between the thumbnails and the one-photo view (its
// icon shows where it leads). Main thread only.

#include <QWidget>

class QLabel;
class QToolButton;

namespace ui {

class PhotoBrowserBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 44;

    explicit PhotoBrowserBar(QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const;
    // The title of the screen the back control leads to ("Back" when empty).
    void setBackTitle(const QString& title);
    QString backTitle() const;
    // Whether the switch leads to the thumbnails (true) or to one photo.
    void setSwitchLeadsToGrid(bool toGrid);
    bool switchLeadsToGrid() const { return switchLeadsToGrid_; }
    void setSwitchEnabled(bool enabled);

    QToolButton* backButton() const { return back_; }
    QToolButton* switchButton() const { return switch_; }

signals:
    void backPressed();
    void switchPressed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* title_;
    QToolButton* back_;
    QToolButton* switch_;
    QString backTitle_;
    bool switchLeadsToGrid_ = false;
};

}  // namespace ui
