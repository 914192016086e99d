#pragma once
// A row of the gallery list, drawn by hand: the gallery's small picture and
// its name in the house red on black, with a disclosure chevron. The
// picture loads through a remote image view that is never shown; its
// arrival queues a redraw, which takes whatever picture the loader holds
// then: a cell handed another gallery meanwhile has stopped that load and
// cleared its picture, so a picture only ever shows on the row it belongs
// to. Main thread only.

#include "LXTableViewCell.h"

#include "Platform/UI/RemoteImageView.h"

#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

class GaleriaCell : public LXTableViewCell, private ui::RemoteImageViewDelegate {
public:
    // The reuse identifier of the gallery list's rows.
    static const QString CellIdentifier;

    // Where the row draws, in points.
    static constexpr QRectF kNameBox{75, 4, 230, 40};
    static constexpr QRectF kPictureBox{15, 4, 44, 44};
    static constexpr qreal kNamePoints = 14;

    GaleriaCell(ui::TableViewCellStyle style, const QString& reuseIdentifier);
    // Stops the picture's load and withdraws as its listener.
    ~GaleriaCell() override;

    // The gallery the row draws (none: an empty row). Its picture's load
    // starts at once; one already in memory shows on the first drawing.
    void setDictionaryDatos(const std::optional<QVariantMap>& gallery);
    const std::optional<QVariantMap>& dictionaryGallery() const { return dictionaryGallery_; }

    void drawContentView(QPainter& context, const QRectF& rect) override;

    // The loader of the row's picture (for tests).
    const ui::RemoteImageView& thumb() const { return *thumb_; }

private:
    void imageViewDidStartLoad(ui::RemoteImageView* view) override;
    void imageViewDidLoadImage(ui::RemoteImageView* view, const QImage& image) override;
    void imageViewDidFailLoadWithError(ui::RemoteImageView* view, const QString& error) override;

    std::optional<QVariantMap> dictionaryGallery_;
    // Also the context of the queued redraws: they go with it.
    std::unique_ptr<ui::RemoteImageView> thumb_;
};
