#pragma once
// What a Vantune facade told its listener, and which statuses it went
// through, for tests that drive the engine as an application does.
//
//   Vantune radio;
//   auto recorder = std::make_shared<testsupport::VantuneRecorder>(radio);
//   radio.setDelegate(recorder);
//   testsupport::FacadeStatusSampler statuses(radio);
//   radio.setStreamUrl(url, false);
//   ASSERT_TRUE(recorder->waitFor("started", 1, 30));
//
// Threads: the callbacks arrive on the engine's threads (the log takes its
// own small lock); the queries may be called from any thread. Times are
// seconds since the recorder was made, on the steady clock.

#include "Vantune/Vantune.h"
#include "tests/support/NotificationLog.h"

namespace testsupport {

class VantuneRecorder final : public VantuneDelegate, public NotificationLog {
public:
    // radio must outlive the callbacks: make the recorder after the facade
    // and let the facade's destruction end them.
    explicit VantuneRecorder(Vantune& radio) : radio_(radio) {}

    void VTNConnecting() override { add("connecting"); }
    void VTNIsBuffering() override { add("buffering"); }
    void VTNPlayStarted() override { add("started"); }
    void VTNPlayStopped() override { add("stopped"); }
    void VTNPlayPaused() override { add("paused"); }
    void VTNFileComplete() override { add("file complete"); }
    void VTNQueueExhausted() override { add("exhausted"); }
    void VTNMissingContent() override { add("missing content"); }
    void VTNBadContent() override { add("bad content"); }
    void VTNURLNotFound() override { add("url not found"); }
    void VTNNoNetworkFound() override { add("no network"); }
    void VTNAudioWillBeSuspended() override { add("will be suspended"); }
    void VTNAudioSuspended() override { add("suspended"); }
    void VTNAudioResumed() override { add("resumed"); }
    void VTNMetaChanged() override { add("meta", radio_.currTitle()); }

private:
    Vantune& radio_;
};

// The facade's stored status, sampled every millisecond; destroy the
// sampler before the facade.
class FacadeStatusSampler final : public StatusSampler {
public:
    explicit FacadeStatusSampler(Vantune& radio) : StatusSampler([&radio] { return radio.getStreamStatus(); }) {}
};

}  // namespace testsupport
