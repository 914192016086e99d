#pragma once
// The radio screen's listener on the facade. The facade keeps its listener
// (a shared object) while the screen is a widget with a life of its own, so
// this small object stands between them: it passes the seven callbacks the
// screen implements on to it, on whatever thread they arrive, until the
// screen detaches it.

#include <Vantune/Vantune.h>

#include <mutex>

class MainViewController;

class RadioListener final : public VantuneDelegate {
public:
    explicit RadioListener(MainViewController* screen) : screen_(screen) {}

    // Called by the screen as it goes (main thread). Waits for a callback
    // that is passing through right now; none reaches the screen afterwards.
    void detach();

    void VTNConnecting() override;
    void VTNIsBuffering() override;
    void VTNPlayStarted() override;
    void VTNPlayStopped() override;
    void VTNPlayPaused() override;
    void VTNMetaChanged() override;
    void VTNNoNetworkFound() override;

private:
    void pass(void (MainViewController::*callback)());

    // Recursive: a callback may cause another on its own thread (a pause
    // announces itself on the thread that asked for it).
    std::recursive_mutex mutex_;
    MainViewController* screen_;  // guarded by mutex_; none once detached
};
