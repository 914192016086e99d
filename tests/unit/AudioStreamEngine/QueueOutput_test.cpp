// Queue output: the ready report (a queue per data format, HE-AAC preferred,
// the seamless reconnect, failures), the hand-over of slots with their
// titles and the start threshold, and the output callback (refill, the
// played-out ring, buffers handed back by an immediate stop).
#include "PlayTestFakes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace playtest;

// Fills in just the four fields that these tests vary. Frames per packet and sample rate together
// give the length of a packet: 1152 frames at 44100 Hz last about 26 ms.
AudioStreamBasicDescription format(std::uint32_t id, double rate, std::uint32_t framesPerPacket, std::uint32_t channels) {
    AudioStreamBasicDescription f;
    f.mSampleRate = rate;
    f.mFormatID = id;
    f.mFramesPerPacket = framesPerPacket;
    f.mChannelsPerFrame = channels;
    return f;
}
const AudioStreamBasicDescription kMp3 = format(kAudioFormatMPEGLayer3, 44100, 1152, 2);
// The plain AAC layer runs at half the rate of kHeAac with half the frames, so a packet lasts the
// same in both: 1024 / 22050 = 2048 / 44100, about 46 ms. The two can thus describe one stream.
const AudioStreamBasicDescription kAac = format(kAudioFormatMPEG4AAC, 22050, 1024, 2);
const AudioStreamBasicDescription kHeAac = format(kAudioFormatMPEG4AAC_HE, 44100, 2048, 2);

// Drives the engine by hand: the tests call its parser callbacks directly, and a FakeQueue stands
// where the platform's queue would be. Ready reports and packets therefore run on the test's own
// thread, and their effects can be checked as soon as the call returns.
class QueueOutput : public ::testing::Test {
protected:
    // Works on whatever engine the member holds at that moment. A test that puts a new engine in
    // place has to call this again, or the new engine lacks the fake queue factory and the wait
    // time. It also sets the parser back to MP3, so another format has to be chosen afterwards.
    void SetUp() override {
        engine->newOutputQueue = [this](const AudioStreamBasicDescription& f, AudioQueueListener& listener,
                                        AudioStatus* status) -> std::unique_ptr<AudioQueue> {
            // Recorded before the failure check, so an attempt that yields no queue counts too.
            // The size of this list tells how often the engine asked for a queue, which is how a
            // reused queue is told from a new one.
            madeFormats.push_back(f);
            if (failQueueCreation) {
                *status = kAudioQueueErr_CodecNotFound;
                return nullptr;
            }
            auto queue = std::make_unique<FakeQueue>(listener, log);
            // Read when the queue is made: a change of this member affects the next queue, not one
            // that already exists.
            queue->failAllocationAfter = failAllocationAfter;
            // The engine gets the ownership; this is a plain pointer for the tests to steer the
            // fake. It is good until the engine disposes of the queue, so after a change of format
            // it has to be read again.
            lastQueue = queue.get();
            return queue;
        };
        parser.format = kMp3;
        engine->setBufferWaitTime(1);  // playback starts after 21 closed slots of 2 packets
    }
    void TearDown() override { settle(*engine); }

    void ready() { engine->propertyChanged(parser, AudioFileStreamProperty::ReadyToProducePackets); }
    // Closes `count` slots of two packets each: fills the fill slot up, then
    // a 1-byte packet closes it and begins the next.
    void fillSlots(int count) {
        for (int i = 0; i < count; ++i) {
            // An empty slot first gets 400 bytes, so that it too closes with two packets: 400 +
            // 4720 = 5120. A slot that the previous round began already holds its 1-byte packet
            // and is completed by one of 5119 bytes.
            if (ring().slots[ring().fillIndex].bytesFilled == 0) deliver(400);
            // Exactly the space that is left. A full slot stays open until a packet arrives that
            // no longer fits, so this delivery alone closes nothing.
            deliver(kSlotBytes - std::uint32_t(ring().slots[ring().fillIndex].bytesFilled));
            // Does not fit, so the engine closes the slot and puts this byte into the next one.
            // After the helper returns, the fill slot therefore holds one packet of 1 byte and is
            // not empty.
            deliver(1);
        }
    }
    // Hands over a single packet that starts at offset 0 of its data. The bytes live in a local
    // vector and are gone after the call, so the engine has to have copied what it keeps.
    void deliver(std::uint32_t size) {
        std::vector<std::uint8_t> data(size, 0x5A);
        const AudioStreamPacketDescription d{0, 0, size};
        engine->packets(parser, size, 1, data.data(), &d);
    }
    // Looked up through the engine at each call, so it follows a test that replaces the engine.
    AudioAttributes& ring() { return engine->audioAttributes; }
    // Takes the ring lock around the hand-over of one slot. The mutex is not recursive: a test
    // that already holds it must not call this.
    AudioStatus enqueue() {
        std::lock_guard<std::mutex> lock(ring().mutex);
        return engine->enQueueOneBuffer();
    }
    // Counts the hand-overs logged so far, not the buffers now in the queue; ring().enqueuedCount
    // tells the latter. A test that expects no refill compares this number before and after.
    std::size_t enqueues() {
        std::lock_guard<std::mutex> lock(log->mutex);
        return log->enqueuedBytes.size();
    }
    // Reads one counter of the log, chosen by member pointer, under the log's lock. The log is
    // shared by the queues of a test, also across replaced engines, so a test with several queues
    // compares with an earlier reading.
    int logged(int QueueLog::*field) {
        std::lock_guard<std::mutex> lock(log->mutex);
        return (*log).*field;
    }
    bool allSlotsHaveBuffers() {
        for (auto& slot : ring().slots)
            if (!slot.audioBuffer) return false;
        return true;
    }

    std::shared_ptr<AudioStreamEngine> engine = AudioStreamEngine::create();
    std::shared_ptr<QueueLog> log = std::make_shared<QueueLog>();
    FakeParser parser;
    FakeQueue* lastQueue = nullptr;
    std::vector<AudioStreamBasicDescription> madeFormats;
    bool failQueueCreation = false;
    // With -1 the fake fails no allocation; a count such as 100 lets that many succeed first.
    int failAllocationAfter = -1;
};

TEST_F(QueueOutput, theFirstReadyReportMakesAQueueAndResetsTheRing) {
    // Has to be there before the report, because the engine fetches the cookie while it sets the
    // queue up.
    parser.cookie = std::vector<std::uint8_t>{0x12, 0x10};
    engine->bFirstPacketReceived = true;
    // Stale positions from an earlier connection: 7, 3 and 9 differ from the expected zeros, so
    // the checks below can tell a reset from a ring that was not touched.
    ring().fillIndex = 7;
    ring().playIndex = 3;
    ring().filledCount = 9;
    ready();

    ASSERT_NE(lastQueue, nullptr);
    EXPECT_EQ(ring().queue.get(), lastQueue);
    EXPECT_TRUE(allSlotsHaveBuffers());
    EXPECT_EQ(ring().slots[0].audioBuffer.load()->mAudioDataBytesCapacity, kSlotBytes);
    EXPECT_EQ(ring().fillIndex, 0);
    EXPECT_EQ(ring().playIndex, 0);
    EXPECT_EQ(ring().filledCount, 0);
    EXPECT_EQ(ring().sampleRate, 44100);
    EXPECT_EQ(ring().framesPerPacket, 1152);
    EXPECT_EQ(ring().channelsPerFrame, 2);
    EXPECT_STREQ(engine->streamFormat(), ".mp3");
    EXPECT_FALSE(engine->bFirstPacketReceived);  // the duplicate check opens
    EXPECT_FALSE(engine->queueNotReady);
    EXPECT_FALSE(engine->bDoOnce);
    EXPECT_EQ(engine->streamStatus, int(Buffering));
    EXPECT_NE(engine->routeChangeListenerId, 0u);
    EXPECT_EQ(log->cookie, (std::vector<std::uint8_t>{0x12, 0x10}));
    // Setting up the queue also puts the shared audio session into the playback category.
    EXPECT_EQ(AudioSession::shared().category(), AudioSessionCategory::MediaPlayback);
}

// The parser offers both layers of one stream, and bUseAAC decides which of them the queue is made
// for. The name and the sample rate have to follow the chosen layer: 44100 Hz for HE-AAC, 22050 Hz
// for the plain one.
TEST_F(QueueOutput, heAacIsPreferredWhenTheStreamIsAac) {
    struct Case {
        bool useAac;
        const char* name;
    };
    for (const Case c : {Case{true, "aach"}, Case{false, "aac "}}) {
        engine = AudioStreamEngine::create();
        SetUp();
        // After SetUp, which has just put the parser back to MP3.
        parser.format = kAac;
        parser.list = std::vector<AudioFormatListItem>{{kHeAac, 0}, {kAac, 0}};
        engine->bUseAAC = c.useAac;
        ready();
        ASSERT_FALSE(madeFormats.empty());
        // The list of formats grows over both cases, so the last entry is the one that belongs to
        // this engine.
        EXPECT_EQ(madeFormats.back().mFormatID, c.useAac ? kAudioFormatMPEG4AAC_HE : kAudioFormatMPEG4AAC);
        EXPECT_STREQ(engine->streamFormat(), c.name);
        EXPECT_EQ(ring().sampleRate, c.useAac ? 44100 : 22050);
        settle(*engine);
    }
}

TEST_F(QueueOutput, theSameFormatWhileThePlayingQueueHoldsSlotsChangesOnlyTheStatus) {
    ready();
    // More than the 21 closed slots that start playback, so the queue is running and holds
    // buffers. The three assertions below secure this state; without it the ready report would
    // take the path that resets the ring.
    fillSlots(50);
    ASSERT_TRUE(engine->started);
    ASSERT_TRUE(ring().isRunning);
    ASSERT_GT(ring().enqueuedCount, 0);
    // Taken before the reconnect. These positions have to survive it, or audio that is already
    // buffered would be skipped or played twice.
    const int fill = ring().fillIndex, play = ring().playIndex, filled = ring().filledCount;
    FakeQueue* queue = lastQueue;

    for (bool paused : {false, true}) {
        engine->pausePlaying = paused;
        engine->bFirstPacketReceived = true;
        // A value that the report must overwrite; the status is Playing already, so without this
        // line the check would prove nothing.
        engine->streamStatus = int(Connecting);
        ready();  // the reconnect
        EXPECT_EQ(ring().queue.get(), queue);
        EXPECT_EQ(madeFormats.size(), 1u);
        EXPECT_EQ(ring().fillIndex, fill);
        EXPECT_EQ(ring().playIndex, play);
        EXPECT_EQ(ring().filledCount, filled);
        EXPECT_EQ(engine->streamStatus, int(Playing));  // a pause stores 3 too
        // The pause is not part of the stored status: getStreamStatus works it out from
        // pausePlaying, so the same stored value reads as Paused in the second round.
        EXPECT_EQ(engine->getStreamStatus(), paused ? int(Paused) : int(Playing));
        EXPECT_FALSE(engine->bFirstPacketReceived);
    }
}

TEST_F(QueueOutput, theSameFormatWhileTheQueueStandsKeepsTheQueueAndResetsTheRing) {
    ready();
    fillSlots(50);
    FakeQueue* queue = lastQueue;
    // The queue played everything it held: running, but empty.
    while (queue->playOldest()) {
    }
    // Set by hand: playing out the last closed slot may already have changed these fields, and the
    // test needs exactly a queue that runs with nothing in it.
    ring().isRunning = true;
    ring().enqueuedCount = 0;
    const int stops = logged(&QueueLog::immediateStops);
    ready();
    EXPECT_EQ(ring().queue.get(), queue);
    EXPECT_EQ(madeFormats.size(), 1u);
    // The queue object is reused, but it is stopped at once first, so that no old buffer is still
    // inside when the ring starts again from slot 0.
    EXPECT_EQ(logged(&QueueLog::immediateStops), stops + 1);
    EXPECT_FALSE(ring().isRunning);
    EXPECT_EQ(ring().filledCount, 0);
    EXPECT_EQ(ring().fillIndex, 0);
    EXPECT_EQ(engine->streamStatus, int(Buffering));
    EXPECT_TRUE(allSlotsHaveBuffers());
}

// Buffers belong to the queue that allocated them. With a new queue every slot therefore needs a
// new buffer, and the start has to be earned again from an empty queue.
TEST_F(QueueOutput, aNewFormatReplacesTheQueueAndItsBuffers) {
    ready();
    fillSlots(50);
    const auto listenerId = engine->routeChangeListenerId;

    parser.format = kAac;
    ready();
    EXPECT_EQ(madeFormats.size(), 2u);
    EXPECT_TRUE(ring().queue);
    EXPECT_EQ(logged(&QueueLog::disposes), 1);
    EXPECT_TRUE(allSlotsHaveBuffers());
    EXPECT_FALSE(engine->started);
    EXPECT_EQ(ring().enqueuedCount, 0);
    EXPECT_EQ(engine->routeChangeListenerId, listenerId);  // registered once per engine
}

// Covers two properties that the engine reads from the parser, the data offset and the format.
// When the parser has no value for one of them, the connection is marked as failed; a readable
// offset is stored in the ring.
TEST_F(QueueOutput, unreadableReportsFailTheConnection) {
    parser.offset = std::nullopt;
    engine->propertyChanged(parser, AudioFileStreamProperty::DataOffset);
    EXPECT_TRUE(engine->failed);
    // Cleared by hand, so that the next check sees the outcome of the readable report and not the
    // earlier failure.
    engine->failed = false;
    parser.offset = 4242;
    engine->propertyChanged(parser, AudioFileStreamProperty::DataOffset);
    EXPECT_EQ(ring().dataOffset, 4242);
    EXPECT_FALSE(engine->failed);

    parser.format = std::nullopt;
    ready();
    EXPECT_TRUE(engine->failed);
    EXPECT_FALSE(ring().queue);
}

TEST_F(QueueOutput, aFailedQueueCreationLeavesNoQueueUntilTheNextReport) {
    failQueueCreation = true;
    // The factory returns no queue and an error status. The engine must leave the ring without a
    // queue and keep queueNotReady set, or packets would be filled into slots that have no buffer.
    ready();
    EXPECT_TRUE(engine->failed);
    EXPECT_FALSE(ring().queue);
    EXPECT_TRUE(engine->queueNotReady);  // the connection's packets are dropped

    engine->failed = false;
    failQueueCreation = false;
    ready();
    EXPECT_TRUE(ring().queue);
    EXPECT_FALSE(engine->queueNotReady);
    EXPECT_TRUE(allSlotsHaveBuffers());
}

TEST_F(QueueOutput, aFailedBufferAllocationLeavesNoHalfBuiltQueue) {
    ready();  // MP3, set up in full
    // Set after the first report, so the MP3 queue got its full set of buffers and the failure
    // hits the AAC queue that replaces it.
    failAllocationAfter = 100;
    parser.format = kAac;
    engine->streamStatus = int(Connecting);
    ready();  // the new queue gives 100 buffers, then fails
    EXPECT_TRUE(engine->failed);
    EXPECT_TRUE(engine->queueNotReady);
    EXPECT_EQ(engine->streamStatus, int(Connecting));
    EXPECT_FALSE(ring().queue);
    // Slots 99 and 100 lie on both sides of the failed allocation, and 1199 lies far behind it.
    // All of them have to be empty: a buffer left over from the failed queue or from the old MP3
    // queue would belong to a queue that no longer exists.
    for (int i : {0, 99, 100, 1199}) EXPECT_FALSE(ring().slots[i].audioBuffer) << i;

    // Nothing reaches a queue: the slot at playIndex is held back, packets are dropped.
    ring().slots[0].bytesFilled = 10;
    // Builds by hand a closed slot with the filler one ahead, which is what a hand-over normally
    // looks for. The missing queue is thus the reason that playIndex stays at 0.
    ring().slots[0].packetsFilled = 1;
    ring().slots[0].filled = true;
    ring().fillIndex = 1;
    EXPECT_EQ(enqueue(), kNoErr);
    EXPECT_EQ(ring().playIndex, 0);

    // The next report, even of the format the ring was last set up for,
    // builds a queue with a buffer in every slot.
    engine->failed = false;
    failAllocationAfter = -1;
    // Back to the format of the first queue. If the engine compared formats alone, it would take
    // this for the same stream and go on without a queue.
    parser.format = kMp3;
    ready();
    EXPECT_FALSE(engine->failed);
    EXPECT_FALSE(engine->queueNotReady);
    EXPECT_EQ(madeFormats.back().mFormatID, kAudioFormatMPEGLayer3);
    EXPECT_TRUE(allSlotsHaveBuffers());
    EXPECT_EQ(engine->streamStatus, int(Buffering));
}

TEST_F(QueueOutput, playbackStartsWhenTheClosedSlotsExceedTheWait) {
    ready();
    engine->setBufferWaitTime(1);
    // 400 + 4720 bytes in two packets per slot: slots per second
    // 44100 / (1152 x 2) = 19.1, so the wait of 1 s needs more than 20 closed slots.
    for (int i = 0; i < 20; ++i) {
        deliver(400);
        // Fills the slot to the last byte but does not close it; the next packet does. After the
        // loop 19 slots are closed, and the single byte below closes the twentieth.
        deliver(kSlotBytes - 400);
    }
    deliver(1);
    EXPECT_EQ(ring().filledCount, 20);
    EXPECT_FALSE(engine->started);
    EXPECT_EQ(logged(&QueueLog::starts), 0);
    // That byte already lies in the new fill slot, so 5119 more fill it up, and the next byte
    // closes slot 21.
    deliver(kSlotBytes - 1);
    deliver(1);
    EXPECT_EQ(ring().filledCount, 21);
    EXPECT_TRUE(engine->started);
    EXPECT_TRUE(ring().isRunning);
    EXPECT_EQ(engine->streamStatus, int(Playing));
    EXPECT_EQ(logged(&QueueLog::starts), 1);
    // Both kinds of slot, 400 + 4720 and 1 + 5119, hold two packets, so the average is exactly 2.
    EXPECT_EQ(ring().avgPacketsPerSlot, 2);
}

TEST_F(QueueOutput, withoutFramesPerPacketPlaybackStartsWithTwoClosedSlots) {
    // With 0 frames per packet the length of a slot cannot be worked out, so the wait in seconds
    // cannot be turned into a number of slots, and a fixed threshold applies.
    parser.format = format(kAudioFormatMPEGLayer3, 44100, 0, 2);
    ready();
    fillSlots(1);
    EXPECT_FALSE(engine->started);
    fillSlots(1);
    EXPECT_TRUE(engine->started);
}

TEST_F(QueueOutput, aStartErrorFailsTheConnectionAndLeavesTheStatus) {
    ready();
    // Can be set only after the ready report, which creates the fake. The 25 slots then exceed the
    // threshold of 21, so the engine does try to start.
    lastQueue->startStatus = kAudioQueueErr_CannotStart;
    fillSlots(25);
    EXPECT_TRUE(engine->failed);
    // The flag tells that a start was tried, not that it succeeded; failed and the unchanged
    // status show the outcome.
    EXPECT_TRUE(engine->started);
    EXPECT_EQ(engine->streamStatus, int(Buffering));
}

// A slot counts as handed over only after the queue has accepted it, so after an error playIndex
// still points to it and a later call can try again. An empty buffer or a reset in progress is
// passed over; an invalid buffer also ends the connection.
TEST_F(QueueOutput, enqueueErrorsKeepTheSlotForLater) {
    struct Case {
        AudioStatus status;
        bool fails;
    };
    for (const Case c : {Case{kAudioQueueErr_BufferEmpty, false}, Case{kAudioQueueErr_EnqueueDuringReset, false},
                         Case{kAudioQueueErr_InvalidBuffer, true}}) {
        engine = AudioStreamEngine::create();
        SetUp();
        ready();
        lastQueue->enqueueStatus = c.status;
        // Three closed slots give the engine several chances to hand over, and the play position
        // must still not move past slot 0.
        fillSlots(3);
        EXPECT_EQ(ring().playIndex, 0) << c.status;
        EXPECT_EQ(ring().enqueuedCount, 0) << c.status;
        EXPECT_FALSE(ring().slots[0].enqueued) << c.status;
        EXPECT_EQ(bool(engine->failed), c.fails) << c.status;
        settle(*engine);
    }
}

TEST_F(QueueOutput, nothingIsHandedOverWhileSeekingOrPaused) {
    ready();
    ring().seeking = true;
    fillSlots(3);
    EXPECT_EQ(enqueues(), 0u);
    ring().seeking = false;
    engine->pausePlaying = true;
    // Dates the pause to this moment, so that it counts as one that has just begun.
    engine->pauseStartTime = int(engine->nowSeconds());
    fillSlots(3);
    EXPECT_EQ(enqueues(), 0u);
    engine->pausePlaying = false;
    // Several closed slots are waiting by now, yet one call hands over just one of them.
    EXPECT_EQ(enqueue(), kNoErr);
    EXPECT_EQ(enqueues(), 1u);
}

TEST_F(QueueOutput, aLiveStreamNeverHandsOverItsFillSlot) {
    ready();
    // Leaves slot 0 open with the play position on the same slot. More packets of a live stream
    // may still go into it, so the hand-over reports no error and does nothing.
    deliver(400);
    EXPECT_EQ(enqueue(), kNoErr);
    EXPECT_EQ(enqueues(), 0u);
    EXPECT_EQ(ring().fillIndex, 0);
    EXPECT_EQ(ring().slots[0].bytesFilled, 400);
}

TEST_F(QueueOutput, aFileClosesItsFillSlotBeforeHandingItOver) {
    engine->isFileDownload = true;
    ready();
    // After a whole lap every slot counts as filled, the fill slot too.
    ring().filledCount = kRingSlots;
    for (auto& slot : ring().slots) slot.filled = true;
    // The filler and the play position on the same slot, in the middle of the ring. The filled
    // flag cannot tell here that the slot is still being written, since each slot carries it.
    ring().fillIndex = 500;
    ring().playIndex = 500;
    deliver(400);
    // 400 bytes fit into the slot, so it is still open and nothing has been handed over before the
    // call under test.
    ASSERT_EQ(ring().fillIndex, 500);
    ASSERT_EQ(enqueues(), 0u);

    EXPECT_EQ(enqueue(), kNoErr);  // the play position has caught up with the filler
    EXPECT_EQ(ring().fillIndex, 501);
    EXPECT_EQ(ring().playIndex, 501);
    ASSERT_EQ(enqueues(), 1u);
    // The buffer goes out with the bytes it really holds, not with the full capacity of the slot.
    EXPECT_EQ(log->enqueuedBytes[0], 400u);
    deliver(300);  // goes into the new fill slot, not into the queued buffer
    EXPECT_EQ(ring().slots[500].bytesFilled, 400);
    EXPECT_EQ(ring().slots[501].bytesFilled, 300);
}

TEST_F(QueueOutput, aTitleIsAnnouncedWhenItsSlotIsHandedOverAndAgainAfterARewind) {
    auto delegate = std::make_shared<RecordingDelegate>();
    engine->setDelegate(delegate);
    // 100 s at 19.1 slots per second need over 1900 closed slots, so the one slot closed here
    // cannot start playback.
    engine->setBufferWaitTime(100);  // keep the queue stopped
    ready();
    // Waits in the ring until the next packet; the slot that takes the packet takes the title with
    // it, here slot 0.
    ring().pendingTag = std::make_unique<MetaTag>(MetaTag{std::string("Song"), std::string("http://x")});
    deliver(400);
    EXPECT_EQ(delegate->count("meta"), 0);  // arrived, not yet played out
    EXPECT_FALSE(engine->currTitleValue());
    fillSlots(1);  // closes slot 0 and hands it over
    EXPECT_EQ(enqueues(), 1u);
    EXPECT_EQ(delegate->count("meta"), 1);
    EXPECT_EQ(engine->currTitleValue(), "Song");
    EXPECT_EQ(engine->currUrlValue(), "http://x");
    EXPECT_TRUE(ring().slots[0].tag);  // stays for a replay

    lastQueue->stop(true);
    // The stop handed the buffer of slot 0 back, and moving the play position there makes the next
    // hand-over replay that slot.
    ring().playIndex = 0;
    // Emptied so that the title seen below must come from the second announcement.
    engine->currTitle.set(std::nullopt);
    EXPECT_EQ(enqueue(), kNoErr);
    EXPECT_EQ(delegate->count("meta"), 2);
    EXPECT_EQ(engine->currTitleValue(), "Song");
}

TEST_F(QueueOutput, aPlayedBufferLeavesTheQueueAndTheNextSlotFollows) {
    ready();
    fillSlots(30);
    const int queued = ring().enqueuedCount;
    const int play = ring().playIndex;
    // The queue has to hold another buffer besides the one about to be played, or its end would be
    // reported instead of the usual refill.
    ASSERT_GE(queued, 2);
    ASSERT_TRUE(lastQueue->playOldest());
    EXPECT_TRUE(ring().slots[0].played);
    EXPECT_FALSE(ring().slots[0].enqueued);
    // The count stays the same because the callback takes slot 0 out and at once hands over the
    // closed slot at playIndex, which then moves on by one.
    EXPECT_EQ(ring().enqueuedCount, queued);  // one out, the next one in
    EXPECT_EQ(ring().playIndex, play + 1);
    EXPECT_FALSE(engine->failed);
}

// Slot 3 is still being filled, so once slot 2 has been played there is nothing left to hand over.
// Both a stream and a file then end the connection and let the queue run out by a deferred stop;
// the delegate hears of it just for the live stream.
TEST_F(QueueOutput, aLiveStreamThatPlaysItsLastClosedSlotIsExhausted) {
    struct Case {
        bool file;
        int reports;
    };
    for (const Case c : {Case{false, 1}, Case{true, 0}}) {
        engine = AudioStreamEngine::create();
        SetUp();
        auto delegate = std::make_shared<RecordingDelegate>();
        engine->setDelegate(delegate);
        engine->isFileDownload = c.file;
        ready();
        fillSlots(3);  // slots 0 to 2 closed and queued, the fill slot 3
        ASSERT_EQ(ring().playIndex, 3);
        // Three slots are below the start threshold, so the queue was not started; the flag is set
        // by hand to make the callback act as during playback.
        ring().isRunning = true;
        // The log is shared by both cases, so the second one needs its own starting value.
        const int stopsBefore = logged(&QueueLog::deferredStops);
        while (lastQueue->playOldest()) {
        }
        EXPECT_EQ(delegate->count("exhausted"), c.reports) << c.file;
        EXPECT_TRUE(engine->failed) << c.file;
        EXPECT_FALSE(ring().isRunning) << c.file;
        EXPECT_EQ(logged(&QueueLog::deferredStops), stopsBefore + 1) << c.file;
        settle(*engine);
    }
}

TEST_F(QueueOutput, buffersHandedBackByAnImmediateStopWereNotPlayed) {
    auto delegate = std::make_shared<RecordingDelegate>();
    engine->setDelegate(delegate);
    ready();
    fillSlots(4);
    ASSERT_EQ(ring().playIndex, 4);
    ASSERT_EQ(ring().enqueuedCount, 4);
    // The comparison below shows that the callbacks of the stop put nothing back into the queue,
    // which is being emptied.
    const std::size_t handed = enqueues();

    // If slot 3 were taken for played, the engine would see the play position reach the filler and
    // report an exhausted stream. The check of failed and of the delegate rules this out.
    lastQueue->stop(true);  // slot 3, just before the fill slot, comes back too
    EXPECT_EQ(ring().enqueuedCount, 0);
    EXPECT_FALSE(engine->failed);
    EXPECT_EQ(delegate->count("exhausted"), 0);
    EXPECT_EQ(enqueues(), handed);  // no refill
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(ring().slots[i].enqueued) << i;
        EXPECT_FALSE(ring().slots[i].played) << i;
    }
}

TEST_F(QueueOutput, anUnknownBufferOrAStopLeavesTheRingAlone) {
    ready();
    fillSlots(10);
    const int queued = ring().enqueuedCount;
    // Belongs to no slot of the ring, so the callback finds no match and must change neither the
    // count nor a slot.
    AudioQueueBuffer stranger(kSlotBytes, nullptr);
    engine->bufferDone(*lastQueue, &stranger, true);
    EXPECT_EQ(ring().enqueuedCount, queued);

    // A buffer that comes back during a stop is still taken out of the count, so the count stays
    // true, but no new slot follows it.
    engine->stop_playing = true;
    const std::size_t handed = enqueues();
    ASSERT_TRUE(lastQueue->playOldest());
    EXPECT_EQ(ring().enqueuedCount, queued - 1);
    EXPECT_EQ(enqueues(), handed);
}

TEST_F(QueueOutput, theOutputCallbackNeverWaitsForTheRingLock) {
    // The callback tries for the lock a few times, 10 ms apart; audio output
    // must never stall for longer than a fraction of a second.
    constexpr auto kLongestCallback = std::chrono::milliseconds(500);
    ready();
    fillSlots(10);
    const std::size_t handed = enqueues();
    std::atomic<bool> done{false};
    std::thread audio;
    bool returnedWhileLocked = false;
    std::chrono::duration<double> took{};
    {
        // Held by the test itself for the whole wait, so the callback cannot get it on any of its
        // tries.
        std::lock_guard<std::mutex> lock(ring().mutex);  // the worker is busy
        const auto start = std::chrono::steady_clock::now();
        // Needs a thread of its own: playOldest runs the output callback before it returns, and a
        // callback that blocked here would block the test with the lock still held.
        audio = std::thread([&] {
            lastQueue->playOldest();
            done = true;
        });
        // Ends when the callback has returned or after 500 ms, whichever comes first.
        while (!done && std::chrono::steady_clock::now() - start < kLongestCallback)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Read while the lock is still held. After the block even a callback that waits for the
        // lock would finish, and the result would say nothing.
        returnedWhileLocked = done;
        took = std::chrono::steady_clock::now() - start;
    }  // a callback that waits for the lock gets it now, so the test ends either way
    audio.join();
    EXPECT_TRUE(returnedWhileLocked) << "the output callback was still waiting after " << took.count() << " s";
    EXPECT_EQ(enqueues(), handed);  // gave up after its tries
}

TEST_F(QueueOutput, levelMeteringReadsTheQueueWhilePlaying) {
    // 9 is a value the fake does not report, so an array that was left untouched shows up.
    float levels[2] = {9, 9}, peaks[2] = {9, 9};
    ready();
    engine->getAudioLevels(levels, peaks);
    EXPECT_EQ(levels[0], 0.0f);  // not enabled, not playing
    engine->enableLevelMetering();
    // One entry for each of the two channels of the MP3 format.
    EXPECT_EQ(engine->audioLevels.size(), 2u);
    engine->getAudioLevels(levels, peaks);
    EXPECT_EQ(peaks[1], 0.0f);  // not playing

    // Both conditions now hold, metering enabled and the queue running, so the values come from
    // the fake: 0.25 and 0.5 for the first channel, 0.5 and 1.0 for the second.
    ring().isRunning = true;
    engine->getAudioLevels(levels, peaks);
    EXPECT_FLOAT_EQ(levels[0], 0.25f);
    EXPECT_FLOAT_EQ(peaks[0], 0.5f);
    EXPECT_FLOAT_EQ(levels[1], 0.5f);
    EXPECT_FLOAT_EQ(peaks[1], 1.0f);
}

TEST_F(QueueOutput, theRunningFlagFollowsTheQueue) {
    ready();
    lastQueue->start();
    // Called by hand in place of the platform's notice. It carries no state, so the engine has to
    // ask the queue whether it runs.
    engine->isRunningChanged(*lastQueue);
    EXPECT_TRUE(ring().isRunning);
    lastQueue->stop(false);
    engine->isRunningChanged(*lastQueue);
    EXPECT_FALSE(ring().isRunning);
}

}  // namespace
