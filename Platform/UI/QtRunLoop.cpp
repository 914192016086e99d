/*
 * Runs posted work, one-shot timers and descriptor watches on the Qt event loop of the thread that
 * made the object. Adding a timer or a watch first records its callback under mutex_; the Qt
 * object is then made on the loop thread, directly or through post(). The callback maps decide
 * what is live: a Qt object whose id has gone from them fires without effect. The maps of Qt
 * objects have no lock and are used on the loop thread alone.
 */
#include "Platform/UI/QtRunLoop.h"

#include "Platform/UI/MainThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <cmath>

namespace ui {

QtRunLoop::QtRunLoop() : context_(std::make_unique<QObject>()) {}

QtRunLoop::~QtRunLoop() {
    // Qt objects go with the context, on the thread that made the loop.
    qtTimers_.clear();
    notifiers_.clear();
}

void QtRunLoop::post(std::function<void()> fn) {
    performOnMainThread(context_.get(), std::move(fn));
}

platform::RunLoop::TimerId QtRunLoop::addTimer(double seconds, std::function<void()> fn) {
    TimerId id;
    {
        // Stored before the Qt timer exists, so a cancelTimer() that overtakes the posted start
        // still takes effect: startTimer() then finds no entry.
        std::lock_guard<std::mutex> lock(mutex_);
        id = nextId_++;
        timers_[id] = std::move(fn);
    }
    // Started on the main thread; posting keeps timers of the same delay in
    // the order they were added.
    if (isLoopThread())
        startTimer(id, seconds);
    else
        post([this, id, seconds] { startTimer(id, seconds); });
    return id;
}

void QtRunLoop::startTimer(TimerId id, double seconds) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!timers_.count(id)) return;  // cancelled before it started
    }
    auto* timer = new QTimer(context_.get());
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, context_.get(), [this, id] { fireTimer(id); });
    qtTimers_[id] = timer;
    // Rounded up to whole milliseconds so that a timer does not fire early: 0.0165 s becomes 17
    // ms. Zero or less gives 0, which fires on the next pass of the event loop.
    timer->start(seconds > 0 ? static_cast<int>(std::ceil(seconds * 1000.0)) : 0);
}

void QtRunLoop::fireTimer(TimerId id) {
    if (auto it = qtTimers_.find(id); it != qtTimers_.end()) {
        // Deleted later, because this runs inside the timer's own timeout signal.
        it->second->deleteLater();
        qtTimers_.erase(it);
    }
    // Moved out and called after the lock is released: the callback may add or cancel timers,
    // which takes mutex_ again.
    std::function<void()> fn;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = timers_.find(id);
        if (it == timers_.end()) return;  // cancelled
        fn = std::move(it->second);
        timers_.erase(it);
    }
    fn();
}

void QtRunLoop::cancelTimer(TimerId id) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        timers_.erase(id);
    }
    if (!isLoopThread()) return;  // the timer finds itself cancelled when it fires
    if (auto it = qtTimers_.find(id); it != qtTimers_.end()) {
        // Never the timer whose callback is running: fireTimer() removes that entry before it
        // calls out.
        delete it->second;
        qtTimers_.erase(it);
    }
}

platform::RunLoop::WatchId QtRunLoop::watchReadable(int fd, std::function<void()> onReadable) {
    WatchId id;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        id = nextId_++;
        watches_[id] = std::move(onReadable);
    }
    if (isLoopThread())
        startWatch(id, fd);
    else
        post([this, id, fd] { startWatch(id, fd); });
    return id;
}

void QtRunLoop::startWatch(WatchId id, int fd) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!watches_.count(id)) return;
    }
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, context_.get());
    QObject::connect(notifier, &QSocketNotifier::activated, context_.get(), [this, id] {
        std::function<void()> fn;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto it = watches_.find(id);
            if (it == watches_.end()) return;
            // Copied, not moved: the watch fires again, and the copy survives a callback that
            // removes its own watch.
            fn = it->second;
        }
        fn();
    });
    notifiers_[id] = notifier;
}

void QtRunLoop::stopWatch(WatchId id) {
    if (auto it = notifiers_.find(id); it != notifiers_.end()) {
        // Disabled at once but deleted later, since a callback may remove its watch from inside
        // the notifier's signal.
        it->second->setEnabled(false);
        it->second->deleteLater();
        notifiers_.erase(it);
    }
}

void QtRunLoop::removeWatch(WatchId id) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        watches_.erase(id);
    }
    if (isLoopThread())
        stopWatch(id);
    else
        post([this, id] { stopWatch(id); });
}

bool QtRunLoop::isLoopThread() const {
    return QThread::currentThread() == context_->thread();
}

QtRunLoopInstallation::QtRunLoopInstallation() {
    platform::RunLoop::installMain(std::make_shared<QtRunLoop>());
}

QtRunLoopInstallation::~QtRunLoopInstallation() {
    platform::RunLoop::installMain(nullptr);
}

}  // namespace ui
