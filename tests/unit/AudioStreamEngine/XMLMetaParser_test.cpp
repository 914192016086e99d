// The XML now-playing document: the element rules, durations and start
// times, the order of the list, the overlap filter, and hostile documents.
#include "AudioStreamEngine/XMLMetaParser.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono;
using Time = ASE_Event::Time;
using OptString = std::optional<std::string>;

namespace {

// Gives the parser a fixed text encoding number. These tests use two values: with 4 a body that is
// not valid UTF-8 yields no events, with 5 the byte E9 is read as Latin-1.
struct Encoding final : XMLMetaParserDelegate {
    explicit Encoding(unsigned encoding) : value(encoding) {}
    unsigned metaEncoding() override { return value; }
    unsigned value;
};

// The events go in unescaped, so a case can hand over CDATA, entities or broken markup and have it
// reach the parser as written.
std::string feed(const std::string& events) { return "<?xml version=\"1.0\"?><Feed>" + events + "</Feed>"; }

// The result is a UTC moment, because sys_days counts from the UTC epoch. Expected times are
// therefore written in UTC even where a case's timestamp is in another zone.
Time at(year_month_day date, int h, int m = 0, int s = 0) {
    return Time(sys_days(date)) + hours(h) + minutes(m) + seconds(s);
}

// A fresh parser for each call matters: a parser carries an unfinished event over into its next
// parse, which would leak from one case into another. Zone, delay and delegate are set before the
// body is parsed.
XMLMetaParser::EventList parse(const std::string& body, OptString zone = "UTC", double delay = 0,
                               unsigned encoding = 4) {
    XMLMetaParser parser;
    parser.setStationTimeZone(zone);
    parser.setXmlDelay(delay);
    parser.setDelegate(std::make_shared<Encoding>(encoding));
    parser.parseXMLFile(body);
    return parser.events();
}

}  // namespace

// MUSIC in exactly that spelling, or no type element at all, gives eType 0 and a title joined as
// "artist - title". Another type, even an empty one, gives eType 1: its text lands in both title
// and titleWithoutArtist, and artist stays unset.
TEST(XMLDocument, EventFieldsByElement) {
    struct Case {
        const char* what;
        std::string event;  // the inside of one EventData
        int eType;
        OptString title, artist, titleWithoutArtist, imageURL;
    } cases[] = {
        {"music", "<Event_Type>MUSIC</Event_Type><Artist>A</Artist><Title>T</Title><Art_Large>http://i/a.jpg</Art_Large>",
         0, "A - T", "A", "T", "http://i/a.jpg"},
        {"no type is music", "<Artist>A</Artist><Title>T</Title>", 0, "A - T", "A", "T", std::nullopt},
        {"lower-case music is another item", "<Event_Type>music</Event_Type><Artist>X</Artist><Title>T</Title>", 1,
         "X", std::nullopt, "X", std::nullopt},
        {"empty type is another item", "<Event_Type></Event_Type><Artist>X</Artist>", 1, "X", std::nullopt, "X",
         std::nullopt},
        {"RadioText with its marker", "<Event_Type>NEWS</Event_Type><RadioText>xtxt=Morning Show</RadioText>", 1,
         "Morning Show", std::nullopt, "Morning Show", std::nullopt},
        {"RadioText without a marker", "<Event_Type>AD</Event_Type><RadioText>Plain</RadioText>", 1, "Plain",
         std::nullopt, "Plain", std::nullopt},
        {"a marker elsewhere stays text", "<Event_Type>AD</Event_Type><RadioText>On XTXT=air</RadioText>", 1,
         "On XTXT=air", std::nullopt, "On XTXT=air", std::nullopt},
        {"RadioText before the type is ignored", "<RadioText>XTXT=Early</RadioText><Event_Type>AD</Event_Type>", 1,
         std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"RadioText of music is ignored",
         "<Event_Type>MUSIC</Event_Type><Artist>A</Artist><Title>T</Title><RadioText>XTXT=R</RadioText>", 0,
         "A - T", "A", "T", std::nullopt},
        {"the last of Artist and RadioText wins",
         "<Event_Type>AD</Event_Type><RadioText>XTXT=R</RadioText><Artist>X</Artist>", 1, "X", std::nullopt, "X",
         std::nullopt},
        {"CDATA and entities", "<Artist><![CDATA[Rock & <Roll>]]></Artist><Title>Tom &amp; Jerry</Title>", 0,
         "Rock & <Roll> - Tom & Jerry", "Rock & <Roll>", "Tom & Jerry", std::nullopt},
        {"texts are not trimmed", "<Artist> A </Artist><Title>\nT</Title>", 0, " A  - \nT", " A ", "\nT",
         std::nullopt},
        {"fields at any depth", "<Song><Meta><Artist>Deep</Artist></Meta><Title>T</Title></Song>", 0, "Deep - T",
         "Deep", "T", std::nullopt},
        {"a missing title leaves the artist", "<Artist>A</Artist>", 0, "A", "A", std::nullopt, std::nullopt},
        {"attributes are not read", "<Artist name=\"N\">A</Artist><Title t=\"x\">T</Title>", 0, "A - T", "A", "T",
         std::nullopt},
    };
    for (const Case& c : cases) {
        const auto events = parse(feed("<EventData>" + c.event + "</EventData>"));
        // ASSERT leaves the test here if the count is wrong, so that events[0] below is not read
        // from an empty list.
        ASSERT_EQ(events.size(), 1u) << c.what;
        const ASE_Event& e = *events[0];
        EXPECT_EQ(e.eType, c.eType) << c.what;
        EXPECT_EQ(e.title, c.title) << c.what;
        EXPECT_EQ(e.artist, c.artist) << c.what;
        EXPECT_EQ(e.titleWithoutArtist, c.titleWithoutArtist) << c.what;
        EXPECT_EQ(e.imageURL, c.imageURL) << c.what;
    }
}

// A duration counts only as hours:minutes:seconds within a day, so 01:02:03 is 3600 + 120 + 3 =
// 3723. Single digits pass, while 24 hours, 60 minutes, a missing part, a sign or a trailing space
// give 0.
TEST(XMLDocument, Durations) {
    struct Case {
        const char* text;
        std::int32_t seconds;
    } cases[] = {{"00:03:30", 210}, {"01:02:03", 3723}, {"23:59:59", 86399}, {"1:2:3", 3723},
                 {"24:00:00", 0},   {"00:60:00", 0},    {"3:30", 0},          {"aa:bb:cc", 0},
                 {"", 0},           {"00:03:30 ", 0},   {"-1:00:00", 0}};
    for (const Case& c : cases) {
        const auto events = parse(feed(std::string("<EventData><Duration>") + c.text + "</Duration></EventData>"));
        // An unreadable duration does not cost the event its place in the list; it stays, with 0
        // seconds.
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0]->duration, c.seconds) << c.text;
    }
}

// The text is month, day, year, then the time on the station's clock. 06152010-220000 in CET falls
// in summer time, so it is 20:00 UTC, and a delay of 30 makes it 20:00:30. EST follows New York's
// summer time too: 22:00 there is 02:00 UTC the next day.
TEST(XMLDocument, TimestampsInTheStationsZonePlusTheDelay) {
    struct Case {
        const char* text;
        OptString zone;
        // In seconds, with its sign and fraction kept: -60 moves 22:00 to 21:59, and 0.5 adds 500
        // milliseconds.
        double delay;
        // No value means that the timestamp was refused. The event itself is still expected in the
        // list.
        std::optional<Time> start;
    } cases[] = {
        {"06152010-220000", "CET", 30, at(2010y / June / 15, 20, 0, 30)},  // CEST, two hours ahead
        {"01152010-220000", "CET", 0, at(2010y / January / 15, 21)},
        {"06152010-220000", "EST", 0, at(2010y / June / 16, 2)},  // New York in summer
        {"06152010-220000", "UTC", -60, at(2010y / June / 15, 21, 59)},
        {"06152010-220000", "UTC", 0.5, at(2010y / June / 15, 22) + milliseconds(500)},
        {"02292012-000000", "UTC", 0, at(2012y / February / 29, 0)},
        {"02292011-000000", "UTC", 0, std::nullopt},  // no such day
        {"13152010-220000", "UTC", 0, std::nullopt},
        {"06152010-240000", "UTC", 0, std::nullopt},
        {"06152010 220000", "UTC", 0, std::nullopt},
        {"2010-06-15 22:00", "UTC", 0, std::nullopt},
        {"0615201-2220000", "UTC", 0, std::nullopt},
        // Delays beyond the 32-bit range are clamped, never undefined.
        {"06152010-220000", "UTC", 1e300, at(2010y / June / 15, 22) + seconds(INT32_MAX)},
        {"06152010-220000", "UTC", -1e300, at(2010y / June / 15, 22) - seconds(-(std::int64_t)INT32_MIN)},
    };
    for (const Case& c : cases) {
        const auto events =
            parse(feed(std::string("<EventData><Timestamp>") + c.text + "</Timestamp></EventData>"), c.zone, c.delay);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0]->startTime, c.start) << c.text << " in " << c.zone.value_or("none");
    }
    // Far years stay representable.
    const auto far = parse(feed("<EventData><Timestamp>12319999-235959</Timestamp><Duration>23:00:00</Duration>"
                                "</EventData><EventData><Timestamp>01010001-000000</Timestamp></EventData>"));
    // The first event starts one second before the year 10000 and lasts 23 hours, so its end lies
    // beyond the last four-digit year. Both events must still come through.
    ASSERT_EQ(far.size(), 2u);
}

TEST(XMLDocument, ListRunsFromEarliestToLatest) {
    // The station lists its events newest first.
    const auto events = parse(feed("<EventData><Title>3</Title></EventData><Junk><Title>x</Title></Junk>"
                                   "<EventData><Title>2</Title></EventData><EventData><Title>1</Title></EventData>"));
    // None of these events has a timestamp, so the order comes from reversing the document: 3, 2,
    // 1 becomes 1, 2, 3. The title inside Junk makes no event of its own.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0]->titleWithoutArtist, "1");
    EXPECT_EQ(events[2]->titleWithoutArtist, "3");
    // Fields count only inside an EventData element; directly under the root they are dropped.
    EXPECT_TRUE(parse(feed("<Title>outside</Title><Artist>x</Artist>")).empty());
    EXPECT_TRUE(parse("").empty());
}

TEST(XMLDocument, OverlapFilter) {
    // The start text doubles as the artist, which names the event in the results. With no Title
    // element, a song's title is its artist alone, and another item's title is its artist text, so
    // both kinds can be compared through title.
    const auto event = [](const char* type, const char* start, const char* duration) {
        return std::string("<EventData><Event_Type>") + type + "</Event_Type><Artist>" + start +
               "</Artist><Timestamp>06152010-" + start + "</Timestamp><Duration>" + duration +
               "</Duration></EventData>";
    };
    // A song from 22:00:00 lasting 240 seconds ends at 22:04:00. A song starting at 22:03:00 cuts
    // it to 180 seconds, an AD starting then is removed instead, and an AD starting exactly at
    // 22:04:00 does not overlap and stays.
    struct Case {
        const char* what;
        std::string document;  // newest first
        std::vector<std::pair<std::string, std::int32_t>> kept;  // artist text (the start) and duration, earliest first
    } cases[] = {
        {"a song cuts the one before it short", event("MUSIC", "220300", "00:03:00") + event("MUSIC", "220000", "00:04:00"),
         {{"220000", 180}, {"220300", 180}}},
        {"another item inside a song goes", event("AD", "220300", "00:01:00") + event("MUSIC", "220000", "00:04:00"),
         {{"220000", 240}}},
        {"two items inside the same song both go",
         event("AD", "220330", "00:00:20") + event("NEWS", "220300", "00:00:20") + event("MUSIC", "220000", "00:04:00"),
         {{"220000", 240}}},
        {"no overlap keeps all", event("AD", "220400", "00:01:00") + event("MUSIC", "220000", "00:04:00"),
         {{"220000", 240}, {"220400", 60}}},
        {"an event without a start time is left alone",
         "<EventData><Artist>none</Artist><Duration>00:10:00</Duration></EventData>" +
             event("MUSIC", "220000", "00:04:00"),
         {{"220000", 240}, {"none", 600}}},
    };
    for (const Case& c : cases) {
        const auto events = parse(feed(c.document));
        std::vector<std::pair<std::string, std::int32_t>> kept;
        // The pairs keep the parser's order, so the comparison below checks order, survival and
        // shortened durations together.
        for (const auto& e : events) kept.emplace_back(e->title.value_or("?"), e->duration);
        EXPECT_EQ(kept, c.kept) << c.what;
    }
}

TEST(XMLDocument, OverlapFarOutOfOrderIsClampedNotUndefined) {
    // B begins long before A ends: A's duration would go below the 32-bit range.
    const auto events = parse(feed("<EventData><Timestamp>01010001-000000</Timestamp></EventData>"
                                   "<EventData><Timestamp>12319999-000000</Timestamp><Duration>01:00:00</Duration>"
                                   "</EventData>"));
    ASSERT_EQ(events.size(), 2u);
    // The year 1 event is first in the document and so last in the list. Cutting the year 9999
    // event at that start would give a duration of about minus 315 billion seconds, far below what
    // 32 bits hold, so the lowest value is expected.
    EXPECT_EQ(events[0]->duration, INT32_MIN);
}

TEST(XMLDocument, TextEncodingOfTheBody) {
    // E9 is é in Latin-1, but in UTF-8 it opens a longer sequence that the following "<" breaks
    // off.
    const std::string latin1 = feed("<EventData><Artist>Caf\xe9</Artist></EventData>");
    EXPECT_TRUE(parse(latin1, "UTC", 0, 4).empty()) << "not UTF-8: no document";
    const auto decoded = parse(latin1, "UTC", 0, 5);
    ASSERT_EQ(decoded.size(), 1u);
    // The stored text is UTF-8 whatever the body used: the one byte E9 has become the two bytes C3
    // A9.
    EXPECT_EQ(decoded[0]->artist, "Caf\xc3\xa9");

    // A declared encoding does not matter once the text is decoded.
    const auto declared = parse("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><F><EventData><Artist>Caf\xc3\xa9"
                                "</Artist></EventData></F>");
    ASSERT_EQ(declared.size(), 1u);
    EXPECT_EQ(declared[0]->artist, "Caf\xc3\xa9");

    // The body ends at its first zero byte.
    const auto cut = parse(feed("<EventData><Artist>A</Artist></EventData>") + std::string("\0<junk", 6));
    // The explicit length of 6 keeps the zero byte in the added tail. Built from the literal
    // alone, that string would be empty and there would be nothing to cut.
    EXPECT_EQ(cut.size(), 1u);
}

// A document that leans on entities declared in its own DOCTYPE, or on undeclared ones, must yield
// no events at all. The five predefined ones, such as &amp;, still work inside element text.
TEST(XMLDocument, EntitiesAreNeverExpanded) {
    std::string bomb = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">";
    // Each level holds ten references to the level below, so lol9 would expand to 10^9 copies of
    // "lol", about 3 GB of text.
    for (int i = 1; i <= 9; ++i)
        bomb += "<!ENTITY lol" + std::to_string(i) + " \"" +
                [&] {
                    std::string refs;
                    // The first level refers to plain "lol", which has no number; level 2 refers
                    // to lol1, and so on.
                    for (int j = 0; j < 10; ++j) refs += "&lol" + (i == 1 ? std::string() : std::to_string(i - 1)) + ";";
                    return refs;
                }() +
                "\">";
    bomb += "]><F><EventData><Artist>&lol9;</Artist></EventData></F>";
    const auto start = steady_clock::now();
    EXPECT_TRUE(parse(bomb).empty());
    // A generous limit: a refusal takes far less, while working through the expansion would run
    // past it.
    EXPECT_LT(steady_clock::now() - start, seconds(5));

    const std::string external = "<?xml version=\"1.0\"?><!DOCTYPE f [<!ENTITY ext SYSTEM \"file:///etc/passwd\">]>"
                                 "<F><EventData><Artist>&ext;</Artist></EventData></F>";
    EXPECT_TRUE(parse(external).empty());
    const std::string parameter = "<?xml version=\"1.0\"?><!DOCTYPE f [<!ENTITY % p SYSTEM \"file:///etc/passwd\"> %p;]>"
                                  "<F><EventData><Artist>x</Artist></EventData></F>";
    // The element text here holds no reference at all, so the parameter entity in the DOCTYPE is
    // enough to lose the whole document.
    EXPECT_TRUE(parse(parameter).empty());
    const std::string undeclared = feed("<EventData><Artist>&nothing;</Artist></EventData>");
    EXPECT_TRUE(parse(undeclared).empty());
}

TEST(XMLDocument, ElementTextIsBounded) {
    const std::string longText(200 * 1024, 'a');
    const auto events = parse(feed("<EventData><Artist>" + longText + "</Artist></EventData>"));
    ASSERT_EQ(events.size(), 1u);
    // Text over the limit is cut to exactly the limit and the event is kept. The limit counts
    // bytes, not characters, which for plain "a" comes to the same.
    EXPECT_EQ(events[0]->artist->size(), XMLMetaParser::kMaxElementTextBytes);
    // A cut never splits a character.
    std::string wide;
    // Each é takes two bytes. The single "x" put in front shifts them so that whole characters end
    // at odd byte counts: 1, 3, 5 and so on.
    for (int i = 0; i < 40000; ++i) wide += "\xc3\xa9";
    const auto cut = parse(feed("<EventData><Artist>x" + wide + "</Artist></EventData>"));
    ASSERT_EQ(cut.size(), 1u);
    // An even size would mean that the last é had lost its second byte.
    EXPECT_EQ(cut[0]->artist->size() % 2, 1u);
}

TEST(XMLDocument, ATruncatedDocumentKeepsWhatCameBeforeAndContinuesTheEventUnderWay) {
    // One parser serves the three parses below, because the subject is what it carries from one to
    // the next.
    XMLMetaParser parser;
    parser.setStationTimeZone(std::string("UTC"));
    // The wrapper's closing Feed tag arrives while Title and EventData are still open, so the
    // document breaks off there with a third event begun.
    parser.parseXMLFile(feed("<EventData><Title>B</Title></EventData><EventData><Title>A</Title></EventData>"
                             "<EventData><Duration>00:01:40</Duration><Title>cut"));
    auto events = parser.events();
    // Only the two finished events are listed; the one under way is held back.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]->titleWithoutArtist, "A");

    // The next parse's first event continues the one under way, with the fields it has.
    parser.parseXMLFile(feed("<EventData><Title>C</Title></EventData>"));
    events = parser.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]->titleWithoutArtist, "C");
    // The 100 seconds are the 00:01:40 read before the break. The new event gave no duration, so
    // the earlier value shows through, while its title replaces whatever was there.
    EXPECT_EQ(events[0]->duration, 100);

    // Well-formed markup without any EventData. The list is emptied rather than left showing the
    // previous document's event.
    parser.parseXMLFile("<html><body>502 Bad Gateway</body></html>");
    EXPECT_TRUE(parser.events().empty());
}

TEST(XMLDocument, CurrentEventIsTheLatestThatHasBegun) {
    const Time now = at(2010y / June / 15, 22, 10);
    const auto events = parse(feed("<EventData><Title>future</Title><Timestamp>06152010-223000</Timestamp></EventData>"
                                   "<EventData><Title>now</Title><Timestamp>06152010-221000</Timestamp></EventData>"
                                   "<EventData><Title>past</Title><Timestamp>06152010-220000</Timestamp></EventData>"));
    ASSERT_EQ(events.size(), 3u);
    // An event starting exactly at the given moment has begun.
    EXPECT_EQ(XMLMetaParser::currentEvent(events, now)->titleWithoutArtist, "now");
    EXPECT_EQ(XMLMetaParser::currentEvent(events, now - seconds(1))->titleWithoutArtist, "past");
    // At 21:10 not even the earliest event, at 22:00, has begun, so there is no current event; an
    // empty list gives the same answer.
    EXPECT_EQ(XMLMetaParser::currentEvent(events, now - hours(1)), nullptr);
    EXPECT_EQ(XMLMetaParser::currentEvent({}, now), nullptr);
}
