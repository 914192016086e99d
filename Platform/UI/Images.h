#pragma once
// Pictures of the application by resource name ("32pxplay.png"), from the
// compiled-in resources under ":/images/". On a screen of twice the density
// the "@2x" drawing is taken when there is one. Main thread only; pictures
// are kept once loaded.

#include <QPixmap>
#include <QString>

namespace ui {

// A null pixmap, and one log line, when the application has no such picture.
QPixmap imageNamed(const QString& name);

}  // namespace ui
