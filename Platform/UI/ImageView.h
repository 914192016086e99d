#pragma once
// A picture of the application, by resource name, drawn scaled to fill the
// view (the "@2x" drawing on a dense screen). Usable from an interface file
// with its imageName property. Painting a picture this way costs no style
// sheet, which would make every widget under it slower to lay out and draw.

#include <QPixmap>
#include <QWidget>

namespace ui {

class ImageView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString imageName READ imageName WRITE setImageName)
public:
    explicit ImageView(QWidget* parent = nullptr);

    QString imageName() const { return imageName_; }
    void setImageName(const QString& name);
    void setImage(const QPixmap& image);
    QPixmap image() const { return image_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString imageName_;
    QPixmap image_;
};

// A flat panel: a fill, a one-point border and rounded corners, drawn.
class PanelView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor fillColor READ fillColor WRITE setFillColor)
    Q_PROPERTY(QColor borderColor READ borderColor WRITE setBorderColor)
    Q_PROPERTY(qreal cornerRadius READ cornerRadius WRITE setCornerRadius)
public:
    explicit PanelView(QWidget* parent = nullptr);
    QColor fillColor() const { return fill_; }
    void setFillColor(const QColor& color) { fill_ = color; update(); }
    QColor borderColor() const { return border_; }
    void setBorderColor(const QColor& color) { border_ = color; update(); }
    qreal cornerRadius() const { return radius_; }
    void setCornerRadius(qreal radius) { radius_ = radius; update(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor fill_ = QColor(0, 0, 0, 150);
    QColor border_ = QColor(255, 255, 255, 90);
    qreal radius_ = 3;
};

}  // namespace ui
