#pragma once
// One news item: its picture across the top, under the header, and below it
// the title, the date and the whole body in a scroll view whose scrollable
// height follows the body. The body is measured with the system font of 14
// points in a 290-point column (at most 2000 points high, cut at its end)
// and drawn by a label of exactly that size, which lays the text out with
// the same routine, so what is measured is what shows. The back control of
// the header pops the screen. Values of another type than text count as
// missing. Main thread only.

#include "Platform/UI/ViewController.h"

#include <QVariantMap>

#include <memory>
#include <optional>

namespace ui {
class RemoteImageView;
class ScrollView;
class TextLabel;
}  // namespace ui
namespace Ui {
class NewsDetailView;
}

class NewsDetailViewController : public ui::ViewController {
    Q_OBJECT
public:
    static constexpr QRect kPictureFrame{10, 60, 300, 150};
    static constexpr qreal kBodyWidth = 290;
    static constexpr qreal kBodyMaximumHeight = 2000;
    static constexpr qreal kBodyFontSize = 14;
    static constexpr int kBodyNumberOfLines = 1000;
    // What the content's height leaves out of the scroll view's height.
    static constexpr qreal kContentHeightAllowance = 166;

    explicit NewsDetailViewController(QWidget* parent = nullptr);
    ~NewsDetailViewController() override;

    // Set before the view loads.
    void setDiccionarioNoticia(const std::optional<QVariantMap>& item) { diccionarioNoticia_ = item; }
    const std::optional<QVariantMap>& diccionarioNoticia() const { return diccionarioNoticia_; }

    // The scroll view's content height for a body h high in a scroll view
    // H high: h + H - 166, none below 0.
    static qreal contentHeight(qreal bodyHeight, qreal scrollViewHeight);

    void didReceiveMemoryWarning() override;
    void viewDidUnload() override {}

    ui::ScrollView* scrollView() const { return iboScrllView; }
    ui::TextLabel* titleLabel() const { return iboLblTitulo; }
    ui::TextLabel* dateLabel() const { return iboLblFecha; }
    ui::TextLabel* bodyLabel() const { return iboLblCuerpo; }
    // The picture view the screen made in its root view (none before the view loads).
    ui::RemoteImageView* pictureView() const { return picture_; }

public slots:
    // The header's back control: pops this screen, animated.
    void ibabackPressed();

protected:
    void loadView() override;
    void viewDidLoad() override;

    // Outlets of the interface file.
    ui::ScrollView* iboScrllView = nullptr;
    ui::TextLabel* iboLblTitulo = nullptr;
    ui::TextLabel* iboLblFecha = nullptr;
    ui::TextLabel* iboLblCuerpo = nullptr;

private:
    std::optional<QVariantMap> diccionarioNoticia_;
    ui::RemoteImageView* picture_ = nullptr;  // owned by the root view
    std::unique_ptr<Ui::NewsDetailView> ui_;
};
