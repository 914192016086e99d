#pragma once
// The usage-report client. Started once at launch with the application's
// key, it notes each start (time and version) in a file of the
// application's data folder, and sends nothing anywhere. The key identifies
// the application to the service and is never written out or logged.

#include <QString>

namespace ui {

class UsageReport {
public:
    // Appends "start TIME version VERSION" to usage-report.log in
    // dataFolder(). A second call in the same process does nothing.
    static void startWithKey(const QString& applicationKey);
    static bool isStarted();

    // $XDG_DATA_HOME/velmora-oriso when that is an absolute path, else
    // ~/.local/share/velmora-oriso.
    static QString dataFolder();
    static QString logPath();
};

}  // namespace ui
