/*
 * Paints one night by hand from its dictionary, using two image views purely as loaders. Values
 * are set first, then startLoadingThumbs takes the logo addresses from them. Each drawRect reads
 * the dictionary and the loaders' current images again, so it may run before a logo has arrived
 * and simply leaves that place to the background. A loader's report queues a redraw, which then
 * finds the new image in place.
 */
#include "DiaAgendaView.h"

#include "VelmoraColors.h"

#include "Platform/UI/Fonts.h"
#include "Platform/UI/Images.h"
#include "Platform/UI/MainThread.h"
#include "Platform/UI/PropertyList.h"
#include "Platform/UI/TextDrawing.h"

#include <QPainter>

namespace {

std::unique_ptr<ui::RemoteImageView> makeLoader(ui::RemoteImageViewDelegate* observer) {
    auto loader = std::make_unique<ui::RemoteImageView>();
    loader->setDelegate(observer);
    loader->setContentMode(ui::RemoteImageView::ScaleToFill);
    loader->setClipsToBounds(true);
    return loader;
}

// The image is stretched to fill the rectangle whatever its proportions.
void drawLogo(QPainter& context, const ui::RemoteImageView& loader, const QRectF& rect) {
    if (loader.image().isNull()) return;
    context.drawImage(rect, loader.image());
}

}  // namespace

DiaAgendaView::DiaAgendaView(const QRectF& frame)
    : View(frame),
      thumbMainRoom(makeLoader(this)),
      thumbMainTerrace(makeLoader(this)),
      redrawContext_(std::make_unique<QObject>()) {}

// The order matters: the delegates are withdrawn first, so a loader on its way out cannot report
// to this half-destroyed view, and the context goes before the loaders.
DiaAgendaView::~DiaAgendaView() {
    thumbMainRoom->setDelegate(nullptr);
    thumbMainTerrace->setDelegate(nullptr);
    redrawContext_.reset();
    thumbMainTerrace.reset();
    thumbMainRoom.reset();
}

void DiaAgendaView::startLoadingThumbs() {
    // Not percent-escaped: the feed's addresses are used as they stand.
    thumbMainRoom->setUrlPath(ui::stringValue(dicDatos_, QStringLiteral("logoMainRoomFull")).value_or(QString()));
    thumbMainTerrace->setUrlPath(ui::stringValue(dicDatos_, QStringLiteral("logoTerraceFull")).value_or(QString()));
}

// Both loaders report here, and which one it was makes no difference, as a redraw paints both
// logos.
void DiaAgendaView::imageViewDidLoadImage(ui::RemoteImageView*, const QImage&) {
    // Never drawn inline: the report may come from inside startLoadingThumbs.
    ui::performOnMainThread(redrawContext_.get(), [this] { setNeedsDisplay(); });
}

void DiaAgendaView::drawRect(QPainter& context, const QRectF&) {
    static const QColor velmoraRed = velmoraRedColor();
    const QFont bold10 = ui::boldSystemFontOfSize(10);
    const QFont system8 = ui::systemFontOfSize(8);
    auto text = [this](const char* key) {
        return ui::stringValue(dicDatos_, QLatin1String(key));
    };
    // Set before any drawing, so that logos scaled to 55 by 40 are smoothed.
    context.setRenderHint(QPainter::SmoothPixmapTransform);

    // The background goes first because everything after it is painted on top.
    context.drawPixmap(QPointF(0, 0), ui::imageNamed(QStringLiteral("backgroundDiaAgenda.png")));

    context.setPen(Qt::black);
    if (const auto fecha = text("fechaEvento")) ui::drawAtPoint(context, *fecha, QPointF(5, 4), bold10);

    context.setPen(velmoraRed);
    if (const auto nombre = text("nombreEvento"))
        ui::drawInRect(context, *nombre, QRectF(0, 4, 320, 20), bold10, ui::LineBreakMode::TailTruncation,
                       ui::TextAlignment::Center);

    // The logos' inner edges, x = 55 and x = 263, are the outer limits of the text columns below.
    drawLogo(context, *thumbMainRoom, QRectF(0, 25, 55, 40));
    drawLogo(context, *thumbMainTerrace, QRectF(263, 25, 55, 40));

    context.setPen(velmoraRed);
    ui::drawAtPoint(context, QStringLiteral("MAIN ROOM"), QPointF(55, 17), bold10);

    context.setPen(Qt::black);
    if (const auto djs = text("djsMainRoom"))
        ui::drawInRect(context, *djs, QRectF(55, 29, 110, 50), system8, ui::LineBreakMode::TailTruncation,
                       ui::TextAlignment::Left);

    context.setPen(velmoraRed);
    ui::drawAtPoint(context, QStringLiteral("TERRACE"), QPointF(203, 17), bold10);

    // The mirror of the main room's list: its box ends at 153 + 110 = 263, and right alignment
    // sets the names against the terrace logo.
    context.setPen(Qt::black);
    if (const auto djs = text("djsTerrace"))
        ui::drawInRect(context, *djs, QRectF(153, 29, 110, 50), system8, ui::LineBreakMode::TailTruncation,
                       ui::TextAlignment::Right);
}
