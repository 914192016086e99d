// (Placeholder until built.)
#include "Platform/RunLoop/HeadlessRunLoop.h"

namespace platform {
namespace {
class StubLoop final : public RunLoop {
public:
    void post(std::function<void()>) override {}
    TimerId addTimer(double, std::function<void()>) override { return 1; }
    void cancelTimer(TimerId) override {}
    WatchId watchReadable(int, std::function<void()>) override { return 1; }
    void removeWatch(WatchId) override {}
    bool isLoopThread() const override { return false; }
};
}  // namespace
std::shared_ptr<RunLoop> makeHeadlessRunLoop() { return std::make_shared<StubLoop>(); }
}  // namespace platform
