#pragma once
// The header of a month in the season calendar: the month's name in white
// on black over a house-red band with the seven weekday initials, one
// column every 50 points, in the user's language. Drawn for a table 320
// points wide, 60 points high. Main thread only.

#include "Platform/UI/View.h"

#include <QString>
#include <QStringList>

#include <optional>

class AgendaHeaderView : public ui::View {
public:
    static constexpr qreal kHeight = 60;
    static constexpr qreal kBandTop = 30;
    static constexpr qreal kColumnWidth = 50;

    explicit AgendaHeaderView(const QRectF& frame = QRectF());

    // The month name shown; none draws no name.
    const std::optional<QString>& stringMes() const { return stringMes_; }
    void setStringMes(const std::optional<QString>& month) { stringMes_ = month; }

    // The initials Monday to Sunday for a language: English for "en",
    // Spanish for any other.
    static QStringList weekdayInitials(const QString& lang);

    void drawRect(QPainter& context, const QRectF& rect) override;

private:
    std::optional<QString> stringMes_;
};
