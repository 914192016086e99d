// The parse state machine: the ICY facts from header fields and from header
// lines in the body, and the in-band metadata blocks taken out of the audio
// whatever the chunk splits.
#include "AudioStreamEngine/AudioStreamEngine.h"
#include "EngineTestKit.h"
#include "Platform/RunLoop/RunLoop.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

using namespace enginetest;

namespace {

// A main run loop that only counts what is posted to it.
class CountingRunLoop final : public platform::RunLoop {
public:
    // Atomic, so posts from other threads count without a lock. The posted calls are dropped and
    // never run.
    std::atomic<int> posts{0};
    void post(std::function<void()>) override { ++posts; }
    TimerId addTimer(double, std::function<void()>) override { return 1; }
    void cancelTimer(TimerId) override {}
    WatchId watchReadable(int, std::function<void()>) override { return 1; }
    void removeWatch(WatchId) override {}
    // Every caller is told that it is off the loop's thread.
    bool isLoopThread() const override { return false; }
};

// Tests drive the machine in two ways: run calls one handler directly and leaves engine->state to
// the test, while feed goes through handleBytes, which picks the handler by engine->state.
struct ParseTest : ::testing::Test {
    using Opt = std::optional<std::string>;
    std::shared_ptr<AudioStreamEngine> engine = AudioStreamEngine::create();
    std::shared_ptr<RecordingListener> listener = std::make_shared<RecordingListener>();
    std::shared_ptr<CountingRunLoop> loop = std::make_shared<CountingRunLoop>();
    // Not owned: the engine holds the parser, so this is valid only while the engine keeps that
    // one.
    RecordingParser* parser = nullptr;
    std::shared_ptr<StreamScript> response;

    void SetUp() override {
        engine->setDelegate(listener);
        engine->mainRunLoop = loop;
        auto owned = std::make_unique<RecordingParser>();
        // The address is taken before the move, since owned is empty after it.
        parser = owned.get();
        engine->audioAttributes.parser = std::move(owned);
    }
    void TearDown() override { engine->shutdown(); }

    // The response whose header fields findIcyHeaders reads.
    void respond(std::vector<std::pair<std::string, std::string>> headers, std::optional<int> status = 200) {
        // The script is kept in a member and shared with the stream, so a test can still change it
        // after this call, as the UDP port test does with finalUrl.
        response = std::make_shared<StreamScript>();
        response->statusCode = status;
        response->responseHeaders = std::move(headers);
        response->url = "http://radio.example:8104/";
        engine->readStream = std::make_unique<ScriptedReadStream>(response);
        engine->readStream->open();
    }

    // Runs one handler over a chunk; returns the next state and how many
    // bytes it consumed. The chunk is copied to a block of its exact size,
    // so a read past it is caught by the address sanitizer.
    std::pair<unsigned, unsigned> run(unsigned (AudioStreamEngine::*handler)(), const std::string& chunk) {
        // A member rather than a local, because engine->buf_ptr still points into these bytes
        // after run returns.
        held = std::vector<std::uint8_t>(chunk.begin(), chunk.end());
        engine->buf_ptr = held.data();
        engine->bytesRemaining = unsigned(held.size());
        // std::shared_ptr has no ->* operator, so the engine is dereferenced first.
        const unsigned next = ((*engine).*handler)();
        // Handlers report their progress by lowering bytesRemaining: of a 52-byte chunk with 40
        // left, 12 were consumed.
        return {next, unsigned(held.size()) - engine->bytesRemaining};
    }
    void feed(const std::string& chunk) {
        // The block is freed when feed returns, so whatever the engine needs from a split block
        // must have been copied into its own field by then.
        auto bytes = std::make_unique<std::uint8_t[]>(chunk.size());
        std::memcpy(bytes.get(), chunk.data(), chunk.size());
        engine->handleBytes(bytes.get(), int(chunk.size()));
    }
    Opt pendingTitle() {
        std::lock_guard<std::mutex> lock(engine->audioAttributes.mutex);
        auto& tag = engine->audioAttributes.pendingTag;
        // No tag and a tag without a title both give std::nullopt here. A test that must tell them
        // apart looks at pendingTag itself.
        return tag ? tag->title : std::nullopt;
    }
    std::vector<std::uint8_t> held;
};

TEST_F(ParseTest, HeaderFieldsWithAMetadataIntervalGoStraightToTheAudio) {
    respond({{"icy-metaint", "16000"}, {"icy-br", "128"}, {"icy-genre", "Jazz"}, {"icy-url", "http://club"}});
    engine->isFileDownload = true;  // not touched on this road
    // The interval is known from the fields, so the body is not scanned for header lines and its
    // first two bytes stay for the audio step.
    const auto [next, consumed] = run(&AudioStreamEngine::findIcyHeaders, "\xff\xfb audio");
    EXPECT_EQ(next, AudioStart);
    EXPECT_EQ(consumed, 0u);
    EXPECT_EQ(engine->audioAttributes.icyMetaint, 16000);
    EXPECT_EQ(engine->audioAttributes.bitRate, 128);
    EXPECT_EQ(engine->genre.get(), "Jazz");
    EXPECT_EQ(engine->stationWebSiteUrl.get(), "http://club");
    EXPECT_TRUE(engine->isFileDownload);
}

TEST_F(ParseTest, BitRateFieldAloneEndsTheHeaderStepBeforeTheLength) {
    respond({{"Icy-Br", "64"}, {"Content-Length", "5000"}});
    // 77 is a marker. The response does carry a length of 5000, but the bit rate field ends the
    // step first, so the marker survives. "Icy-Br" is also found here although its case differs
    // from "icy-br".
    engine->audioAttributes.contentLength = 77;
    EXPECT_EQ(run(&AudioStreamEngine::findIcyHeaders, "audio").first, AudioStart);
    EXPECT_EQ(engine->audioAttributes.contentLength, 77);
    EXPECT_FALSE(engine->isFileDownload);
}

// contentLengthBefore is what the engine already holds when the response comes; the fields after
// it are the expected results.
struct FileHeaderCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> headers;
    int contentLengthBefore;
    int contentLength, rangeStart;
    bool seekAllowed;
};

TEST_F(ParseTest, FileLengthAndRangeFromTheHeaderFields) {
    // In the last row Content-Length is only the remainder from byte 500000 on, so the 1000000
    // already held must stay and 500000 becomes the range start. Only the range that begins at
    // byte 0 turns seeking on.
    const FileHeaderCase cases[] = {
        {"plain length", {{"Content-Length", "1000000"}}, 0, 1000000, 0, false},
        {"range from byte 0", {{"Content-Length", "1000000"}, {"Content-Range", "bytes 0-999999/1000000"}}, 0,
         1000000, 0, true},
        {"later range keeps the whole length",
         {{"Content-Length", "500000"}, {"Content-Range", "bytes 500000-999999/1000000"}}, 1000000, 1000000,
         500000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        respond(c.headers);
        // The rows share one engine, so what the header step may change is set again each time.
        // 4321 is a marker that must become 0.
        engine->isFileSeekAllowed = false;
        engine->audioAttributes.contentLength = c.contentLengthBefore;
        engine->audioAttributes.bytesRead = 4321;
        EXPECT_EQ(run(&AudioStreamEngine::findIcyHeaders, "body").first, AudioStart);
        EXPECT_TRUE(engine->isFileDownload);
        EXPECT_EQ(engine->audioAttributes.contentLength, c.contentLength);
        EXPECT_EQ(engine->audioAttributes.rangeStart, c.rangeStart);
        EXPECT_EQ(engine->isFileSeekAllowed, c.seekAllowed);
        EXPECT_EQ(engine->audioAttributes.bytesRead, 0);
    }
}

TEST_F(ParseTest, UdpPortFieldEndsTheHeaderStepWithoutATitleChannel) {
    respond({{"X-Audiocast-Udpport", "5000"}});
    engine->isFileDownload = true;
    engine->audioAttributes.bytesPerSecond = 16000.0f;
    // The body names another port, 6000. As nothing of it is consumed, that line is never read,
    // the port stays 0 and nothing is posted to the loop.
    const auto [next, consumed] = run(&AudioStreamEngine::findIcyHeaders, "x-audiocast-udpport: 6000\r\n\r\n");
    EXPECT_EQ(next, AudioStart);
    EXPECT_EQ(consumed, 0u);
    EXPECT_FALSE(engine->isFileDownload);
    EXPECT_EQ(engine->audioAttributes.bytesPerSecond, 0.0f);
    EXPECT_EQ(loop->posts, 0);
    EXPECT_EQ(engine->audiocastPort, 0);
}

TEST_F(ParseTest, ContentTypeDecidesTheAudioTests) {
    respond({{"Icy-Br", "128"}, {"Content-Type", "audio/mpeg"}});
    run(&AudioStreamEngine::findIcyHeaders, "x");
    EXPECT_TRUE(engine->skipAACTest);
    EXPECT_FALSE(engine->isMP4File);

    // Leftovers of an earlier file. An MP4 content type must clear them, unless
    // dontClearHeaderInfo is set as further down.
    engine->mp4HeaderLen = 99;
    engine->hasMP4Header = true;
    respond({{"Content-Type", "audio/mp4"}, {"Content-Length", "100"}});
    run(&AudioStreamEngine::findIcyHeaders, "x");
    EXPECT_FALSE(engine->skipAACTest);
    EXPECT_TRUE(engine->isMP4File);
    EXPECT_TRUE(engine->bUseAAC);
    EXPECT_TRUE(engine->isFileDownload);
    EXPECT_EQ(engine->mp4HeaderLen, 0);
    EXPECT_FALSE(engine->hasMP4Header);

    // A restart that keeps the parser keeps the header facts too.
    engine->mp4HeaderLen = 99;
    engine->hasMP4Header = true;
    engine->dontClearHeaderInfo = true;
    respond({{"Content-Type", "video/mp4"}, {"Content-Length", "100"}});
    run(&AudioStreamEngine::findIcyHeaders, "x");
    EXPECT_EQ(engine->mp4HeaderLen, 99);
    EXPECT_TRUE(engine->hasMP4Header);

    respond({{"Content-Type", "Audio/MPEG"}, {"Icy-Br", "1"}});  // the whole value, with case
    run(&AudioStreamEngine::findIcyHeaders, "x");
    EXPECT_FALSE(engine->skipAACTest);
}

// These are 18 + 12 + 15 + 2 = 47 bytes. The interval line stands first so that its keyword alone
// ends the first handler and the other lines fall to the second.
const std::string kBodyHeaders = "icy-metaint:8192\r\nicy-br:128\r\nicy-genre:Pop\r\n\r\n";

TEST_F(ParseTest, HeaderLinesInTheBody) {
    respond({});  // "HTTP/1.0 200 OK" and nothing else
    const std::string chunk = kBodyHeaders + "AUDIO";
    const auto [next, consumed] = run(&AudioStreamEngine::findIcyHeaders, chunk);
    EXPECT_EQ(next, EndOfIcyHeaders);
    EXPECT_EQ(consumed, 12u);  // up to the end of the keyword; its value stays
    EXPECT_EQ(engine->audioAttributes.icyMetaint, 8192);

    // The rest begins with the value "8192". The second handler passes over it, collects the bit
    // rate and genre on the way, and stops behind the empty line after 35 bytes, 47 in all.
    const auto [after, consumedToo] = run(&AudioStreamEngine::findEndOfIcyHeaders, chunk.substr(12));
    EXPECT_EQ(after, AudioStart);
    EXPECT_EQ(chunk.substr(12 + consumedToo), "AUDIO");
    EXPECT_EQ(engine->audioAttributes.bitRate, 128);
    EXPECT_EQ(engine->genre.get(), "Pop");
}

TEST_F(ParseTest, HeaderFieldsAndBodyLinesGiveTheSameFacts) {
    struct Facts {
        int metaint, bitRate;
        std::optional<std::string> genre;
    };
    // Copies the values out, since the second response writes to the same engine fields.
    auto facts = [&] { return Facts{engine->audioAttributes.icyMetaint, engine->audioAttributes.bitRate, engine->genre.get()}; };

    respond({{"icy-metaint", "8192"}, {"icy-br", "128"}, {"icy-genre", "Pop"}});
    feed("AUDIO");
    const Facts fromFields = facts();

    // The first feed took the machine past the header step, so it is set back by hand.
    engine->state = IcyHeaders;
    respond({});
    feed(kBodyHeaders + "AUDIO");
    const Facts fromBody = facts();

    EXPECT_EQ(fromFields.metaint, 8192);
    EXPECT_EQ(fromBody.metaint, fromFields.metaint);
    EXPECT_EQ(fromBody.bitRate, fromFields.bitRate);
    EXPECT_EQ(fromBody.genre, fromFields.genre);
}

struct BodyScanCase {
    const char* name;
    std::string chunk;
    unsigned expectedState;
    unsigned consumed;
};

TEST_F(ParseTest, BodyScanTable) {
    const std::string noise(3000, 'x');
    const BodyScanCase cases[] = {
        {"genre line last before the empty line", "icy-br:96\r\nicy-genre:Pop\r\n\r\nAUDIO", AudioStart, 28},
        {"no header lines: gives up after 2000 positions", noise, AudioStart, 2005},
        {"shorter than the give-up: dropped whole, stays", std::string(1500, 'x'), IcyHeaders, 1500},
        {"an empty line split across chunks is not found", "icy-br:96\r\n\r", IcyHeaders, 12},
        {"one byte", "i", IcyHeaders, 1},
        {"two bytes", "\r\n", IcyHeaders, 2},
        {"empty line at the very start", "\r\n\r\nAUDIO", AudioStart, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        respond({});
        const auto [next, consumed] = run(&AudioStreamEngine::findIcyHeaders, c.chunk);
        EXPECT_EQ(next, c.expectedState);
        EXPECT_EQ(consumed, c.consumed);
    }

    // Fewer than four bytes cannot hold the empty line's "\r\n\r\n", so they are consumed whole
    // and the state stays.
    for (const char* small : {"\r", "\r\n", "\n\r\n"}) {
        SCOPED_TRACE(small);
        const auto [next, consumed] = run(&AudioStreamEngine::findEndOfIcyHeaders, small);
        EXPECT_EQ(next, EndOfIcyHeaders);
        EXPECT_EQ(consumed, std::strlen(small));
    }
    // The end state has no give-up limit.
    EXPECT_EQ(run(&AudioStreamEngine::findEndOfIcyHeaders, noise).second, 3000u);
    // The empty line is still found behind 3000 other bytes, more than findIcyHeaders would have
    // looked at.
    EXPECT_EQ(run(&AudioStreamEngine::findEndOfIcyHeaders, noise + "\r\n\r\n").first, AudioStart);
}

// The give-up counts the body from its first byte over all the chunks of the
// connection, so a plain stream that the read stream hands over in small
// pieces reaches its audio after about the same 2005 bytes as one chunk.
TEST_F(ParseTest, BodyScanLimitCountsOverTheChunksOfAConnection) {
    struct Case {
        const char* name;
        unsigned pieceBytes;
        unsigned dropped;  // up to the first scanned position past 2000, and 4 more
    };
    // Pieces of 320: six make 1920, and position 2001 is index 81 of the seventh, so 85 of its
    // bytes go, 2005 in all. Pieces of 2003: the first is scanned only up to index 1999 and
    // dropped whole; the next starts at 2003, already past the limit, and loses 4, which makes
    // 2007. Pieces of 3: after 667 of them the count is 2001, so the next one goes and ends the
    // step at 2004. Single bytes end it at 2002 the same way.
    const Case cases[] = {
        {"one chunk", 3000, 2005},
        {"real-time pieces", 320, 2005},
        {"pieces that meet the limit", 1000, 2005},
        // A piece's last three bytes are never a scan position.
        {"pieces a little longer than the limit", 2003, 2007},
        // Too short to scan, yet counted: the first piece past the limit goes.
        {"pieces of three bytes", 3, 2004},
        {"one byte at a time", 1, 2002},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        respond({});
        unsigned dropped = 0, next = IcyHeaders;
        // The bound of 10000 ends the loop if the handler never gives up; next is then still
        // IcyHeaders and the check below fails instead of the test hanging.
        while (next == IcyHeaders && dropped < 10000) {
            const auto [state, consumed] = run(&AudioStreamEngine::findIcyHeaders, std::string(c.pieceBytes, 'x'));
            next = state;
            dropped += consumed;
        }
        EXPECT_EQ(next, AudioStart);
        EXPECT_EQ(dropped, c.dropped);
    }
}

TEST_F(ParseTest, EachConnectionScansItsBodyAfresh) {
    respond({});
    ASSERT_EQ(run(&AudioStreamEngine::findIcyHeaders, std::string(1500, 'x')).first, IcyHeaders);
    // That connection ends at once; the next one's body counts from its first byte.
    engine->readStream = std::make_unique<ScriptedReadStream>(std::make_shared<StreamScript>());
    engine->doStream();
    respond({});
    // Together the two bodies have 3000 bytes. If the count ran on from the first connection, this
    // chunk would pass 2000 and end in AudioStart.
    const auto [next, consumed] = run(&AudioStreamEngine::findIcyHeaders, std::string(1500, 'x'));
    EXPECT_EQ(next, IcyHeaders);
    EXPECT_EQ(consumed, 1500u);
}

TEST_F(ParseTest, OptionalHeaderLines) {
    struct Case {
        const char* line;
        std::optional<std::string> genre, url;
    };
    const Case cases[] = {
        {"icy-genre: Pop\r\n", " Pop", std::nullopt},           // a leading blank stays in a genre
        {"icy-url: http://club\r\n", std::nullopt, "http://club"},  // one blank goes from a URL
        {"icy-url:  two\r\n", std::nullopt, " two"},
        {"icy-genre:Rock", std::nullopt, std::nullopt},         // no carriage return in the chunk: not taken
        {"icy-genre:\xff\xfe\r\n", std::nullopt, std::nullopt}, // not UTF-8: none
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Cleared for each row, because a line that is not taken leaves the former value in place.
        engine->genre.set(std::nullopt);
        engine->stationWebSiteUrl.set(std::nullopt);
        const std::string text = c.line;
        const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
        // The function looks at one position per call, so this loop plays the part of the body
        // scan. The size is passed along so that a line cut off by the chunk's end can be
        // recognized.
        for (int i = 0; i < int(text.size()); ++i) engine->findOptionalIcyHeaders(p, i, int(text.size()));
        EXPECT_EQ(engine->genre.get(), c.genre);
        EXPECT_EQ(engine->stationWebSiteUrl.get(), c.url);
    }
    // A content type line in the body sets the same flag as the header field does.
    const std::string mp4 = "content-type: video/mp4\r\n";
    for (int i = 0; i < int(mp4.size()); ++i)
        engine->findOptionalIcyHeaders(reinterpret_cast<const std::uint8_t*>(mp4.data()), i, int(mp4.size()));
    EXPECT_TRUE(engine->isMP4File);
}

TEST_F(ParseTest, UdpPortLineStartsTheTitleChannelOnce) {
    respond({});
    // Differs from the url set by respond, so the check on the host name shows that the title
    // channel goes to the final address.
    response->finalUrl = "http://titles.example:8104/stream";
    const auto [next, consumed] =
        run(&AudioStreamEngine::findIcyHeaders, "icy-br:128\r\nx-audiocast-udpport: 5000\r\n\r\nAUDIO");
    EXPECT_EQ(next, AudioStart);
    EXPECT_EQ(engine->audiocastPort, 5000);
    EXPECT_EQ(engine->audiocastHostname.get(), platform::hostOfUrl("http://titles.example:8104/stream"));
    // The scan goes on over many more positions after the port line, yet only one call is posted.
    EXPECT_EQ(loop->posts, 1);
}

// A title and the audio byte (counted from the first audio byte) before
// which it became pending: the first byte after its block.
using PendingTitle = std::pair<std::string, std::size_t>;

// An ICY stream of `blocks` intervals of `metaint` audio bytes, each followed
// by a block: a title block, or an empty one (L = 0) every third time.
struct IcyStream {
    // wire is what the server sends; audio is the same without the length bytes and block texts,
    // and so what the parser must receive.
    std::string wire, audio;
    std::vector<PendingTitle> titles;
};

IcyStream makeIcyStream(int metaint, int blocks) {
    IcyStream s;
    for (int b = 0; b < blocks; ++b) {
        std::string audio;
        // Each interval starts 7 letters further on, at "a", "h", "o" and so on, so a lost,
        // doubled or misplaced piece changes the result.
        for (int i = 0; i < metaint; ++i) audio += char('a' + (b * 7 + i) % 26);
        s.audio += audio;
        s.wire += audio;
        if (b % 3 == 2) {
            s.wire += '\0';
            continue;
        }
        const std::string title = "Title number " + std::to_string(b);
        std::string text = "StreamTitle='" + title + "';StreamUrl='http://x/" + std::to_string(b) + "';";
        // Blocks are counted in units of 16 bytes, so the text is rounded up and filled with
        // zeros. The text for b = 0 has 52 bytes: (52 + 15) / 16 * 16 = 64, and the length byte is
        // 4.
        const std::size_t padded = (text.size() + 15) / 16 * 16;
        text.resize(padded, '\0');
        s.wire += char(padded / 16);
        s.wire += text;
        // audio already includes this interval, so its size is the index of the first byte after
        // the block. With 40 bytes an interval, the titles stand at 40, 80, 160 and 200; blocks 2
        // and 5 are empty.
        s.titles.push_back({title, s.audio.size()});
    }
    s.wire += std::string(10, 'z');  // audio after the last block
    s.audio += std::string(10, 'z');
    return s;
}

// Has the same form as the expected values in IcyStream, so both can be compared directly.
struct SplitRun {
    std::string audio;
    std::vector<PendingTitle> titles;  // in the order the audio after them arrived
};

TEST_F(ParseTest, MetadataBlocksComeOutWholeWhateverTheSplits) {
    const int metaint = 40;
    const IcyStream stream = makeIcyStream(metaint, 6);

    SplitRun seen;
    // A title pending when audio is parsed belongs to the audio from the
    // start of this chunk on; one that came an interval late is seen later.
    parser->onParse = [&](std::size_t size) {
        // The engine must call the parser without holding this mutex, or this would deadlock.
        std::lock_guard<std::mutex> lock(engine->audioAttributes.mutex);
        auto& tag = engine->audioAttributes.pendingTag;
        if (tag) {
            // received already contains the bytes of this call, so taking off their number gives
            // the index where they began.
            seen.titles.push_back({tag->title.value_or("<none>"), parser->received.size() - size});
            // Takes the tag away as its consumer would, so that each title is recorded once.
            tag.reset();
        }
    };
    // Feeds the whole stream in pieces that end at the given cuts, which must be ascending and lie
    // inside the stream. The engine is reused, so the state, both counters and the failure flag
    // are first put back to the start of an interval.
    auto runWith = [&](const std::vector<std::size_t>& cuts) {
        engine->state = AudioFrame;
        engine->audioAttributes.icyMetaint = metaint;
        engine->audio_data_byte_count = 0;
        engine->icy_meta_field_count = 0;
        engine->failed = false;
        parser->received.clear();
        seen = {};
        std::size_t from = 0;
        for (std::size_t cut : cuts) {
            feed(stream.wire.substr(from, cut - from));
            from = cut;
        }
        feed(stream.wire.substr(from));
        seen.audio = parser->received;
    };

    const std::size_t n = stream.wire.size();
    // The stream has 512 bytes: 250 of audio, four title blocks of 65 and two single zero bytes.
    // Every cut is tried, including those right before and after a length byte. ASSERT stops at
    // the first bad cut, since later ones would mostly repeat it.
    for (std::size_t a = 1; a < n; ++a) {
        runWith({a});
        ASSERT_EQ(seen.audio, stream.audio) << "two chunks split at " << a;
        ASSERT_EQ(seen.titles, stream.titles) << "two chunks split at " << a;
    }
    // The steps of 3 and 2 keep about a sixth of all pairs of cuts, which limits the run time.
    for (std::size_t a = 1; a < n; a += 3) {
        for (std::size_t b = a + 1; b < n; b += 2) {
            runWith({a, b});
            ASSERT_EQ(seen.audio, stream.audio) << "three chunks split at " << a << ", " << b;
            ASSERT_EQ(seen.titles, stream.titles) << "three chunks split at " << a << ", " << b;
        }
    }
    // The cuts 1 to n - 1 make n pieces of one byte each, so every length byte and every byte of
    // text arrives alone.
    std::vector<std::size_t> everyByte(n - 1);
    std::iota(everyByte.begin(), everyByte.end(), std::size_t(1));
    runWith(everyByte);
    EXPECT_EQ(seen.audio, stream.audio);
    EXPECT_EQ(seen.titles, stream.titles);
}

TEST_F(ParseTest, BlockSplitTenBytesIntoItsText) {
    engine->state = AudioFrame;
    engine->audioAttributes.icyMetaint = 16000;
    // Leaves 10 audio bytes until the interval of 16000 is full, so the next byte after them is
    // the length.
    engine->audio_data_byte_count = 15990;
    std::string text = "StreamTitle='Split title';";  // 26 bytes, padded to 32 (L = 2)
    text.resize(32, '\0');
    const std::string audioBefore(10, 'A'), audioAfter(7, 'B');

    feed(audioBefore + char(2) + text.substr(0, 10));
    EXPECT_EQ(engine->state, MetaData);
    // 10 of the 32 text bytes have arrived. The title stays unset until the block is complete.
    EXPECT_EQ(engine->icy_meta_field_count, 10u);
    EXPECT_EQ(parser->received, audioBefore);
    EXPECT_EQ(pendingTitle(), std::nullopt);

    feed(text.substr(10) + audioAfter);
    EXPECT_EQ(engine->state, AudioFrame);
    EXPECT_EQ(pendingTitle(), "Split title");
    EXPECT_EQ(parser->received, audioBefore + audioAfter);
    // The count restarts behind the block: neither the length byte nor the text is counted, only
    // the 7 audio bytes.
    EXPECT_EQ(engine->audio_data_byte_count, 7u);
    EXPECT_EQ(engine->icy_meta_field_count, 0u);
}

TEST_F(ParseTest, EmptyBlockIsSkippedAndTheCountRestarts) {
    engine->state = AudioFrame;
    engine->audioAttributes.icyMetaint = 8;
    // The zero is appended as a char; inside a string literal it would end the text.
    feed(std::string(8, 'A') + '\0' + std::string(5, 'B'));
    EXPECT_EQ(parser->received, std::string(8, 'A') + std::string(5, 'B'));
    EXPECT_EQ(engine->audio_data_byte_count, 5u);
    // Checked directly, because pendingTitle gives the same answer for a tag without a title.
    EXPECT_EQ(engine->audioAttributes.pendingTag, nullptr);
}

TEST_F(ParseTest, SixteenTextBytesWithoutZeroAreTheWholeText) {
    engine->state = AudioFrame;
    engine->audioAttributes.icyMetaint = 4;
    const std::string text = "StreamTitle='ab'";  // exactly 16 bytes, no zero after it
    ASSERT_EQ(text.size(), 16u);
    feed("AAAA" + std::string(1, char(1)) + text + "BB");
    // The field is read as a C string, so the engine must put its own zero after the 16 bytes. The
    // text lacks the final ";", so the value runs to the end and drops the quote, which leaves
    // "ab".
    EXPECT_EQ(std::string(engine->icy_meta_field), text);
    EXPECT_EQ(pendingTitle(), "ab");
}

TEST_F(ParseTest, SearchPastTheIntervalTakesTheFirstByteAsLength) {
    engine->state = AudioFrame;
    engine->audioAttributes.icyMetaint = 16;
    // A count of 20 is already past the interval of 16. A test for equality would never be met,
    // and the block would go to the parser as audio.
    engine->audio_data_byte_count = 20;  // the audio start search passed the block's place
    std::string text = "StreamTitle='Late';";
    text.resize(32, '\0');
    feed(std::string(1, char(2)) + text + "CCCCC");
    EXPECT_EQ(pendingTitle(), "Late");
    EXPECT_EQ(parser->received, "CCCCC");
}

TEST_F(ParseTest, LargestBlockSplitOverManyChunksStaysInItsField) {
    engine->state = AudioFrame;
    engine->audioAttributes.icyMetaint = 100;
    std::string text = "StreamTitle='" + std::string(4000, 'x') + "';";
    // 255 is the largest length a byte can hold, and 255 * 16 = 4080. The text itself takes 4015
    // bytes and the rest is filled with "y", so the field needs room for 4080 bytes and a closing
    // zero.
    text.resize(255 * 16, 'y');  // no zero byte: the whole 4080 bytes are the text
    const std::string wire = std::string(100, 'A') + char(255) + text + "TAIL";
    // 333 does not divide the block evenly, so it is spread over 13 pieces with cuts at uneven
    // places; substr shortens the last one.
    for (std::size_t from = 0; from < wire.size(); from += 333) feed(wire.substr(from, 333));
    EXPECT_EQ(std::strlen(engine->icy_meta_field), 4080u);
    EXPECT_EQ(pendingTitle(), std::string(4000, 'x'));
    EXPECT_EQ(parser->received, std::string(100, 'A') + "TAIL");
}

TEST_F(ParseTest, ParseErrorFailsTheConnectionAfterTheChunk) {
    engine->state = AudioFrame;
    engine->audioAttributes.icyMetaint = 10;
    // Every call to the parser now reports this error, the first one already for the 10 bytes
    // before the block.
    parser->status = platform::audio::kAudioFileStreamError_InvalidFile;
    std::string text = "StreamTitle='x';";
    feed(std::string(10, 'A') + char(1) + text + "BBBBB");
    EXPECT_TRUE(engine->failed);
    EXPECT_EQ(pendingTitle(), "x");                        // the rest of the chunk was still walked
    EXPECT_EQ(parser->received, std::string(10, 'A') + "BBBBB");
    // The count is taken after the failing chunk, so any later call to the parser would show.
    const int calls = parser->calls;
    feed("more");  // the driver does nothing once failed
    EXPECT_EQ(parser->calls, calls);
}

TEST_F(ParseTest, WithoutIntervalEverythingIsAudio) {
    engine->state = AudioFrame;
    // The first byte would be a length of 1 if there were an interval. The size is given
    // explicitly: 1 byte and 17 of text.
    feed(std::string("\x01StreamTitle='no';", 18));
    EXPECT_EQ(parser->received.size(), 18u);
    EXPECT_EQ(pendingTitle(), std::nullopt);
    // Without an interval, audio bytes are not counted here.
    EXPECT_EQ(engine->audio_data_byte_count, 0u);
}

TEST_F(ParseTest, FileSearchedToItsLengthWithoutAudioIsBadContent) {
    engine->state = AudioStart;
    engine->audioAttributes.contentLength = 100000;
    // The whole length has been passed over while still looking for the audio start, so one more
    // byte is enough to trigger the end. The status is still Connecting, and that makes it bad
    // content instead of a normal end.
    engine->audio_data_byte_count = 100000;  // what the audio start search passed over
    engine->streamStatus = Connecting;
    feed(std::string(1, '\0'));
    EXPECT_TRUE(engine->stop_playing);
    EXPECT_EQ(listener->count("audioStreamBadContent"), 1);
    EXPECT_EQ(engine->streamStatus, Stopped);  // Reset
}

TEST_F(ParseTest, FileReachingItsLengthWhilePlayingOnlyStops) {
    engine->state = AudioFrame;
    engine->audioAttributes.contentLength = 1000;
    // An interval is needed for the bytes to be counted, and 2000 lies beyond the file's end, so
    // no block gets in the way. The 10 bytes take the count from 995 to 1005, past the length of
    // 1000.
    engine->audioAttributes.icyMetaint = 2000;
    engine->audio_data_byte_count = 995;
    engine->streamStatus = Playing;
    feed(std::string(10, 'A'));
    EXPECT_TRUE(engine->stop_playing);
    EXPECT_EQ(listener->count("audioStreamBadContent"), 0);
    // Playback has begun, so only stop_playing is set: no bad content is reported and the status
    // is not reset.
    EXPECT_EQ(engine->streamStatus, Playing);
}

}  // namespace
