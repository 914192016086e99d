/*
 * Paints a month header from back to front: the black ground, the month name if one is set, the
 * red band, then the row of weekday initials.
 */
#include "AgendaHeaderView.h"

#include "Datos.h"
#include "VelmoraColors.h"

#include "Platform/UI/Fonts.h"
#include "Platform/UI/TextDrawing.h"

#include <QPainter>

namespace {

const QFont& fontDays() {
    // Built on the first call and kept, so the loop over the initials does not make a font each
    // time.
    static const QFont font = ui::boldSystemFontOfSize(14);
    return font;
}

}  // namespace

AgendaHeaderView::AgendaHeaderView(const QRectF& frame) : View(frame) {}

QStringList AgendaHeaderView::weekdayInitials(const QString& lang) {
    if (lang == QLatin1String("en")) return {"M", "T", "W", "T", "F", "S", "S"};
    return {"L", "M", "X", "J", "V", "S", "D"};
}

void AgendaHeaderView::drawRect(QPainter& context, const QRectF& rect) {
    context.fillRect(rect, Qt::black);

    context.setPen(Qt::white);
    if (stringMes_) ui::drawAtPoint(context, *stringMes_, QPointF(5, 5), ui::boldSystemFontOfSize(18));

    context.fillRect(QRectF(0, kBandTop, 320, kHeight - kBandTop), velmoraRedColor());

    // The language is read at every drawing: the initials follow it as the
    // month names do.
    context.setPen(Qt::white);
    const QStringList initials = weekdayInitials(Datos::sharedDatos().lang());
    // The last column starts at 5 + 50 * 6 = 305, which leaves 15 of the 320 points for its
    // initial.
    for (int column = 0; column < initials.size(); ++column)
        ui::drawAtPoint(context, initials[column], QPointF(5 + kColumnWidth * column, 35), fontDays());
}
