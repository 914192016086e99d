// The live stream of tools/club-server, seen through a plain socket: the
// head on each of its roads, the ICY interleaving, titles, the broadcast
// clock (burst, two listeners, reconnects), the stream faults and the
// control addresses.

#include "tests/support/ClubServer.h"
#include "tests/support/TestAudio.h"
#include "tests/unit/tools/ClubServerClient.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <regex>

using namespace clubtest;
using testsupport::ClubServer;

namespace {

// The body after the head once the head has arrived.
std::string bodyOf(const RawClient& client) {
    const Head head = parseHead(client.data());
    return head.size ? client.data().substr(head.size) : "";
}

// Reads until the head and bodyBytes of body have arrived.
bool readBody(RawClient& client, std::size_t bodyBytes, std::chrono::milliseconds timeout = 15s) {
    return client.readUntil(
        [&] {
            const Head head = parseHead(client.data());
            return head.size && client.data().size() >= head.size + bodyBytes;
        },
        timeout);
}

// "stream: connection N starts at P, live L" for connection number.
std::pair<std::int64_t, std::int64_t> streamStart(const ClubServer& server, int number) {
    const std::regex line("stream: connection " + std::to_string(number) + " starts at (-?\\d+), live (-?\\d+)");
    for (const auto& text : server.logLines()) {
        std::smatch m;
        if (std::regex_search(text, m, line)) return {std::stoll(m[1]), std::stoll(m[2])};
    }
    ADD_FAILURE() << "no start logged for connection " << number;
    return {-1, -1};
}

std::string httpGetAll(int port, const std::string& target) {
    RawClient client(port);
    client.get(target, {});
    client.readToEnd();
    return client.data();
}

class ClubServerStream : public ::testing::Test {
protected:
    TempDir dir;
    std::string pattern = writePatternAudio(dir.file("pattern.bin"));
};

}  // namespace

// Every road of the head carries the same ICY facts; the audio follows the
// empty line that ends them.
TEST_F(ClubServerStream, HeadOnEveryRoad) {
    struct Case {
        std::vector<std::string> args;
        std::string statusLine;
        bool linesInBody;
    };
    const Case cases[] = {
        {{}, "HTTP/1.0 200 OK", false},
        {{"--status", "icy"}, "ICY 200 OK", false},
        {{"--status", "http11"}, "HTTP/1.1 200 OK", false},
        {{"--headers-in-body"}, "HTTP/1.0 200 OK", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statusLine + (c.linesInBody ? " with the lines in the body" : ""));
        std::vector<std::string> args = {"--audio", pattern, "--byte-rate", "64000", "--metaint", "8000", "--icy-br", "128",
                                         "--icy-genre", "Pop", "--icy-url", "http://club.example/",
                                         "--icy-name", "Velmora", "--udp-port", "0"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ClubServer server(args);
        RawClient client(server.port());
        client.get("/");
        ASSERT_TRUE(readBody(client, 8600));
        const Head head = parseHead(client.data());
        EXPECT_EQ(head.statusLine, c.statusLine);
        Head icy = head;
        std::size_t audioStart = head.size;
        if (c.linesInBody) {
            EXPECT_EQ(head.fields.size(), 0u) << "the head is the status line and an empty line only";
            icy = parseHeaderLines(client.data(), head.size);
            ASSERT_NE(icy.size, 0u);
            audioStart += icy.size;
            const std::string lines = client.data().substr(head.size, icy.size);
            EXPECT_NE(lines.find("icy-metaint:8000\r\n\r\n"), std::string::npos)
                << "icy-metaint is the last line: " << lines;
            EXPECT_EQ(icy.field("content-type"), "audio/mpeg");
        } else {
            EXPECT_EQ(head.field("Content-Type"), "audio/mpeg");
        }
        EXPECT_EQ(icy.field("icy-metaint"), "8000");
        EXPECT_EQ(icy.field("icy-br"), "128");
        EXPECT_EQ(icy.field("icy-genre"), "Pop");
        EXPECT_EQ(icy.field("icy-url"), "http://club.example/");
        EXPECT_EQ(icy.field("icy-name"), "Velmora");
        const auto udp = icy.field("x-audiocast-udpport");
        ASSERT_TRUE(udp);
        EXPECT_GT(std::stoi(*udp), 0);
        // The interval counts from the first audio byte, after the lines.
        const IcyBody body = splitIcyBody(client.data().substr(audioStart), 8000);
        ASSERT_GE(body.blocks.size(), 1u);
        EXPECT_GE(positionOf(body.audio), 0) << "audio right after the lines, blocks exactly every 8000 bytes";
        if (c.statusLine == "HTTP/1.1 200 OK") {
            EXPECT_EQ(head.field("Connection"), "close");
        }
    }
}

// A request without "Icy-MetaData: 1" gets no interval and no blocks.
TEST_F(ClubServerStream, NoMetadataUnlessAsked) {
    ClubServer server({"--audio", pattern, "--metaint", "1000", "--title", "T"});
    RawClient client(server.port());
    client.get("/", {});
    ASSERT_TRUE(readBody(client, 3000));
    EXPECT_FALSE(parseHead(client.data()).field("icy-metaint"));
    EXPECT_GE(positionOf(bodyOf(client)), 0) << "the body is audio only";
}

// One block after every metaint audio bytes: the first carries the title,
// zero-padded to whole 16-byte units; the next ones are empty while the
// title stays; the audio runs on across the blocks without a gap.
TEST_F(ClubServerStream, MetadataBlocksAtEveryInterval) {
    ClubServer server({"--audio", pattern, "--byte-rate", "20000", "--metaint", "1000", "--title", "Artist - Song",
                       "--stream-url", "http://club.example/now"});
    RawClient client(server.port());
    client.get("/");
    ASSERT_TRUE(readBody(client, 6 * 1001 + 80));
    const IcyBody body = splitIcyBody(bodyOf(client), 1000);
    ASSERT_GE(body.blocks.size(), 5u);
    const std::string text = "StreamTitle='Artist - Song';StreamUrl='http://club.example/now';";
    const unsigned units = unsigned((text.size() + 15) / 16);
    EXPECT_EQ(body.blocks[0].length, units);
    EXPECT_EQ(body.blocks[0].text, text + std::string(units * 16 - text.size(), '\0'));
    for (std::size_t i = 0; i < body.blocks.size(); ++i) {
        EXPECT_EQ(body.blocks[i].audioBefore, (i + 1) * 1000);
        if (i > 0) {
            EXPECT_EQ(body.blocks[i].length, 0u) << "block " << i << " repeats an unchanged title";
        }
    }
    EXPECT_GE(positionOf(body.audio), 0) << "the audio between the blocks is one unbroken run";
}

// Titles move on every --title-every seconds; a block carries text only
// when the title changed since the connection's last block.
TEST_F(ClubServerStream, TitlesMoveOnAndOnlyChangesAreSent) {
    ClubServer server({"--audio", pattern, "--byte-rate", "8000", "--metaint", "200", "--title", "First",
                       "--title", "Second", "--title-every", "0.4"});
    RawClient client(server.port());
    client.get("/");
    std::vector<std::string> texts;
    ASSERT_TRUE(client.readUntil(
        [&] {
            texts.clear();
            for (const auto& block : splitIcyBody(bodyOf(client), 200).blocks) {
                if (block.length) texts.push_back(block.text.substr(0, block.text.find('\0')));
            }
            return texts.size() >= 3;
        },
        20s));
    EXPECT_EQ(texts[0], "StreamTitle='First';");
    EXPECT_EQ(texts[1], "StreamTitle='Second';");
    EXPECT_EQ(texts[2], "StreamTitle='First';");
}

// The control address sets the title at once (URL-decoded), and drops
// every stream connection at once.
TEST_F(ClubServerStream, ControlSetsTitleAndDropsStreams) {
    ClubServer server({"--audio", pattern, "--byte-rate", "8000", "--metaint", "400", "--title", "Before"});
    RawClient first(server.port());
    first.get("/");
    ASSERT_TRUE(readBody(first, 500));

    const std::string answer = httpGetAll(server.port(), "/control/title?text=Caf%C3%A9+Night%20Live");
    EXPECT_EQ(parseHead(answer).statusLine, "HTTP/1.0 200 OK");
    EXPECT_EQ(answer.substr(parseHead(answer).size), "ok");
    std::string lastText;
    ASSERT_TRUE(first.readUntil(
        [&] {
            for (const auto& block : splitIcyBody(bodyOf(first), 400).blocks) {
                if (block.length) lastText = block.text.substr(0, block.text.find('\0'));
            }
            return lastText != "StreamTitle='Before';" && !lastText.empty();
        },
        10s));
    EXPECT_EQ(lastText, "StreamTitle='Caf\xC3\xA9 Night Live';");

    RawClient second(server.port());
    second.get("/");
    ASSERT_TRUE(readBody(second, 10));
    const std::string dropped = httpGetAll(server.port(), "/control/drop");
    EXPECT_EQ(dropped.substr(parseHead(dropped).size), "ok");
    EXPECT_EQ(first.readToEnd(5s), End::Closed);
    EXPECT_EQ(second.readToEnd(5s), End::Closed);

    EXPECT_EQ(parseHead(httpGetAll(server.port(), "/control/title")).statusLine, "HTTP/1.0 400 Bad Request");
}

// The burst arrives at once and starts exactly burst bytes before the live position.
TEST_F(ClubServerStream, BurstIsTheLastSecondsAtOnce) {
    ClubServer server({"--audio", pattern, "--byte-rate", "1000", "--burst-seconds", "20"});
    const auto begun = Clock::now();
    RawClient client(server.port());
    client.get("/");
    ASSERT_TRUE(readBody(client, 20000, 30s));
    // Paced, 20000 bytes would take 20 s; sent at once they take far less.
    EXPECT_LT(Clock::now() - begun, 10s);
    const auto [start, live] = streamStart(server, 1);
    EXPECT_EQ(live - start, 20000);
    EXPECT_EQ(positionOf(bodyOf(client).substr(0, 100)), start);
}

// Two listeners get the same byte at the same moment; a reconnect's burst
// overlaps what the listener had, byte for byte.
TEST_F(ClubServerStream, OneBroadcastClockForEveryone) {
    ClubServer server({"--audio", pattern, "--byte-rate", "4000", "--burst-seconds", "2"});
    RawClient a(server.port());
    a.get("/");
    ASSERT_TRUE(readBody(a, 9000));  // the burst and a second of live audio
    RawClient b(server.port());
    b.get("/");
    ASSERT_TRUE(readBody(b, 8000));
    // Read both for a while: their newest bytes are the same broadcast moment.
    a.readFor(1500ms);
    b.readFor(100ms);
    a.readFor(100ms);
    const std::string bodyA = bodyOf(a);
    const std::string bodyB = bodyOf(b);
    const std::int64_t startA = positionOf(bodyA.substr(0, 100));
    const std::int64_t startB = positionOf(bodyB.substr(0, 100));
    ASSERT_GE(startA, 0);
    ASSERT_GE(startB, 0);
    const std::int64_t endA = startA + std::int64_t(bodyA.size());
    const std::int64_t endB = startB + std::int64_t(bodyB.size());
    EXPECT_LE(std::llabs(endA - endB), 4000) << "more than a second apart";
    EXPECT_GE(positionOf(bodyA), 0);

    // Drop a; its reconnect starts 2 s back and so repeats audio a already had.
    httpGetAll(server.port(), "/control/drop");
    a.readToEnd(5s);
    const std::int64_t lastA = startA + std::int64_t(bodyOf(a).size());
    RawClient again(server.port());
    again.get("/");
    ASSERT_TRUE(readBody(again, 100));
    const std::int64_t startAgain = positionOf(bodyOf(again).substr(0, 100));
    EXPECT_LT(startAgain, lastA) << "the burst overlaps what was sent";
    EXPECT_GT(startAgain, lastA - 8000 - 4000) << "by about the burst";
}

// --drop-after closes after exactly N body bytes, for the first K
// connections only; --silent-after stops sending but keeps the connection.
TEST_F(ClubServerStream, DropAndSilenceAfterBodyBytes) {
    {
        ClubServer server({"--audio", pattern, "--burst-seconds", "1", "--drop-after", "3000", "--drop-count", "1",
                           "--metaint", "1000"});
        RawClient first(server.port());
        first.get("/");
        EXPECT_EQ(first.readToEnd(), End::Closed);
        EXPECT_EQ(bodyOf(first).size(), 3000u);
        RawClient second(server.port());
        second.get("/");
        EXPECT_TRUE(readBody(second, 6000));
        EXPECT_EQ(second.end(), End::Open);
    }
    {
        ClubServer server({"--audio", pattern, "--burst-seconds", "1", "--silent-after", "2000"});
        RawClient client(server.port());
        client.get("/");
        ASSERT_TRUE(readBody(client, 2000));
        client.readFor(1500ms);
        EXPECT_EQ(bodyOf(client).size(), 2000u);
        EXPECT_EQ(client.end(), End::Open);
    }
}

// --respond answers every stream request with that status and a short body.
TEST_F(ClubServerStream, RespondWithStatus) {
    struct Case {
        int code;
        std::string statusLine;
    };
    for (const Case& c : {Case{404, "HTTP/1.0 404 Not Found"}, Case{503, "HTTP/1.0 503 Service Unavailable"}}) {
        ClubServer server({"--respond", std::to_string(c.code)});
        const std::string answer = httpGetAll(server.port(), "/");
        const Head head = parseHead(answer);
        EXPECT_EQ(head.statusLine, c.statusLine);
        EXPECT_EQ(answer.substr(head.size), c.statusLine.substr(9) + "\n");
    }
}

// The control address switches that answer at run time: a full server that
// plays again, or one that fills up; a bad code changes nothing.
TEST_F(ClubServerStream, ControlSwitchesTheAnswer) {
    ClubServer server({"--audio", pattern, "--respond", "503"});
    const auto streamHead = [&] {
        RawClient client(server.port());
        client.get("/");
        EXPECT_TRUE(readBody(client, 0));
        return parseHead(client.data()).statusLine;
    };
    EXPECT_EQ(streamHead(), "HTTP/1.0 503 Service Unavailable");
    struct Case {
        const char* query;
        const char* answer;
        const char* streamAfter;
    };
    for (const Case& c : {Case{"?code=off", "HTTP/1.0 200 OK", "HTTP/1.0 200 OK"},
                          Case{"?code=404", "HTTP/1.0 200 OK", "HTTP/1.0 404 Not Found"},
                          Case{"?code=99", "HTTP/1.0 400 Bad Request", "HTTP/1.0 404 Not Found"},
                          Case{"?code=5O3", "HTTP/1.0 400 Bad Request", "HTTP/1.0 404 Not Found"},
                          Case{"", "HTTP/1.0 400 Bad Request", "HTTP/1.0 404 Not Found"},
                          Case{"?code=503", "HTTP/1.0 200 OK", "HTTP/1.0 503 Service Unavailable"}}) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(parseHead(httpGetAll(server.port(), std::string("/control/respond") + c.query)).statusLine, c.answer);
        EXPECT_EQ(streamHead(), c.streamAfter);
    }
    EXPECT_EQ(server.countLog("control: respond off"), 1u);
}

// --drip sends the body at its own rate, whatever the byte rate.
TEST_F(ClubServerStream, DripPacesTheBody) {
    ClubServer server({"--audio", pattern, "--drip", "200", "--burst-seconds", "5"});
    const auto begun = Clock::now();
    RawClient client(server.port());
    client.get("/");
    ASSERT_TRUE(readBody(client, 1));
    client.readFor(1500ms);
    const double elapsed = std::chrono::duration<double>(Clock::now() - begun).count();
    EXPECT_LE(double(bodyOf(client).size()), 200 * elapsed + 1) << "faster than the drip rate";
    EXPECT_GE(positionOf(bodyOf(client)), 0);
}

// Every request line and header line is logged as received; bad requests
// get clear answers and the server goes on serving; SIGTERM ends it cleanly.
TEST_F(ClubServerStream, LogsRequestsAndSurvivesBadOnes) {
    ClubServer server({"--audio", pattern, "--respond", "404"});
    {
        RawClient client(server.port());
        client.send("GET /any/path?x=1 HTTP/1.1\r\nHost: here\r\nIcy-MetaData: 1\r\nX-Odd:   spaced  \r\n\r\n");
        client.readToEnd();
    }
    EXPECT_TRUE(server.waitForLog("header: X-Odd:   spaced  "));
    const auto lines = server.logLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "request: GET /any/path?x=1 HTTP/1.1"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "header: Icy-MetaData: 1"), lines.end());

    struct Case {
        std::string request;
        std::string statusLine;
    };
    const Case cases[] = {
        {"GET / HTTP/1.1\r\nX-Big: " + std::string(20000, 'a') + "\r\n\r\n", "HTTP/1.0 431 Request Header Fields Too Large"},
        {std::string(17000, 'b'), "HTTP/1.0 431 Request Header Fields Too Large"},
        {"nonsense\r\n\r\n", "HTTP/1.0 400 Bad Request"},
        {"POST / HTTP/1.1\r\nContent-Length: 0\r\n\r\n", "HTTP/1.0 405 Method Not Allowed"},
        {std::string("GET /\0\xff HTTP/1.1\r\n\r\n", 20), "HTTP/1.0 404 Not Found"},
    };
    for (const auto& c : cases) {
        RawClient client(server.port());
        client.send(c.request);
        client.readToEnd();
        EXPECT_EQ(parseHead(client.data()).statusLine, c.statusLine);
    }
    EXPECT_EQ(parseHead(httpGetAll(server.port(), "/")).statusLine, "HTTP/1.0 404 Not Found");
    EXPECT_EQ(server.stop(), 0);
}

// A bad switch ends the server before its ready line, with status 2 and a
// message that names the switch.
TEST(ClubServerSwitches, BadSwitchesAreRefused) {
    TempDir dir;
    struct Case {
        std::string args;
        std::string message;
    };
    const Case cases[] = {
        {"--port abc", "--port"},
        {"--port 70000", "--port"},
        {"--status shout", "--status"},
        {"--hostile nice", "--hostile"},
        {"--metaint", "--metaint wants a value"},
        {"--no-such-switch", "unknown switch --no-such-switch"},
        {"--xml-zone XYZ", "--xml-zone"},
        {"--title-every -1", "--title-every"},
        {"--audio /nonexistent/audio.mp3", "--audio"},
        {"--headers-in-body=yes", "--headers-in-body takes no value"},
    };
    for (const auto& c : cases) {
        const std::string out = dir.file("out.txt");
        const int status =
            std::system((std::string(CLUB_SERVER_PATH) + " --port 0 " + c.args + " >" + out + " 2>&1").c_str());
        const std::string text = testsupport::readFileBytes(out);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << c.args;
        EXPECT_NE(text.find(c.message), std::string::npos) << c.args << ": " << text;
        EXPECT_EQ(text.find("listening on"), std::string::npos) << c.args;
    }
}

// Many listeners at once all get the stream.
TEST_F(ClubServerStream, ManyListenersAtOnce) {
    ClubServer server({"--audio", pattern, "--burst-seconds", "1"});
    std::vector<std::unique_ptr<RawClient>> clients;
    for (int i = 0; i < 100; ++i) {
        clients.push_back(std::make_unique<RawClient>(server.port()));
        clients.back()->get("/");
    }
    for (auto& client : clients) EXPECT_TRUE(readBody(*client, 16000));
}

// restart() brings the server back on the same port.
TEST_F(ClubServerStream, RestartKeepsThePort) {
    ClubServer server({"--audio", pattern});
    const int port = server.port();
    server.restart();
    EXPECT_EQ(server.port(), port);
    RawClient client(port);
    client.get("/");
    EXPECT_TRUE(readBody(client, 100));
}
