#pragma once
// Pictures of the application by resource name ("32pxplay.png"), from the
// compiled-in resources under ":/images/". On a screen of twice the density
// the "@2x" drawing is taken when there is one. Main thread only; pictures
// are kept once loaded.

#include <QPixmap>
#include <QString>
#include <QStringList>

namespace ui {

// A null pixmap, and one log line, when the application has no such picture.
QPixmap imageNamed(const QString& name);

// Starts decoding these pictures, each on a thread of its own, so that
// imageNamed takes them decoded (waiting for the rest of a decode under
// way) instead of decoding them on the main thread. For the pictures of the
// first screen, asked for while the main thread is still making the window.
// Main thread, once the application object exists (the screen's density
// decides which drawing is decoded). A picture never asked for is dropped at
// the application's end.
void decodeAhead(const QStringList& names);

}  // namespace ui
