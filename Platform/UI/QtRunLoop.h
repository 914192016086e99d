#pragma once
// The engine's main run loop while the application runs: the Qt event loop
// of the main thread. Posted work, timers and descriptor watches run there,
// in the order the run loop interface promises. Made on the main thread;
// every operation may be called from any thread.

#include "Platform/RunLoop/RunLoop.h"

#include <QObject>

#include <map>
#include <memory>
#include <mutex>

class QSocketNotifier;
class QTimer;

namespace ui {

class QtRunLoop final : public platform::RunLoop {
public:
    QtRunLoop();
    ~QtRunLoop() override;

    void post(std::function<void()> fn) override;
    TimerId addTimer(double seconds, std::function<void()> fn) override;
    void cancelTimer(TimerId id) override;
    WatchId watchReadable(int fd, std::function<void()> onReadable) override;
    void removeWatch(WatchId id) override;
    bool isLoopThread() const override;

private:
    void startTimer(TimerId id, double seconds);  // on the main thread
    void fireTimer(TimerId id);                   // on the main thread
    void startWatch(WatchId id, int fd);          // on the main thread
    void stopWatch(WatchId id);                   // on the main thread

    // The receiver of every queued call; lives on the main thread.
    std::unique_ptr<QObject> context_;

    std::mutex mutex_;
    // --- protected by mutex_
    std::uint64_t nextId_ = 1;
    std::map<TimerId, std::function<void()>> timers_;        // pending timers; cancelled ones are gone
    std::map<WatchId, std::function<void()>> watches_;       // live watches
    // --- main thread only
    std::map<TimerId, QTimer*> qtTimers_;
    std::map<WatchId, QSocketNotifier*> notifiers_;
};

// Installs a QtRunLoop as the engine's main run loop for as long as it lives;
// on destruction the headless default takes over again.
class QtRunLoopInstallation {
public:
    QtRunLoopInstallation();
    ~QtRunLoopInstallation();
    QtRunLoopInstallation(const QtRunLoopInstallation&) = delete;
    QtRunLoopInstallation& operator=(const QtRunLoopInstallation&) = delete;
};

}  // namespace ui
