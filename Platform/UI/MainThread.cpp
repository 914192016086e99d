#include "Platform/UI/MainThread.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QThread>

#include <deque>
#include <mutex>

namespace ui {

namespace {

// The hand-offs wait in a queue of our own, under our own lock, and one
// posted event per hand-off has the main thread take the next. The work
// itself never travels inside Qt's event objects: what one thread wrote is
// read by the main thread after a lock both took, which also lets the
// thread checker see the order (Qt's own locks are invisible to it).
class HandoffQueue : public QObject {
public:
    struct Handoff {
        QPointer<QObject> context;  // made while the caller keeps the context alive
        std::function<void()> fn;
    };

    static HandoffQueue& shared() {
        static HandoffQueue* queue = [] {
            auto* made = new HandoffQueue;
            made->moveToThread(QCoreApplication::instance()->thread());
            return made;
        }();
        return *queue;
    }

    void push(QObject* context, std::function<void()> fn) {
        QEvent* takeNext;
        {
            // The event is made under the lock too, so that the main thread,
            // which reads it under the lock, reads it after it was made.
            std::lock_guard<std::mutex> lock(mutex_);
            waiting_.push_back({QPointer<QObject>(context), std::move(fn)});
            takeNext = new QEvent(kTakeNext);
        }
        QCoreApplication::postEvent(this, takeNext);
    }

protected:
    // Main thread: one hand-off per event, in the order they were made.
    bool event(QEvent* event) override {
        Handoff next;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (event->type() != kTakeNext) return QObject::event(event);
            if (waiting_.empty()) return true;
            next = std::move(waiting_.front());
            waiting_.pop_front();
        }
        if (next.context) next.fn();  // a context gone since drops its hand-off
        return true;
    }

private:
    static constexpr QEvent::Type kTakeNext = static_cast<QEvent::Type>(QEvent::User + 71);

    std::mutex mutex_;
    std::deque<Handoff> waiting_;  // guarded by mutex_
};

// The queue is made on the main thread as the application object is, so
// that no other thread's first hand-off makes it.
void makeQueueOnTheMainThread() {
    HandoffQueue::shared();
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(makeQueueOnTheMainThread)

bool isMainThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void performOnMainThread(QObject* context, std::function<void()> fn) {
    HandoffQueue::shared().push(context, std::move(fn));
}

void performOnMainThreadWaitingIfMain(QObject* context, std::function<void()> fn) {
    if (isMainThread()) {
        fn();
        return;
    }
    performOnMainThread(context, std::move(fn));
}

}  // namespace ui
