// A playlist address played end to end: the engine plays the playlist's
// first live server, and when that server is gone for good, the next one.
#include "AudioStreamEngine/AudioStreamEngine.h"
#include "AudioStreamEngine/Playlists.h"
#include "tests/support/ClubServer.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WaitUntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <unistd.h>

using namespace std::chrono_literals;
using testsupport::ClubServer;
using testsupport::waitUntil;

// Plays a playlist of two live servers that differ in their title, so the engine's current title
// tells which one is heard, while the request logs tell which server was asked and how often. The
// sink is null unless the environment already names one, since setenv is told not to overwrite.
// The playlist reader is put in place before the engine's thread begins and the address is set, so
// the playlist is read with the temporary folder.
TEST(PlaylistPlayback, PlaysTheFirstEntryThenTheNextWhenItIsGone) {
    ::setenv("VANTUNE_AUDIO_SINK", "null", 0);
    ClubServer first({"--burst-seconds", "3", "--title", "First server", "--metaint", "8000"});
    ClubServer second({"--burst-seconds", "3", "--title", "Second server", "--metaint", "8000"});
    ASSERT_TRUE(first.running() && second.running());
    ClubServer list({"--entry", first.url("/"), "--entry", second.url("/")});
    ASSERT_TRUE(list.running());

    testsupport::TempFolder folder("playlist-playback");
    auto engine = AudioStreamEngine::create();
    engine->plsReader = std::make_shared<PlaylistReader>(PlaylistReader::Kind::Pls,
                                                         PlaylistReader::Options{{}, {}, folder.path()});
    engine->setBufferWaitTime(1);
    engine->beginThread();
    engine->setStreamUrl(list.url("/list.pls"), false);

    ASSERT_TRUE(waitUntil([&] { return engine->getStreamStatus() == Playing; }, 60));
    EXPECT_TRUE(waitUntil([&] { return engine->currTitleValue() == std::optional<std::string>("First server"); }, 60));
    EXPECT_TRUE(engine->audioAttributes.hasMoreStreams);
    // Has to be checked while the first server still runs: the second entry must not be contacted
    // ahead of need.
    EXPECT_EQ(second.countLog("request: GET / "), 0u);

    first.stop();  // gone for good
    ASSERT_TRUE(second.waitForLog("request: GET / ", 60s));
    // The title is awaited before the status, because a Playing read right after the stop could
    // still be the first server's.
    EXPECT_TRUE(waitUntil([&] { return engine->currTitleValue() == std::optional<std::string>("Second server"); }, 60))
        << engine->currTitleValue().value_or("none");
    EXPECT_TRUE(waitUntil([&] { return engine->getStreamStatus() == Playing; }, 60));
    EXPECT_EQ(list.countLog("request: GET /list.pls"), 1u) << "the playlist is read once";

    engine->stopStream();
    engine->shutdown();
}
