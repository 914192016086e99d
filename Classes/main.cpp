// The club guide: the application main loop with the main interface file.
#include "VelmoraOrisoAppDelegate.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication::setOrganizationName(QStringLiteral("velmora-oriso"));
    QCoreApplication::setApplicationName(QStringLiteral("velmora-oriso"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VELMORA_VERSION));
    // The radio screen's background and play button come first.
    const QStringList radioPictures = {QStringLiteral("radio-background.png"), QStringLiteral("32pxplay.png")};
    return ui::ApplicationMain(argc, argv, [] { return VelmoraOrisoAppDelegate::fromMainInterface(); }, radioPictures);
}
