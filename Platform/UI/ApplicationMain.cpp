#include "Platform/UI/ApplicationMain.h"

#include "Platform/UI/Fonts.h"
#include "Platform/UI/Images.h"
#include "Platform/UI/QtRunLoop.h"
#include "Platform/LoadedLibrary.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <dlfcn.h>

#include <thread>
#include <vector>

namespace ui {

namespace {

std::vector<std::function<void()>>& endWork() {
    static std::vector<std::function<void()>> work;  // main thread only
    return work;
}

// fontconfig's set-up (its configuration files and font caches read),
// which Qt's font database would otherwise do on the main thread when the
// first text is drawn. It needs nothing of Qt, so a thread of its own runs
// it while the main thread makes the application and its window;
// fontconfig sets itself up once, however many threads ask. Only when this
// Qt uses fontconfig, that is when the library is already loaded.
class FontconfigWarmUp {
public:
    FontconfigWarmUp() {
        void* fontconfig = dlopen("libfontconfig.so.1", RTLD_NOW | RTLD_NOLOAD);
        if (!fontconfig) return;
        if (auto* init = reinterpret_cast<int (*)()>(dlsym(fontconfig, "FcInit"))) thread_ = std::thread(init);
        dlclose(fontconfig);  // gives back the reference this open took; Qt keeps the library
    }
    ~FontconfigWarmUp() { join(); }
    FontconfigWarmUp(const FontconfigWarmUp&) = delete;
    FontconfigWarmUp& operator=(const FontconfigWarmUp&) = delete;

    void join() {
        if (thread_.joinable()) thread_.join();
    }

private:
    std::thread thread_;
};

// Holds the loads of run-time libraries (the radio's FFmpeg and libcurl,
// wanted as soon as the stream starts) back until the window's first frame
// is on the screen: made meanwhile, on the engine's threads, they would
// stall the main thread's own thread starts and library loads for as long
// as they take. Let go once the window has handled its first exposure (the
// paint and flush of the first frame), and at the latest when this goes.
// Main thread.
class LibraryLoadsAfterFirstFrame : public QObject {
public:
    LibraryLoadsAfterFirstFrame() { platform::holdLibraryLoads(); }
    ~LibraryLoadsAfterFirstFrame() override { platform::releaseLibraryLoads(); }
    LibraryLoadsAfterFirstFrame(const LibraryLoadsAfterFirstFrame&) = delete;
    LibraryLoadsAfterFirstFrame& operator=(const LibraryLoadsAfterFirstFrame&) = delete;

    // window: shown, so that it has its platform window.
    void watch(QWidget* window) {
        if (QWindow* shown = window->windowHandle()) shown->installEventFilter(this);
        else platform::releaseLibraryLoads();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose) {
            // Queued: runs once this exposure has been painted and flushed.
            QPointer<QWindow> window = static_cast<QWindow*>(watched);
            QTimer::singleShot(0, this, [this, window] {
                if (window && !window->isExposed()) return;  // not on the screen yet: the next exposure
                if (window) window->removeEventFilter(this);
                platform::releaseLibraryLoads();
            });
        }
        return false;
    }
};

}  // namespace

void atApplicationEnd(std::function<void()> fn) {
    endWork().push_back(std::move(fn));
}

int ApplicationMain(int argc, char** argv, const MainInterfaceLoader& loadMainInterface,
                    const QStringList& firstScreenPictures) {
    FontconfigWarmUp fonts;  // first of all: it needs no application object
    QApplication application(argc, argv);
    LibraryLoadsAfterFirstFrame libraryLoads;  // before the main interface starts the radio
    decodeAhead(firstScreenPictures);
    QApplication::setFont(systemFontOfSize(14));
    QtRunLoopInstallation mainRunLoop;
    int result = 0;
    {
        std::unique_ptr<ApplicationDelegate> delegate = loadMainInterface();
        delegate->window()->show();
        libraryLoads.watch(delegate->window());
        delegate->applicationDidFinishLaunching();
        fonts.join();  // before the event loop draws the first text
        result = application.exec();
        platform::releaseLibraryLoads();
        delegate.reset();
    }
    for (auto it = endWork().rbegin(); it != endWork().rend(); ++it) (*it)();
    endWork().clear();
    return result;
}

}  // namespace ui
