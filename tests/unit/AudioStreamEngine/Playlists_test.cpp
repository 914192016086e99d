// The playlist readers with an in-process fake fetch: the line rules, the
// turn-taking, retries, cancellation, the busy guard and the directory copy.
#include "AudioStreamEngine/AudioStreamEngine.h"
#include "AudioStreamEngine/DocumentsFolder.h"
#include "AudioStreamEngine/Playlists.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using playlists::m3uEntries;
using playlists::plsEntries;
using playlists::splitLines;
using Strings = std::vector<std::string>;

using testsupport::TempFolder;

namespace {

// Binary mode keeps carriage returns and other bytes as stored, so a copy can be compared byte for
// byte. A path that cannot be opened reads as an empty string, not as an error.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream is closed at the end of the statement, so the contents are on file before
// this returns. It creates no parent folders; the caller must do that first.
void writeFile(const fs::path& path, const std::string& contents) {
    std::ofstream(path, std::ios::binary) << contents;
}

// A web server in a map: address -> body, or an error when absent. Records
// every request it gets.
class FakeWeb {
public:
    std::map<std::string, std::string> bodies;
    std::vector<platform::FetchRequest> requests;
    // Pauses are only noted here, so the retry tests check their lengths without waiting for them.
    std::vector<double> sleeps;
    std::function<void()> duringFetch;  // runs inside each fetch

    // Both lambdas hold a pointer to this object, so it must stay in place and outlive any reader
    // built from these options.
    PlaylistReader::Options options(const fs::path& documents) {
        return {[this](const platform::FetchRequest& r) { return fetch(r); },
                [this](double seconds) { sleeps.push_back(seconds); }, documents};
    }

    platform::FetchResult fetch(const platform::FetchRequest& request) {
        // Recorded before the hook runs, so a hook that looks at requests.size() already counts
        // the request in progress.
        requests.push_back(request);
        if (duringFetch) duringFetch();
        auto it = bodies.find(request.url);
        // The lookup is exact, letter case and query included. An address without a body gives no
        // text and status 0, as when no server answers, while an empty body is still an answer
        // with status 200.
        if (it == bodies.end()) return {std::nullopt, true, 0, "connection refused"};
        return {it->second, false, 200, ""};
    }
};

const std::string kPls = "http://radio.example/list.pls";
const std::string kM3u = "http://radio.example/list.m3u";
// The capitals in the host are deliberate input: the tests below expect this address to be treated
// as the directory all the same.
const std::string kDirectoryPls = "http://yp.SHOUTcast.com/sbin/tunein-station.pls?id=1";

std::string plsOf(const Strings& entries) {
    std::string text = "[playlist]\r\n";
    for (std::size_t i = 0; i < entries.size(); ++i)
        text += "File" + std::to_string(i + 1) + "=" + entries[i] + "\r\nTitle" + std::to_string(i + 1) + "=x\r\n";
    return text + "NumberOfEntries=" + std::to_string(entries.size()) + "\r\nVersion=2\r\n";
}

// Member order matters: the readers are built from the folder's path and from lambdas that point
// at web, so both must be declared first. They are then also destroyed after the readers.
struct ReaderFixture : ::testing::Test {
    TempFolder documents;
    FakeWeb web;
    // One flag serves both readers, so it shows the outcome of whichever reader was called last.
    std::atomic<bool> hasMoreStreams{false};
    PlaylistReader pls{PlaylistReader::Kind::Pls, web.options(documents.path())};
    PlaylistReader m3u{PlaylistReader::Kind::M3u, web.options(documents.path())};

    std::optional<std::string> nextPls(const std::string& address, std::optional<std::string> userAgent = {},
                                       const std::atomic<bool>* cancelled = nullptr) {
        return pls.next(address, cancelled, userAgent, hasMoreStreams);
    }
    std::optional<std::string> nextM3u(const std::string& address, const std::atomic<bool>* cancelled = nullptr) {
        return m3u.next(address, cancelled, std::nullopt, hasMoreStreams);
    }
    // The name is dereferenced unchecked, so pass only addresses that directoryCopyName accepts.
    fs::path copyPath(const std::string& address) { return documents.path() / *documents::directoryCopyName(address); }
};

}  // namespace

TEST(PlaylistLines, CutAtEveryParagraphEnd) {
    // The rows fix three rules: \r\n is one end and not two, an end at the very end of the text
    // opens no further line, and a lone "\n" still gives one empty line. The bytes e2 80 a9 are
    // the UTF-8 paragraph separator U+2029; the literal is split after them because "\xa9b" would
    // be read as one escape.
    struct Case {
        std::string text;
        std::vector<std::string_view> lines;
    } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\nb", {"a", "b"}},
        {"a\rb\r\nc\n", {"a", "b", "c"}},
        {"a\n\nb", {"a", "", "b"}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"a\xe2\x80\xa9" "b", {"a", "b"}},
        {"\n", {""}},
    };
    for (const Case& c : cases) EXPECT_EQ(splitLines(c.text), c.lines) << "text: " << c.text;
}

TEST(PlaylistLines, M3uTakesWholeLinesNotCommentsOrBlankStarts) {
    // Only one of five lines survives: two start with #, one is empty, and the last starts with a
    // space, which drops the whole line.
    EXPECT_EQ(m3uEntries("#EXTM3U\n#EXTINF:-1,Radio\nhttp://a.example/\n\n http://b.example/\n"),
              Strings{"http://a.example/"});
    // Nothing is trimmed: a tab start is an entry, trailing blanks stay.
    EXPECT_EQ(m3uEntries("\thttp://t.example/\r\nhttp://c.example/ \r\n"),
              (Strings{"\thttp://t.example/", "http://c.example/ "}));
}

TEST(PlaylistLines, PlsTakesFileEntriesUpToTheSecondEquals) {
    EXPECT_EQ(plsEntries("[playlist]\nFile1=http://a.example/\nTitle1=Radio A\nfile2=http://b.example/\n"
                         "NumberOfEntries=2\nFILE3=http://c.example/?x=1&y=2\nfile4\nLength1=-1\nVersion=2"),
              (Strings{"http://a.example/", "http://b.example/", "http://c.example/?x"}));
    // An equals sign with nothing after it still makes an entry, an empty one; a bare key makes
    // none.
    EXPECT_EQ(plsEntries("File1=\nfile"), Strings{""});
}

TEST(PlaylistLines, OnlyHttpAndHttpsEntriesConnect) {
    struct Case {
        const char* entry;
        bool connectable;
    } cases[] = {
        {"http://a.example/", true}, {"HTTPS://a.example:8000/x", true}, {"file:///etc/passwd", false},
        {"ftp://a.example/", false}, {"", false},  {"http://", false},  {"\thttp://a.example/", false},
        {"httpx://a.example/", false},
    };
    // The scheme may be in any letter case but needs its full "://" and something after it. A
    // leading tab is refused here, although the M3U line rules let such a line through as an
    // entry.
    for (const Case& c : cases) EXPECT_EQ(playlists::isConnectable(c.entry), c.connectable) << c.entry;
}

TEST(DirectoryCopyName, SlashesBecomeHyphensAndUnsafeNamesAreRefused) {
    // Only the slashes change; the colon, the question mark and the equals sign stay as they are.
    EXPECT_EQ(documents::directoryCopyName("http://yp.shoutcast.com/sbin/tunein-station.pls?id=1"),
              "http:--yp.shoutcast.com-sbin-tunein-station.pls?id=1");
    // Refused are the empty name, the two names that mean a folder, control characters, and
    // anything above 255 bytes. The last string is given its length of 3, since otherwise it would
    // end at its zero byte.
    for (std::string bad : {std::string(""), std::string("."), std::string(".."), std::string(256, 'a'),
                            std::string("http://x/\n.pls"), std::string("a\x7f" "b"), std::string("a\0b", 3)})
        EXPECT_EQ(documents::directoryCopyName(bad), std::nullopt) << bad;
    EXPECT_EQ(documents::directoryCopyName("/"), "-");
    EXPECT_TRUE(documents::directoryCopyName(std::string(255, 'a')));
}

TEST(DocumentsFolderFiles, TextIsReadInTheEncodingItShows) {
    TempFolder folder;
    const fs::path file = folder.path() / "copy";
    struct Case {
        // Rows with zero bytes carry an explicit length, or the literal would be cut short. The
        // byte order mark picks the encoding and is dropped from the text. In the big-endian row
        // d83d de00 is a surrogate pair: 0x10000 + (0x3d << 10) + 0x200 = 0x1f600, which is f0 9f
        // 98 80 in UTF-8.
        std::string bytes;
        std::optional<std::string> text;
    } cases[] = {
        {"File1=http://a/\n", "File1=http://a/\n"},
        {"\xef\xbb\xbfgr\xc3\xbc\xc3\x9f", "gr\xc3\xbc\xc3\x9f"},
        {std::string("\xff\xfe" "a\0\xfc\0", 6), "a\xc3\xbc"},
        {std::string("\xfe\xff\0a\xd8\x3d\xde\x00", 8), "a\xf0\x9f\x98\x80"},
        {"\xc3\x28 not utf-8", std::nullopt},
        {std::string("\xff\xfe\x00\xd8", 4), std::nullopt},  // a lone surrogate
    };
    for (const Case& c : cases) {
        writeFile(file, c.bytes);
        EXPECT_EQ(documents::readTextFile(file, 1024), c.text) << c.bytes;
    }
    EXPECT_EQ(documents::readTextFile(folder.path() / "missing", 1024), std::nullopt);
    // 2000 plain letters are valid text, so only the limit of 1024 can cause the refusal. A file
    // over the limit gives none, not its first part.
    writeFile(file, std::string(2000, 'a'));
    EXPECT_EQ(documents::readTextFile(file, 1024), std::nullopt);
}

TEST(DocumentsFolderFiles, AFailedWriteKeepsTheLastGoodCopy) {
    TempFolder folder;
    const fs::path file = folder.path() / "sub" / "copy";
    // Nothing in the test creates "sub", so the first write also shows that replaceFile makes the
    // parent folder.
    ASSERT_TRUE(documents::replaceFile(file, "first"));
    ASSERT_TRUE(documents::replaceFile(file, "second"));
    EXPECT_EQ(readFile(file), "second");

    // A child process whose file size limit makes the write fail half-way.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The limit is set in a child because it would otherwise hold for the whole test program. The
    // child leaves through _exit, which skips exit handlers and the flushing of output buffers
    // inherited from the parent. Its exit code is 0 when replaceFile reports failure.
    if (child == 0) {
        // By default this signal ends the process. Ignored, it lets the write past the limit
        // return an error that replaceFile can handle.
        std::signal(SIGXFSZ, SIG_IGN);
        // The write of 100000 bytes hits the limit after 4096, so it fails with part of the data
        // already written.
        rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::_exit(documents::replaceFile(file, std::string(100000, 'x')) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit code, so this must hold before the status is read as
    // one.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the write should have failed";
    EXPECT_EQ(readFile(file), "second");
    // The folder may hold one entry, the copy itself.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1)
        << "no temporary file is left behind";
}

TEST(DocumentsFolderFiles, FollowsXdgDataHome) {
    // Read-only use of the environment as the process started: compare with
    // what the rule gives for it.
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const fs::path folder = documents::documentsFolder();
    EXPECT_EQ(folder.filename(), "velmora-oriso");
    // An unset, empty or relative value does not count, and the folder then lies under a "share"
    // folder. The null test must come before the value is looked at.
    if (dataHome && *dataHome && fs::path(dataHome).is_absolute())
        EXPECT_EQ(folder.parent_path(), fs::path(dataHome));
    else
        EXPECT_EQ(folder.parent_path().filename(), "share");
}

TEST_F(ReaderFixture, EntriesComeInTurnFromOneFetch) {
    web.bodies[kPls] = plsOf({"http://a/", "http://b/", "http://c/"});
    Strings got;
    // Five calls on three entries go past the end, so calls four and five show the list starting
    // again. A call without a result would appear as "none" in the comparison.
    for (int i = 0; i < 5; ++i) got.push_back(nextPls(kPls).value_or("none"));
    EXPECT_EQ(got, (Strings{"http://a/", "http://b/", "http://c/", "http://a/", "http://b/"}));
    EXPECT_EQ(web.requests.size(), 1u);
    EXPECT_TRUE(hasMoreStreams);
    EXPECT_EQ(web.requests[0].timeoutSeconds, 3.0);
    EXPECT_EQ(web.requests[0].maxBodyBytes, 1024u * 1024u);
}

TEST_F(ReaderFixture, OneEntryHasNoMoreStreamsAndIsNeverFetchedAgain) {
    web.bodies[kM3u] = "#EXTM3U\nhttp://only/\n";
    // Set to true first, so that the false below can only come from the reader.
    hasMoreStreams = true;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(nextM3u(kM3u), "http://only/");
    EXPECT_FALSE(hasMoreStreams);
    EXPECT_EQ(web.requests.size(), 1u);
}

TEST_F(ReaderFixture, AnotherPlaylistIsFetchedAndGoingBackStartsOver) {
    const std::string other = "http://radio.example/other.pls";
    web.bodies[kPls] = plsOf({"http://a1/", "http://a2/", "http://a3/"});
    web.bodies[other] = plsOf({"http://b1/"});
    EXPECT_EQ(nextPls(kPls), "http://a1/");
    EXPECT_EQ(nextPls(kPls), "http://a2/");
    EXPECT_EQ(nextPls(other), "http://b1/");
    EXPECT_FALSE(hasMoreStreams);
    // A reader remembers one list. Asking for the other playlist dropped this one along with its
    // position, so the answer is a1 and not a3, at the cost of a third request.
    EXPECT_EQ(nextPls(kPls), "http://a1/");
    EXPECT_EQ(web.requests.size(), 3u);
    // The address is compared exactly, letter case included.
    web.bodies["HTTP://radio.example/list.pls"] = plsOf({"http://upper/"});
    EXPECT_EQ(nextPls("HTTP://radio.example/list.pls"), "http://upper/");
}

TEST_F(ReaderFixture, TheTwoReadersKeepTheirOwnLists) {
    web.bodies[kPls] = plsOf({"http://p1/", "http://p2/"});
    web.bodies[kM3u] = "http://m1/\nhttp://m2/\n";
    EXPECT_EQ(nextPls(kPls), "http://p1/");
    EXPECT_EQ(nextM3u(kM3u), "http://m1/");
    // The M3U call in between did not move this reader's position, so the second entry follows
    // without a new fetch.
    EXPECT_EQ(nextPls(kPls), "http://p2/");
    EXPECT_EQ(nextM3u(kM3u), "http://m2/");
    EXPECT_EQ(web.requests.size(), 2u);
}

TEST_F(ReaderFixture, OtherSchemesArePassedOver) {
    // Two of the four lines can be connected to, so the third call is back at the first of them.
    web.bodies[kM3u] = "file:///etc/passwd\nftp://f/\nhttp://a/\nHTTPS://b/\n";
    EXPECT_EQ(nextM3u(kM3u), "http://a/");
    EXPECT_EQ(nextM3u(kM3u), "HTTPS://b/");
    EXPECT_EQ(nextM3u(kM3u), "http://a/");
    EXPECT_TRUE(hasMoreStreams);

    // Three entries but none usable: the reader gives none and clears the flag that the M3U calls
    // above left true.
    web.bodies[kPls] = plsOf({"file:///etc/passwd", "", "ftp://x/"});
    EXPECT_EQ(nextPls(kPls), std::nullopt);
    EXPECT_FALSE(hasMoreStreams);
}

TEST_F(ReaderFixture, FailedFetchTriesFourTimesWithPauses) {
    struct Case {
        const char* name;
        std::optional<std::string> body;  // none: the server cannot be reached
    } cases[] = {{"unreachable", std::nullopt}, {"not utf-8", std::string("http://a/\xff\xfe\n")}};
    // Both cases use the same address, and each still gets its four requests: a list left empty by
    // failure is not reused. A body that cannot be decoded counts as a failed try, just like no
    // answer.
    for (const Case& c : cases) {
        web.requests.clear();
        web.sleeps.clear();
        web.bodies.clear();
        if (c.body) web.bodies[kM3u] = *c.body;
        EXPECT_EQ(nextM3u(kM3u), std::nullopt) << c.name;
        EXPECT_EQ(web.requests.size(), 4u) << c.name;
        // There is a pause after the last try too, so four tries make four pauses, one second in
        // all.
        EXPECT_EQ(web.sleeps, (std::vector<double>{0.25, 0.25, 0.25, 0.25})) << c.name;
    }
    // The address stays remembered with an empty list: the next call fetches again.
    web.bodies[kM3u] = "http://back/\n";
    EXPECT_EQ(nextM3u(kM3u), "http://back/");
}

TEST_F(ReaderFixture, EmptyOrEntrylessBodiesGiveNone) {
    web.bodies[kM3u] = "";
    EXPECT_EQ(nextM3u(kM3u), std::nullopt);
    EXPECT_EQ(web.requests.size(), 1u) << "an empty M3U body is no failure";
    web.bodies[kPls] = "";
    EXPECT_EQ(nextPls(kPls), std::nullopt);
    web.bodies[kPls] = "[playlist]\nNumberOfEntries=0\n";
    EXPECT_EQ(nextPls(kPls), std::nullopt);
}

TEST_F(ReaderFixture, CancelledAttemptStopsTrying) {
    std::atomic<bool> cancelled{true};
    EXPECT_EQ(nextPls(kPls, std::nullopt, &cancelled), std::nullopt);
    EXPECT_TRUE(web.requests.empty()) << "no request at all";

    cancelled = false;
    // Sets the flag while the second request is running. That request fails as the first did, but
    // the usual third and fourth tries must not follow.
    web.duringFetch = [&] {
        if (web.requests.size() == 2) cancelled = true;
    };
    EXPECT_EQ(nextM3u(kM3u, &cancelled), std::nullopt);
    EXPECT_EQ(web.requests.size(), 2u);
    EXPECT_EQ(web.requests[0].cancelled, &cancelled) << "the flag also aborts a running request";
}

TEST_F(ReaderFixture, UserAgentIsTheEnginesExceptForTheDirectory) {
    web.bodies[kPls] = plsOf({"http://a/"});
    web.bodies[kDirectoryPls] = plsOf({"http://d/"});
    // A different address is needed here, because the reader would answer a repeated one from its
    // list without sending a request to inspect.
    web.bodies["http://radio.example/list.pls?2"] = plsOf({"http://a/"});
    nextPls(kPls, std::string("MyPlayer/1.0"));
    nextPls("http://radio.example/list.pls?2", std::string(""));
    nextPls(kDirectoryPls, std::string("MyPlayer/1.0"));
    ASSERT_EQ(web.requests.size(), 3u);
    EXPECT_EQ(web.requests[0].userAgent, "MyPlayer/1.0");
    EXPECT_EQ(web.requests[1].userAgent, std::nullopt) << "an empty User-Agent sends no header";
    EXPECT_EQ(web.requests[2].userAgent, std::string(playlists::kDirectoryUserAgent));
}

TEST_F(ReaderFixture, DirectoryCopyIsWrittenAndUsedWhenTheDirectoryIsAway) {
    const std::string text = plsOf({"http://d1/", "http://d2/"});
    web.bodies[kDirectoryPls] = text;
    EXPECT_EQ(nextPls(kDirectoryPls), "http://d1/");
    EXPECT_EQ(readFile(copyPath(kDirectoryPls)), text);
    EXPECT_FALSE(fs::exists(documents.path() / *documents::directoryCopyName(kPls)));

    // The directory is away: the copy is read, its entries used, and written again.
    web.bodies.clear();
    EXPECT_EQ(nextPls("http://other.example/x.pls"), std::nullopt);  // forgets the list
    // Moves the copy's time back an hour, so a rewrite shows as a later time even where file times
    // are coarse.
    fs::last_write_time(copyPath(kDirectoryPls), fs::file_time_type::clock::now() - std::chrono::hours(1));
    const auto before = fs::last_write_time(copyPath(kDirectoryPls));
    EXPECT_EQ(nextPls(kDirectoryPls), "http://d1/");
    // Entries read from the copy are remembered and taken in turn like fetched ones.
    EXPECT_EQ(nextPls(kDirectoryPls), "http://d2/");
    EXPECT_TRUE(hasMoreStreams);
    EXPECT_GT(fs::last_write_time(copyPath(kDirectoryPls)), before);

    // An empty body counts as away too.
    web.bodies[kDirectoryPls] = "";
    // This address has no body, so its failed fetch replaces the remembered list and the next call
    // must go to the directory again.
    nextPls("http://other.example/x.pls");
    EXPECT_EQ(nextPls(kDirectoryPls), "http://d1/");

    // Without a copy, or for another address: none.
    fs::remove(copyPath(kDirectoryPls));
    web.bodies.clear();
    nextPls("http://other.example/x.pls");
    EXPECT_EQ(nextPls(kDirectoryPls), std::nullopt);
}

TEST_F(ReaderFixture, CancelledDirectoryAttemptStillUsesTheCopy) {
    // The reader has written nothing yet in this test, so the folder for the stored copy is made
    // by hand. With the flag set from the start, the copy is the only source left.
    fs::create_directories(copyPath(kDirectoryPls).parent_path());
    writeFile(copyPath(kDirectoryPls), plsOf({"http://stored/"}));
    std::atomic<bool> cancelled{true};
    EXPECT_EQ(nextPls(kDirectoryPls, std::nullopt, &cancelled), "http://stored/");
    EXPECT_TRUE(web.requests.empty());
}

TEST(PlaylistReaderGuard, SecondCallOfABusyReaderGetsNoneAtOnce) {
    TempFolder documents;
    // The mutex guards inFetch and release, through which the two threads take turns: the fetch
    // reports that it has begun, then holds its reader busy until the test lets it go.
    std::mutex mutex;
    std::condition_variable changed;
    bool inFetch = false, release = false;
    auto blockingFetch = [&](const platform::FetchRequest&) {
        std::unique_lock<std::mutex> lock(mutex);
        inFetch = true;
        changed.notify_all();
        // Waiting gives the mutex up, so the test can take it while the fetch is still held.
        changed.wait(lock, [&] { return release; });
        return platform::FetchResult{std::string("http://slow/\n"), false, 200, ""};
    };
    auto quickFetch = [](const platform::FetchRequest&) {
        return platform::FetchResult{std::string("http://quick/\n"), false, 200, ""};
    };
    PlaylistReader m3u(PlaylistReader::Kind::M3u, {blockingFetch, [](double) {}, documents.path()});
    PlaylistReader pls(PlaylistReader::Kind::Pls, {quickFetch, [](double) {}, documents.path()});
    std::atomic<bool> more{false};

    std::optional<std::string> first;
    std::thread caller([&] { first = m3u.next(kM3u, nullptr, std::nullopt, more); });
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The condition is checked before sleeping, so a notification sent earlier is not lost.
        // The time limit makes a fetch that never starts fail the test instead of hanging it.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return inFetch; }));
    }
    // The call must return without waiting: release is set further down by this same thread, so a
    // reader that blocked here would never be freed.
    EXPECT_EQ(m3u.next(kM3u, nullptr, std::nullopt, more), std::nullopt);
    EXPECT_EQ(pls.next("http://x/a.pls", nullptr, std::nullopt, more), std::nullopt)
        << "the other reader runs (its body has no File entries)";
    {
        std::lock_guard<std::mutex> lock(mutex);
        release = true;
    }
    changed.notify_all();
    caller.join();
    // The other thread writes first without a lock, so it may be read only after the join.
    EXPECT_EQ(first, "http://slow/");
    EXPECT_EQ(m3u.next(kM3u, nullptr, std::nullopt, more), "http://slow/") << "the guard is free again";
}

TEST(PlaylistEngine, EngineReadersUseTheEnginesUserAgentAndFlag) {
    TempFolder documents;
    FakeWeb web;
    web.bodies[kM3u] = "http://e1/\nhttp://e2/\n";
    auto engine = AudioStreamEngine::create();
    // Replaces the engine's reader with one that fetches from the map. The folder and web are
    // declared before the engine, so they outlive the reader's use of them.
    engine->m3uReader = std::make_shared<PlaylistReader>(PlaylistReader::Kind::M3u, web.options(documents.path()));
    engine->setUserAgent(std::string("Engine/2"));
    OpenAttempt attempt;
    EXPECT_EQ(engine->getURLfromM3U(kM3u, &attempt), "http://e1/");
    EXPECT_TRUE(engine->audioAttributes.hasMoreStreams);
    ASSERT_EQ(web.requests.size(), 1u);
    EXPECT_EQ(web.requests[0].userAgent, "Engine/2");
    // The same address, not an equal value: cancelling the attempt must reach the running request.
    EXPECT_EQ(web.requests[0].cancelled, &attempt.cancelled);
    // The attempt may be null, and the reader's position carries over from the call before.
    EXPECT_EQ(engine->getURLfromM3U(kM3u, nullptr), "http://e2/");
    engine->shutdown();
}
