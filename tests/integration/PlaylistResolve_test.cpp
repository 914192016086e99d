// The engine's playlist readers against tools/club-server over real HTTP:
// turn-taking from one fetch, retries, cancellation, the busy guard, and the
// stream directory's stored copy and User-Agent.
#include "AudioStreamEngine/AudioStreamEngine.h"
#include "AudioStreamEngine/DocumentsFolder.h"
#include "AudioStreamEngine/Playlists.h"
#include "tests/support/ClubServer.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using testsupport::ClubServer;
using Clock = std::chrono::steady_clock;

using testsupport::TempFolder;

namespace {

// Asks the engine's two playlist calls for addresses directly, without beginning its thread or
// playing anything, and holds each answer against the server's request log, which shows whether it
// came from a fetch or from a list already held. Every test gets a fresh engine whose readers keep
// their files in a temporary folder. The entries are only handed back as text, so made-up host
// names will do.
std::vector<std::string> entryArgs(const std::vector<std::string>& entries) {
    std::vector<std::string> args;
    for (const auto& entry : entries) {
        args.push_back("--entry");
        args.push_back(entry);
    }
    return args;
}

// The folder is declared before the engine and so is destroyed after it; the readers' folder
// outlasts the engine, which TearDown has shut down by then.
struct PlaylistServer : ::testing::Test {
    TempFolder documents;
    std::shared_ptr<AudioStreamEngine> engine = AudioStreamEngine::create();

    void SetUp() override {
        engine->plsReader = std::make_shared<PlaylistReader>(
            PlaylistReader::Kind::Pls, PlaylistReader::Options{{}, {}, documents.path()});
        engine->m3uReader = std::make_shared<PlaylistReader>(
            PlaylistReader::Kind::M3u, PlaylistReader::Options{{}, {}, documents.path()});
    }
    void TearDown() override { engine->shutdown(); }
};

}  // namespace

TEST_F(PlaylistServer, ThreeEntriesInTurnFromOneRequest) {
    const std::vector<std::string> entries = {"http://a.example:8001/", "http://b.example:8002/live",
                                              "https://c.example/stream"};
    ClubServer server(entryArgs(entries));
    ASSERT_TRUE(server.running());
    OpenAttempt attempt;
    using Reader = std::optional<std::string> (AudioStreamEngine::*)(const std::string&, const OpenAttempt*);
    // Both readers go through the same steps by member pointer. Each keeps its own turn: the PLS
    // reader ends on entries[0], so a turn shared with it would start M3U at entries[1].
    const std::pair<const char*, Reader> readers[] = {{"/list.pls", &AudioStreamEngine::getURLfromPLS},
                                                      {"/list.m3u", &AudioStreamEngine::getURLfromM3U}};
    for (const auto& [path, reader] : readers) {
        std::vector<std::string> got;
        // Four asks for three entries, so the last one shows the turn wrapping round to the first.
        for (int i = 0; i < 4; ++i) got.push_back(((*engine).*reader)(server.url(path), &attempt).value_or("none"));
        EXPECT_EQ(got, (std::vector<std::string>{entries[0], entries[1], entries[2], entries[0]})) << path;
        EXPECT_TRUE(engine->audioAttributes.hasMoreStreams) << path;
        EXPECT_EQ(server.countLog(std::string("request: GET ") + path), 1u) << path;
    }
}

TEST_F(PlaylistServer, OneEntryHasNoMoreStreams) {
    ClubServer server(entryArgs({"http://only.example/"}));
    ASSERT_TRUE(server.running());
    // Set to true beforehand, so that the false expected below must come from the reader and not
    // from a starting value.
    engine->audioAttributes.hasMoreStreams = true;
    EXPECT_EQ(engine->getURLfromPLS(server.url("/list.pls"), nullptr), "http://only.example/");
    EXPECT_EQ(engine->getURLfromPLS(server.url("/list.pls"), nullptr), "http://only.example/");
    EXPECT_FALSE(engine->audioAttributes.hasMoreStreams);
    EXPECT_EQ(server.countLog("request: GET /list.pls"), 1u);
}

TEST_F(PlaylistServer, FailedFetchIsTriedFourTimesAQuarterSecondApart) {
    // Any other path is the live stream, here redirecting to a file:
    // address, which fails every try at once.
    ClubServer server({"--hostile", "redirect-file"});
    ASSERT_TRUE(server.running());
    const auto start = Clock::now();
    EXPECT_EQ(engine->getURLfromM3U(server.url("/away.m3u"), nullptr), std::nullopt);
    // Four pauses make 1.0 s, less 50 ms of slack. Pauses only between the tries would be three,
    // 0.75 s, and fail here: the last try is followed by one too.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(950)) << "four pauses of 0.25 s";
    EXPECT_EQ(server.countLog("request: GET /away.m3u"), 4u);
}

TEST_F(PlaylistServer, CancellingTheAttemptStopsTheTries) {
    ClubServer server({"--hostile", "redirect-file"});
    ASSERT_TRUE(server.running());
    OpenAttempt attempt;
    std::thread giveUp([&] {
        // Cancels only once the first request is in the log, so the call is stopped in the middle
        // of its tries and not before them.
        if (server.waitForLog("request: GET /away.pls", std::chrono::seconds(30))) attempt.cancelled = true;
    });
    EXPECT_EQ(engine->getURLfromPLS(server.url("/away.pls"), &attempt), std::nullopt);
    giveUp.join();
    // A second try may go out before the flag is set, hence two and not one; without the cancel
    // there would be four.
    EXPECT_LE(server.countLog("request: GET /away.pls"), 2u);

    // Counts requests for any path, and the same attempt is still cancelled, so even a single try
    // for the new address would show.
    const std::size_t before = server.countLog("request:");
    EXPECT_EQ(engine->getURLfromPLS(server.url("/other.pls"), &attempt), std::nullopt);
    EXPECT_EQ(server.countLog("request:"), before) << "a cancelled attempt sends nothing";
}

TEST_F(PlaylistServer, ABusyReaderAnswersNoneAtOnce) {
    ClubServer slow({"--hostile", "never-answer"});
    ClubServer quick(entryArgs({"http://quick.example/"}));
    ASSERT_TRUE(slow.running() && quick.running());
    OpenAttempt first;
    auto pending = std::async(std::launch::async, [&] { return engine->getURLfromPLS(slow.url("/slow.pls"), &first); });
    // Without this wait the second call could reach the reader before the first one and find it
    // free.
    ASSERT_TRUE(slow.waitForLog("request: GET /slow.pls", std::chrono::seconds(30)));

    const auto start = Clock::now();
    EXPECT_EQ(engine->getURLfromPLS(quick.url("/list.pls"), nullptr), std::nullopt);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2)) << "no waiting for the busy reader";
    // No request at all shows that the empty answer was a refusal by the busy reader and not a
    // failed fetch.
    EXPECT_EQ(quick.countLog("request:"), 0u);
    EXPECT_EQ(engine->getURLfromM3U(quick.url("/list.m3u"), nullptr), "http://quick.example/")
        << "the other reader is not held up";

    first.cancelled = true;  // the worker gives up on the slow attempt
    EXPECT_EQ(pending.get(), std::nullopt);
    // get() returns only when the slow call has ended, so the reader is free again and the address
    // refused above now gives its entry.
    EXPECT_EQ(engine->getURLfromPLS(quick.url("/list.pls"), nullptr), "http://quick.example/");
}

TEST_F(PlaylistServer, DirectoryCopyIsKeptAndUsedWhenTheDirectoryIsAway) {
    ClubServer server(entryArgs({"http://d1.example/", "http://d2.example/"}));
    ASSERT_TRUE(server.running());
    engine->setUserAgent(std::string("VelmoraTest/1.0"));
    // The query is what makes this local address count as the directory: the same path without it,
    // further down, is treated as an ordinary playlist.
    const std::string directory = server.url("/list.pls?dir=shoutcast.com");
    const fs::path copy = documents.path() / *documents::directoryCopyName(directory);

    EXPECT_EQ(engine->getURLfromPLS(directory, nullptr), "http://d1.example/");
    EXPECT_TRUE(server.waitForLog(std::string("header: User-Agent: ") + std::string(playlists::kDirectoryUserAgent)));
    // Has to come before the ordinary playlist is read, which does put the engine's own User-Agent
    // in the log.
    EXPECT_EQ(server.countLog("VelmoraTest/1.0"), 0u);
    ASSERT_TRUE(fs::exists(copy));
    std::ifstream in(copy);
    const std::string stored((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(stored.find("File1=http://d1.example/"), std::string::npos);

    // Another playlist sends the engine's User-Agent and keeps no copy.
    EXPECT_EQ(engine->getURLfromPLS(server.url("/list.pls"), nullptr), "http://d1.example/");
    EXPECT_TRUE(server.waitForLog("header: User-Agent: VelmoraTest/1.0"));

    // The directory cannot be reached: its copy gives the entries.
    const std::string away = directory;
    server.stop();
    // The ordinary playlist read in between has replaced the directory's list in the reader. Were
    // that list still held, its turn would have moved on and this would give d2; d1 shows that the
    // entries were read anew, from the copy.
    EXPECT_EQ(engine->getURLfromPLS(away, nullptr), "http://d1.example/");
    EXPECT_EQ(engine->getURLfromPLS(away, nullptr), "http://d2.example/");
    EXPECT_TRUE(engine->audioAttributes.hasMoreStreams);
    const auto entries = std::distance(fs::directory_iterator(documents.path()), fs::directory_iterator());
    EXPECT_EQ(entries, 1) << "one copy, no temporary file left";
}
