/*
 * Keeps one week as a comma-separated string and splits it anew at each drawing, so new data needs
 * only storing and a redraw.
 */
#include "AgendaTableViewCell.h"

#include "Platform/UI/Fonts.h"
#include "Platform/UI/TextDrawing.h"

#include <QPainter>
#include <QStringList>

AgendaTableViewCell::AgendaTableViewCell(ui::TableViewCellStyle style, const QString& reuseIdentifier)
    : LXTableViewCell(style, reuseIdentifier) {
    setOpaque(true);
}

void AgendaTableViewCell::setData(const QString& data) {
    stringData_ = data;
    setNeedsDisplay();
}

void AgendaTableViewCell::drawContentView(QPainter& context, const QRectF& rect) {
    // Clear paints nothing over what lies beneath: the table's selection
    // colour shows through a highlighted or selected row.
    context.fillRect(rect, isSelected() || isHighlighted() ? QColor(Qt::transparent) : QColor(Qt::black));
    context.setPen(Qt::white);
    const QFont font = ui::systemFontOfSize(12);
    // Empty fields must stay in the list, because a field's index is its column: in ",,1,2,3,4,5"
    // the 1 has index 2 and is drawn at x = 105.
    const QStringList days = stringData_.split(QLatin1Char(','), Qt::KeepEmptyParts);
    for (int i = 0; i < days.size(); ++i) {
        if (days[i].isEmpty()) continue;
        ui::drawAtPoint(context, days[i], QPointF(5 + 50 * i, 10), font);
    }
}
