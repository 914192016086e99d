// Facades made and destroyed while their stream plays: every thread of the
// engine ends with it, and the next facade starts afresh.
#include "ConnectTestKit.h"

#include <Vantune/Vantune.h>

using namespace connecttest;
using enginetest::waitUntil;

namespace {

class Counting : public VantuneDelegate {
public:
    explicit Counting(Vantune& radio) : radio_(radio) {}
    void VTNConnecting() override { ++connecting; }
    void VTNIsBuffering() override { ++buffering; }
    void VTNMetaChanged() override {
        (void)radio_.currTitle();  // asks the facade from the engine's thread, as applications do
        ++titles;
    }
    std::atomic<int> connecting{0}, buffering{0}, titles{0};

private:
    Vantune& radio_;
};

TEST(ConnectLifetime, FacadesMadeAndDestroyedWhileStreaming) {
    testsupport::ClubServer server({"--metaint", "4000", "--title", "One", "--title", "Two", "--title-every",
                                    "0.3", "--burst-seconds", "3"});
    ASSERT_TRUE(server.running());
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        auto radio = std::make_unique<Vantune>();
        auto listener = std::make_shared<Counting>(*radio);
        radio->setDelegate(listener);
        radio->setStreamUrl(server.url("/"), false);
        switch (round % 3) {
        case 0: ASSERT_TRUE(waitUntil([&] { return listener->connecting > 0; })); break;
        case 1: ASSERT_TRUE(waitUntil([&] { return listener->buffering > 0; }, 30.0)); break;
        default: break;  // at once
        }
        radio.reset();
        const int titles = listener->titles, connects = listener->connecting;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(listener->titles, titles);
        EXPECT_EQ(listener->connecting, connects);
    }
    // A facade made afterwards plays.
    Vantune radio;
    auto listener = std::make_shared<Counting>(radio);
    radio.setDelegate(listener);
    radio.setStreamUrl(server.url("/"), false);
    EXPECT_TRUE(waitUntil([&] { return listener->buffering > 0; }, 30.0));
}

}  // namespace
