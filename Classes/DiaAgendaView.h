#pragma once
// One night of a week, 320 by 77 points: the date and the night's name, and
// for each of the club's two rooms, the main room and the terrace, its
// heading, its DJs and its logo. The logos load through two remote image
// views that are never shown: they only load, and this view draws what
// they have loaded. A logo that arrives redraws the view on a later pass of
// the main loop; a logo that fails is simply not drawn.
//
// The night's values are read by type: a value of another type counts as
// missing, and a missing text is not drawn. Main thread only.

#include "Platform/UI/RemoteImageView.h"
#include "Platform/UI/View.h"

#include <QObject>
#include <QVariantMap>

#include <memory>

class DiaAgendaView : public ui::View, public ui::RemoteImageViewDelegate {
public:
    static constexpr qreal kWidth = 320;
    static constexpr qreal kHeight = 77;

    explicit DiaAgendaView(const QRectF& frame = QRectF());
    // Withdraws from both image views before they go, and drops any redraw
    // still queued.
    ~DiaAgendaView() override;

    // The night shown. Storing it does not redraw.
    const QVariantMap& dicDatos() const { return dicDatos_; }
    void setDicDatos(const QVariantMap& night) { dicDatos_ = night; }

    // Hands each image view its logo's address exactly as the feed gives
    // it, main room first; each starts loading.
    void startLoadingThumbs();

    ui::RemoteImageView* mainRoomLoader() const { return thumbMainRoom.get(); }
    ui::RemoteImageView* terraceLoader() const { return thumbMainTerrace.get(); }

    void drawRect(QPainter& context, const QRectF& rect) override;

    // ui::RemoteImageViewDelegate: a loaded logo queues a redraw.
    void imageViewDidLoadImage(ui::RemoteImageView* view, const QImage& image) override;

private:
    QVariantMap dicDatos_;
    std::unique_ptr<ui::RemoteImageView> thumbMainRoom;
    std::unique_ptr<ui::RemoteImageView> thumbMainTerrace;
    // Bounds the life of the queued redraws: they go with it.
    std::unique_ptr<QObject> redrawContext_;
};
