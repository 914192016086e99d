// The title parser of in-band metadata text, the pending title tag it fills,
// and the announcement of the current title.
#include "AudioStreamEngine/AudioStreamEngine.h"
#include "AudioStreamEngine/IcyText.h"
#include "EngineTestKit.h"

#include <gtest/gtest.h>

namespace {

using Opt = std::optional<std::string>;

// One metadata text with the title and URL the parser must find in it. std::nullopt means that the
// value is reported as absent; a value that is empty between its quotes counts as absent too, not
// as an empty string.
struct TitleCase {
    const char* text;
    Opt title;
    Opt url;
};

TEST(IcyTitleParser, TakesTitleAndUrlByTheRules) {
    const TitleCase cases[] = {
        {"StreamTitle='Artist - Song';StreamUrl='';", "Artist - Song", std::nullopt},
        {"streamtitle='abc';", "abc", std::nullopt},
        {"StreamTitle='a';", "a", std::nullopt},
        {"StreamTitle='';", std::nullopt, std::nullopt},
        {"StreamTitle='abc'", "abc", std::nullopt},
        {"Title='abc';", std::nullopt, std::nullopt},
        {"StreamUrl='xyz';", std::nullopt, "xyz"},
        {"StreamTitle='Song';StreamUrl='http://x/y';", "Song", "http://x/y"},
        {"STREAMTITLE='Loud';STREAMURL='u1';", "Loud", "u1"},
        // A ";" inside the quotes stays in the value.
        {"StreamTitle='Rock;Pop';", "Rock;Pop", std::nullopt},
        {"StreamTitle='Rock;Pop';StreamUrl='a;b';", "Rock;Pop", "a;b"},
        // Without a closing "';", the value runs to the next ";" or the end
        // and loses its last character as if it were the quote.
        {"StreamTitle='Rock;Pop", "Roc", std::nullopt},
        {"StreamTitle='abcd", "abc", std::nullopt},
        // Other keys are passed over; a key without a quote gives nothing.
        {"Other='1';StreamTitle='Two';", "Two", std::nullopt},
        {"StreamTitle=abc;", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"StreamTitle=';", std::nullopt, std::nullopt},
        // The last character goes whole, also when it takes several bytes.
        {"StreamTitle='Caf\xc3\xa9", "Caf", std::nullopt},
        {"StreamTitle='Caf\xc3\xa9';", "Caf\xc3\xa9", std::nullopt},
    };
    for (const auto& c : cases) {
        // The text of the row goes into each failure message, and EXPECT lets the remaining rows
        // run after a failure.
        SCOPED_TRACE(c.text);
        const auto parsed = icytext::parseTitle(c.text);
        EXPECT_EQ(parsed.title, c.title);
        EXPECT_EQ(parsed.url, c.url);
    }
}

TEST(IcyTitleParser, DecodesByTheTextEncoding) {
    // With 4 the bytes must be well-formed UTF-8, and one bad sequence rejects the whole text. c0
    // af would spell "/" in two bytes, ed a0 80 would be U+D800, and e2 opens a sequence of three
    // bytes of which only two are there. With 5 the single byte e9 becomes the two bytes c3 a9.
    // With 1 that byte is refused, and with 99 even plain letters are.
    EXPECT_EQ(icytext::decode("abc", 4), "abc");
    EXPECT_FALSE(icytext::decode("ab\xff", 4));
    EXPECT_FALSE(icytext::decode("\xc0\xaf", 4));       // overlong
    EXPECT_FALSE(icytext::decode("\xed\xa0\x80", 4));   // surrogate
    EXPECT_FALSE(icytext::decode("\xe2\x82", 4));       // cut short
    EXPECT_EQ(icytext::decode("\xe2\x82\xac", 4), "\xe2\x82\xac");
    EXPECT_EQ(icytext::decode("Caf\xe9", 5), "Caf\xc3\xa9");
    EXPECT_FALSE(icytext::decode("Caf\xe9", 1));
    EXPECT_FALSE(icytext::decode("abc", 99));
}

TEST(IcyTitleParser, IntegerValues) {
    // Leading blanks and one sign are accepted, reading stops at the first character that is no
    // digit, and no digits at all give 0. Values out of range clamp to the limits of int. The
    // lowest int is written as a difference because 2147483648 does not fit an int literal.
    const std::pair<const char*, int> cases[] = {
        {"16000", 16000}, {"  128", 128}, {"-5x", -5}, {"+7", 7}, {"abc", 0}, {"", 0},
        {"99999999999999", 2147483647}, {"-99999999999999", -2147483647 - 1}, {"12 34", 12},
    };
    for (const auto& [text, value] : cases) EXPECT_EQ(icytext::intValue(text), value) << text;
}

// The getters tell three cases apart: "<no tag>" when nothing is pending, std::nullopt when the
// tag lacks that value, and otherwise the text.
struct PendingTagTest : ::testing::Test {
    std::shared_ptr<AudioStreamEngine> engine = AudioStreamEngine::create();
    Opt pendingTitle() {
        // The value is copied out under the lock. A caller must not hold this mutex already,
        // because std::mutex cannot be locked twice by one thread.
        std::lock_guard<std::mutex> lock(engine->audioAttributes.mutex);
        auto& tag = engine->audioAttributes.pendingTag;
        return tag ? tag->title : Opt("<no tag>");
    }
    Opt pendingUrl() {
        std::lock_guard<std::mutex> lock(engine->audioAttributes.mutex);
        auto& tag = engine->audioAttributes.pendingTag;
        return tag ? tag->url : Opt("<no tag>");
    }
};

TEST_F(PendingTagTest, ALaterBlockRefillsTheSameTag) {
    engine->parse_icy_meta("StreamTitle='First';StreamUrl='http://one';");
    MetaTag* tag = engine->audioAttributes.pendingTag.get();
    ASSERT_TRUE(tag);
    EXPECT_EQ(pendingTitle(), "First");
    EXPECT_EQ(pendingUrl(), "http://one");

    engine->parse_icy_meta("StreamTitle='Second';");
    // The same address shows that the pending tag was refilled in place, not replaced by a new
    // object.
    EXPECT_EQ(engine->audioAttributes.pendingTag.get(), tag);
    EXPECT_EQ(pendingTitle(), "Second");
    EXPECT_EQ(pendingUrl(), std::nullopt);
}

TEST_F(PendingTagTest, BlocksWithoutValuesLeaveTheTagAsItWas) {
    // The third text has a title, but ff fe is not valid UTF-8, so it yields no value and is
    // treated like the other two.
    for (const char* nothing : {"StreamTitle='';StreamUrl='';", "Noise", "StreamTitle='\xff\xfe';"}) {
        SCOPED_TRACE(nothing);
        engine->parse_icy_meta(nothing);
        EXPECT_EQ(pendingTitle(), "<no tag>");
    }
    engine->parse_icy_meta("StreamTitle='Kept';");
    for (const char* nothing : {"StreamTitle='';StreamUrl='';", "Noise", "StreamTitle='\xff\xfe';"}) {
        SCOPED_TRACE(nothing);
        engine->parse_icy_meta(nothing);
        EXPECT_EQ(pendingTitle(), "Kept");
    }
    // A null text is accepted and changes nothing.
    engine->parse_icy_meta(nullptr);
    EXPECT_EQ(pendingTitle(), "Kept");
}

TEST_F(PendingTagTest, UrlOnlyMakesATagWithoutTitle) {
    engine->parse_icy_meta("StreamUrl='xyz';");
    EXPECT_EQ(pendingTitle(), std::nullopt);
    EXPECT_EQ(pendingUrl(), "xyz");
}

TEST_F(PendingTagTest, Latin1EncodingDecodesItsBytes) {
    engine->setMetaEncoding(5);
    // The quote after \xe9 ends the hex escape; a following letter from a to f would be read as
    // part of it.
    engine->parse_icy_meta("StreamTitle='Caf\xe9';");
    EXPECT_EQ(pendingTitle(), "Caf\xc3\xa9");
}

TEST(IcyTitleAnnouncement, SignalMetaChangeReplacesTheTitleAndTells) {
    auto engine = AudioStreamEngine::create();
    auto listener = std::make_shared<enginetest::RecordingListener>();
    engine->setDelegate(listener);

    engine->signalMetaChange("Song", "http://s");
    EXPECT_EQ(engine->currTitleValue(), "Song");
    EXPECT_EQ(engine->currUrlValue(), "http://s");
    // The count is checked without turning any loop: the listener has been called by the time
    // signalMetaChange returns, on the caller's thread.
    ASSERT_EQ(listener->count("audioStreamMetaChanged"), 1);
    EXPECT_EQ(listener->events()[0].thread, std::this_thread::get_id());

    // Absent values clear the current title and URL, and the listener is still told.
    engine->signalMetaChange(std::nullopt, std::nullopt);
    EXPECT_EQ(engine->currTitleValue(), std::nullopt);
    EXPECT_EQ(engine->currUrlValue(), std::nullopt);
    EXPECT_EQ(listener->count("audioStreamMetaChanged"), 2);

    // Called with the ring lock held, as the queue output does: no deadlock.
    {
        // This only returns if signalMetaChange does not lock the same mutex itself.
        std::lock_guard<std::mutex> lock(engine->audioAttributes.mutex);
        engine->signalMetaChange("Under lock", std::nullopt);
    }
    EXPECT_EQ(engine->currTitleValue(), "Under lock");

    // freeTag accepts an empty pointer, and it takes its argument by reference, so the caller's
    // pointer is empty afterwards.
    std::unique_ptr<MetaTag> none;
    AudioStreamEngine::freeTag(none);
    auto tag = std::make_unique<MetaTag>();
    AudioStreamEngine::freeTag(tag);
    EXPECT_FALSE(tag);
}

}  // namespace
