// Buffer figures and the time-shift steps: the start threshold, the play
// position, the seconds figures with their conversions, and where rewind and
// fast-forward move the play position (or re-request a file).
#include "PlayTestFakes.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace playtest;

// The ring's figures set by hand. With 11520 Hz, 1152 frames per packet and
// 10 packets per slot there is exactly one slot per second, which keeps the
// expected positions readable.
struct RingState {
    // A test names just the leading figures it needs: ring({40}) closes 40 slots and leaves the
    // other three at 0.
    int filled = 0;
    int fill = 0;
    int play = 0;
    int enqueued = 0;
};

// Fixture with a fresh engine, queue log and fake queue per test, so figures set by hand in one
// test cannot leak into the next. The queue pointer is only borrowed from installQueue; the
// fixture does not delete it.
class Figures : public ::testing::Test {
protected:
    void SetUp() override { queue = installQueue(*engine, log); }
    void TearDown() override { settle(*engine); }

    // 11520 / (1152 x 10) = 1, so a step of s seconds is a step of s slots.
    void oneSlotPerSecond() { rate(11520, 1152, 10); }
    // These three inputs determine the slot rate: sampleRate / (framesPerPacket x packetsPerSlot).
    // The seconds figures and the step sizes are built on it.
    void rate(int sampleRate, int framesPerPacket, int packetsPerSlot) {
        engine->audioAttributes.sampleRate = sampleRate;
        engine->audioAttributes.framesPerPacket = framesPerPacket;
        engine->audioAttributes.avgPacketsPerSlot = packetsPerSlot;
    }
    // Writes only the counters and leaves the slots' contents alone, which is enough for tests
    // that check positions. A test that hands slots to the queue has to fill them as well.
    void ring(const RingState& r) {
        auto& a = engine->audioAttributes;
        a.filledCount = r.filled;
        a.fillIndex = r.fill;
        a.playIndex = r.play;
        a.enqueuedCount = r.enqueued;
    }
    // A playing file download whose server accepts ranges.
    void playingFile(int playTime, unsigned lengthSeconds) {
        // isFileDownload, isFileSeekAllowed and isRunning are set together, because a step may
        // re-request the file only when the ring cannot serve it and the server can. The test of
        // the ten-second limit clears isRunning again to show that the ring alone then decides.
        engine->isFileDownload = true;
        engine->isFileSeekAllowed = true;
        engine->audioAttributes.isRunning = true;
        engine->audioAttributes.playTime = playTime;
        engine->throttledFileLengthInSeconds = lengthSeconds;
    }
    int playIndex() const { return engine->audioAttributes.playIndex; }
    int playTime() const { return engine->audioAttributes.playTime; }
    int immediateStops() {
        // The counter is read under the log's own mutex and returned as a copy, so the caller can
        // compare it later without holding the lock.
        std::lock_guard<std::mutex> lock(log->mutex);
        return log->immediateStops;
    }

    std::shared_ptr<AudioStreamEngine> engine = AudioStreamEngine::create();
    std::shared_ptr<QueueLog> log = std::make_shared<QueueLog>();
    FakeQueue* queue = nullptr;
};

// 44100 / (1152 x 10) is 3.828125. If either factor of the divisor is 0 the rate is reported as 0
// instead of dividing by zero, and callers treat 0 as "no rate yet".
TEST_F(Figures, slotsPerSecondFollowTheFormatAndThePacketsPerSlot) {
    rate(44100, 1152, 10);
    EXPECT_FLOAT_EQ(engine->buffersPerSecond(), 44100.0f / 11520.0f);
    rate(44100, 1152, 0);  // no slot handed over since the ring reset
    EXPECT_FLOAT_EQ(engine->buffersPerSecond(), 0.0f);
    rate(44100, 0, 10);
    EXPECT_FLOAT_EQ(engine->buffersPerSecond(), 0.0f);
}

// The threshold is rate x wait + 1, truncated, and filledCount must be greater than it. For a
// stream with the default wait, 3.828125 x 10 + 1 = 39.28 becomes 39, so 39 slots are too few and
// 40 are enough.
TEST_F(Figures, playbackStartsOnceTheClosedSlotsExceedTheWait) {
    struct Case {
        const char* what;
        bool file;
        unsigned waitSetting;
        bool knownRate;
        // Both sides of the limit are tested: one slot fewer must answer no. For the file case the
        // wait setting of 20 is deliberately different from 3, which shows that a file ignores it.
        int slotsNeeded;  // the smallest filledCount that answers yes
    };
    const Case cases[] = {
        {"stream, default 10 s", false, 0, true, 40},    // 3.83 x 10 + 1 = 39.3 -> 39
        {"stream, 5 s", false, 5, true, 21},             // 20.1 -> 20
        {"file, always 3 s", true, 20, true, 13},        // 12.5 -> 12
        {"no rate yet: two slots", false, 0, false, 2},  // 0 x 10 + 1 -> 1
    };
    for (const auto& c : cases) {
        // Zero packets per slot makes the rate 0, so the wait drops out and only the + 1 remains:
        // playback then needs two closed slots.
        rate(44100, 1152, c.knownRate ? 10 : 0);
        engine->setBufferWaitTime(c.waitSetting);
        ring({c.slotsNeeded - 1});
        EXPECT_FALSE(engine->haveEnoughAudioBuffered(c.file)) << c.what;
        ring({c.slotsNeeded});
        EXPECT_TRUE(engine->haveEnoughAudioBuffered(c.file)) << c.what;
    }
}

// A setting of 0 means "use the default" and reads back as 10, not 0. The last figure is the
// ring's capacity of 1200 slots, on which the wrapped positions in the other tests depend.
TEST_F(Figures, theWaitSettingReadsBackWithItsDefault) {
    EXPECT_EQ(engine->bufferWaitTime(), 10u);
    engine->setBufferWaitTime(7);
    EXPECT_EQ(engine->bufferWaitTime(), 7u);
    engine->setBufferWaitTime(0);
    EXPECT_EQ(engine->bufferWaitTime(), 10u);
    EXPECT_EQ(engine->maxBufferSize(), 1200u);
}

// The playing slot is playIndex less enqueuedCount, because queued slots have been handed over but
// not played out. Until the ring is full the oldest audio is in slot 0 and a negative result is
// held at 0. Once filledCount is 1200 the oldest is at fillIndex, so the distance is taken from
// there modulo 1200: 10 - 5 - 50 = -45 gives 1155.
TEST_F(Figures, thePlayPositionCountsFromTheOldestAudio) {
    struct Case {
        const char* what;
        RingState ring;
        unsigned expected;
    };
    const Case cases[] = {
        {"empty ring", {0, 0, 7, 3}, 0},
        {"not wrapped", {300, 300, 20, 5}, 15},
        {"wrapped", {1200, 50, 100, 2}, 48},
        {"wrapped, queue behind the fill position", {1200, 50, 10, 5}, 1155},
        {"wrapped, at the oldest audio", {1200, 50, 50, 0}, 0},
        {"more queued than playIndex after a step back", {300, 300, 3, 5}, 0},
        {"wrapped, far more queued than the positions", {1200, 1199, 0, 1199}, 2},
    };
    for (const auto& c : cases) {
        // The last case needs more than one turn of the ring: 0 - 1199 - 1199 = -2398, and adding
        // 1200 once would still leave it negative. Two turns give 2.
        ring(c.ring);
        EXPECT_EQ(engine->currBufferPlaying(), c.expected) << c.what;
        EXPECT_LE(engine->currBufferPlaying(), 1200u) << c.what;
    }
}

// No rate is set here, so the conversions must not divide by 0. Usage and time shift fall back to
// 0, while the capacity in seconds becomes the largest 32-bit value, so that it does not read as a
// ring without room.
TEST_F(Figures, secondsFiguresWithoutARate) {
    ring({500, 500, 100, 0});
    EXPECT_EQ(engine->currBufferUsageInSeconds(), 0u);
    EXPECT_EQ(engine->maxBufferUsageInSeconds(), std::numeric_limits<std::uint32_t>::max());
    EXPECT_EQ(engine->timeShift(), 0u);
}

// Slots become seconds by dividing by the rate and dropping the fraction. The time shift is the
// distance from the playing slot to the newest audio: 383 - 100 = 283 slots, or 73.9 s, reported
// as 73.
TEST_F(Figures, secondsFiguresTruncateAtTheRate) {
    rate(44100, 1152, 10);  // 3.828125 slots per second
    ring({383, 383, 100, 0});
    EXPECT_EQ(engine->currBufferUsageInSeconds(), 100u);  // 100.05
    EXPECT_EQ(engine->maxBufferUsageInSeconds(), 313u);   // 313.47
    EXPECT_EQ(engine->timeShift(), 73u);                  // (383 - 100) / 3.83 = 73.9

    // With fillIndex equal to playIndex the indexes alone cannot tell the oldest audio from the
    // newest. The full count settles it: the position is 0 and the shift is the whole ring, 1200 /
    // 3.828125 = 313.47.
    ring({1200, 40, 40, 0});  // a full ring playing its oldest audio
    EXPECT_EQ(engine->currBufferPlaying(), 0u);
    EXPECT_EQ(engine->timeShift(), 313u);
}

TEST_F(Figures, otherFigures) {
    // The stored play time is signed and may be negative, but the reported one is unsigned;
    // without the clamp -4 would read as a huge number.
    engine->audioAttributes.playTime = -4;
    EXPECT_EQ(engine->filePlayTime(), 0u);
    engine->audioAttributes.playTime = 42;
    EXPECT_EQ(engine->filePlayTime(), 42u);
    engine->audioAttributes.rangeStart = 500000;
    EXPECT_EQ(engine->bufferByteOffset(), 500000u);
    engine->audioAttributes.isRunning = true;
    EXPECT_TRUE(engine->isAudioPlaying());
}

// A step of s seconds counts s x rate slots, one more, and the queued slots. For 10 s with 3
// queued that is 14. The step is possible when position + step stays within filledCount - 15 at
// this rate; with position 150 - 3 - 100 = 47, the last step that fits is 1134 s.
TEST_F(Figures, aForwardStepMustLeaveFifteenSecondsOfNewestAudio) {
    oneSlotPerSecond();
    struct Case {
        const char* what;
        RingState ring;
        unsigned seconds;
        bool possible;
    };
    const Case cases[] = {
        {"empty ring", {0, 0, 0, 0}, 1, false},
        {"room for it", {1200, 100, 150, 3}, 10, true},  // 47 + 14 <= 1185
        {"just fits", {1200, 100, 150, 3}, 1134, true},  // 47 + 1138 = 1185
        {"one slot too far", {1200, 100, 150, 3}, 1135, false},
        {"short ring", {100, 100, 97, 0}, 10, false},  // 97 + 11 > 85
    };
    for (const auto& c : cases) {
        ring(c.ring);
        EXPECT_EQ(engine->isBufferFastForwardPossible(c.seconds), c.possible) << c.what;
        // The engine is not a file download here, so the public question must give the same answer
        // as the ring's own check.
        EXPECT_EQ(engine->isFastForwardAllowed(c.seconds), c.possible) << c.what << " (live stream)";
    }
}

// The ring is empty, so a yes can only come from the file rule: (play time + step + 10) x
// bytesPerSecond must be strictly less than contentLength. A step that lands exactly on the limit,
// as with 140 s, is refused.
TEST_F(Figures, aFileMayStepForwardUpToTenSecondsBeforeItsEnd) {
    playingFile(100, 250);
    engine->audioAttributes.bytesPerSecond = 16000.0f;
    engine->audioAttributes.contentLength = 4000000;
    EXPECT_TRUE(engine->isFastForwardAllowed(10));    // 120 x 16000 < 4000000
    EXPECT_TRUE(engine->isFastForwardAllowed(139));   // 249 x 16000 = 3984000
    EXPECT_FALSE(engine->isFastForwardAllowed(140));  // 250 x 16000 = 4000000
    engine->audioAttributes.isRunning = false;        // then only the ring counts
    EXPECT_FALSE(engine->isFastForwardAllowed(10));
}

// Either source is enough. One closed slot allows a rewind even if it is shorter than the step
// asked for, and an empty ring still allows it when the file can be requested again from an
// earlier byte.
TEST_F(Figures, rewindNeedsAudioOrASeekableFile) {
    EXPECT_FALSE(engine->isRewindAllowed(10));
    ring({1, 1, 0, 0});
    EXPECT_TRUE(engine->isRewindAllowed(10));
    ring({0, 0, 0, 0});
    playingFile(20, 100);
    EXPECT_TRUE(engine->isRewindAllowed(10));
}

// From the playing slot the target is s slots and one more: 150 - 3 + 10 + 1 = 158. The queued
// slots count in the limit check but must be taken out again before the move. In the long-queue
// case the step is 311, and adding it to playIndex 500 would give 811 instead of 200 + 11 = 211.
TEST_F(Figures, fastForwardOfAStreamMovesThePlayPositionAndStopsTheQueue) {
    oneSlotPerSecond();
    struct Case {
        const char* what;
        RingState ring;
        unsigned seconds;
        int playIndex;
    };
    const Case cases[] = {
        // The playing slot is playIndex less the queued slots; the step is
        // taken from there: s seconds and one slot.
        {"inside the ring", {1200, 100, 150, 3}, 10, 158},
        {"clamped 15 s short of the newest audio", {1200, 100, 150, 3}, 2000, 82},  // 147 + 1138 - 3 - 1200
        {"less than 15 s ahead: no move", {100, 100, 97, 0}, 10, 97},
        {"a long queue is not skipped twice", {1200, 100, 500, 300}, 10, 211},
        {"never past the newest audio", {600, 600, 400, 380}, 10, 31},
    };
    for (const auto& c : cases) {
        ring(c.ring);
        // A step changes these two, so they are set again for each case; otherwise the play times
        // would add up over the table.
        engine->audioAttributes.playTime = 50;
        engine->audioAttributes.isRunning = true;
        const int stopsBefore = immediateStops();
        engine->fastForward(c.seconds);
        EXPECT_EQ(playIndex(), c.playIndex) << c.what;
        // The play time moves by the full seconds asked for, even where the position was clamped
        // or did not move at all: 2000 s gives 2050.
        EXPECT_EQ(playTime(), 50 + int(c.seconds)) << c.what;
        // Exactly one immediate stop per step, also in the case where playIndex stays at 97. The
        // queue must let go of what it holds before playback can go on from the new position.
        EXPECT_EQ(immediateStops(), stopsBefore + 1) << c.what;
        EXPECT_FALSE(engine->audioAttributes.isRunning) << c.what;
        EXPECT_FALSE(engine->audioAttributes.seeking) << c.what;
        EXPECT_FALSE(engine->alreadyRewindingOrFastForwarding) << c.what;
    }
}

// The step back is the same count, s slots, one more and the queued ones, taken from playIndex:
// 200 - 14 = 186. In a wrapped ring the playing position may not come nearer than 6 slots to the
// oldest audio, which is the next to be overwritten. With 3 queued and fillIndex 100 that is 109,
// and a position already inside the margin is pushed forward to it.
TEST_F(Figures, rewindOfAStreamStaysSixSlotsClearOfTheFillPosition) {
    oneSlotPerSecond();
    struct Case {
        const char* what;
        RingState ring;
        unsigned seconds;
        int playIndex;
    };
    const Case cases[] = {
        {"inside the ring", {300, 300, 200, 3}, 10, 186},
        {"not wrapped: never before slot 0", {300, 300, 200, 3}, 500, 0},
        {"wrapped: goes round", {1200, 100, 150, 3}, 10, 136},
        {"wrapped: stops six slots short of the fill position", {1200, 100, 150, 3}, 100, 109},
        {"wrapped, already close: moves forward", {1200, 100, 105, 3}, 10, 109},
        {"wrapped round slot 0", {1200, 900, 20, 0}, 30, 1189},
    };
    for (const auto& c : cases) {
        ring(c.ring);
        engine->audioAttributes.playTime = 20;
        engine->rewind(c.seconds);
        EXPECT_EQ(playIndex(), c.playIndex) << c.what;
        // The play time stops at 0, so a rewind of 500 s from second 20 does not go negative.
        EXPECT_EQ(playTime(), std::max(0, 20 - int(c.seconds))) << c.what;
        EXPECT_FALSE(engine->alreadyRewindingOrFastForwarding) << c.what;
    }
    EXPECT_EQ(immediateStops(), int(std::size(cases)));
}

// The flag is set by hand to look like a step in progress. Both calls must return before they
// touch the position or stop the queue, since two steps at once would work from the same counters.
TEST_F(Figures, aStepWhileAnotherRunsIsIgnored) {
    oneSlotPerSecond();
    ring({1200, 100, 150, 3});
    engine->alreadyRewindingOrFastForwarding = true;
    engine->rewind(10);
    engine->fastForward(10);
    EXPECT_EQ(playIndex(), 150);
    EXPECT_EQ(immediateStops(), 0);
}

// Unlike the tests that only set counters, this one passes real slots to the fake queue, so it
// also covers the buffers coming back during the stop.
TEST_F(Figures, theQueueHandsBackItsBuffersUnplayedAndStartsAgainAtTheNewPosition) {
    oneSlotPerSecond();
    auto& a = engine->audioAttributes;
    // A playing stream: slots 0 to 299 closed, 297 to 299 in the queue.
    for (int i = 0; i < 300; ++i) {
        a.slots[i].filled = true;
        // The figures agree with each other: 10 packets of 10 bytes make the 100 bytes of the
        // slot, with descriptions starting at 0, 10, 20 and so on.
        a.slots[i].bytesFilled = 100;
        a.slots[i].packetsFilled = 10;  // keeps the average, and so one slot per second
        for (int k = 0; k < 10; ++k) a.slots[i].packetDescs[k] = {10 * k, 1152, 10};
    }
    ring({300, 300, 297, 0});
    for (int i = 0; i < 3; ++i) {
        // enQueueOneBuffer is called with the ring's mutex held, here and below. It takes the slot
        // at playIndex, moves playIndex on and raises enqueuedCount, which is why the three calls
        // end at 300 and 3.
        std::lock_guard<std::mutex> lock(a.mutex);
        a.playIndex = 297 + i;
        engine->enQueueOneBuffer();
    }
    ASSERT_EQ(a.enqueuedCount, 3);
    ASSERT_EQ(a.playIndex, 300);
    engine->started = true;
    a.isRunning = true;

    // The count is 10 + 1 + 3 queued = 14, and 300 - 14 = 286. The three queued slots are part of
    // the step because they have not been heard.
    engine->rewind(10);  // C = 14: back to slot 286
    // The count must be back at 0 before the next hand-over, or later positions would subtract
    // buffers the queue no longer holds.
    EXPECT_EQ(a.enqueuedCount, 0);
    EXPECT_FALSE(engine->failed);  // handed back, not run dry
    EXPECT_EQ(queue->queuedCount(), 0u);
    EXPECT_EQ(a.playIndex, 286);

    // The next hand-over starts the queue at once: the ring is far above the threshold.
    {
        // The lock's scope ends before the checks, so it covers the hand-over only.
        std::lock_guard<std::mutex> lock(a.mutex);
        engine->enQueueOneBuffer();
    }
    EXPECT_EQ(a.playIndex, 287);
    EXPECT_TRUE(a.isRunning);
    EXPECT_EQ(queue->queuedCount(), 1u);
}

// The ring cannot serve these steps, so the new second is stored as the play time and the download
// starts again from there. Rewinding 10 s from position 20 - 2 = 18 takes 13 slots and leaves 5,
// inside the margin of 6. The last case would land on second 170 but is held at 175 - 10 = 165.
TEST_F(Figures, aFileThatStepsOutOfTheRingIsRequestedAgain) {
    oneSlotPerSecond();
    struct Case {
        const char* what;
        bool forward;
        RingState ring;
        int playTime;
        unsigned length;
        unsigned seconds;
        int requestedAt;
    };
    const Case cases[] = {
        {"rewind within 6 slots of the oldest audio", false, {100, 100, 20, 2}, 100, 300, 10, 90},
        {"rewind to before the file's start", false, {100, 100, 20, 2}, 4, 300, 10, 0},
        {"forward beyond the ring", true, {100, 100, 20, 2}, 100, 300, 70, 170},  // 18 + 73 > 85
        {"forward, never later than 10 s before the end", true, {100, 100, 20, 2}, 100, 175, 70, 165},
    };
    for (const auto& c : cases) {
        // The ring is set again for each case because a re-request empties it.
        ring(c.ring);
        playingFile(c.playTime, c.length);
        if (c.forward) engine->fastForward(c.seconds);
        else engine->rewind(c.seconds);
        EXPECT_EQ(playTime(), c.requestedAt) << c.what;
        EXPECT_EQ(engine->audioAttributes.filledCount, 0) << c.what << ": the ring starts afresh";
        EXPECT_TRUE(engine->tryToRestart) << c.what;
        EXPECT_TRUE(engine->seekPending) << c.what;
        EXPECT_FALSE(engine->alreadyRewindingOrFastForwarding) << c.what;
        // Both flags are cleared so that the next case can only find them set by its own step.
        engine->seekPending = false;
        engine->tryToRestart = false;
    }
}

// The counterpart to the re-request: position 197 less 14 stays far above the margin of 6, so even
// a seekable file moves within the ring and keeps its download.
TEST_F(Figures, aFileRewindInsideTheRingStaysInTheRing) {
    oneSlotPerSecond();
    ring({300, 300, 200, 3});
    playingFile(100, 300);
    engine->rewind(10);
    EXPECT_EQ(playIndex(), 186);
    EXPECT_EQ(playTime(), 90);
    EXPECT_FALSE(engine->seekPending);
}

}  // namespace
