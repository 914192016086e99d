// Each --hostile mode of tools/club-server does what it promises, seen
// through a plain socket.

#include "tests/support/ClubServer.h"
#include "tests/unit/tools/ClubServerClient.h"

#include <gtest/gtest.h>

#include <set>

using namespace clubtest;
using testsupport::ClubServer;

namespace {

// Takes the number of continuation bytes from the lead byte, checks that they are there and steps
// over the whole character. For C3 A9 the lead C3 gives one extra byte, A9 passes the 10xxxxxx
// test, and i moves on by two. Empty text is valid.
bool isValidUtf8(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
        } else if (c >= 0x80) {
            return false;  // a continuation byte without a lead, or a lead that UTF-8 never uses
        }
        // For a single byte the bound is raised by one, so plain ASCII at the very end passes. For
        // a lead byte it is the real size: a lone C3 at index 0 of a one-byte text gives 0 + 1 >=
        // 1 and is rejected before the loop below could read past the end.
        if (i + extra >= text.size() + (extra == 0)) return false;  // cut short
        for (std::size_t k = 1; k <= extra; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        }
        i += extra + 1;
    }
    return true;
}

// Serves both as the waiting condition of readUntil and for the checks after it. It parses again
// from the first byte each time and gives no blocks until the head is complete. metaint must be
// the server's interval, or audio bytes would be read as lengths.
std::vector<MetaBlock> blocksAfterHead(const RawClient& client, std::size_t metaint) {
    const Head head = parseHead(client.data());
    return head.size ? splitIcyBody(client.data().substr(head.size), metaint).blocks : std::vector<MetaBlock>{};
}

class ClubServerHostile : public ::testing::Test {
protected:
    TempDir dir;
    // Must stay below dir, as members are initialised in the order of declaration and this one
    // writes into that folder. gtest builds a new fixture for each test, so each gets its own file
    // of 2,000,000 bytes.
    std::string pattern = writePatternAudio(dir.file("pattern.bin"));
};

}  // namespace

TEST_F(ClubServerHostile, EndlessHeadersNeverEnd) {
    ClubServer server({"--hostile", "endless-headers"});
    RawClient client(server.port());
    client.get("/");
    // The fourth or so endless field proves that the server is in the mode; the further half
    // second then gives it time to end the head, which it must not do.
    ASSERT_TRUE(client.readUntilText("x-endless-3:"));
    client.readFor(500ms);
    EXPECT_EQ(client.data().rfind("HTTP/1.0 200 OK\r\n", 0), 0u);
    EXPECT_EQ(client.data().find("\r\n\r\n"), std::string::npos);
    EXPECT_EQ(client.end(), End::Open);
}

// The metadata faults send blocks even to a client that did not ask, every
// 8192 bytes when no interval is set.
TEST_F(ClubServerHostile, MetadataFaults) {
    {
        ClubServer server({"--hostile", "meta-255", "--title", "Same Title"});
        RawClient client(server.port());
        // The empty list replaces the default "Icy-MetaData: 1", so this client really does not
        // ask for metadata.
        client.get("/", {});
        ASSERT_TRUE(client.readUntil([&] { return blocksAfterHead(client, 8192).size() >= 3; }, 15s));
        EXPECT_EQ(parseHead(client.data()).field("icy-metaint"), "8192");
        for (const auto& block : blocksAfterHead(client, 8192)) {
            // 255 is the largest value the length byte can hold, making each block 255 * 16 = 4080
            // bytes of text.
            EXPECT_EQ(block.length, 255u);
            EXPECT_EQ(block.text.rfind("StreamTitle='Same Title';\0", 0), 0u) << "every block, changed or not";
        }
    }
    {
        ClubServer server({"--hostile", "meta-not-utf8", "--metaint", "1000", "--title", "Fine"});
        RawClient client(server.port());
        client.get("/");
        ASSERT_TRUE(client.readUntil([&] { return blocksAfterHead(client, 1000).size() >= 2; }, 15s));
        for (const auto& block : blocksAfterHead(client, 1000)) {
            // An empty block would have no text to be invalid, so in this mode even an unchanged
            // title must be sent again each time.
            ASSERT_GT(block.length, 0u);
            // Cuts off the NUL padding that fills the block up to a multiple of 16.
            const std::string text = block.text.substr(0, block.text.find('\0'));
            EXPECT_EQ(text.rfind("StreamTitle='", 0), 0u);
            EXPECT_FALSE(isValidUtf8(text));
            // Without this, a checker that refused any byte above ASCII would let the line before
            // it pass for the wrong reason.
            EXPECT_TRUE(isValidUtf8("StreamTitle='Caf\xC3\xA9';")) << "the checker itself";
        }
    }
}

TEST_F(ClubServerHostile, GarbageInPlaceOfAudio) {
    ClubServer server({"--hostile", "garbage", "--audio", pattern, "--metaint", "4000", "--title", "Framed"});
    RawClient client(server.port());
    client.get("/");
    ASSERT_TRUE(client.readUntil([&] { return blocksAfterHead(client, 4000).size() >= 2; }, 15s));
    const IcyBody body = splitIcyBody(client.data().substr(parseHead(client.data()).size), 4000);
    EXPECT_EQ(body.blocks[0].text.substr(0, 21), "StreamTitle='Framed';") << "blocks stay in place";
    EXPECT_EQ(positionOf(body.audio), -1) << "no audio of the file";
    // Two blocks mean at least 8000 audio bytes, plenty to meet over 200 of the 256 byte values,
    // while the pattern file, made of digits, could give no more than ten.
    std::set<char> values(body.audio.begin(), body.audio.end());
    EXPECT_GT(values.size(), 200u) << "random bytes";
}

TEST_F(ClubServerHostile, NeverAnswerKeepsQuiet) {
    ClubServer server({"--hostile", "never-answer"});
    RawClient client(server.port());
    client.get("/quiet");
    // Waiting for the log line shows that the request was received, so the silence measured next
    // is the server's choice and not a request still on its way.
    EXPECT_TRUE(server.waitForLog("request: GET /quiet HTTP/1.1"));
    client.readFor(1500ms);
    EXPECT_EQ(client.data(), "");
    EXPECT_EQ(client.end(), End::Open);
}

TEST_F(ClubServerHostile, DripSendsOneByteASecond) {
    ClubServer server({"--hostile", "drip"});
    // Taken before the connection is made, so elapsed can only overstate the sending time and a
    // slow machine does not break the upper bound.
    const auto begun = Clock::now();
    RawClient client(server.port());
    client.get("/");
    ASSERT_TRUE(client.readAtLeast(1));
    client.readFor(2000ms);
    const double elapsed = std::chrono::duration<double>(Clock::now() - begun).count();
    // The expected text is cut to however many bytes came, as their number depends on timing.
    EXPECT_EQ(client.data(), std::string("HTTP/1.0 200 OK").substr(0, client.data().size()));
    // The extra one allows for a first byte sent at once: after 2.1 s up to three bytes are
    // accepted.
    EXPECT_LE(double(client.data().size()), elapsed + 1);
}

TEST_F(ClubServerHostile, Redirects) {
    struct Case {
        std::string mode;
        std::string target;
        std::string location;  // "" here: the request's own address
    };
    const Case cases[] = {
        {"redirect-loop", "/loop?again=1", ""},
        {"redirect-file", "/", "file:///etc/passwd"},
    };
    for (const auto& c : cases) {
        ClubServer server({"--hostile", c.mode});
        RawClient client(server.port());
        client.get(c.target);
        EXPECT_EQ(client.readToEnd(), End::Closed);
        const Head head = parseHead(client.data());
        EXPECT_EQ(head.statusLine, "HTTP/1.0 302 Found");
        // The loop's address contains the port, known only after the server has started, and keeps
        // the query, so following it repeats the very same request.
        const std::string expected =
            c.location.empty() ? "http://127.0.0.1:" + std::to_string(server.port()) + c.target : c.location;
        EXPECT_EQ(head.field("Location"), expected);
    }
}

TEST_F(ClubServerHostile, LongContentLengthThenClose) {
    ClubServer server({"--hostile", "long-content-length", "--burst-seconds", "5"});
    RawClient client(server.port());
    client.get("/");
    // The close must be an orderly one, not a reset: the client sees a normal end after 65536 of
    // the 1000000000 bytes promised.
    EXPECT_EQ(client.readToEnd(20s), End::Closed);
    const Head head = parseHead(client.data());
    EXPECT_EQ(head.field("Content-Length"), "1000000000");
    EXPECT_EQ(client.data().size() - head.size, 65536u);
}

// The stream runs to the middle of the first block with text, then a TCP reset.
TEST_F(ClubServerHostile, ResetInTheMiddleOfABlock) {
    ClubServer server({"--hostile", "reset-in-meta", "--audio", pattern, "--metaint", "1000", "--burst-seconds", "1",
                       "--title", "Reset Here Please"});
    RawClient client(server.port());
    client.get("/");
    EXPECT_EQ(client.readToEnd(), End::Reset);
    const std::string body = client.data().substr(parseHead(client.data()).size);
    ASSERT_GT(body.size(), 1000u);
    // The audio before the block is still genuine, found somewhere in the pattern file, so the
    // fault begins only at the block.
    EXPECT_GE(positionOf(body.substr(0, 1000)), 0);
    // Read by hand because splitIcyBody drops an incomplete block. After 1000 audio bytes, index
    // 1000 is the length byte, and the text starts at 1001.
    const unsigned length = static_cast<unsigned char>(body[1000]);
    EXPECT_EQ(length, 2u);  // "StreamTitle='Reset Here Please';" is 32 bytes
    EXPECT_EQ(body.substr(1001), "StreamTitle='Res");  // half of its 32 bytes, then the reset
}
