#pragma once
// A week of the season calendar: the seven day numbers of the week in
// white, one column every 50 points under the header's initials, on black
// (on the table's selection colour while the row is highlighted or
// selected). The row string lists the days Monday first, separated by
// commas; an empty field is a weekday outside the month and leaves its
// column blank. Main thread only.

#include "LXTableViewCell.h"

#include <QString>

class AgendaTableViewCell : public LXTableViewCell {
public:
    AgendaTableViewCell(ui::TableViewCellStyle style, const QString& reuseIdentifier);

    const QString& stringData() const { return stringData_; }
    // Keeps the row string and asks for a redraw.
    void setData(const QString& data);

    void drawContentView(QPainter& context, const QRectF& rect) override;

private:
    QString stringData_;
};
