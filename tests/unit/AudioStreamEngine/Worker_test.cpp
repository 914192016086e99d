// The worker's decisions and the playback commands: the end of a file
// download, the play-time clock, the restart at a play time and the resets.
#include "AudioStreamEngine/AudioStreamEngine.h"
#include "AudioStreamEngine/reachability.h"
#include "EngineTestKit.h"

#include <gtest/gtest.h>

using namespace enginetest;
using namespace std::chrono_literals;

namespace {

struct FileEndCase {
    const char* name;
    bool isFile;
    int contentLength, bytesRead, rangeStart;
    int playTime;
    unsigned fileSeconds;
    bool seekPending;
    bool restartBefore;
    bool restartAfter;
};

TEST(WorkerFileEnd, DecidesBetweenAnotherRangeAndCompletion) {
    const FileEndCase cases[] = {
        {"9-second file read whole: complete however little was played", true, 100000, 96000, 0, 2, 9, false, true, false},
        {"60-second file read whole at 3 s: connect again", true, 1000000, 996000, 0, 3, 60, false, false, true},
        {"60-second file read whole at 52 s: complete", true, 1000000, 996000, 0, 52, 60, false, true, false},
        {"within the 5000-byte margin through a range", true, 1000000, 495000, 500000, 55, 60, false, true, false},
        {"not read to the end: unchanged", true, 1000000, 900000, 0, 55, 60, false, true, true},
        {"a restart at a play time is pending: unchanged", true, 1000000, 996000, 0, 55, 60, true, true, true},
        {"played 5 s of a long file: not yet complete", true, 1000000, 996000, 0, 5, 12, false, true, true},
        {"a live stream: unchanged", false, 0, 996000, 0, 55, 60, false, true, true},
        {"no length known: unchanged", true, 0, 996000, 0, 55, 60, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto engine = AudioStreamEngine::create();
        engine->isFileDownload = c.isFile;
        engine->audioAttributes.contentLength = c.contentLength;
        engine->audioAttributes.bytesRead = c.bytesRead;
        engine->audioAttributes.rangeStart = c.rangeStart;
        engine->audioAttributes.playTime = c.playTime;
        engine->throttledFileLengthInSeconds = c.fileSeconds;
        engine->seekPending = c.seekPending;
        engine->tryToRestart = c.restartBefore;
        engine->checkFileEnd();
        EXPECT_EQ(engine->tryToRestart, c.restartAfter);
    }
}

TEST(WorkerPlayTime, CountsOnlyWhilePlayingAndNotPaused) {
    FakeClock clock;
    auto engine = AudioStreamEngine::create();
    engine->secondsClock = clock.function();
    auto& a = engine->audioAttributes;

    engine->calculatePlayTime();  // the first call only notes the time
    EXPECT_EQ(a.playTime, 0);
    EXPECT_EQ(a.lastPlayTimeUpdate, std::int32_t(clock.now));

    clock.now += 4;
    engine->calculatePlayTime();  // the queue does not run
    EXPECT_EQ(a.playTime, 0);

    a.isRunning = true;
    clock.now += 3;
    engine->calculatePlayTime();
    EXPECT_EQ(a.playTime, 3);

    engine->pausePlaying = true;
    clock.now += 600;
    engine->calculatePlayTime();
    engine->pausePlaying = false;
    clock.now += 2;
    engine->calculatePlayTime();
    EXPECT_EQ(a.playTime, 5);  // the pause is not counted
}

TEST(WorkerPlayFileAt, RestartsAtThePlayTimeWithTheHeaderRule) {
    struct Case {
        int seconds;
        bool mp4WithHeader;
        int playTime;
        bool keepsHeader;
    };
    const Case cases[] = {{-5, false, 0, false}, {0, false, 0, false}, {0, true, 0, true}, {30, false, 30, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        auto engine = AudioStreamEngine::create();
        auto& a = engine->audioAttributes;
        engine->isMP4File = c.mp4WithHeader;
        engine->hasMP4Header = c.mp4WithHeader;
        engine->stop_playing = true;
        engine->started = true;
        a.fillIndex = 17;
        a.playIndex = 12;
        a.filledCount = 40;
        a.enqueuedCount = 3;
        a.slots[5].filled = true;
        a.slots[5].bytesFilled = 5000;
        a.slots[5].packetsFilled = 12;

        engine->playFileAt(c.seconds);

        EXPECT_EQ(a.playTime, c.playTime);
        EXPECT_EQ(engine->dontClearHeaderInfo, c.keepsHeader);
        EXPECT_TRUE(engine->seekPending);
        EXPECT_TRUE(engine->tryToRestart);
        EXPECT_FALSE(engine->stop_playing);  // started again
        EXPECT_FALSE(engine->started);
        EXPECT_EQ(a.fillIndex, 0);
        EXPECT_EQ(a.playIndex, 0);
        EXPECT_EQ(a.filledCount, 0);
        EXPECT_EQ(a.enqueuedCount, 0);
        EXPECT_FALSE(a.slots[5].filled);
        EXPECT_EQ(a.slots[5].bytesFilled, 0);
        EXPECT_EQ(a.slots[5].packetsFilled, 0);
    }
}

TEST(WorkerPlayFileAt, ASecondCallWaitsForTheFirstWithoutBlockingIt) {
    auto engine = AudioStreamEngine::create();
    engine->streamStatus = Playing;  // the first call waits for the stop
    std::thread first([&] { engine->playFileAt(30); });
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard<std::mutex> lock(engine->audioAttributes.mutex);
        return engine->alreadyHere;
    }));
    std::thread second([&] { engine->playFileAt(40); });
    std::this_thread::sleep_for(100ms);
    {
        // What the worker does when the stream has stopped.
        std::lock_guard<std::mutex> lock(engine->audioAttributes.mutex);
        engine->streamStatus = Stopped;
        engine->audioAttributes.cond.notify_all();
    }
    first.join();
    second.join();
    EXPECT_EQ(engine->audioAttributes.playTime, 40);
    EXPECT_FALSE(engine->alreadyHere);
}

TEST(WorkerResets, StopSilentlyAndKeepTheParserOnlyForAnMp4Header) {
    for (bool mp4WithHeader : {false, true}) {
        for (bool soft : {false, true}) {
            SCOPED_TRACE(std::string(soft ? "softReset" : "Reset") + (mp4WithHeader ? ", MP4 header read" : ""));
            auto engine = AudioStreamEngine::create();
            auto listener = std::make_shared<RecordingListener>();
            engine->setDelegate(listener);
            engine->audioAttributes.parser = std::make_unique<RecordingParser>();
            engine->isMP4File = mp4WithHeader;
            engine->hasMP4Header = mp4WithHeader;
            engine->streamStatus = Playing;
            engine->started = true;
            engine->audioAttributes.filledCount = 50;
            engine->audioAttributes.isRunning = true;
            engine->audioAttributes.fillIndex = 9;

            soft ? engine->softReset() : engine->Reset();

            EXPECT_EQ(engine->streamStatus, Stopped);
            EXPECT_TRUE(engine->stop_playing);
            EXPECT_FALSE(engine->started);
            EXPECT_EQ(engine->audioAttributes.filledCount, 0);
            EXPECT_EQ(engine->audioAttributes.fillIndex, 9);  // the ring stays
            EXPECT_EQ(engine->audioAttributes.isRunning, soft);  // only Reset clears it
            EXPECT_EQ(bool(engine->audioAttributes.parser), mp4WithHeader);
            EXPECT_EQ(engine->dontClearHeaderInfo, mp4WithHeader);
            engine->shutdown();
            EXPECT_TRUE(listener->events().empty());
        }
    }
}

}  // namespace
