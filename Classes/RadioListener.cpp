#include "RadioListener.h"

#include "MainViewController.h"

void RadioListener::detach() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    screen_ = nullptr;
}

// Any thread. The screen's callbacks only read the facade and hand their
// screen changes to the main thread, so holding the lock through them never
// waits on the main thread.
void RadioListener::pass(void (MainViewController::*callback)()) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (screen_) (screen_->*callback)();
}

void RadioListener::VTNConnecting() { pass(&MainViewController::VTNConnecting); }
void RadioListener::VTNIsBuffering() { pass(&MainViewController::VTNIsBuffering); }
void RadioListener::VTNPlayStarted() { pass(&MainViewController::VTNPlayStarted); }
void RadioListener::VTNPlayStopped() { pass(&MainViewController::VTNPlayStopped); }
void RadioListener::VTNPlayPaused() { pass(&MainViewController::VTNPlayPaused); }
void RadioListener::VTNMetaChanged() { pass(&MainViewController::VTNMetaChanged); }
void RadioListener::VTNNoNetworkFound() { pass(&MainViewController::VTNNoNetworkFound); }
