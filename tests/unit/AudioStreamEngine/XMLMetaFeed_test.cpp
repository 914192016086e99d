// The XML feed's fetching and timing, with a fake server, a fake clock and a
// main run loop the test turns itself; and the engine's feed operations.
#include "AudioStreamEngine/AudioStreamEngine.h"
#include "AudioStreamEngine/XMLMetaParser.h"
#include "tests/unit/AudioStreamEngine/ManualRunLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>

using namespace std::chrono;
using testsupport::ManualRunLoop;
using Time = ASE_Event::Time;

namespace {

// sys_days gives midnight UTC, to which the hours and minutes are added. The events below carry
// the same date, so one starting at 220000 is a minute old in a UTC station.
const Time kNow = Time(sys_days(2010y / June / 15)) + hours(22) + minutes(1);  // 22:01:00 UTC

// The start is written as HHMMSS and the duration as HH:MM:SS. The artist is always DJ and the
// picture's address is built from the title, so tests can predict both.
std::string eventXml(const std::string& title, const std::string& start, const std::string& duration) {
    return "<EventData><Event_Type>MUSIC</Event_Type><Artist>DJ</Artist><Title>" + title + "</Title>" +
           "<Art_Large>http://img/" + title + ".jpg</Art_Large><Timestamp>06152010-" + start +
           "</Timestamp><Duration>" + duration + "</Duration></EventData>";
}

// A document of exactly `size` bytes (padded with a comment), newest event first.
std::string document(const std::string& events, std::size_t size = 1000) {
    std::string text = "<?xml version=\"1.0\"?><Feed>" + events + "</Feed>";
    // The 7 is the length of the comment's own marks, 4 + 3 characters. Without events the text
    // has 34, so 1000 - 34 - 7 = 959 times x fill it up. A text already too long is returned as it
    // is, without being cut.
    if (text.size() + 7 <= size) text += "<!--" + std::string(size - text.size() - 7, 'x') + "-->";
    return text;
}

// The feed's server: answers with `body`, or an error; may hold a request
// until released. Called on the fetching thread.
class FakeFeedServer {
public:
    // The returned function keeps a pointer to this server, so the server must outlive the parser
    // that calls it. The fixtures declare it before the parser or engine for that reason.
    XMLMetaParser::Fetch fetch() {
        return [this](const platform::FetchRequest& request) {
            std::unique_lock<std::mutex> lock(mutex_);
            // The request is recorded and signalled before the hold, so that waitForRequests can
            // return while the request is still blocked.
            ++requests_;
            lastRequest_ = request;
            fetchThreads_.push_back(std::this_thread::get_id());
            changed_.notify_all();
            // Waiting releases the mutex, which lets the test call answer() or hold() meanwhile.
            // The body is read only afterwards, so a held request gets the latest answer.
            changed_.wait(lock, [&] { return !holding_; });
            // No body stands for a failed connection. An empty string is something else: a
            // successful answer with status 200 and nothing in it.
            if (!body_) return platform::FetchResult{std::nullopt, true, 0, "refused"};
            return platform::FetchResult{body_, false, 200, ""};
        };
    }
    void answer(std::optional<std::string> body) {
        std::lock_guard<std::mutex> lock(mutex_);
        body_ = std::move(body);
    }
    void hold(bool holding) {
        std::lock_guard<std::mutex> lock(mutex_);
        holding_ = holding;
        changed_.notify_all();
    }
    // The count runs over the server's whole life, not from the call on, so tests pass the total
    // they expect. The result is false after 30 s.
    bool waitForRequests(int count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, seconds(30), [&] { return requests_ >= count; });
    }
    int requests() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }
    platform::FetchRequest lastRequest() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return lastRequest_;
    }
    // Returns a copy made under the lock, because a fetching thread may append to the list at the
    // same moment.
    std::vector<std::thread::id> fetchThreads() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return fetchThreads_;
    }

private:
    mutable std::mutex mutex_;
    // Serves two waits, the held request and waitForRequests, which is why every signal wakes all
    // waiters and each checks its own condition.
    std::condition_variable changed_;
    std::optional<std::string> body_;
    bool holding_ = false;
    int requests_ = 0;
    platform::FetchRequest lastRequest_;
    std::vector<std::thread::id> fetchThreads_;
};

struct Announcements final : XMLMetaParserDelegate {
    void xmlMetaChanged(std::shared_ptr<ASE_Event> event) override {
        std::lock_guard<std::mutex> lock(mutex);
        titles.push_back(event->titleWithoutArtist.value_or("?"));
    }
    unsigned metaEncoding() override { return 4; }
    std::vector<std::string> get() {
        std::lock_guard<std::mutex> lock(mutex);
        return titles;
    }
    std::mutex mutex;
    std::vector<std::string> titles;
};

// Sets up a parser with a fake server, a clock that moves only through advance() and a loop that
// fires timers only when told to. A test thus decides when each pass happens, and timer lengths
// can be compared exactly.
struct FeedFixture : ::testing::Test {
    std::shared_ptr<ManualRunLoop> loop = std::make_shared<ManualRunLoop>();
    FakeFeedServer server;
    // Kept as an atomic tick count, since the parser may read the clock on its fetching thread
    // while the test moves it.
    std::atomic<Time::rep> nowTicks{kNow.time_since_epoch().count()};
    std::shared_ptr<Announcements> listener = std::make_shared<Announcements>();
    std::shared_ptr<XMLMetaParser> parser;

    void SetUp() override {
        parser = std::make_shared<XMLMetaParser>(
            XMLMetaParser::Environment{server.fetch(), [this] { return Time(Time::duration(nowTicks.load())); }, loop});
        parser->setXmlMetaURL(std::string("http://station/nowplaying.xml"));
        parser->setStationTimeZone(std::string("UTC"));
        parser->setDelegate(listener);
    }
    void TearDown() override {
        // shutdown joins the fetching thread. If a request were still held by a test that ended
        // early, the join would never return.
        server.hold(false);
        parser->shutdown();
    }
    // Moves the clock only. No timer fires by itself, however far the time advances.
    void advance(seconds s) { nowTicks += duration_cast<Time::duration>(s).count(); }
    // Fires the pending timer and waits for the pass it starts off the loop.
    void runTimedPass() {
        ASSERT_TRUE(loop->fireTimer());
        // Waits for the fetching thread to post its result, then runs it here, on the test's
        // thread, which plays the part of the main loop.
        ASSERT_TRUE(loop->waitAndRunPosted());
    }
};

}  // namespace

TEST_F(FeedFixture, FirstPassRunsOnTheCallersThreadAndTimesTheNextAtTheEventsEnd) {
    // The second event ran from 21:55 to 22:00 and is over at 22:01, so the first is the current
    // one.
    server.answer(document(eventXml("Now", "220000", "00:04:00") + eventXml("Before", "215500", "00:05:00")));
    parser->begin();
    // No wait is needed, because begin() makes the first fetch itself before it returns.
    EXPECT_EQ(server.requests(), 1);
    EXPECT_EQ(server.fetchThreads().at(0), std::this_thread::get_id());
    EXPECT_EQ(server.lastRequest().timeoutSeconds, 6.0);
    EXPECT_EQ(server.lastRequest().userAgent, std::nullopt);
    EXPECT_EQ(listener->get(), std::vector<std::string>{"Now"});
    EXPECT_EQ(loop->pendingTimers(), std::vector<double>{180.0}) << "4 min event that began 1 min ago";

    parser->begin();  // while active: nothing
    EXPECT_EQ(server.requests(), 1);
    EXPECT_EQ(loop->pendingTimers().size(), 1u);
}

TEST_F(FeedFixture, TimerPassesFetchOffTheLoopAndAnnounceOnIt) {
    server.answer(document(eventXml("Now", "220000", "00:04:00")));
    parser->begin();
    // The new event runs from 22:04:00 to 22:07:00. At 22:04:20 it has 160 s left, the timer
    // expected below.
    server.answer(document(eventXml("Next", "220400", "00:03:00") + eventXml("Now", "220000", "00:04:00")));
    advance(seconds(200));  // 22:04:20

    server.hold(true);
    ASSERT_TRUE(loop->fireTimer());  // returns at once: the fetch waits on another thread
    ASSERT_TRUE(server.waitForRequests(2));
    EXPECT_NE(server.fetchThreads().at(1), std::this_thread::get_id());
    EXPECT_EQ(listener->get().size(), 1u) << "nothing is announced before the loop gets the result";
    server.hold(false);
    ASSERT_TRUE(loop->waitAndRunPosted());
    EXPECT_EQ(listener->get(), (std::vector<std::string>{"Now", "Next"}));
    EXPECT_EQ(loop->pendingTimers(), std::vector<double>{160.0});

    // Each pass announces again, even when nothing changed.
    advance(seconds(10));
    runTimedPass();
    EXPECT_EQ(listener->get().back(), "Next");
    EXPECT_EQ(listener->get().size(), 3u);
}

TEST_F(FeedFixture, WithoutACurrentEventTheNextPassComesAfterTenSeconds) {
    struct Case {
        const char* what;
        std::string body;
        std::vector<std::string> announced;
    } cases[] = {
        {"no events", document(""), {}},
        {"only future events", document(eventXml("Later", "223000", "00:04:00")), {}},
        {"the current event has ended", document(eventXml("Over", "215000", "00:04:00")), {"Over"}},
        {"an event without a start time and no duration",
         document("<EventData><Title>Timeless</Title></EventData>"), {"Timeless"}},
    };
    for (const Case& c : cases) {
        // In all four cases no end time lies ahead. The event that ended at 21:54 is still
        // announced as the latest one begun, but its end cannot time the next pass.
        server.answer(c.body);
        listener->titles.clear();
        parser->begin();
        EXPECT_EQ(listener->get(), c.announced) << c.what;
        EXPECT_EQ(loop->pendingTimers(), std::vector<double>{10.0}) << c.what;
        // Without the stop the next begin() would be ignored as a repeat, and the timer would stay
        // in the list.
        parser->stop();
    }
}

TEST_F(FeedFixture, AnEventWithoutAStartTimeLastsItsDuration) {
    // The first event starts at 23:00 and is passed over. The second has no start, so its 42 s are
    // counted from now.
    server.answer(document(eventXml("Future", "230000", "00:04:00") +
                           "<EventData><Title>Timeless</Title><Duration>00:00:42</Duration></EventData>"));
    parser->begin();
    EXPECT_EQ(listener->get(), std::vector<std::string>{"Timeless"});
    EXPECT_EQ(loop->pendingTimers(), std::vector<double>{42.0});
}

TEST_F(FeedFixture, FetchRules) {
    const std::string newEvent = "<EventData><Title>New</Title></EventData>";
    struct Case {
        const char* what;
        std::optional<std::string> body;  // none: an error
        int requests;
        bool parsed;
    } cases[] = {
        {"a body of 201 bytes is parsed", document(newEvent, 201), 1, true},
        {"a body of 200 bytes is an empty answer", document(newEvent, 200), 1, false},
        {"an empty body", std::string(), 1, false},
        {"an error is tried five times", std::nullopt, 5, false},
    };
    for (const Case& c : cases) {
        // document() never shortens its text, so a longer event could push a body past the wanted
        // size without notice. This guards the two sizes on either side of the limit.
        ASSERT_TRUE(!c.body || c.body->empty() || c.body->size() == 200 || c.body->size() == 201) << c.what;
        // Start from a list that holds one old event.
        parser->parseXMLFile(document("<EventData><Title>Old</Title></EventData>"));
        const int before = server.requests();
        server.answer(c.body);
        // The result is true even when the fetch failed or the answer was empty. False means only
        // that another fetch was under way, as a later test shows.
        EXPECT_TRUE(parser->fetchXML(std::string("http://station/nowplaying.xml")));
        // Only an error is tried again, five requests in total. An empty or too short answer is
        // accepted as final after one.
        EXPECT_EQ(server.requests() - before, c.requests) << c.what;
        const auto events = parser->events();
        ASSERT_EQ(events.size(), 1u) << c.what;
        EXPECT_EQ(events[0]->titleWithoutArtist, c.parsed ? "New" : "Old") << c.what;
    }
    // Without an address there is nothing to fetch and the list stays.
    EXPECT_TRUE(parser->fetchXML(std::nullopt));
    // The last row put the old event back and then failed, so the list still holds it.
    EXPECT_EQ(parser->events().at(0)->titleWithoutArtist, "Old");
}

TEST_F(FeedFixture, AFailedFetchKeepsThePreviousEventsAndChoosesAgain) {
    server.answer(document(eventXml("Second", "220300", "00:03:00") + eventXml("First", "220000", "00:03:00")));
    parser->begin();
    EXPECT_EQ(listener->get(), std::vector<std::string>{"First"});
    server.answer(std::nullopt);
    // At 22:03:30 the first event is over and the second, already in the list, is running. The
    // pass must choose from the kept list even though its fetch fails.
    advance(seconds(150));  // 22:03:30
    runTimedPass();
    EXPECT_EQ(listener->get(), (std::vector<std::string>{"First", "Second"}));
}

TEST_F(FeedFixture, SecondFetchWhileOneIsUnderWaySkipsFetching) {
    server.answer(document(eventXml("Now", "220000", "00:04:00")));
    server.hold(true);
    std::thread first([&] { parser->fetchXML(std::string("http://station/a")); });
    // Makes sure the first fetch is inside the server before the second is tried. Otherwise either
    // of them could be the one refused.
    ASSERT_TRUE(server.waitForRequests(1));
    // This returns while the server still holds the first request, so the second call is turned
    // away and not queued behind it.
    EXPECT_FALSE(parser->fetchXML(std::string("http://station/b")));
    server.hold(false);
    first.join();
    EXPECT_EQ(server.requests(), 1);
}

TEST_F(FeedFixture, StopCancelsTheTimerSoBeginEndBeginKeepsOneChain) {
    server.answer(document(eventXml("Now", "220000", "00:04:00")));
    parser->begin();
    parser->stop();
    EXPECT_TRUE(loop->pendingTimers().empty());
    parser->begin();
    EXPECT_EQ(loop->pendingTimers().size(), 1u);

    // A stop while a timed pass fetches: that pass announces nothing and sets
    // no timer, and the new begin's chain is the only one.
    server.hold(true);
    ASSERT_TRUE(loop->fireTimer());
    // Three in total: one for each begin() and one for the timed pass that is now held.
    ASSERT_TRUE(server.waitForRequests(3));
    parser->stop();
    server.hold(false);
    // The pass still posts its result to the loop, and only there is it dropped because the feed
    // was stopped in the meantime.
    ASSERT_TRUE(loop->waitAndRunPosted());
    EXPECT_TRUE(loop->pendingTimers().empty());
    // The two titles come from the two calls of begin(); the interrupted pass added none.
    EXPECT_EQ(listener->get().size(), 2u);
    parser->begin();
    EXPECT_EQ(loop->pendingTimers().size(), 1u);
}

TEST_F(FeedFixture, ShutdownJoinsTheFetchAndCancelsTheTimer) {
    server.answer(document(eventXml("Now", "220000", "00:04:00")));
    parser->begin();
    ASSERT_TRUE(loop->fireTimer());
    ASSERT_TRUE(server.waitForRequests(2));
    EXPECT_NE(server.lastRequest().cancelled, nullptr) << "a real fetch is cut short by shutdown";
    parser->shutdown();  // joins the fetch thread
    EXPECT_TRUE(loop->pendingTimers().empty());
    parser->begin();
    EXPECT_FALSE(parser->isActive()) << "no begin after shutdown";
}

namespace {

// Gives a whole engine the fake server and the hand-turned loop. The engine and its parser share
// one loop, so everything the feed posts or schedules is visible to the test. The clock stands
// still at 22:01.
struct EngineFeedFixture : ::testing::Test {
    std::shared_ptr<ManualRunLoop> loop = std::make_shared<ManualRunLoop>();
    FakeFeedServer server;
    std::shared_ptr<AudioStreamEngine> engine = AudioStreamEngine::create();

    void SetUp() override {
        engine->mainRunLoop = loop;
        engine->xmlMetaParser = std::make_shared<XMLMetaParser>(
            XMLMetaParser::Environment{server.fetch(), [] { return kNow; }, loop});
    }
    void TearDown() override {
        // One test destroys the engine itself, so there may be nothing left to shut down.
        if (engine) {
            engine->shutdownPeriphery();
            engine->shutdown();
        }
    }
};

}  // namespace

TEST_F(EngineFeedFixture, FeedTitlesAreAnnouncedAndEndWithAnEmptyTitle) {
    server.answer(document(eventXml("Song", "220000", "00:04:00")));
    engine->setXMLMetaURL(std::string("http://station/nowplaying.xml"));
    engine->setStationTimeZone(std::string("UTC"));
    EXPECT_EQ(engine->titleWithoutArtist(), std::nullopt);
    EXPECT_EQ(engine->artist(), std::nullopt);

    engine->beginXMLMeta();
    // The announced title joins artist and title with a dash, and the link is the event's large
    // picture. The separate values stay available beside it.
    EXPECT_EQ(engine->currTitleValue(), "DJ - Song");
    EXPECT_EQ(engine->currUrlValue(), "http://img/Song.jpg");
    EXPECT_EQ(engine->titleWithoutArtist(), "Song");
    EXPECT_EQ(engine->artist(), "DJ");
    EXPECT_EQ(loop->pendingTimers(), std::vector<double>{180.0});

    engine->endXMLMeta();
    // The title becomes an empty string, not a missing value, which tells listeners that the
    // earlier title no longer holds.
    EXPECT_EQ(engine->currTitleValue(), "");
    EXPECT_EQ(engine->currUrlValue(), "");
    EXPECT_EQ(engine->titleWithoutArtist(), std::nullopt) << "none while the feed is not running";
    EXPECT_EQ(engine->artist(), "DJ") << "the last event's artist stays";
    EXPECT_TRUE(loop->pendingTimers().empty()) << "the chain ends";
}

TEST_F(EngineFeedFixture, DelayAndZoneReachTheParse) {
    server.answer(document(eventXml("Song", "220000", "00:04:00")));
    engine->setXMLMetaURL(std::string("http://station/nowplaying.xml"));
    engine->setStationTimeZone(std::string("CET"));  // 22:00 CEST is 20:00 UTC: long over at 22:01 UTC
    // The delay of 7170 s moves the start from 20:00:00 to 21:59:30 UTC. The event then ends at
    // 22:03:30, which is 150 s after the clock's 22:01.
    engine->setXmlDelay(7200 - 30);
    engine->beginXMLMeta();
    EXPECT_EQ(engine->titleWithoutArtist(), "Song");
    EXPECT_EQ(loop->pendingTimers(), std::vector<double>{150.0}) << "began at 21:59:30 UTC";
}

TEST_F(EngineFeedFixture, ShutdownCancelsTheFeedsTimer) {
    server.answer(document(eventXml("Song", "220000", "00:04:00")));
    engine->setXMLMetaURL(std::string("http://station/nowplaying.xml"));
    engine->beginXMLMeta();
    // No time zone is set in this test, so only the existence of a timer is checked and not its
    // length.
    ASSERT_EQ(loop->pendingTimers().size(), 1u);
    engine->shutdownPeriphery();
    EXPECT_TRUE(loop->pendingTimers().empty());
    EXPECT_EQ(engine->titleWithoutArtist(), std::nullopt);
}

TEST_F(EngineFeedFixture, NoTimerFiresIntoADestroyedEngine) {
    // Counts title changes only. The counter is atomic, so the callback may come from any thread.
    struct TitleCount final : AudioStreamEngineDelegate {
        std::atomic<int> titles{0};
        void audioStreamMetaChanged() override { ++titles; }
    };
    auto titles = std::make_shared<TitleCount>();
    engine->setDelegate(titles);
    server.answer(document(eventXml("Song", "220000", "00:04:00")));
    engine->setXMLMetaURL(std::string("http://station/nowplaying.xml"));
    engine->beginXMLMeta();
    ASSERT_EQ(titles->titles, 1);
    const int requests = server.requests();

    // The loop has begun to fire the feed's timer just as the engine goes:
    // the engine's shutdown can no longer cancel that call.
    std::function<void()> firing = loop->takeTimer();
    ASSERT_TRUE(firing);
    // The parser outlives its engine (as a fetch under way would keep it).
    auto keptParser = engine->xmlMetaParser;
    std::weak_ptr<AudioStreamEngine> gone = engine;
    // Neither shutdown call is made here: dropping the last reference must be enough to detach the
    // feed.
    engine.reset();
    ASSERT_TRUE(gone.expired()) << "the feed keeps its engine alive";

    firing();
    // A pass would fetch on a thread of its own and post its announcement.
    loop->waitAndRunPosted(std::chrono::milliseconds(1000));
    // shutdown ends any fetch the late timer may have started, and the loop then runs whatever
    // that fetch posted. Only after both are the counts below final.
    keptParser->shutdown();
    loop->runPosted();
    EXPECT_EQ(server.requests(), requests) << "the feed of a destroyed engine fetched again";
    EXPECT_TRUE(loop->pendingTimers().empty()) << "the feed of a destroyed engine set another timer";
    EXPECT_EQ(titles->titles, 1);
}
