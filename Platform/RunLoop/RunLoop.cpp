#include "Platform/RunLoop/RunLoop.h"

#include "Platform/RunLoop/HeadlessRunLoop.h"

#include <future>
#include <mutex>
#include <utility>

namespace platform {

namespace {
std::mutex mainMutex;
std::shared_ptr<RunLoop> mainLoop;  // guarded by mainMutex
}  // namespace

std::shared_ptr<RunLoop> RunLoop::main() {
    std::lock_guard<std::mutex> lock(mainMutex);
    if (!mainLoop) mainLoop = makeHeadlessRunLoop();
    return mainLoop;
}

void RunLoop::installMain(std::shared_ptr<RunLoop> loop) {
    std::shared_ptr<RunLoop> previous;
    {
        std::lock_guard<std::mutex> lock(mainMutex);
        previous = std::exchange(mainLoop, std::move(loop));
    }
    // The previous loop may join its thread when released: not under the lock,
    // since a function on that thread may be asking for main() right now.
}

void runOnMainAndWait(const std::function<void()>& fn) {
    const std::shared_ptr<RunLoop> loop = RunLoop::main();
    if (loop->isLoopThread()) {
        fn();
        return;
    }
    auto task = std::make_shared<std::packaged_task<void()>>(fn);
    std::future<void> done = task->get_future();
    loop->post([task] { (*task)(); });
    try {
        done.get();  // rethrows what fn threw
    } catch (const std::future_error& e) {
        // The loop was destroyed before running fn: nothing to wait for.
        if (e.code() != std::future_errc::broken_promise) throw;
    }
}

}  // namespace platform
