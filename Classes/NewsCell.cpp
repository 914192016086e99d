#include "NewsCell.h"

#include "VelmoraColors.h"

#include "Platform/UI/Fonts.h"
#include "Platform/UI/MainThread.h"
#include "Platform/UI/PercentEscapes.h"
#include "Platform/UI/PropertyList.h"
#include "Platform/UI/TextDrawing.h"

#include <QPainter>

NewsCell::NewsCell(ui::TableViewCellStyle style, const QString& reuseIdentifier)
    : LXTableViewCell(style, reuseIdentifier), thumb_(std::make_unique<ui::RemoteImageView>()) {
    thumb_->setDelegate(this);
    setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
}

NewsCell::~NewsCell() {
    thumb_->stopLoading();
    thumb_->setDelegate(nullptr);
}

void NewsCell::setDictionaryDatos(const std::optional<QVariantMap>& item) {
    dictionaryNews_ = item;
    // Nothing of the earlier item's picture may show on this row.
    thumb_->stopLoading();
    thumb_->unsetImage();
    const std::optional<QString> address = item ? ui::stringValue(*item, QStringLiteral("imgThumbNoticia")) : std::nullopt;
    // A picture the view already holds is reported inside this call.
    thumb_->setUrlPath(address ? ui::stringByAddingPercentEscapes(*address) : QString());
    setNeedsDisplay();
}

void NewsCell::imageViewDidLoadImage(ui::RemoteImageView* view, const QImage&) {
    // Queued even on the main thread; dropped with the cell (its thumb is
    // the context), and no redraw once the row shows another picture.
    ui::performOnMainThread(thumb_.get(), [this, address = view->urlPath()] {
        if (thumb_->urlPath() == address && !thumb_->image().isNull()) setNeedsDisplay();
    });
}

void NewsCell::drawContentView(QPainter& context, const QRectF& rect) {
    // Clear while selected: the table's selection shows through.
    context.fillRect(rect, isSelected() || isHighlighted() ? QColor(Qt::transparent) : QColor(Qt::black));
    if (dictionaryNews_) {
        if (const std::optional<QString> title = ui::stringValue(*dictionaryNews_, QStringLiteral("tituloNoticia"))) {
            context.setPen(velmoraRedColor());
            ui::drawInRect(context, *title, kTitleBox, ui::boldSystemFontOfSize(kTitleFontSize),
                           ui::LineBreakMode::TailTruncation);
        }
    }
    const QImage& picture = thumb_->image();
    if (!picture.isNull()) context.drawImage(kThumbBox, picture);
}
