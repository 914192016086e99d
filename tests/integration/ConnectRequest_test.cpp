// What the engine's request carries, as tools/club-server logs it.
#include "ConnectTestKit.h"
#include "tests/support/TestAudio.h"

#include <filesystem>

using namespace connecttest;
using enginetest::waitUntil;

namespace {

// Looks at the log as it stands, without waiting. A test must first wait for header lines of the
// same request, or a false result may only mean that the line is not logged yet.
bool logHas(const testsupport::ClubServer& server, const std::string& line) { return server.countLog(line) > 0; }

TEST(ConnectRequest, LiveStreamCarriesTheIcyHeadersAndNoRange) {
    testsupport::ClubServer server({"--metaint", "16000"});
    ASSERT_TRUE(server.running());
    EngineUnderTest e;
    e.engine->setStreamUrl(server.url("/"), false);
    ASSERT_TRUE(server.waitForLog("request: GET / HTTP/1.1"));
    // The request line alone is too early a mark: the absence checks below mean something only
    // once header lines are being logged.
    ASSERT_TRUE(server.waitForLog("header: x-audiocast-udpport: 60000"));
    EXPECT_TRUE(logHas(server, "header: icy-metadata: 1"));
    EXPECT_FALSE(logHas(server, "header: Range:"));
    EXPECT_FALSE(logHas(server, "header: User-Agent:"));
}

TEST(ConnectRequest, UserAgentOnlyWhenSetAndNotEmpty) {
    // An empty agent must act like none at all: only the first of the three cases may put a
    // User-Agent line in the request.
    for (const std::optional<std::string>& agent :
         {std::optional<std::string>("VelmoraTest/1.0"), std::optional<std::string>(""), std::optional<std::string>()}) {
        SCOPED_TRACE(agent ? "\"" + *agent + "\"" : "none");
        testsupport::ClubServer server;
        ASSERT_TRUE(server.running());
        EngineUnderTest e;
        // Set before the address, because the worker is already running and may build its request
        // as soon as it has one.
        e.engine->setUserAgent(agent);
        e.engine->setStreamUrl(server.url("/"), false);
        ASSERT_TRUE(server.waitForLog("header: x-audiocast-udpport: 60000"));
        ASSERT_TRUE(server.waitForLog("header: icy-metadata: 1"));
        if (agent && !agent->empty()) {
            EXPECT_TRUE(logHas(server, "header: User-Agent: " + *agent));
        } else {
            EXPECT_FALSE(logHas(server, "header: User-Agent:"));
        }
    }
}

TEST(ConnectRequest, FileDownloadAsksForItsRange) {
    const std::string tone = testsupport::toneFile({testsupport::ToneFormat::Mp3Cbr, 440, 20});
    ASSERT_FALSE(tone.empty());
    // The server is given the directory and the request names the file: /tmp/a/tone.mp3 would be
    // served from /tmp/a and asked for as /files/tone.mp3.
    const std::string dir = std::filesystem::path(tone).parent_path();
    const std::string name = std::filesystem::path(tone).filename();
    testsupport::ClubServer server({"--files", dir});
    ASSERT_TRUE(server.running());
    EngineUnderTest e;
    e.engine->setStreamUrl(server.url("/files/" + name), true);
    ASSERT_TRUE(server.waitForLog("request: GET /files/" + name));
    // The range starts at byte 0 and has no end, so it covers the whole file.
    ASSERT_TRUE(server.waitForLog("header: Range: bytes=0-"));
    EXPECT_TRUE(logHas(server, "header: icy-metadata: 1"));
    // The server honoured the range from byte 0: seeking is allowed and the
    // file's length is known.
    EXPECT_TRUE(waitUntil([&] { return e.engine->isFileSeekAllowed.load(); }));
    // Polled, since the worker fills these in on its own thread after the response arrives.
    EXPECT_TRUE(waitUntil([&] { return e.engine->audioAttributes.contentLength > 0; }));
    EXPECT_TRUE(e.engine->isFileDownload);
}

}  // namespace
