// Ring filling: where packets land in the 5120-byte slots, the 55-packet
// limit, the full ring, titles riding on slots, the duplicate check of a
// reconnect, the pause limits, and the drops that keep a slot's bounds.
#include "PlayTestFakes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace playtest;

struct Packet {
    std::uint32_t size;
    std::uint32_t frames = 1152;
    std::uint8_t seed = 1;  // its bytes: seed, seed + 1, ...
};

class RingFill : public ::testing::Test {
protected:
    void TearDown() override { settle(*engine); }
    void SetUp() override {
        queue = installQueue(*engine, log);
        engine->bFirstPacketReceived = true;  // no duplicate check unless a test opens one
        engine->isFileDownload = false;
    }

    // A new engine, for the next row of a table.
    void fresh() {
        settle(*engine);
        engine = AudioStreamEngine::create();
        SetUp();
    }

    static std::vector<std::uint8_t> bytesOf(const Packet& p) {
        std::vector<std::uint8_t> bytes(p.size);
        for (std::uint32_t i = 0; i < p.size; ++i) bytes[i] = std::uint8_t(p.seed + i);
        return bytes;
    }

    // Delivers the packets in one call of the packets callback, laid out one
    // after the other behind a few leading bytes.
    void deliver(const std::vector<Packet>& packets) {
        std::vector<std::uint8_t> data(3, 0xEE);
        std::vector<AudioStreamPacketDescription> descriptions;
        for (const auto& p : packets) {
            descriptions.push_back({std::int64_t(data.size()), p.frames, p.size});
            const auto bytes = bytesOf(p);
            data.insert(data.end(), bytes.begin(), bytes.end());
        }
        engine->packets(parser, std::uint32_t(data.size()), std::uint32_t(packets.size()), data.data(),
                        descriptions.data());
    }
    void deliver(const Packet& p) { deliver(std::vector<Packet>{p}); }

    RingSlot& slot(int i) { return engine->audioAttributes.slots[i]; }
    int fillIndex() const { return engine->audioAttributes.fillIndex; }
    int filledCount() const { return engine->audioAttributes.filledCount; }
    bool slotHolds(int i, int k, const Packet& p) {
        const auto& d = slot(i).packetDescs[k];
        const auto expected = bytesOf(p);
        return d.mDataByteSize == p.size && d.mVariableFramesInPacket == p.frames &&
               std::memcmp(slot(i).audioBuffer.load()->mAudioData + d.mStartOffset, expected.data(), p.size) == 0;
    }
    void setPendingTag(const char* title) {
        engine->audioAttributes.pendingTag = std::make_unique<MetaTag>(MetaTag{std::string(title), std::nullopt});
    }
    static std::optional<std::string> titleOf(const RingSlot& s) {
        return s.tag ? s.tag->title : std::optional<std::string>{};
    }

    std::shared_ptr<AudioStreamEngine> engine = AudioStreamEngine::create();
    std::shared_ptr<QueueLog> log = std::make_shared<QueueLog>();
    FakeQueue* queue = nullptr;
    FakeParser parser;
};

TEST_F(RingFill, aPacketGoesIntoTheFillSlotOnlyWhenItFitsWhole) {
    struct Case {
        const char* what;
        std::uint32_t before;  // bytes already in the fill slot
        std::uint32_t size;
        int slotOfPacket;
    };
    const Case cases[] = {
        {"exactly the space left", 5000, 120, 0},
        {"one byte more than the space left", 5000, 121, 1},
        {"a whole slot", 0, 5120, 0},
        {"a small packet", 100, 1, 0},
    };
    for (const auto& c : cases) {
        fresh();
        if (c.before) deliver(Packet{c.before, 1152, 9});
        deliver(Packet{c.size, 1152, 3});
        EXPECT_EQ(fillIndex(), c.slotOfPacket) << c.what;
        const RingSlot& holder = slot(c.slotOfPacket);
        EXPECT_TRUE(slotHolds(c.slotOfPacket, holder.packetsFilled - 1, Packet{c.size, 1152, 3})) << c.what;
        EXPECT_LE(holder.bytesFilled, int(kSlotBytes)) << c.what;
        if (c.slotOfPacket == 1) {
            EXPECT_TRUE(slot(0).filled) << c.what;
            EXPECT_EQ(slot(0).bytesFilled, int(c.before)) << c.what;
            EXPECT_EQ(slot(1).packetDescs[0].mStartOffset, 0) << c.what;
        }
    }
}

TEST_F(RingFill, descriptionsLocatePacketsInsideTheSlot) {
    deliver({Packet{100, 1152, 1}, Packet{250, 1000, 50}, Packet{7, 0, 90}});
    EXPECT_EQ(slot(0).packetsFilled, 3);
    EXPECT_EQ(slot(0).bytesFilled, 357);
    EXPECT_EQ(slot(0).packetDescs[1].mStartOffset, 100);
    EXPECT_EQ(slot(0).packetDescs[2].mStartOffset, 350);
    EXPECT_TRUE(slotHolds(0, 0, Packet{100, 1152, 1}));
    EXPECT_TRUE(slotHolds(0, 1, Packet{250, 1000, 50}));
    EXPECT_TRUE(slotHolds(0, 2, Packet{7, 0, 90}));
    EXPECT_FALSE(slot(0).filled);
    EXPECT_EQ(filledCount(), 0);
}

TEST_F(RingFill, theFiftyFifthPacketClosesTheSlot) {
    std::vector<Packet> packets(54, Packet{10});
    deliver(packets);
    EXPECT_EQ(fillIndex(), 0);
    deliver(Packet{10});
    EXPECT_EQ(fillIndex(), 1);
    EXPECT_EQ(slot(0).packetsFilled, kPacketsPerSlot);
    EXPECT_EQ(slot(0).bytesFilled, 550);
    EXPECT_TRUE(slot(0).filled);
    EXPECT_EQ(filledCount(), 1);
    deliver(Packet{10});
    EXPECT_EQ(slot(1).packetsFilled, 1);
}

TEST_F(RingFill, aFullRingGoesOnInACircleAndStaysAt1200) {
    for (int i = 0; i < 1300; ++i) deliver(Packet{kSlotBytes, 1152, std::uint8_t(i)});
    EXPECT_EQ(filledCount(), kRingSlots);
    EXPECT_EQ(fillIndex(), 1299 % kRingSlots);
    for (int i = 0; i < kRingSlots; ++i) ASSERT_TRUE(slot(i).filled || i == fillIndex()) << i;
    EXPECT_TRUE(slotHolds(fillIndex(), 0, Packet{kSlotBytes, 1152, std::uint8_t(1299)}));
}

TEST_F(RingFill, packetsNoSlotCanHoldOrThatLieOutsideTheDataAreDropped) {
    deliver(Packet{100});
    deliver(Packet{kSlotBytes + 1});
    EXPECT_EQ(fillIndex(), 0);
    EXPECT_EQ(slot(0).bytesFilled, 100);
    EXPECT_FALSE(engine->failed);

    std::vector<std::uint8_t> data(64, 1);
    const AudioStreamPacketDescription outside[] = {{60, 1152, 10}, {-1, 1152, 4}, {0, 1152, 8}};
    engine->packets(parser, 64, 3, data.data(), outside);
    EXPECT_EQ(slot(0).packetsFilled, 2);  // only the packet that lies inside
    EXPECT_EQ(slot(0).bytesFilled, 108);
}

TEST_F(RingFill, aTitleRidesOnTheSlotTheNextPacketFills) {
    deliver(Packet{5000});
    setPendingTag("A");
    deliver(Packet{200});  // attached before the space test: it sits on the slot just closed
    EXPECT_EQ(titleOf(slot(0)), "A");
    EXPECT_FALSE(slot(1).tag);
    EXPECT_FALSE(engine->audioAttributes.pendingTag);
    EXPECT_EQ(fillIndex(), 1);

    setPendingTag("B");
    deliver(Packet{10});
    setPendingTag("C");  // replaces B on the same fill slot; B is never announced
    deliver(Packet{10});
    EXPECT_EQ(titleOf(slot(1)), "C");
}

TEST_F(RingFill, aSlotsTitleIsFreedWhenTheFillPositionComesAround) {
    setPendingTag("old");
    deliver(Packet{kSlotBytes});
    for (int i = 0; i < kRingSlots - 1; ++i) deliver(Packet{kSlotBytes});
    EXPECT_EQ(fillIndex(), kRingSlots - 1);
    EXPECT_EQ(titleOf(slot(0)), "old");
    deliver(Packet{kSlotBytes});  // slot 0 becomes the fill slot again
    EXPECT_EQ(fillIndex(), 0);
    EXPECT_FALSE(slot(0).tag);
}

TEST_F(RingFill, packetsAreDroppedWhileTheConnectionCannotTakeThem) {
    struct Case {
        const char* what;
        bool failed, queueNotReady, stopPlaying, noQueue;
        bool failsAfter;
    };
    const Case cases[] = {
        {"failed", true, false, false, false, true},
        {"queue not ready", false, true, false, false, false},
        {"stopping", false, false, true, false, false},
        {"stopping without a queue", false, false, true, true, true},
        {"no queue", false, false, false, true, true},
    };
    for (const auto& c : cases) {
        fresh();
        engine->failed = c.failed;
        engine->queueNotReady = c.queueNotReady;
        engine->stop_playing = c.stopPlaying;
        if (c.noQueue) engine->audioAttributes.queue.reset();
        deliver(Packet{100});
        EXPECT_EQ(slot(0).bytesFilled, 0) << c.what;
        EXPECT_EQ(bool(engine->failed), c.failsAfter) << c.what;
    }
}

TEST_F(RingFill, aFillSlotWithoutBufferMemoryFailsTheConnection) {
    slot(0).audioBuffer = nullptr;  // as after a failed allocation
    deliver({Packet{100}, Packet{100}});
    EXPECT_TRUE(engine->failed);
    EXPECT_EQ(slot(0).packetsFilled, 0);
}

// The reconnect splice: a new connection's packets that the ring holds are
// dropped; the first new one is appended behind the audio in the fill slot.
TEST_F(RingFill, aReconnectDropsPacketsTheRingAlreadyHolds) {
    // 40 packets of 1000 bytes, five to a slot: slots 0 to 7 closed, the fill slot 8 empty.
    engine->audioAttributes.seeking = true;  // keep the queue out of this test
    for (int i = 0; i < 42; ++i) deliver(Packet{1000, 1152, std::uint8_t(i)});
    ASSERT_EQ(fillIndex(), 8);
    ASSERT_EQ(slot(8).packetsFilled, 2);
    engine->audioAttributes.playIndex = 6;
    engine->audioAttributes.enqueuedCount = 2;  // slots 4 and 5 in the queue

    engine->bFirstPacketReceived = false;  // the new connection's ready report
    setPendingTag("next");
    std::vector<Packet> burst;
    for (int i = 30; i < 42; ++i) burst.push_back(Packet{1000, 1152, std::uint8_t(i)});  // already held
    burst.push_back(Packet{1000, 1152, 200});                                         // new
    burst.push_back(Packet{1000, 1152, 201});
    deliver(burst);

    EXPECT_TRUE(engine->bFirstPacketReceived);
    EXPECT_FALSE(engine->hasSkipped);
    EXPECT_EQ(fillIndex(), 8);
    EXPECT_EQ(slot(8).packetsFilled, 4);  // appended behind the two it held
    EXPECT_TRUE(slotHolds(8, 2, Packet{1000, 1152, 200}));
    EXPECT_TRUE(slotHolds(8, 3, Packet{1000, 1152, 201}));
    EXPECT_EQ(titleOf(slot(8)), "next");  // stayed pending while duplicates were dropped
}

TEST_F(RingFill, theDuplicateSearchLooksOnlyTenSlotsBeforeTheQueue) {
    struct Case {
        const char* what;
        int heldPacket;  // repeated packet: packet i lies in slot i / 5
        bool dropped;
    };
    const Case cases[] = {
        {"in the queue", 22, true},
        {"ten slots before the queue", 0, true},
        {"in the fill slot", 100, true},
        {"beyond the window", 2, false},
    };
    for (const auto& c : cases) {
        fresh();
        engine->audioAttributes.seeking = true;
        for (int i = 0; i < 102; ++i) deliver(Packet{1000, 1152, std::uint8_t(i)});  // slots 0 to 19, fill slot 20
        engine->audioAttributes.playIndex = 13;
        engine->audioAttributes.enqueuedCount = 2;  // search from slot 13 - 2 - 10 = 1
        if (c.heldPacket == 0) engine->audioAttributes.playIndex = 12;  // from slot 0
        engine->bFirstPacketReceived = false;
        deliver(Packet{1000, 1152, std::uint8_t(c.heldPacket)});
        EXPECT_EQ(slot(20).packetsFilled, c.dropped ? 2 : 3) << c.what;
        EXPECT_EQ(bool(engine->bFirstPacketReceived), !c.dropped) << c.what;
    }
}

TEST_F(RingFill, theDuplicateTestComparesSizeFramesAndASixthOfTheBytes) {
    engine->audioAttributes.seeking = true;
    deliver({Packet{600, 1152, 1}, Packet{5, 1152, 1}});
    struct Case {
        const char* what;
        Packet packet;
        bool dropped;
    };
    const Case cases[] = {
        {"same packet", {600, 1152, 1}, true},
        {"other frame count", {600, 1000, 1}, false},
        {"other size", {601, 1152, 1}, false},
        {"other leading bytes", {600, 1152, 2}, false},
        {"shorter than six bytes: nothing compared", {5, 1152, 77}, true},
    };
    for (const auto& c : cases) {
        engine->bFirstPacketReceived = false;
        const int before = slot(0).packetsFilled;
        deliver(c.packet);
        EXPECT_EQ(slot(0).packetsFilled - before, c.dropped ? 0 : 1) << c.what;
    }
    // Bytes beyond the first sixth are not compared.
    engine->bFirstPacketReceived = false;
    std::vector<std::uint8_t> data = bytesOf(Packet{600, 1152, 1});
    data[599] ^= 0xFF;
    const AudioStreamPacketDescription d{0, 1152, 600};
    const int before = slot(0).packetsFilled;
    engine->packets(parser, 600, 1, data.data(), &d);
    EXPECT_EQ(slot(0).packetsFilled, before);
}

TEST_F(RingFill, aSearchWhoseStartIsItsEndComparesNothing) {
    engine->audioAttributes.seeking = true;
    deliver(Packet{300, 1152, 4});
    engine->audioAttributes.playIndex = 11;  // start 11 - 0 - 10 = 1 = fillIndex + 1
    engine->bFirstPacketReceived = false;
    deliver(Packet{300, 1152, 4});
    EXPECT_EQ(slot(0).packetsFilled, 2);
}

TEST_F(RingFill, aPausedStreamStopsBeforeTheFillPositionReachesThePlayPosition) {
    struct Case {
        int playAhead;  // slots from the fill position to the play position
        bool stops;
    };
    for (const Case c : {Case{5, true}, Case{6, false}}) {
        fresh();
        engine->audioAttributes.seeking = true;
        for (int i = 0; i < kRingSlots + 10; ++i) deliver(Packet{kSlotBytes});
        ASSERT_EQ(fillIndex(), 9);
        engine->audioAttributes.playIndex = fillIndex() + c.playAhead + 1;  // the close below moves one on
        engine->pausePlaying = true;
        engine->pauseStartTime = int(engine->nowSeconds());
        deliver({Packet{100}, Packet{100}});  // the first closes the full fill slot
        EXPECT_EQ(bool(engine->stop_playing), c.stops) << c.playAhead;
        // Once stopped, nothing more is written into the new fill slot.
        EXPECT_EQ(slot(fillIndex()).packetsFilled, c.stops ? 0 : 2) << c.playAhead;
    }
}

TEST_F(RingFill, aPausedStreamStopsAfterFiveMinutesOfArrivingData) {
    struct Case {
        std::int64_t pausedSeconds;
        bool stops;
    };
    for (const Case c : {Case{300, false}, Case{301, true}}) {
        fresh();
        auto now = std::make_shared<std::int64_t>(1'000'000);
        engine->secondsClock = [now] { return *now; };
        engine->pausePlaying = true;
        engine->pauseStartTime = int(*now);
        *now += c.pausedSeconds;
        deliver({Packet{kSlotBytes}, Packet{kSlotBytes}});
        EXPECT_EQ(bool(engine->stop_playing), c.stops) << c.pausedSeconds;
    }
}

TEST_F(RingFill, theOutputCallbackFindsTheSlotOfABuffer) {
    engine->audioAttributes.playIndex = 3;
    for (int i : {0, 3, 4, 1199}) EXPECT_EQ(engine->MyFindQueueBuffer(slot(i).audioBuffer), i) << i;
    AudioQueueBuffer stranger(kSlotBytes, nullptr);
    EXPECT_EQ(engine->MyFindQueueBuffer(&stranger), -1);
    EXPECT_EQ(engine->MyFindQueueBuffer(nullptr), -1);
}

}  // namespace
