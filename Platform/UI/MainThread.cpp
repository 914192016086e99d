#include "Platform/UI/MainThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace ui {

bool isMainThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void performOnMainThread(QObject* context, std::function<void()> fn) {
    QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
}

void performOnMainThreadWaitingIfMain(QObject* context, std::function<void()> fn) {
    if (isMainThread()) {
        fn();
        return;
    }
    performOnMainThread(context, std::move(fn));
}

}  // namespace ui
