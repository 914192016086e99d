#pragma once
// Hand-offs to the main thread. Work that arrives on another thread and
// touches a widget goes through here. Every hand-off is queued to the main
// thread in the order it was made, and none ever waits for the main thread:
// a worker or audio thread must not stall on a busy interface, and the main
// thread may itself be waiting on that thread (a stop, a pause). A hand-off
// that asks to wait and is made on the main thread runs at once, as a wait
// for work on one's own thread would.
//
// The context object bounds the hand-off's life: once it is destroyed, a
// queued hand-off for it is dropped. The caller keeps the context alive for
// the duration of the call itself.

#include <QObject>

#include <functional>

namespace ui {

bool isMainThread();

// Queues fn for the main thread, even when called there.
void performOnMainThread(QObject* context, std::function<void()> fn);

// Runs fn now when called on the main thread; else queues it like
// performOnMainThread, without waiting.
void performOnMainThreadWaitingIfMain(QObject* context, std::function<void()> fn);

}  // namespace ui
