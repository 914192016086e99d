// The club guide: the application main loop with the main interface file.
#include "VelmoraOrisoAppDelegate.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication::setOrganizationName(QStringLiteral("velmora-oriso"));
    QCoreApplication::setApplicationName(QStringLiteral("velmora-oriso"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VELMORA_VERSION));
    return ui::ApplicationMain(argc, argv, [] { return VelmoraOrisoAppDelegate::fromMainInterface(); });
}
