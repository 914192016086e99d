#pragma once
// A row of the news list: the item's small picture on the left and its title
// in the house red on black, drawn by hand, with a disclosure chevron. The
// picture is loaded by a remote image view that is never shown: the drawing
// takes its picture. Handing the cell another item stops and clears the
// earlier picture first, and a redraw for an arrived picture happens only
// while the picture's address is still the row's, so a reused cell never
// shows the picture of the row it showed before. Main thread only.

#include "LXTableViewCell.h"

#include "Platform/UI/RemoteImageView.h"

#include <QVariantMap>

#include <memory>
#include <optional>

class NewsCell : public LXTableViewCell, private ui::RemoteImageViewDelegate {
public:
    // Where the drawing puts things, in points of the row.
    static constexpr QRectF kTitleBox{75, 4, 230, 40};
    static constexpr QRectF kThumbBox{15, 4, 44, 44};
    static constexpr qreal kTitleFontSize = 14;

    NewsCell(ui::TableViewCellStyle style, const QString& reuseIdentifier);
    // Stops the picture's load and withdraws from it first.
    ~NewsCell() override;

    // The item the row draws (none: an empty row). Starts loading its
    // "imgThumbNoticia", percent-escaped as UTF-8, and asks for a redraw.
    void setDictionaryDatos(const std::optional<QVariantMap>& item);
    const std::optional<QVariantMap>& dictionaryNews() const { return dictionaryNews_; }
    ui::RemoteImageView* thumb() const { return thumb_.get(); }

    void drawContentView(QPainter& context, const QRectF& rect) override;

private:
    // RemoteImageViewDelegate: only the arrival of a picture matters; a
    // failed load leaves the row without one.
    void imageViewDidLoadImage(ui::RemoteImageView* view, const QImage& image) override;

    std::optional<QVariantMap> dictionaryNews_;
    // A widget without a parent, never shown; also the context of the
    // queued redraws, so none outlives the cell.
    std::unique_ptr<ui::RemoteImageView> thumb_;
};
