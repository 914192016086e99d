#pragma once
// The club at night, drawn into a picture: the main room (a dark room lit
// by beams from a truss, haze, a mirror ball, a DJ behind a glowing booth
// and the crowd with raised hands) or the terrace at sunset (sky, sea,
// palms, strings of lights and the crowd). Everything that varies comes
// from the seed, so one seed always gives the same picture.

#include <QColor>
#include <QPainter>
#include <QSize>

namespace demopictures {

struct SceneStyle {
    QColor sky;    // the room's darkness, or the sky above the terrace
    QColor beamA;  // the two colours of the lights
    QColor beamB;
    bool terrace = false;  // the terrace at sunset instead of the main room
    bool foam = false;     // foam rising over the dance floor
};

// The styles of the galleries and news, by a name: each name always gets the same one.
SceneStyle styleNamed(const QString& name);

// Paints the whole of size with the scene.
void paintClubScene(QPainter& painter, const QSize& size, quint32 seed, const SceneStyle& style);

}  // namespace demopictures
