// The facade: its version, its relay of the engine's notifications to the
// application's listener, and its making and destruction while a stream runs.
#include <Vantune/Vantune.h>

#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Nothing listens there: every attempt is refused at once and the engine
// keeps reconnecting, announcing Connecting each time.
const std::string kRefused = "http://127.0.0.1:9/";

bool waitUntil(const std::function<bool()>& condition) { return testsupport::waitUntil(condition, 15.0); }

// Keeps every callback in arrival order with the thread that made it. Callbacks come both from the
// engine's side and from the test's own thread, so the list is guarded by a mutex.
class Recorder : public VantuneDelegate {
public:
    struct Call {
        std::string name;
        std::thread::id thread;
    };
    void VTNAudioResumed() override { note("VTNAudioResumed"); }
    void VTNAudioSuspended() override { note("VTNAudioSuspended"); }
    void VTNAudioWillBeSuspended() override { note("VTNAudioWillBeSuspended"); }
    void VTNQueueExhausted() override { note("VTNQueueExhausted"); }
    void VTNURLNotFound() override { note("VTNURLNotFound"); }
    void VTNFileComplete() override { note("VTNFileComplete"); }
    void VTNMissingContent() override { note("VTNMissingContent"); }
    void VTNBadContent() override { note("VTNBadContent"); }
    void VTNMetaChanged() override { note("VTNMetaChanged"); }
    void VTNNoNetworkFound() override { note("VTNNoNetworkFound"); }
    void VTNPlayPaused() override { note("VTNPlayPaused"); }
    void VTNPlayStopped() override { note("VTNPlayStopped"); }
    void VTNPlayStarted() override { note("VTNPlayStarted"); }
    void VTNIsBuffering() override { note("VTNIsBuffering"); }
    void VTNConnecting() override { note("VTNConnecting"); }

    // Returns a copy made under the lock, so count() and threadOf() can walk it while note() goes
    // on appending from another thread.
    std::vector<Call> calls() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    int count(const std::string& name) const {
        int n = 0;
        for (const auto& c : calls()) n += c.name == name;
        return n;
    }
    // Gives the thread of the first call with that name. If there was none, the default id comes
    // back, which equals no running thread's id.
    std::thread::id threadOf(const std::string& name) const {
        for (const auto& c : calls())
            if (c.name == name) return c.thread;
        return {};
    }

private:
    void note(const char* name) {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back({name, std::this_thread::get_id()});
    }
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
};

TEST(Facade, VersionIsOnePointEleven) { EXPECT_EQ(Vantune::version(), "1.11"); }

TEST(Facade, IdleFacadeSendsNothing) {
    auto recorder = std::make_shared<Recorder>();
    {
        Vantune radio;
        radio.setDelegate(recorder);
        EXPECT_EQ(radio.delegate(), recorder);
        std::this_thread::sleep_for(500ms);  // the idle worker passes every 0.1 s
        EXPECT_EQ(radio.getStreamStatus(), 0);
        EXPECT_FALSE(radio.currStream());
    }
    // Looked at after the inner scope has destroyed the facade, so a notification sent during its
    // destruction would fail the test too.
    EXPECT_TRUE(recorder->calls().empty());
}

TEST(Facade, AddressConnectsByItselfAndCommandsAnnounce) {
    auto recorder = std::make_shared<Recorder>();
    Vantune radio;
    radio.setDelegate(recorder);
    // No startStream follows: giving the address must be enough to make the engine connect.
    radio.setStreamUrl(kRefused, false);
    EXPECT_EQ(radio.currStream(), kRefused);
    ASSERT_TRUE(waitUntil([&] { return recorder->count("VTNConnecting") > 0; }));
    EXPECT_NE(recorder->threadOf("VTNConnecting"), std::this_thread::get_id());
    EXPECT_EQ(radio.getStreamStatus(), 1);

    // Pause and resume announce on this thread before they return.
    radio.pauseStream();
    // Checked without waiting, because the callback must have run inside pauseStream(). The exact
    // count also catches a second announcement.
    ASSERT_EQ(recorder->count("VTNPlayPaused"), 1);
    EXPECT_EQ(recorder->threadOf("VTNPlayPaused"), std::this_thread::get_id());
    EXPECT_EQ(radio.getStreamStatus(), 4);
    radio.startStream();
    ASSERT_EQ(recorder->count("VTNPlayStarted"), 1);
    EXPECT_EQ(recorder->threadOf("VTNPlayStarted"), std::this_thread::get_id());

    radio.stopStream();
    // Unlike pause and resume, a stop is waited for: its announcement and the change to status 0
    // may come after stopStream() has returned.
    ASSERT_TRUE(waitUntil([&] { return recorder->count("VTNPlayStopped") > 0; }));
    ASSERT_TRUE(waitUntil([&] { return radio.getStreamStatus() == 0; }));
    // Taken only once the status is 0, so attempts made before the stop took effect are not held
    // against the idle worker.
    const int connects = recorder->count("VTNConnecting");
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(recorder->count("VTNConnecting"), connects) << "the worker stays idle after a stop";
}

// A listener that provides one callback only.
struct OnlyStarted : VantuneDelegate {
    // Atomic because a callback may run on another thread than the one that reads the count.
    std::atomic<int> started{0};
    void VTNPlayStarted() override { ++started; }
};

TEST(Facade, ListenerWithOneCallbackGetsOnlyThatOne) {
    auto only = std::make_shared<OnlyStarted>();
    Vantune radio;
    radio.setDelegate(only);
    radio.setStreamUrl(kRefused, false);
    ASSERT_TRUE(waitUntil([&] { return radio.getStreamStatus() == 1; }));
    radio.pauseStream();
    radio.startStream();
    radio.stopStream();
    ASSERT_TRUE(waitUntil([&] { return radio.getStreamStatus() == 0; }));
    // Connecting, pausing and stopping also went through this listener, where the base class's
    // default bodies took them; only the resume may count.
    EXPECT_EQ(only->started, 1);
}

// The status and the commands must work with no listener set. After that a listener is put in and
// taken out again while the address still refuses connections.
TEST(Facade, WithoutListenerRelaysDoNothing) {
    Vantune radio;
    radio.setStreamUrl(kRefused, false);
    ASSERT_TRUE(waitUntil([&] { return radio.getStreamStatus() == 1; }));
    radio.pauseStream();
    radio.startStream();
    radio.setDelegate(std::make_shared<Recorder>());
    radio.setDelegate(nullptr);
}

// A listener that asks the facade for its figures from within its callbacks,
// as an application does.
class AskingListener : public VantuneDelegate {
public:
    explicit AskingListener(Vantune& radio) : radio_(radio) {}
    // Calls back into the facade on the notifying thread, so a lock held during the notification
    // that these getters also need would hang here. The count rises last: a value above 0 proves
    // that both getters returned.
    void VTNConnecting() override {
        (void)radio_.getStreamStatus();
        (void)radio_.currTitle();
        ++connects;
    }
    std::atomic<int> connects{0};

private:
    Vantune& radio_;
};

TEST(Facade, MadeAndDestroyedInALoopWhileStreaming) {
    for (int round = 0; round < 15; ++round) {
        SCOPED_TRACE(round);
        auto radio = std::make_unique<Vantune>();
        auto listener = std::make_shared<AskingListener>(*radio);
        radio->setDelegate(listener);
        radio->setStreamUrl(kRefused, false);
        // Rounds 0, 3, 6, 9 and 12 destroy the facade right after the address is set, perhaps
        // before the first attempt; the other ten wait until a callback has been through.
        if (round % 3 != 0) {
            ASSERT_TRUE(waitUntil([&] { return listener->connects > 0; }));
        }
        radio.reset();  // while the engine reconnects; nothing may outlive it
        // Read once reset() has returned, so callbacks made during the destruction are allowed,
        // but one that comes later raises the count and fails the round.
        const int after = listener->connects;
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(listener->connects, after) << "no callback after the facade is gone";
    }
}

}  // namespace
