// (Placeholder until built.)
#include "Platform/RunLoop/RunLoop.h"

#include "Platform/RunLoop/HeadlessRunLoop.h"

#include <mutex>

namespace platform {

namespace {
std::mutex mainMutex;
std::shared_ptr<RunLoop> mainLoop;
}  // namespace

std::shared_ptr<RunLoop> RunLoop::main() {
    std::lock_guard<std::mutex> lock(mainMutex);
    if (!mainLoop) mainLoop = makeHeadlessRunLoop();
    return mainLoop;
}

void RunLoop::installMain(std::shared_ptr<RunLoop> loop) {
    std::lock_guard<std::mutex> lock(mainMutex);
    mainLoop = std::move(loop);
}

void runOnMainAndWait(const std::function<void()>& fn) { fn(); }

}  // namespace platform
