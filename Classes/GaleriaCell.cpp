/*
 * Paints one gallery row from its feed dictionary and keeps the row's picture in step with it.
 * setDictionaryDatos() stores the dictionary, drops the old picture and gives the loader the new
 * address. drawContentView() reads the stored dictionary and whatever image the loader holds at
 * that moment, so a picture that arrives later needs only another redraw request.
 */
#include "GaleriaCell.h"

#include "VelmoraColors.h"

#include "Platform/UI/Fonts.h"
#include "Platform/UI/MainThread.h"
#include "Platform/UI/PercentEscapes.h"
#include "Platform/UI/PropertyList.h"
#include "Platform/UI/TextDrawing.h"

#include <QPainter>

const QString GaleriaCell::CellIdentifier = QStringLiteral("CellTwitter");

GaleriaCell::GaleriaCell(ui::TableViewCellStyle style, const QString& reuseIdentifier)
    : LXTableViewCell(style, reuseIdentifier), thumb_(std::make_unique<ui::RemoteImageView>()) {
    thumb_->setDelegate(this);
    setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
}

GaleriaCell::~GaleriaCell() {
    // The loader is a member and is destroyed after this body has run, so it must not still point
    // to a cell that is being torn down.
    thumb_->stopLoading();
    thumb_->setDelegate(nullptr);
}

void GaleriaCell::setDictionaryDatos(const std::optional<QVariantMap>& gallery) {
    dictionaryGallery_ = gallery;
    // No picture of the previous gallery may show on this row.
    thumb_->stopLoading();
    thumb_->unsetImage();
    const std::optional<QString> address =
        dictionaryGallery_ ? ui::stringValue(*dictionaryGallery_, QStringLiteral("thumbGaleria")) : std::nullopt;
    // Without a text under thumbGaleria the loader gets a null path, which replaces the previous
    // gallery's address.
    thumb_->setUrlPath(address ? ui::stringByAddingPercentEscapes(*address) : QString());
    setNeedsDisplay();
}

void GaleriaCell::drawContentView(QPainter& context, const QRectF& rect) {
    // Clear lets the table's selection colour show through.
    context.fillRect(rect, isSelected() || isHighlighted() ? QColor(Qt::transparent) : QColor(Qt::black));
    if (dictionaryGallery_) {
        if (const std::optional<QString> name = ui::stringValue(*dictionaryGallery_, QStringLiteral("nombreGaleria"))) {
            context.setPen(velmoraRedColor());
            ui::drawInRect(context, *name, kNameBox, ui::boldSystemFontOfSize(kNamePoints),
                           ui::LineBreakMode::TailTruncation);
        }
    }
    const QImage& picture = thumb_->image();
    // The image is scaled to fill the 44 by 44 box, so one that is not square is stretched.
    if (!picture.isNull()) context.drawImage(kPictureBox, picture);
}

void GaleriaCell::imageViewDidStartLoad(ui::RemoteImageView*) {}

void GaleriaCell::imageViewDidLoadImage(ui::RemoteImageView*, const QImage&) {
    // Queued even on the main thread: the redraw comes after this callback.
    ui::performOnMainThread(thumb_.get(), [this] { setNeedsDisplay(); });
}

void GaleriaCell::imageViewDidFailLoadWithError(ui::RemoteImageView*, const QString&) {}
