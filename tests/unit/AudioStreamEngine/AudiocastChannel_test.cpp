// The UDP title channel: the datagram rules, the announce / receive /
// acknowledge cycle driven through a fake socket, and the engine's opening and
// closing of the channel on a main run loop the test turns itself.
#include "AudioStreamEngine/AudioStreamEngine.h"
#include "AudioStreamEngine/AudiocastChannel.h"
#include "tests/unit/AudioStreamEngine/ManualRunLoop.h"

#include <gtest/gtest.h>

#include <climits>

using audiocast::parseDatagram;
using testsupport::ManualRunLoop;

namespace {

// Records what the channel asks of its socket; the test plays the socket's
// callbacks through `delegate`.
struct SocketLog {
    std::string host;
    std::uint16_t port = 0;
    // One entry per send that was taken, as text; a refused send leaves no entry.
    std::vector<std::string> sent;
    // One entry per receive that was armed, so its size counts them.
    std::vector<double> receiveTimeouts;
    // Read after the channel has closed its socket, which works because the factory shares
    // ownership of the log.
    bool closed = false;
    // Makes sendData() return false, as a socket does that will not even queue the datagram.
    bool refuseSends = false;
};

// Calls nothing back by itself. Each completion is played by the test, so the channel's cycle
// moves one step at a time and can be checked in between.
class FakeUdpSocket final : public platform::UdpSocket {
public:
    FakeUdpSocket(std::shared_ptr<SocketLog> log, std::weak_ptr<platform::UdpSocketDelegate> channel)
        : log_(std::move(log)), delegate(std::move(channel)) {}
    bool connectToHost(const std::string& host, std::uint16_t port) override {
        log_->host = host;
        log_->port = port;
        return true;
    }
    // A fixed number, so the announcement text is known in advance.
    std::uint16_t localPort() const override { return 40123; }
    bool sendData(const std::vector<std::uint8_t>& data, double timeoutSeconds, long tag) override {
        EXPECT_EQ(timeoutSeconds, 5.0);
        EXPECT_EQ(tag, 0);
        if (log_->refuseSends) return false;
        log_->sent.emplace_back(data.begin(), data.end());
        return true;
    }
    void receiveWithTimeout(double timeoutSeconds, long tag) override {
        EXPECT_EQ(tag, 0);
        log_->receiveTimeouts.push_back(timeoutSeconds);
    }
    void close() override { log_->closed = true; }

    std::shared_ptr<SocketLog> log_;
    // Weak, so the socket does not keep its channel alive. The helpers below lock it without a
    // check and therefore need a living channel.
    std::weak_ptr<platform::UdpSocketDelegate> delegate;
};

// A factory that keeps every socket it made, for the test to drive.
struct SocketFactory {
    // Entry i belongs to entry i of sockets, but stays readable after that socket is gone.
    std::vector<std::shared_ptr<SocketLog>> logs;
    std::vector<FakeUdpSocket*> sockets;  // owned by the channel; valid until it closes

    AudiocastChannel::SocketFactory make() {
        // The function holds a pointer to this factory, which must stay in place for as long as a
        // channel may still be opened with it.
        return [this](std::weak_ptr<platform::UdpSocketDelegate> delegate) {
            logs.push_back(std::make_shared<SocketLog>());
            auto socket = std::make_unique<FakeUdpSocket>(logs.back(), std::move(delegate));
            // The plain pointer is noted before ownership moves on to the channel.
            sockets.push_back(socket.get());
            return std::unique_ptr<platform::UdpSocket>(std::move(socket));
        };
    }
};

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Plays the socket's side: the last send went out.
void sent(FakeUdpSocket& socket) { socket.delegate.lock()->udpSocketDidSendData(socket, 0); }
// Sends the datagram from a fixed address and hands back what the channel's callback returned.
bool receive(FakeUdpSocket& socket, std::string_view datagram) {
    return socket.delegate.lock()->udpSocketDidReceiveData(socket, bytes(datagram), 0, "127.0.0.1", 5000);
}
void receiveTimedOut(FakeUdpSocket& socket) {
    socket.delegate.lock()->udpSocketDidNotReceiveData(socket, 0, "timed out");
}

}  // namespace

// The number is 1 when its field is missing and 0 when the field holds no number. It is read past
// blanks up to the first character that does not fit, so " \t42abc" gives 42, and it is held to
// the range of int. The title is everything after its colon to the end of the datagram, which is
// why a number field that follows it in the second row becomes part of the title, yet is still
// found as 9.
TEST(AudiocastDatagram, FieldsAreFoundAnywhereInAnyCase) {
    struct Case {
        std::string datagram;
        int seqnr;
        // nullopt means that there was no title field; an empty string means that the field was
        // there with nothing after it.
        std::optional<std::string> title;
    } cases[] = {
        {"x-audiocast-udpseqnr: 7\r\nx-audiocast-streamtitle: Song\r\n", 7, " Song\r\n"},
        {"x-audiocast-streamtitle: Song\r\nx-audiocast-udpseqnr: 9\r\n", 9, " Song\r\nx-audiocast-udpseqnr: 9\r\n"},
        {"X-AUDIOCAST-UDPSEQNR:12\nX-Audiocast-StreamTitle:Loud", 12, "Loud"},
        {"x-audiocast-streamtitle: no number", 1, " no number"},
        {"nothing here", 1, std::nullopt},
        {"", 1, std::nullopt},
        {"x-audiocast-udpseqnr: \t42abc", 42, std::nullopt},
        {"x-audiocast-udpseqnr: none", 0, std::nullopt},
        {"x-audiocast-udpseqnr:", 0, std::nullopt},
        {"x-audiocast-udpseqnr: -3", -3, std::nullopt},
        {"x-audiocast-udpseqnr: 99999999999999999999", INT_MAX, std::nullopt},
        {"x-audiocast-udpseqnr: -99999999999999999999", INT_MIN, std::nullopt},
        {"x-audiocast-streamtitle:", 1, ""},
        {"x-audiocast-udpseqnr: 5\nx-audiocast-streamtitle: Caf\xc3\xa9", 5, " Caf\xc3\xa9"},
        // Bytes that are not UTF-8 hold no fields.
        {"x-audiocast-udpseqnr: 5\nx-audiocast-streamtitle: Caf\xe9", 1, std::nullopt},
        {std::string("x-audiocast-streamtitle: a\0b", 28), 1, std::string(" a\0b", 4)},
    };
    for (const Case& c : cases) {
        // The row with the lone byte e9 gives 1 and no title although it spells out 5: the text is
        // rejected as a whole, not field by field.
        const audiocast::Datagram d = parseDatagram(c.datagram);
        EXPECT_EQ(d.seqnr, c.seqnr) << c.datagram;
        EXPECT_EQ(d.title, c.title) << c.datagram;
    }
}

// The sequence number is echoed as it was read, a negative one included.
TEST(AudiocastDatagram, AnnouncementAndAcknowledgementText) {
    EXPECT_EQ(audiocast::announcement(40123), "x-audiocast-udpport: 40123\r\n");
    EXPECT_EQ(audiocast::acknowledgement(7), "x-audiocast-ack: 7\r\n");
    EXPECT_EQ(audiocast::acknowledgement(-3), "x-audiocast-ack: -3\r\n");
}

// Walks through the cycle by hand: a send arms the next receive once it is reported as gone out, a
// datagram leads to an acknowledgement, and a receive time-out leads to a new announcement.
TEST(AudiocastChannelCycle, AnnounceReceiveAcknowledgeAndAnnounceAgainOnTimeOut) {
    SocketFactory factory;
    std::vector<std::string> titles;
    // 150.0 is the receive time-out in seconds, which the fake socket's log must show for the
    // armed receive.
    auto channel = std::make_shared<AudiocastChannel>([&](const std::string& t) { titles.push_back(t); }, 150.0);
    ASSERT_TRUE(channel->open(factory.make(), "radio.example", 5000));
    FakeUdpSocket& socket = *factory.sockets.at(0);
    SocketLog& log = *factory.logs.at(0);
    EXPECT_EQ(log.host, "radio.example");
    EXPECT_EQ(log.port, 5000);

    channel->sendAnnouncement();
    EXPECT_EQ(log.sent, std::vector<std::string>{"x-audiocast-udpport: 40123\r\n"});
    EXPECT_TRUE(log.receiveTimeouts.empty()) << "the receive is armed once the send went out";
    sent(socket);
    EXPECT_EQ(log.receiveTimeouts, std::vector<double>{150.0});

    EXPECT_TRUE(receive(socket, "x-audiocast-udpseqnr: 7\r\nx-audiocast-streamtitle: First\r\n"));
    // The title is passed on untrimmed, with its leading blank and line end.
    EXPECT_EQ(titles, std::vector<std::string>{" First\r\n"});
    EXPECT_EQ(log.sent.back(), "x-audiocast-ack: 7\r\n");
    sent(socket);
    // The acknowledgement going out arms the second receive, just as the announcement armed the
    // first.
    EXPECT_EQ(log.receiveTimeouts.size(), 2u);

    // A datagram without any field is still acknowledged, with 1.
    EXPECT_TRUE(receive(socket, "hello"));
    // No title field, so the title callback was not called again.
    EXPECT_EQ(titles.size(), 1u);
    EXPECT_EQ(log.sent.back(), "x-audiocast-ack: 1\r\n");
    sent(socket);

    // Nothing within the receive time-out: announce again, and again.
    receiveTimedOut(socket);
    EXPECT_EQ(log.sent.back(), "x-audiocast-udpport: 40123\r\n");
    sent(socket);
    receiveTimedOut(socket);
    EXPECT_EQ(log.sent.back(), "x-audiocast-udpport: 40123\r\n");
    // The announcement, the acknowledgements of 7 and 1, and the two repeated announcements.
    EXPECT_EQ(log.sent.size(), 5u);

    channel->close();
    EXPECT_TRUE(log.closed);
}

// Covers both ways for a send to fail: reported later through the callback, and refused on the
// spot. Neither arms a receive, so the channel falls silent instead of trying again.
TEST(AudiocastChannelCycle, AFailedSendEndsTheCycle) {
    SocketFactory factory;
    // No title callback is given; the one datagram received here carries no title.
    auto channel = std::make_shared<AudiocastChannel>(nullptr, 150.0);
    ASSERT_TRUE(channel->open(factory.make(), "radio.example", 5000));
    FakeUdpSocket& socket = *factory.sockets.at(0);
    channel->sendAnnouncement();
    socket.delegate.lock()->udpSocketDidNotSendData(socket, 0, "timed out");
    EXPECT_TRUE(factory.logs[0]->receiveTimeouts.empty());
    EXPECT_EQ(factory.logs[0]->sent.size(), 1u);

    // An acknowledgement refused at once: no callback, so no further receive.
    factory.logs[0]->refuseSends = true;
    // The datagram still counts as handled although its acknowledgement could not be sent.
    EXPECT_TRUE(receive(socket, "x-audiocast-udpseqnr: 2"));
    EXPECT_TRUE(factory.logs[0]->receiveTimeouts.empty());
}

namespace {

// Runs a real engine against a run loop that the test turns by hand and sockets from the fake
// factory, so work the engine posts to the main loop stays queued until a test runs it.
struct AudiocastEngine : ::testing::Test {
    std::shared_ptr<ManualRunLoop> loop = std::make_shared<ManualRunLoop>();
    // Declared before the engine and so destroyed after it, because the engine's socket factory
    // points back to this object.
    SocketFactory factory;
    std::shared_ptr<AudioStreamEngine> engine = AudioStreamEngine::create();

    void SetUp() override {
        engine->mainRunLoop = loop;
        engine->audiocastSocketFactory = factory.make();
    }
    void TearDown() override {
        // Closes the channel before the engine itself is shut down.
        engine->shutdownPeriphery();
        engine->shutdown();
    }
    std::optional<std::string> pendingTitle() {
        // Takes the attributes' mutex, which is not recursive, so a test must not call this while
        // it holds that lock.
        std::lock_guard<std::mutex> lock(engine->audioAttributes.mutex);
        auto& tag = engine->audioAttributes.pendingTag;
        // Keeps two cases apart: "(no tag)" when nothing is pending, and nullopt when a tag is
        // pending without a title.
        return tag ? tag->title : std::optional<std::string>("(no tag)");
    }
    // The worker's side: the header scan found the channel's port.
    void offerChannel(std::string host, int port) {
        // Host and port are stored before the open is queued, because queueing takes the values of
        // that moment.
        engine->audiocastHostname.set(std::move(host));
        engine->audiocastPort = port;
        engine->queueDoAudiocastThread();
    }
};

}  // namespace

TEST_F(AudiocastEngine, OpensOnTheMainLoopAndAnnouncesAfterwards) {
    offerChannel("radio.example", 5000);
    // The next attempt clears host and port; the queued open keeps its own.
    engine->audiocastHostname.set(std::nullopt);
    // With both cleared before the loop turns, the checks on host and port below pass just because
    // the queued open carries its own values.
    engine->audiocastPort = 0;
    ASSERT_TRUE(factory.logs.empty()) << "nothing happens off the main loop";
    loop->runPosted();
    ASSERT_EQ(factory.logs.size(), 1u);
    EXPECT_EQ(factory.logs[0]->host, "radio.example");
    EXPECT_EQ(factory.logs[0]->port, 5000);
    EXPECT_TRUE(factory.logs[0]->sent.empty()) << "the announcement comes from a later turn";

    // The announcement is posted separately, so the test waits for it to reach the loop and then
    // runs it.
    ASSERT_TRUE(loop->waitAndRunPosted());
    EXPECT_EQ(factory.logs[0]->sent, std::vector<std::string>{"x-audiocast-udpport: 40123\r\n"});
}

TEST_F(AudiocastEngine, TitlesReplaceThePendingTagsTitleAndClearItsUrl) {
    offerChannel("radio.example", 5000);
    loop->runPosted();
    ASSERT_TRUE(loop->waitAndRunPosted());
    FakeUdpSocket& socket = *factory.sockets.at(0);
    // Reports the announcement as gone out, which arms the receive that the datagrams below
    // answer.
    sent(socket);

    {
        std::lock_guard<std::mutex> lock(engine->audioAttributes.mutex);
        // Stands for a title that came within the stream and has not been picked up yet.
        engine->audioAttributes.pendingTag = std::make_unique<MetaTag>(MetaTag{"In-band", "http://in.band/"});
    }
    receive(socket, "x-audiocast-udpseqnr: 3\nx-audiocast-streamtitle: Over UDP");
    {
        std::lock_guard<std::mutex> lock(engine->audioAttributes.mutex);
        ASSERT_TRUE(engine->audioAttributes.pendingTag);
        EXPECT_EQ(engine->audioAttributes.pendingTag->title, " Over UDP");
        // The in-band URL must not stay behind with a title that it did not come with.
        EXPECT_EQ(engine->audioAttributes.pendingTag->url, std::nullopt);
        // Emptied, so that the next title has to create a tag rather than change an existing one.
        engine->audioAttributes.pendingTag.reset();
    }
    EXPECT_EQ(factory.logs[0]->sent.back(), "x-audiocast-ack: 3\r\n");

    receive(socket, "x-audiocast-streamtitle: New tag");
    EXPECT_EQ(pendingTitle(), " New tag");
    receive(socket, "x-audiocast-udpseqnr: 4");
    EXPECT_EQ(pendingTitle(), " New tag") << "a datagram without a title leaves the tag";
}

// An engine holds one channel at a time: opening for the second address closes the socket of the
// first, whose log is kept for the check.
TEST_F(AudiocastEngine, ASecondOfferClosesTheFirstSocketFirst) {
    offerChannel("one.example", 5000);
    loop->runPosted();
    offerChannel("two.example", 6000);
    loop->runPosted();
    ASSERT_EQ(factory.logs.size(), 2u);
    EXPECT_TRUE(factory.logs[0]->closed);
    EXPECT_FALSE(factory.logs[1]->closed);
    EXPECT_EQ(factory.logs[1]->host, "two.example");
}

// Sets up one open channel and one open still in the queue, then asks for the close. Both must go,
// although the open was queued ahead of the close.
TEST_F(AudiocastEngine, ANewAddressClosesTheChannelAndDropsAQueuedOpen) {
    offerChannel("old.example", 5000);
    loop->runPosted();
    offerChannel("older.example", 5001);  // queued, not yet run
    engine->closeAudiocastChannelAsync();
    loop->runPosted();
    ASSERT_EQ(factory.logs.size(), 1u) << "the queued open of the old connection is dropped";
    EXPECT_TRUE(factory.logs[0]->closed);
    EXPECT_FALSE(engine->audiocastHandler);

    // A later connection opens a channel again.
    offerChannel("new.example", 5002);
    // The drop applies to opens queued before the close, not to those offered after it.
    loop->runPosted();
    ASSERT_EQ(factory.logs.size(), 2u);
    EXPECT_EQ(factory.logs[1]->host, "new.example");
}

// Calls the open directly, without the loop. Neither a missing nor an empty host will do, and the
// port must lie within 1 to 65535: cut to 16 bits, 70000 would turn into 4464 and reach some other
// port.
TEST_F(AudiocastEngine, NoChannelWithoutAUsableAddress) {
    struct Case {
        std::optional<std::string> host;
        int port;
    } cases[] = {{std::nullopt, 5000}, {"", 5000}, {"radio.example", 0}, {"radio.example", 70000},
                 {"radio.example", -1}};
    for (const Case& c : cases) {
        engine->audiocastHostname.set(c.host);
        engine->audiocastPort = c.port;
        engine->doAudiocastThread();
        EXPECT_FALSE(engine->audiocastHandler) << c.host.value_or("none") << ":" << c.port;
    }
    // The address is checked before a socket is asked for, so the factory was never called.
    EXPECT_TRUE(factory.logs.empty());
}

// The loop is not turned after the call, so the close cannot have been merely posted. TearDown()
// calls shutdownPeriphery() a second time, which must do no harm.
TEST_F(AudiocastEngine, ShutdownClosesTheChannel) {
    offerChannel("radio.example", 5000);
    loop->runPosted();
    engine->shutdownPeriphery();  // on the loop's thread: at once
    EXPECT_TRUE(factory.logs.at(0)->closed);
    EXPECT_FALSE(engine->audiocastHandler);
}

// The socket belongs to the main loop, so a shutdown called elsewhere has its close carried out on
// the loop's thread, which here is the test's own.
TEST_F(AudiocastEngine, ShutdownFromAnotherThreadClosesOnTheLoop) {
    offerChannel("radio.example", 5000);
    loop->runPosted();
    ASSERT_TRUE(loop->waitAndRunPosted());  // the announcement
    // Atomic, because the other thread sets it while this one reads it. The loop below keeps
    // turning until then, waiting at most 50 ms at a time so that the flag is looked at even when
    // nothing is posted.
    std::atomic<bool> done{false};
    std::thread facadeThread([&] {
        engine->shutdownPeriphery();
        done = true;
    });
    while (!done) loop->waitAndRunPosted(std::chrono::milliseconds(50));
    facadeThread.join();
    EXPECT_TRUE(factory.logs.at(0)->closed);
    EXPECT_FALSE(engine->audiocastHandler);
}
