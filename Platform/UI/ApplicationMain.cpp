#include "Platform/UI/ApplicationMain.h"

#include "Platform/UI/Fonts.h"
#include "Platform/UI/QtRunLoop.h"

#include <QApplication>

#include <vector>

namespace ui {

namespace {
std::vector<std::function<void()>>& endWork() {
    static std::vector<std::function<void()>> work;  // main thread only
    return work;
}
}  // namespace

void atApplicationEnd(std::function<void()> fn) {
    endWork().push_back(std::move(fn));
}

int ApplicationMain(int argc, char** argv, const MainInterfaceLoader& loadMainInterface) {
    QApplication application(argc, argv);
    QApplication::setFont(systemFontOfSize(14));
    QtRunLoopInstallation mainRunLoop;
    int result = 0;
    {
        std::unique_ptr<ApplicationDelegate> delegate = loadMainInterface();
        delegate->window()->show();
        delegate->applicationDidFinishLaunching();
        result = application.exec();
        delegate.reset();
    }
    for (auto it = endWork().rbegin(); it != endWork().rend(); ++it) (*it)();
    endWork().clear();
    return result;
}

}  // namespace ui
