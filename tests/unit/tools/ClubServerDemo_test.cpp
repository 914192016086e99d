// The demo station of tools/club-server (--demo, for scripts/run): the
// club's titles every 16000 bytes, and the demo music, whole MP3 frames
// that loop without a seam; without ffmpeg, silent frames.

#include "tests/support/ClubServer.h"
#include "tests/unit/tools/ClubServerClient.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

using namespace clubtest;
using testsupport::ClubServer;

namespace {

constexpr std::size_t kMetaint = 16000;
constexpr std::size_t kLoopFrames = 1838;  // the demo music's 48 s

// The MPEG-1 Layer III frames of bytes from the first frame header on, as
// long as they follow one another; each must be 128 kbit/s, 44.1 kHz, stereo.
std::vector<std::string> framesOf(const std::string& bytes, bool& allStereo128k) {
    std::vector<std::string> frames;
    allStereo128k = true;
    std::size_t pos = 0;
    while (pos + 4 <= bytes.size() && !(std::uint8_t(bytes[pos]) == 0xFF && (std::uint8_t(bytes[pos + 1]) & 0xFE) == 0xFA)) {
        ++pos;
    }
    while (pos + 4 <= bytes.size()) {
        const auto b1 = std::uint8_t(bytes[pos + 1]);
        const auto b2 = std::uint8_t(bytes[pos + 2]);
        const auto b3 = std::uint8_t(bytes[pos + 3]);
        if (std::uint8_t(bytes[pos]) != 0xFF || (b1 & 0xFE) != 0xFA) break;
        allStereo128k = allStereo128k && (b2 >> 4) == 9 && ((b2 >> 2) & 3) == 0 && (b3 >> 6) != 3;
        const std::size_t length = 417 + ((b2 >> 1) & 1);
        if (pos + length > bytes.size()) break;
        frames.push_back(bytes.substr(pos, length));
        pos += length;
    }
    return frames;
}

struct Heard {
    Head head;
    IcyBody body;
};

Heard listen(int port, std::chrono::milliseconds timeout, std::size_t audioBytes) {
    RawClient client(port);
    client.get("/");
    client.readUntil([&] {
        const Head head = parseHead(client.data());
        return head.size && splitIcyBody(client.data().substr(head.size), kMetaint).audio.size() >= audioBytes;
    }, timeout);
    Heard heard{parseHead(client.data()), {}};
    if (heard.head.size) heard.body = splitIcyBody(client.data().substr(heard.head.size), kMetaint);
    return heard;
}

}  // namespace

TEST(ClubServerDemo, TheDemoStationPlaysTheClubsMusicAndTitles) {
    // The first run on a machine makes the music with ffmpeg (some seconds); the server waits for it.
    ClubServer server({"--demo", "--title-every", "0.3", "--burst-seconds", "110"});
    // More than two loops of burst at once, then some seconds live for the titles to change.
    const Heard heard = listen(server.port(), 30s, 110 * 16000 + 4 * kMetaint);
    EXPECT_EQ(heard.head.field("icy-metaint"), "16000");
    EXPECT_EQ(heard.head.field("icy-name"), "Velmora Oriso Radio");
    EXPECT_EQ(heard.head.field("icy-br"), "128");

    std::set<std::string> titles;
    for (const auto& block : heard.body.blocks) {
        if (block.length == 0) continue;
        const std::string text = block.text.substr(0, block.text.find('\0'));
        ASSERT_EQ(text.rfind("StreamTitle='Velmora Oriso Radio - ", 0), 0u) << text;
        titles.insert(text);
    }
    EXPECT_GE(titles.size(), 2u) << "the titles move on";

    bool stereo128k = false;
    const std::vector<std::string> frames = framesOf(heard.body.audio, stereo128k);
    EXPECT_TRUE(stereo128k) << "MPEG-1 Layer III, 128 kbit/s, 44.1 kHz, stereo";
    ASSERT_GT(frames.size(), 2 * kLoopFrames + 100) << "whole frames across the loop's end: " << frames.size();
    // The loop is exactly the 48 s of music: every frame comes back 1838 frames
    // later, wherever the loop's end falls (a longer loop, or the 30 s tone, would not).
    std::size_t repeated = 0;
    for (std::size_t i = 0; i + kLoopFrames < frames.size(); ++i) repeated += frames[i] == frames[i + kLoopFrames];
    EXPECT_EQ(repeated, frames.size() - kLoopFrames);
    EXPECT_NE(frames[0], frames[1]) << "music, not a repeated frame";
}

TEST(ClubServerDemo, SwitchesGivenBesideDemoStillHold) {
    ClubServer server({"--demo", "--metaint", "8000", "--title", "Own Title", "--icy-name", "Elsewhere"});
    RawClient client(server.port());
    client.get("/");
    ASSERT_TRUE(client.readUntilText("StreamTitle="));
    const Head head = parseHead(client.data());
    EXPECT_EQ(head.field("icy-metaint"), "8000");
    EXPECT_EQ(head.field("icy-name"), "Elsewhere");
    EXPECT_EQ(head.field("icy-genre"), "House");
    EXPECT_NE(client.data().find("StreamTitle='Own Title';"), std::string::npos);
}

TEST(ClubServerDemo, WithoutFfmpegTheDemoStationSendsSilentFrames) {
    TempDir cache;  // no music made before
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    const std::string oldTmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    ::setenv("PATH", "/nonexistent", 1);
    ::setenv("TMPDIR", cache.path().c_str(), 1);
    {
        ClubServer server({"--demo", "--burst-seconds", "2"});
        const Heard heard = listen(server.port(), 10s, 20000);
        EXPECT_EQ(heard.head.field("icy-metaint"), "16000");
        bool stereo128k = false;
        const std::vector<std::string> frames = framesOf(heard.body.audio, stereo128k);
        ASSERT_GT(frames.size(), 10u);
        for (const auto& frame : frames) {
            EXPECT_EQ(frame.find_first_not_of('\0', 4), std::string::npos) << "silence";
        }
    }
    ::setenv("PATH", oldPath.c_str(), 1);
    if (oldTmp.empty()) {
        ::unsetenv("TMPDIR");
    } else {
        ::setenv("TMPDIR", oldTmp.c_str(), 1);
    }
}
