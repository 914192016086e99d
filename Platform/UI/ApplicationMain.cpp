#include "Platform/UI/ApplicationMain.h"

#include "Platform/UI/Fonts.h"
#include "Platform/UI/Images.h"
#include "Platform/UI/QtRunLoop.h"

#include <QApplication>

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

}  // namespace

void atApplicationEnd(std::function<void()> fn) {
    endWork().push_back(std::move(fn));
}

int ApplicationMain(int argc, char** argv, const MainInterfaceLoader& loadMainInterface,
                    const QStringList& firstScreenPictures) {
    FontconfigWarmUp fonts;  // first of all: it needs no application object
    QApplication application(argc, argv);
    decodeAhead(firstScreenPictures);
    QApplication::setFont(systemFontOfSize(14));
    QtRunLoopInstallation mainRunLoop;
    int result = 0;
    {
        std::unique_ptr<ApplicationDelegate> delegate = loadMainInterface();
        delegate->window()->show();
        delegate->applicationDidFinishLaunching();
        fonts.join();  // before the event loop draws the first text
        result = application.exec();
        delegate.reset();
    }
    for (auto it = endWork().rbegin(); it != endWork().rend(); ++it) (*it)();
    endWork().clear();
    return result;
}

}  // namespace ui
