// The failure and hostile switches of the web application of
// tools/club-server: each mode of the session, the feeds and the pictures
// does what it says, from the command line and through /control/webapp,
// and --webapp-feeds-fail-after lets a client load once and then fail.

#include "tests/support/ClubServer.h"
#include "tests/unit/tools/ClubServerClient.h"
#include "tests/unit/tools/FeedPlist.h"
#include "tests/unit/tools/PictureFacts.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sys/wait.h>

using namespace clubtest;
using testsupport::ClubServer;

namespace {

// Puts each fault of the web application into effect and checks over HTTP what a client then
// receives, and that the parts not aimed at still answer normally. The mode tests are tables of a
// mode name and a check; the loop starts a fresh server for each mode, runs the check and then
// fetches the neighbouring addresses. The run-time tests instead keep one server and change it
// through control(), where a setting lasts until it is changed, so the order of their steps
// matters. The last test runs the program through a shell to see its exit status and output.
constexpr auto kSlowMs = 1500;  // the slow modes' time in these tests (8 s by default)

// The session identifier is made up. The feeds answer 200 to it, so no test has to fetch a session
// first.
const std::string kNews = "/webapp/AppPLISTnews?jsessionid=x";
const std::string kWeek = "/webapp/AppPLISTevents?jsessionid=x&week=22";
const std::string kGalleries = "/webapp/AppPLISTgal?jsessionid=x";
const std::string kPhoto = "/webapp/img/galleries/foam-party/3.jpg";

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string statusOf(int port, const std::string& target) { return fetch(port, target).head.statusLine; }

// The query goes out as written, so it must already be URL-encoded. A failed assertion leaves only
// this helper, and the calling test continues with the old settings.
void control(int port, const std::string& query) {
    const Answer a = fetch(port, "/control/webapp?" + query);
    ASSERT_EQ(a.head.statusLine, "HTTP/1.0 200 OK") << query << ": " << a.body;
    ASSERT_EQ(a.body, "ok");
}

// Nothing comes within a while, and the connection stays open.
void expectNoAnswer(int port, const std::string& target) {
    RawClient client(port);
    client.get(target, {});
    client.readFor(1500ms);
    EXPECT_EQ(client.data(), "") << target;
    // The open connection is checked as well because a server that closed without sending a byte
    // would leave the data just as empty.
    EXPECT_EQ(client.end(), End::Open) << target;
}

// What a reader of "numImgsGaleria" could take as a plain number of photos
// (1 to 1000): such an integer, or a string that begins with one.
bool isCount(plist_t value) {
    // An integer is decided here for good: 1 and 1000 count, 0 and 1001 do not.
    if (const auto number = integerOf(value)) return *number >= 1 && *number <= 1000;
    if (const auto text = textOf(value)) {
        // strtoll reports overflow only through errno and never clears it, so an old ERANGE would
        // spoil the result. "12 photos" gives 12 and counts; text without leading digits gives 0
        // and does not.
        errno = 0;
        const long long leading = std::strtoll(text->c_str(), nullptr, 10);
        return errno == 0 && leading >= 1 && leading <= 1000;
    }
    return false;
}

}  // namespace

TEST(ClubServerWebAppHostile, SessionModes) {
    struct Case {
        std::string mode;
        std::function<void(int port)> check;
    };
    // The checks below capture this by reference, so it has to be declared before the table and
    // outlive it.
    const std::string target = "/webapp/AppGetSession?lang=es";
    const Case cases[] = {
        {"500", [&](int port) { EXPECT_EQ(statusOf(port, target), "HTTP/1.0 500 Internal Server Error"); }},
        {"empty",
         [&](int port) {
             const Answer a = fetch(port, target);
             EXPECT_EQ(a.head.statusLine, "HTTP/1.0 200 OK");
             // The explicit length tells a deliberately empty answer from one that was cut off
             // before its body.
             EXPECT_EQ(a.head.field("Content-Length"), "0");
             EXPECT_EQ(a.body, "");
         }},
        {"huge",
         [&](int port) {
             const Answer a = fetch(port, target);
             EXPECT_EQ(a.head.statusLine, "HTTP/1.0 200 OK");
             EXPECT_EQ(a.head.field("Content-Length"), "1048576");
             EXPECT_EQ(a.body.size(), 1048576u);
         }},
        {"slow",
         [&](int port) {
             const auto begun = Clock::now();
             const Answer a = fetch(port, target);
             // The tenth taken off allows for timer differences: with 1500 ms the answer must take
             // at least 1.35 s.
             EXPECT_GE(secondsSince(begun), kSlowMs / 1000.0 * 0.9);
             // regex_match needs the whole body to fit, so anything before the 24 digits or after
             // the newline fails.
             EXPECT_TRUE(std::regex_match(a.body, std::regex("[0-9A-F]{24}\n"))) << "then a good identifier";
         }},
        {"never", [&](int port) { expectNoAnswer(port, target); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("--webapp-session " + c.mode);
        // The slow time is given in every case to keep the table simple; without it the slow case
        // would wait the default 8 s.
        ClubServer server({"--webapp-session", c.mode, "--webapp-slow-ms", std::to_string(kSlowMs)});
        c.check(server.port());
        EXPECT_EQ(statusOf(server.port(), kNews), "HTTP/1.0 200 OK") << "the feeds are not touched";
    }
}

TEST(ClubServerWebAppHostile, FeedModes) {
    struct Case {
        std::string mode;
        // The root key comes with the target because each feed keeps its list under a different
        // name, and one check serves them all.
        std::function<void(int port, const std::string& target, const std::string& rootKey)> check;
    };
    const auto status = [](const std::string& line) {
        // The line is captured by copy: the returned function is called long after the argument it
        // was made from is gone.
        return [line](int port, const std::string& target, const std::string&) {
            EXPECT_EQ(statusOf(port, target), line);
        };
    };
    const Case cases[] = {
        {"404", status("HTTP/1.0 404 Not Found")},
        {"500", status("HTTP/1.0 500 Internal Server Error")},
        {"503", status("HTTP/1.0 503 Service Unavailable")},
        {"garbage",
         [](int port, const std::string& target, const std::string&) {
             const Answer a = fetch(port, target);
             EXPECT_EQ(a.head.statusLine, "HTTP/1.0 200 OK");
             EXPECT_GE(a.body.size(), 1000u);
             EXPECT_EQ(parsePlist(a.body), nullptr) << "no property list at all";
             // The second fetch rules out a fixed block of junk, which a client might happen to
             // handle by luck.
             EXPECT_NE(fetch(port, target).body, a.body) << "new random bytes each time";
         }},
        {"root-array",
         [](int port, const std::string& target, const std::string&) {
             const PlistRoot root = parsePlist(fetch(port, target).body);
             ASSERT_TRUE(isType(root.get(), PLIST_ARRAY));
             EXPECT_FALSE(itemsOf(root.get()).empty());
             EXPECT_TRUE(isType(itemsOf(root.get())[0], PLIST_DICT));
         }},
        {"key-not-array",
         [](int port, const std::string& target, const std::string& rootKey) {
             const PlistRoot root = parsePlist(fetch(port, target).body);
             ASSERT_TRUE(isType(root.get(), PLIST_DICT));
             // The root and the key are both right here; only the value is a dictionary where a
             // list belongs, so a client that checks the root alone is not enough.
             EXPECT_TRUE(isType(member(root.get(), rootKey), PLIST_DICT));
         }},
        {"wrong-types",
         [](int port, const std::string& target, const std::string& rootKey) {
             const PlistRoot root = parsePlist(fetch(port, target).body);
             ASSERT_TRUE(isType(root.get(), PLIST_DICT));
             const auto items = itemsOf(member(root.get(), rootKey));
             // Two sets are kept because the mode spoils two levels: the values inside the items,
             // and the items of the list themselves.
             std::set<plist_type> typesSeen, itemTypes;
             int fields = 0;
             for (plist_t item : items) {
                 itemTypes.insert(plist_get_node_type(item));
                 // Items that are not dictionaries have been recorded already and have no fields
                 // to walk.
                 if (!isType(item, PLIST_DICT)) continue;
                 plist_dict_iter it = nullptr;
                 plist_dict_new_iter(item, &it);
                 char* key = nullptr;
                 plist_t value = nullptr;
                 // The first call fetches the first entry and the step fetches the next; a null
                 // key marks the end. The value still belongs to the dictionary, but the key is a
                 // copy that the loop must free.
                 for (plist_dict_next_item(item, it, &key, &value); key; plist_dict_next_item(item, it, &key, &value)) {
                     ++fields;
                     typesSeen.insert(plist_get_node_type(value));
                     // This field is judged by its use and not by its type, since a string is
                     // wrong here only if it begins with a usable number.
                     if (std::string(key) == "numImgsGaleria") {
                         EXPECT_FALSE(isCount(value)) << "no usable photo count";
                     } else {
                         EXPECT_FALSE(isType(value, PLIST_STRING)) << key << " is of a wrong type";
                     }
                     std::free(key);
                 }
                 // libplist allocates the iterator, and it is released once for each dictionary,
                 // after the walk.
                 std::free(it);
             }
             // Without a minimum, an empty list would pass all the checks inside the loop.
             EXPECT_GT(fields, 30);
             // Strings are left out because the photo count is the one field that may hold one.
             for (plist_type type : {PLIST_UINT, PLIST_REAL, PLIST_BOOLEAN, PLIST_ARRAY, PLIST_DICT, PLIST_DATE, PLIST_DATA}) {
                 EXPECT_EQ(typesSeen.count(type), 1u) << "fields of type " << int(type);
             }
             for (plist_type type : {PLIST_DICT, PLIST_STRING, PLIST_UINT, PLIST_ARRAY}) {
                 EXPECT_EQ(itemTypes.count(type), 1u) << "items of type " << int(type);
             }
         }},
        {"huge",
         [](int port, const std::string& target, const std::string& rootKey) {
             // The longer timeout leaves room for 50 MiB, which is 50 * 1024 * 1024 = 52428800
             // bytes.
             const Answer a = fetch(port, target, {}, "GET", 60s);
             EXPECT_EQ(a.head.field("Content-Length"), "52428800");
             ASSERT_EQ(a.body.size(), 52428800u);
             EXPECT_EQ(a.body.rfind("<?xml", 0), 0u);
             const PlistRoot root = parsePlist(a.body);
             EXPECT_TRUE(isType(member(root.get(), rootKey), PLIST_ARRAY)) << "a valid property list, only long";
         }},
        {"truncated",
         [](int port, const std::string& target, const std::string&) {
             const Answer a = fetch(port, target);
             EXPECT_EQ(a.end, End::Closed);
             // A missing length becomes 0 and fails the next check, where stoul on an empty value
             // would throw.
             const std::size_t announced = std::stoul(a.head.field("Content-Length").value_or("0"));
             EXPECT_GT(announced, 200u);
             // The minimum above keeps this from holding trivially, as 0 / 2 would for an empty
             // body. The half is rounded down: 5001 announced bytes give 2500.
             EXPECT_EQ(a.body.size(), announced / 2);
         }},
        {"dropped",
         [](int port, const std::string& target, const std::string&) {
             const Answer a = fetch(port, target);
             EXPECT_EQ(a.end, End::Reset);
             const std::size_t announced = std::stoul(a.head.field("Content-Length").value_or("0"));
             EXPECT_GT(announced, 200u);
             // No exact size can be expected, because a TCP reset may discard bytes that were
             // already on their way.
             EXPECT_LT(a.body.size(), announced);
         }},
        {"slow",
         [](int port, const std::string& target, const std::string& rootKey) {
             const auto begun = Clock::now();
             // The raw client is used here because the moment the head ends must be seen apart
             // from the end of the body.
             RawClient client(port);
             client.get(target, {});
             ASSERT_TRUE(client.readUntilText("\r\n\r\n"));
             const double headAfter = secondsSince(begun);
             EXPECT_EQ(client.readToEnd(), End::Closed);
             const double bodyAfter = secondsSince(begun);
             // Only the time after the head counts, so a server that waited first and then sent
             // everything at once would fail. With 1500 ms the body must take at least 1.2 s.
             EXPECT_GE(bodyAfter - headAfter, kSlowMs / 1000.0 * 0.8) << "the body dripped";
             const Head head = parseHead(client.data());
             const PlistRoot root = parsePlist(client.data().substr(head.size));
             EXPECT_TRUE(isType(member(root.get(), rootKey), PLIST_ARRAY)) << "and whole in the end";
         }},
        {"never", [](int port, const std::string& target, const std::string&) { expectNoAnswer(port, target); }},
    };
    const std::pair<std::string, std::string> feeds[] = {{kNews, "noticias"}, {kWeek, "eventos"}, {kGalleries, "galeria"}};
    for (const auto& c : cases) {
        SCOPED_TRACE("--webapp-feeds " + c.mode);
        ClubServer server({"--webapp-feeds", c.mode, "--webapp-slow-ms", std::to_string(kSlowMs)});
        for (const auto& [target, rootKey] : feeds) {
            SCOPED_TRACE(target);
            if (c.mode == "huge" && target != kNews) continue;  // one 50 MiB read is enough
            // A failed assertion leaves only the check itself, so the remaining feeds and modes
            // are still tried.
            c.check(server.port(), target, rootKey);
        }
        EXPECT_EQ(statusOf(server.port(), "/webapp/AppGetSession?lang=en"), "HTTP/1.0 200 OK");
        EXPECT_EQ(statusOf(server.port(), kPhoto), "HTTP/1.0 200 OK");
    }
}

TEST(ClubServerWebAppHostile, AFeedFaultAimedAtOneFeed) {
    ClubServer server({"--webapp-feeds", "500", "--webapp-feeds-only", "events"});
    // The other two feeds are asked first, to show that the fault stays with the feed named by the
    // switch.
    EXPECT_EQ(statusOf(server.port(), kNews), "HTTP/1.0 200 OK");
    EXPECT_EQ(statusOf(server.port(), kGalleries), "HTTP/1.0 200 OK");
    EXPECT_EQ(statusOf(server.port(), kWeek), "HTTP/1.0 500 Internal Server Error");
}

TEST(ClubServerWebAppHostile, PictureModes) {
    struct Case {
        std::string mode;
        std::function<void(int port)> check;
    };
    const Case cases[] = {
        {"not-picture",
         [](int port) {
             const Answer a = fetch(port, kPhoto);
             EXPECT_EQ(a.head.statusLine, "HTTP/1.0 200 OK");
             // The head still promises a JPEG with status 200, so a client finds out only by
             // looking at the bytes.
             EXPECT_EQ(a.head.field("Content-Type"), "image/jpeg");
             EXPECT_EQ(pictureFacts(a.body).format, "");
             EXPECT_EQ(a.body.rfind("This is no picture", 0), 0u);
         }},
        {"huge-dimensions",
         [](int port) {
             const Answer a = fetch(port, kPhoto);
             // The type changes to PNG although the address ends in .jpg.
             EXPECT_EQ(a.head.field("Content-Type"), "image/png");
             const PictureFacts facts = pictureFacts(a.body);
             EXPECT_EQ(facts.format, "png");
             EXPECT_EQ(facts.width, 30000);
             EXPECT_EQ(facts.height, 30000);
             EXPECT_TRUE(facts.whole) << "every chunk well formed, only the pixels too few";
             // 30000 by 30000 is 900 million pixels, or 3.6 GB at four bytes each, announced by a
             // file of under 4 KB. A limit on the file size alone would not stop a client from
             // reserving that memory.
             EXPECT_LT(a.body.size(), 4096u);
         }},
        {"huge-file",
         [](int port) {
             const Answer jpeg = fetch(port, kPhoto, {}, "GET", 60s);
             EXPECT_EQ(jpeg.head.field("Content-Type"), "image/jpeg");
             EXPECT_EQ(jpeg.head.field("Content-Length"), std::to_string(jpeg.body.size()));
             EXPECT_GE(jpeg.body.size(), 20'000'000u);
             const PictureFacts facts = pictureFacts(jpeg.body);
             EXPECT_EQ(facts.format, "jpeg");
             // The dimensions stay ordinary, so this is the opposite case: only the byte count is
             // excessive.
             EXPECT_EQ(facts.width, 960);
             EXPECT_EQ(facts.height, 640);
             EXPECT_TRUE(facts.whole) << "a valid JPEG, only long";
             const Answer png = fetch(port, "/webapp/img/logos/foam-party-main.png", {}, "GET", 60s);
             const PictureFacts pngFacts = pictureFacts(png.body);
             EXPECT_GE(png.body.size(), 20'000'000u);
             EXPECT_EQ(pngFacts.width, 110);
             EXPECT_TRUE(pngFacts.whole) << "a valid PNG, every CRC right";
             // The mode enlarges pictures that exist and does not turn a missing one into an
             // answer.
             EXPECT_EQ(statusOf(port, "/webapp/img/missing.jpg"), "HTTP/1.0 404 Not Found");
         }},
        {"redirect-loop",
         [](int port) {
             const Answer a = fetch(port, kPhoto);
             EXPECT_EQ(a.head.statusLine, "HTTP/1.0 302 Found");
             // The target is the very address that was asked for, so a client that follows it
             // comes back here without end.
             EXPECT_EQ(a.head.field("Location"), "http://127.0.0.1:" + std::to_string(port) + kPhoto);
         }},
        {"404", [](int port) { EXPECT_EQ(statusOf(port, kPhoto), "HTTP/1.0 404 Not Found"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("--webapp-pictures-mode " + c.mode);
        ClubServer server({"--webapp-pictures-mode", c.mode});
        c.check(server.port());
        EXPECT_EQ(statusOf(server.port(), kNews), "HTTP/1.0 200 OK") << "the feeds are not touched";
    }
}

TEST(ClubServerWebAppHostile, TheControlRequestSwitchesAtRunTime) {
    ClubServer server;
    const int port = server.port();
    control(port, "feeds=500&only=gal");
    EXPECT_EQ(statusOf(port, kNews), "HTTP/1.0 200 OK");
    EXPECT_EQ(statusOf(port, kGalleries), "HTTP/1.0 500 Internal Server Error");
    // Only the aim is named, so feeds=500 from the earlier request stays in force and now reaches
    // the news too.
    control(port, "only=all");
    EXPECT_EQ(statusOf(port, kNews), "HTTP/1.0 500 Internal Server Error");
    control(port, "feeds=ok");
    EXPECT_EQ(statusOf(port, kGalleries), "HTTP/1.0 200 OK");

    control(port, "session=slow&slow-ms=1200");
    const auto begun = Clock::now();
    EXPECT_EQ(statusOf(port, "/webapp/AppGetSession?lang=es"), "HTTP/1.0 200 OK");
    // The limit is 0.2 s below the 1200 ms set, to allow for timer differences.
    EXPECT_GE(secondsSince(begun), 1.0);
    EXPECT_TRUE(server.waitForLog("control: webapp session=slow&slow-ms=1200"));

    // Both parts are set to a fault so that the refused requests below can be seen to change
    // nothing: if a good value such as session=ok were applied, the 500 would turn into 200.
    control(port, "session=500&pictures=404");
    EXPECT_EQ(statusOf(port, "/webapp/AppGetSession?lang=es"), "HTTP/1.0 500 Internal Server Error");
    EXPECT_EQ(statusOf(port, kPhoto), "HTTP/1.0 404 Not Found");
    // A bad value changes nothing, not even the good values beside it.
    for (const std::string bad : {"session=ok&feeds=nonsense", "session=ok&only=everything", "session=ok&pictures=big",
                                  "pictures=ok&fail-after=-1", "pictures=ok&slow-ms=soon", "session=later&pictures=ok",
                                  "", "unknown=1"}) {
        // fetch is called directly because control() insists on a 200. The bad value comes last in
        // some queries and first in another, so values must not be applied as they are read.
        const Answer a = fetch(port, "/control/webapp?" + bad);
        EXPECT_EQ(a.head.statusLine, "HTTP/1.0 400 Bad Request") << bad;
        EXPECT_NE(a.body.find("wants"), std::string::npos) << a.body;
    }
    EXPECT_EQ(statusOf(port, "/webapp/AppGetSession?lang=es"), "HTTP/1.0 500 Internal Server Error");
    EXPECT_EQ(statusOf(port, kPhoto), "HTTP/1.0 404 Not Found");
    // Zero is an accepted slow time, while the negative count and the word in the list above are
    // refused.
    control(port, "session=ok&pictures=ok&slow-ms=0");
    EXPECT_EQ(statusOf(port, kPhoto), "HTTP/1.0 200 OK");
}

// A client loads once, then the web application fails: what a test of a
// disk cache needs.
TEST(ClubServerWebAppHostile, FeedsFailAfterACount) {
    {
        ClubServer server({"--webapp-feeds-fail-after", "2"});
        const int port = server.port();
        EXPECT_EQ(statusOf(port, kNews), "HTTP/1.0 200 OK");
        EXPECT_EQ(statusOf(port, kGalleries), "HTTP/1.0 200 OK");
        // The feeds share one count: news is the first request, galleries the second, and this
        // third one fails although this feed was never asked before. With no fault mode given, the
        // failure is a 503.
        EXPECT_EQ(statusOf(port, kWeek), "HTTP/1.0 503 Service Unavailable");
        EXPECT_EQ(statusOf(port, kNews), "HTTP/1.0 503 Service Unavailable");
        EXPECT_EQ(statusOf(port, "/webapp/AppGetSession?lang=es"), "HTTP/1.0 200 OK") << "the session does not count";
        EXPECT_EQ(statusOf(port, kPhoto), "HTTP/1.0 200 OK") << "nor do pictures";
        control(port, "fail-after=1");  // the count starts again
        EXPECT_EQ(statusOf(port, kNews), "HTTP/1.0 200 OK");
        EXPECT_EQ(statusOf(port, kNews), "HTTP/1.0 503 Service Unavailable");
        // Turning the limit off lifts the failure at once, even though the count was already used
        // up.
        control(port, "fail-after=off");
        EXPECT_EQ(statusOf(port, kNews), "HTTP/1.0 200 OK");
    }
    {
        // With a fault mode, the later requests get that fault; only the feed aimed at counts.
        ClubServer server({"--webapp-feeds-fail-after", "1", "--webapp-feeds", "root-array", "--webapp-feeds-only", "news"});
        const int port = server.port();
        // Had this request counted, the single good answer would be spent and the news below would
        // already come back broken.
        EXPECT_EQ(statusOf(port, kGalleries), "HTTP/1.0 200 OK");
        EXPECT_TRUE(isType(member(parsePlist(fetch(port, kNews).body).get(), "noticias"), PLIST_ARRAY));
        EXPECT_EQ(statusOf(port, kGalleries), "HTTP/1.0 200 OK");
        // This is the second news request, so it gets the chosen fault: the root is a list, where
        // the first answer had a dictionary.
        EXPECT_TRUE(isType(parsePlist(fetch(port, kNews).body).get(), PLIST_ARRAY));
    }
}

TEST(ClubServerWebAppHostile, BadSwitchesAndABadDemoFolderStopTheServer) {
    TempDir dir;
    // The XML can be read but the key holds a string instead of a list. The temporary stream
    // closes at the end of this statement, so the file is complete before a server reads it.
    std::ofstream(dir.file("news-es.plist")) << "<plist><dict><key>noticias</key><string>no array</string></plist>";
    struct Case {
        std::string args;
        // A bad switch ends with 2, and a demo folder that cannot be used ends with 1.
        int status;
        std::string says;
    };
    const Case cases[] = {
        {"--webapp-feeds nonsense", 2, "--webapp-feeds wants one of ok|404|"},
        {"--webapp-session later", 2, "--webapp-session wants one of"},
        {"--webapp-pictures-mode big", 2, "--webapp-pictures-mode wants one of"},
        {"--webapp-feeds-only weather", 2, "--webapp-feeds-only wants one of all|news|events|gal"},
        {"--webapp-slow-ms -1", 2, "--webapp-slow-ms wants a whole number"},
        {"--webapp-demo " + dir.path().string(), 1, "news-es.plist"},
        {"--webapp-demo /nonexistent/folder", 1, "cannot read the demo feed /nonexistent/folder/news-es.plist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        // Bounded: a server that came up after all would be ended, and the case fail.
        FILE* out = ::popen(("timeout 20 " + std::string(CLUB_SERVER_PATH) + " --port 0 " + c.args + " 2>&1").c_str(), "r");
        ASSERT_NE(out, nullptr);
        std::string text;
        char buffer[4096];
        // The output is read to its end before pclose, since a program blocked on a full pipe
        // would never exit.
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) text.append(buffer, n);
        const int status = ::pclose(out);
        EXPECT_TRUE(WIFEXITED(status));
        // timeout passes on the program's own status, but gives 124 when it had to end it, which
        // matches no case.
        EXPECT_EQ(WEXITSTATUS(status), c.status) << text;
        EXPECT_NE(text.find(c.says), std::string::npos) << text;
        EXPECT_EQ(text.find("listening on"), std::string::npos);
    }
}
