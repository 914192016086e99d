#pragma once
// The photo browser's drawn parts: its translucent bars, the icons of its
// buttons and the picture that stands in for a photo that could not be
// loaded. Drawn with QPainter at the screen's density; main thread only.

#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;

namespace ui {

// The bars' black, translucent so the photo shows through a little.
inline const QColor kPhotoBarColor(0, 0, 0, 178);

// A bar's background over rect, with a hairline on its edge towards the
// photo (at the bottom for the top bar, at the top for the toolbar).
void paintPhotoBar(QPainter& painter, const QRectF& rect, bool edgeAtBottom);

// Button icons, 24 by 24 points, white with a dimmed disabled state.
QIcon photoGridIcon();      // four squares: back to the thumbnails
QIcon singlePhotoIcon();    // a framed picture: open the photo
QIcon previousPhotoIcon();  // a triangle pointing left
QIcon nextPhotoIcon();      // a triangle pointing right

// A framed landscape with a slash through it, centred in box and at most
// side points large, in colour: what shows for a photo that failed.
void paintMissingPhoto(QPainter& painter, const QRectF& box, qreal side, const QColor& colour);

}  // namespace ui
