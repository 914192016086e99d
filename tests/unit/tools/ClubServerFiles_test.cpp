// Files with byte ranges, playlists and the now-playing document of
// tools/club-server, seen through a plain socket.

#include "tests/support/ClubServer.h"
#include "tests/unit/tools/ClubServerClient.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <regex>

using namespace clubtest;
using testsupport::ClubServer;

namespace {

// Every answer here ends with the server closing the connection.
Answer fetchWhole(int port, const std::string& target, const std::vector<std::string>& headers = {},
                  const std::string& method = "GET") {
    // The limit is fetch's default of 20 s; a connection still open by then comes back as
    // End::Open and one cut by a TCP reset as End::Reset, and both fail the next check. It is an
    // EXPECT because the function returns a value, which gtest's ASSERT macros do not allow.
    Answer answer = fetch(port, target, headers, method);
    EXPECT_EQ(answer.end, End::Closed) << target;
    return answer;
}

// The stream is a temporary, so it is flushed and closed at the end of the statement; the bytes
// are on disk before a test starts the server that reads them.
void writeFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

}  // namespace

TEST(ClubServerFiles, RangesAndTypes) {
    TempDir dir;
    // One hundred numbers of ten digits, "0000000000" to "0000000099". Because the content tells
    // its position, a slice taken from the wrong offset does not compare equal, where a constant
    // filler would hide it.
    const std::string bytes = patternBytes(0, 1000);
    // The four files hold the same bytes, so only the ending of the name can account for different
    // types further down.
    for (const char* name : {"tone.mp3", "tone.aac", "tone.m4a", "tone.bin"}) writeFile(dir.file(name), bytes);
    ClubServer server({"--files", dir.path()});

    struct Case {
        std::string range;  // "" for none
        std::string statusLine;
        std::string contentRange;  // "" for none
        std::size_t first, count;  // expected body, from bytes
    };
    const Case cases[] = {
        {"", "HTTP/1.0 200 OK", "", 0, 1000},
        {"bytes=100-", "HTTP/1.0 206 Partial Content", "bytes 100-999/1000", 100, 900},
        {"bytes=100-199", "HTTP/1.0 206 Partial Content", "bytes 100-199/1000", 100, 100},
        {"bytes=0-", "HTTP/1.0 206 Partial Content", "bytes 0-999/1000", 0, 1000},
        {"bytes=900-5000", "HTTP/1.0 206 Partial Content", "bytes 900-999/1000", 900, 100},
        {"bytes=-10", "HTTP/1.0 206 Partial Content", "bytes 990-999/1000", 990, 10},
        {"bytes=999-", "HTTP/1.0 206 Partial Content", "bytes 999-999/1000", 999, 1},
        {"bytes=1000-", "HTTP/1.0 416 Range Not Satisfiable", "bytes */1000", 0, 0},
        {"bytes=5000-6000", "HTTP/1.0 416 Range Not Satisfiable", "bytes */1000", 0, 0},
        {"bytes=abc", "HTTP/1.0 200 OK", "", 0, 1000},
        {"bytes=0-1,5-6", "HTTP/1.0 200 OK", "", 0, 1000},
        {"bytes=20-10", "HTTP/1.0 200 OK", "", 0, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("Range: " + c.range);
        // An empty range sends no Range header at all, which is a different request from one with
        // an empty value.
        const Answer a = fetchWhole(server.port(), "/files/tone.mp3", c.range.empty() ? std::vector<std::string>{}
                                                                                 : std::vector<std::string>{"Range: " + c.range});
        // Comparing an absent Content-Range as "" lets the same line also prove that a 200 answer
        // does not carry the field.
        EXPECT_EQ(a.head.statusLine, c.statusLine);
        EXPECT_EQ(a.head.field("Content-Range").value_or(""), c.contentRange);
        // A 416 answer is judged by its status line and Content-Range only; its body and
        // Content-Length are left open here.
        if (c.statusLine.find("416") == std::string::npos) {
            EXPECT_EQ(a.body, bytes.substr(c.first, c.count));
            // The field is an optional, and an empty optional never equals a string, so a missing
            // Content-Length fails here too.
            EXPECT_EQ(a.head.field("Content-Length"), std::to_string(c.count));
        }
    }

    const std::pair<std::string, std::string> types[] = {
        {"tone.mp3", "audio/mpeg"}, {"tone.aac", "audio/aac"}, {"tone.m4a", "audio/mp4"},
        {"tone.bin", "application/octet-stream"}};
    for (const auto& [name, type] : types) {
        EXPECT_EQ(fetchWhole(server.port(), "/files/" + name).head.field("Content-Type"), type) << name;
    }
    // fetch does nothing special for HEAD: whatever follows the head would land in the body. The
    // two checks together demand the length a GET would report and not a single byte after the
    // empty line.
    const Answer head = fetchWhole(server.port(), "/files/tone.mp3", {}, "HEAD");
    EXPECT_EQ(head.head.field("Content-Length"), "1000");
    EXPECT_EQ(head.body, "");
}

// Nothing outside --files is ever served, however it is named.
TEST(ClubServerFiles, NoPathOutsideTheFolder) {
    // The secret lies beside the served folder, one level up, so a single ".." that got through
    // would reach it.
    TempDir dir;
    const std::string served = dir.file("served");
    std::filesystem::create_directories(served + "/sub");
    writeFile(dir.file("secret.txt"), "SECRET");
    writeFile(served + "/sub/inner.aac", "inner");
    // The link's own path is inside the served folder and only its target is outside, so checking
    // the text of the request path is not enough to pass this case.
    std::filesystem::create_symlink(dir.file("secret.txt"), served + "/link-out.mp3");
    ClubServer server({"--files", served});

    // These go out exactly as written, since RawClient neither resolves ".." nor decodes escapes
    // as a browser or HTTP library might. The list covers plain and escaped dots in both cases of
    // hex, absolute paths behind a double or escaped slash, the link, a missing file, folders
    // instead of files, and an escaped NUL inside a name.
    for (const std::string target : {"/files/../secret.txt", "/files/%2e%2e/secret.txt", "/files/sub/../../secret.txt",
                                     "/files/sub/%2E%2E/%2E%2E/secret.txt", "/files//etc/passwd",
                                     "/files/%2Fetc%2Fpasswd", "/files/link-out.mp3", "/files/missing.mp3",
                                     "/files/sub", "/files/", "/files/sub%00/inner.aac"}) {
        const Answer a = fetchWhole(server.port(), target);
        EXPECT_EQ(a.head.statusLine, "HTTP/1.0 404 Not Found") << target;
        // The body is searched as well as the status line, so a 404 that still carried the file's
        // content would fail; "root:" is what a passwd file would show.
        EXPECT_EQ(a.body.find("SECRET"), std::string::npos) << target;
        EXPECT_EQ(a.body.find("root:"), std::string::npos) << target;
    }
    // This success shows that the 404s above do not come from a server that refuses everything or
    // cannot reach subfolders.
    EXPECT_EQ(fetchWhole(server.port(), "/files/sub/inner.aac").body, "inner");
    // This path would end inside the folder, and is refused all the same: ".." is not accepted
    // even where it does no harm.
    EXPECT_EQ(fetchWhole(server.port(), "/files/sub/../sub/inner.aac").head.statusLine, "HTTP/1.0 404 Not Found");

    ClubServer withoutFolder;
    EXPECT_EQ(fetchWhole(withoutFolder.port(), "/files/anything.mp3").head.statusLine, "HTTP/1.0 404 Not Found");
}

TEST(ClubServerFiles, FileRateLimitsTheBody) {
    TempDir dir;
    writeFile(dir.file("slow.mp3"), patternBytes(0, 3000));
    ClubServer server({"--files", dir.path(), "--file-rate", "2000"});
    // The clock starts once the server object exists, so its start does not count. At the set rate
    // the body takes about 3000 / 2000 = 1.5 s; asking for only 1 s leaves room for uneven pacing.
    const auto begun = Clock::now();
    const Answer a = fetchWhole(server.port(), "/files/slow.mp3");
    EXPECT_EQ(a.body, patternBytes(0, 3000));
    EXPECT_GE(Clock::now() - begun, 1s) << "3000 bytes at 2000 bytes/s cannot come in under a second";
}

TEST(ClubServerPlaylists, EntriesInOrder) {
    ClubServer server({"--entry", "http://a.example/live", "--entry", "http://b.example:8000/"});
    const Answer pls = fetchWhole(server.port(), "/list.pls");
    EXPECT_EQ(pls.head.field("Content-Type"), "audio/x-scpls");
    // The whole text is compared, so numbering from 1, the order of the switches, the line ends
    // and the closing count are all fixed; a change to the server's layout has to be made here as
    // well.
    EXPECT_EQ(pls.body,
              "[playlist]\n"
              "File1=http://a.example/live\nTitle1=Velmora Oriso Radio 1\nLength1=-1\n"
              "File2=http://b.example:8000/\nTitle2=Velmora Oriso Radio 2\nLength2=-1\n"
              "NumberOfEntries=2\nVersion=2\n");
    const Answer m3u = fetchWhole(server.port(), "/list.m3u");
    EXPECT_EQ(m3u.head.field("Content-Type"), "audio/x-mpegurl");
    EXPECT_EQ(m3u.body,
              "#EXTM3U\n"
              "#EXTINF:-1,Velmora Oriso Radio 1\nhttp://a.example/live\n"
              "#EXTINF:-1,Velmora Oriso Radio 2\nhttp://b.example:8000/\n");
}

TEST(ClubServerPlaylists, OwnStreamOrAGivenBody) {
    ClubServer plain;
    // With no entries given, the list points to the server's own stream, whose port is known only
    // once the server runs, so the expected line is built from it.
    EXPECT_NE(fetchWhole(plain.port(), "/list.pls").body.find("File1=http://127.0.0.1:" + std::to_string(plain.port()) + "/\n"),
              std::string::npos);
    TempDir dir;
    // The lower-case key and the CRLF line ends differ from what the server writes itself, so any
    // rewriting on the way would show. Both playlist addresses must return these same bytes.
    writeFile(dir.file("odd.txt"), "[playlist]\r\nfile1=http://x/\r\n");
    ClubServer given({"--playlist-body", dir.file("odd.txt")});
    EXPECT_EQ(fetchWhole(given.port(), "/list.pls").body, "[playlist]\r\nfile1=http://x/\r\n");
    EXPECT_EQ(fetchWhole(given.port(), "/list.m3u").body, "[playlist]\r\nfile1=http://x/\r\n");
}

namespace {

// parseEvents fills the five strings by position, so their order here has to match the order of
// its element calls.
struct XmlEvent {
    std::string type, artist, title, art, duration;
    std::time_t start = 0;  // decoded with the zone's offset
};

// Cuts the document into EventData blocks with one regex, then looks up each element by name
// inside its block, so the order of the elements does not matter. The events keep the document's
// order, which the test relies on.
std::vector<XmlEvent> parseEvents(const std::string& doc, int zoneOffsetSeconds) {
    std::vector<XmlEvent> events;
    // [\s\S] is used because a dot does not match line ends in this regex grammar, and the lazy *?
    // stops at the nearest closing tag; a greedy match would swallow all events as one.
    const std::regex event("<EventData>([\\s\\S]*?)</EventData>");
    // Gives "" for an element that is absent or holds a nested tag, and leaves XML entities as
    // they are.
    auto element = [](const std::string& text, const std::string& name) {
        std::smatch m;
        return std::regex_search(text, m, std::regex("<" + name + ">([^<]*)</" + name + ">")) ? m[1].str() : "";
    };
    for (auto it = std::sregex_iterator(doc.begin(), doc.end(), event); it != std::sregex_iterator(); ++it) {
        const std::string body = (*it)[1];
        XmlEvent e{element(body, "Event_Type"), element(body, "Artist"), element(body, "Title"),
                   element(body, "Art_Large"), element(body, "Duration")};
        // Zeroed first, because strptime sets only the fields its format names.
        std::tm parts{};
        EXPECT_TRUE(strptime(element(body, "Timestamp").c_str(), "%m%d%Y-%H%M%S", &parts)) << body;
        // timegm reads the fields as UTC, so the zone's offset has to come off: 10:00:00 in CET
        // (3600) becomes 09:00:00 UTC, and 10:00:00 in PST (-28800) becomes 18:00:00 UTC.
        e.start = timegm(&parts) - zoneOffsetSeconds;
        events.push_back(e);
    }
    return events;
}

}  // namespace

// The events lie around the present, newest first, in the station's zone.
TEST(ClubServerNowPlaying, EventsAroundThePresent) {
    struct Case {
        std::vector<std::string> args;
        int zoneOffset;
        std::size_t events;
        int eventSeconds;
        int currentStartedAgo;  // seconds, roughly
    };
    // The zone rows must lead to the same instants as the first row, since only the written time
    // differs. In the last row a shift of -600 s means the middle event began ten minutes ago and,
    // at 3600 s long, is still running.
    const Case cases[] = {
        {{}, 0, 3, 180, 0},
        {{"--xml-zone", "CET"}, 3600, 3, 180, 0},
        {{"--xml-zone", "PST", "--xml-events", "5"}, -8 * 3600, 5, 180, 0},
        {{"--xml-shift", "-600", "--xml-event-seconds", "3600"}, 0, 3, 3600, 600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        ClubServer server(c.args);
        const Answer a = fetchWhole(server.port(), "/nowplaying.xml");
        EXPECT_EQ(a.head.field("Content-Type"), "text/xml");
        EXPECT_EQ(a.body.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u);
        EXPECT_GT(a.body.size(), 200u);
        const auto events = parseEvents(a.body, c.zoneOffset);
        // Has to stop the test on a mismatch, because the middle event is indexed next.
        ASSERT_EQ(events.size(), c.events);
        const int length = c.eventSeconds;
        const std::time_t now = std::time(nullptr);
        // The middle one is the event of the present: index 1 of 3, or 2 of 5, with as many later
        // events before it as earlier ones after it.
        const XmlEvent& current = events[events.size() / 2];
        EXPECT_NEAR(double(now - current.start), c.currentStartedAgo, 10.0);
        for (std::size_t i = 0; i + 1 < events.size(); ++i) {
            EXPECT_EQ(events[i].start - events[i + 1].start, length) << "newest first, back to back";
        }
        for (const auto& e : events) {
            EXPECT_EQ(e.type, "MUSIC");
            EXPECT_EQ(e.duration, length == 3600 ? "01:00:00" : "00:03:00");
            // What follows "Song " is the event's number; artist and picture must carry the same
            // one, which shows that the fields of one event belong together.
            const std::string n = e.title.substr(5);
            EXPECT_EQ(e.title, "Song " + n);
            EXPECT_EQ(e.artist, "Artist " + n);
            EXPECT_EQ(e.art, "http://127.0.0.1:" + std::to_string(server.port()) + "/art/" + n + ".jpg");
        }
    }
}

TEST(ClubServerNowPlaying, GivenBody) {
    TempDir dir;
    // A bare fragment without the XML declaration, so the comparison shows that the file is passed
    // on as it is, with nothing added.
    writeFile(dir.file("feed.xml"), "<EventData><Title>x</Title></EventData>");
    ClubServer given({"--xml-file", dir.file("feed.xml")});
    EXPECT_EQ(fetchWhole(given.port(), "/nowplaying.xml").body, "<EventData><Title>x</Title></EventData>");
}
