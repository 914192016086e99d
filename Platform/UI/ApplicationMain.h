#pragma once
// The process's application main loop: makes the application object, loads
// the main interface (which makes the application delegate and the window),
// shows the window, tells the delegate that launching has finished, and runs
// the event loop until the last window closes. The Qt event loop is the
// engine's main run loop while it runs. What the first frame needs that can
// be done off the main thread is started on threads of their own at once:
// fontconfig's set-up, and the decoding of the first screen's pictures.

#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

namespace ui {

class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    // The window the main interface file made; shown at launch.
    virtual QWidget* window() const = 0;
    virtual void applicationDidFinishLaunching() = 0;
};

// Loads the main interface file and returns its application delegate.
using MainInterfaceLoader = std::function<std::unique_ptr<ApplicationDelegate>()>;

// firstScreenPictures: the pictures (by imageNamed's names) the first
// screen shows, decoded ahead while the main interface is loaded.
int ApplicationMain(int argc, char** argv, const MainInterfaceLoader& loadMainInterface,
                    const QStringList& firstScreenPictures = {});

// Work to do once the event loop has ended, before the application object
// goes (releasing what lives as long as the process). Main thread only.
void atApplicationEnd(std::function<void()> fn);

}  // namespace ui
