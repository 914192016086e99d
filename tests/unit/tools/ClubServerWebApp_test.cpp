// The web application of tools/club-server as the club app meets it: the
// session with its language, the three feeds read with libplist, the
// season's weeks against the app's calendar, and every picture the feeds
// name, fetched and looked at.

#include "tests/support/ClubServer.h"
#include "tests/unit/tools/ClubServerClient.h"
#include "tests/unit/tools/FeedPlist.h"
#include "tests/unit/tools/PictureFacts.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <tuple>

using namespace clubtest;
using testsupport::ClubServer;

namespace {

// Adjacent string pieces join with nothing between them, so each piece but the last ends in its
// own blank. The result goes out as one header line and is looked for in the log unchanged.
const std::string kIphoneAgent =
    "Mozilla/5.0 (iPhone; U; CPU iPhone OS 2_2 like Mac OS X; en-us) AppleWebKit/525.181 (KHTML, like Gecko) "
    "Version/3.1.1 Mobile/5H11 Safari/525.20";
// The first news title stands in for the language of a session: the tests ask for the news and
// compare its first title with these two. They must stay byte for byte what the server serves as
// its first item.
const std::string kOpeningEs = "Abrimos la temporada el jueves 2 de junio";
const std::string kOpeningEn = "We open the season on Thursday 2 June";

// A new session's identifier, encoded for a query as the app sends it (its line feed included).
std::string newSession(int port, const std::string& query = "lang=es") {
    // The answer's trailing line feed becomes %0A here, so the result goes straight into a query
    // string. firstTitle encodes for itself and takes the raw answer instead. An empty query also
    // drops the question mark.
    return percentEscaped(fetch(port, "/webapp/AppGetSession" + std::string(query.empty() ? "" : "?") + query).body);
}

// The first news title of the feed for session (as the app sends it, encoded).
std::string firstTitle(int port, const std::string& session) {
    // Takes the identifier raw, with or without its line feed, and encodes it here. An empty list
    // or a title that is no string gives "", so a caller's comparison fails with a readable
    // message instead of a crash.
    const Answer a = fetch(port, "/webapp/AppPLISTnews?jsessionid=" + percentEscaped(session));
    const PlistRoot root = parsePlist(a.body);
    const auto items = itemsOf(member(root.get(), "noticias"));
    return items.empty() ? "" : textOf(member(items[0], "tituloNoticia")).value_or("");
}

bool hasNonAscii(const std::string& text) {
    // The bytes are read as unsigned because plain char may be signed: the first byte of "é" in
    // UTF-8, 0xC3, would then be -61 and never reach 0x80.
    for (unsigned char c : text) {
        if (c >= 0x80) return true;
    }
    return false;
}

// The season as the club app's calendar lays it out, Monday first: the
// (month, day, weekday column) of each week index (week asked = index + 22).
std::map<int, std::set<std::tuple<int, int, int>>> seasonCalendar() {
    // One string per calendar row, with an empty field for each day that belongs to a neighbouring
    // month. June's ",,1,2,3,4,5" puts the 1st in column 2, a Wednesday, and so the 2nd on a
    // Thursday, as the opening titles say.
    const std::vector<std::pair<int, std::vector<std::string>>> months = {
        {6, {",,1,2,3,4,5", "6,7,8,9,10,11,12", "13,14,15,16,17,18,19", "20,21,22,23,24,25,26", "27,28,29,30"}},
        {7, {",,,,1,2,3", "4,5,6,7,8,9,10", "11,12,13,14,15,16,17", "18,19,20,21,22,23,24", "25,26,27,28,29,30,31"}},
        {8, {"1,2,3,4,5,6,7", "8,9,10,11,12,13,14", "15,16,17,18,19,20,21", "22,23,24,25,26,27,28", "29,30,31"}},
        {9, {",,,1,2,3,4", "5,6,7,8,9,10,11", "12,13,14,15,16,17,18", "19,20,21,22,23,24,25", "26,27,28,29,30"}},
        {10, {",,,,,1,2", "3,4,5,6,7,8,9", "10,11,12,13,14,15,16", "17,18,19,20,21,22,23", "24,25,26,27,28,29,30",
              "31,,,,,,"}},
    };
    std::map<int, std::set<std::tuple<int, int, int>>> weeks;
    // Starts at -1 so that the first row of June, which also begins with a comma, still moves on
    // to index 0. July, September and October then join the last row of the month before, while
    // August begins on a Monday and opens a new one. That makes 23 weeks, the last holding only 31
    // October.
    int index = -1;
    for (const auto& [month, rows] : months) {
        for (std::size_t r = 0; r < rows.size(); ++r) {
            // A month that does not begin on a Monday shares its first week with the month before.
            if (!(r == 0 && rows[r][0] == ',' && index >= 0)) ++index;
            std::stringstream fields(rows[r]);
            std::string field;
            // The column advances on empty fields too, which is what keeps a day under its
            // weekday. In ",,,,1,2,3" four empty fields pass before 1 July lands in column 4,
            // Friday.
            for (int column = 0; std::getline(fields, field, ','); ++column) {
                if (!field.empty()) weeks[index].insert({month, std::stoi(field), column});
            }
        }
    }
    return weeks;
}

// "Thu 2 Jun" or "Jue 2 jun": (month, day, weekday column); month 0 when unreadable.
std::tuple<int, int, int> readNightDate(const std::string& text, bool spanish) {
    // The position in the list is the weekday column, so Monday has to come first as in
    // seasonCalendar. Names are compared byte for byte, accents and capitals included; Spanish
    // months are lower case and English ones are not.
    const std::vector<std::string> days = spanish ? std::vector<std::string>{"Lun", "Mar", "Mié", "Jue", "Vie", "Sáb", "Dom"}
                                                  : std::vector<std::string>{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    const std::vector<std::string> months = spanish ? std::vector<std::string>{"jun", "jul", "ago", "sep", "oct"}
                                                    : std::vector<std::string>{"Jun", "Jul", "Aug", "Sep", "Oct"};
    // Reads three words parted by blanks; anything after the third is ignored.
    std::istringstream in(text);
    std::string day, number, month;
    in >> day >> number >> month;
    // A name that matches nothing leaves -1 or 0, values no calendar entry has, so a misspelt date
    // fails the lookup. June is index 0 of the months, hence the 6 added below.
    int column = -1, monthNumber = 0;
    for (std::size_t i = 0; i < days.size(); ++i) column = days[i] == day ? int(i) : column;
    for (std::size_t i = 0; i < months.size(); ++i) monthNumber = months[i] == month ? int(i) + 6 : monthNumber;
    // "Thu 2 Jun" becomes {6, 2, 3}. atoi turns a word that is no number into 0 where stoi would
    // throw and end the test early.
    return {monthNumber, number.empty() ? 0 : std::atoi(number.c_str()), column};
}

// GoogleTest builds a new fixture object for each test, so every test has its own server, started
// without extra switches, and its own sessions and log.
class ClubServerWebApp : public ::testing::Test {
protected:
    ClubServer server;
    int port() const { return server.port(); }
    // The start expected of each address in the feeds. It ends in the eight characters "/webapp/",
    // which the picture test relies on when it cuts an address down to its path.
    std::string base() const { return "http://127.0.0.1:" + std::to_string(server.port()) + "/webapp/"; }
};

}  // namespace

TEST_F(ClubServerWebApp, SessionsKeepTheLanguageTheyWereAskedFor) {
    struct Case {
        std::string query;
        bool spanish;
    };
    // Only the exact value "es" gives Spanish. Another case, a regional form, an empty value and
    // no query at all all fall back to English.
    const Case cases[] = {{"lang=es", true},  {"lang=en", false}, {"lang=fr", false}, {"lang=ES", false},
                          {"lang=es-ES", false}, {"lang=", false}, {"", false}};
    std::set<std::string> seen;
    for (const auto& c : cases) {
        SCOPED_TRACE("AppGetSession?" + c.query);
        const Answer a = fetch(port(), "/webapp/AppGetSession" + std::string(c.query.empty() ? "" : "?") + c.query);
        EXPECT_EQ(a.head.statusLine, "HTTP/1.0 200 OK");
        EXPECT_EQ(a.head.field("Content-Type"), "text/plain");
        // 24 upper-case hexadecimal digits and one line feed, with nothing before or after, since
        // regex_match wants the whole body. The cut to 24 characters below depends on this form.
        ASSERT_TRUE(std::regex_match(a.body, std::regex("[0-9A-F]{24}\n"))) << "[" << a.body << "]";
        EXPECT_TRUE(seen.insert(a.body).second) << "a new identifier for every call";
        const std::string bare = a.body.substr(0, 24);
        EXPECT_TRUE(server.waitForLog("webapp: session " + bare + (c.spanish ? " (es)" : " (en)")));
        // The app sends the answer back whole, its line feed encoded; without it works too.
        EXPECT_EQ(firstTitle(port(), a.body), c.spanish ? kOpeningEs : kOpeningEn);
        EXPECT_EQ(firstTitle(port(), bare), c.spanish ? kOpeningEs : kOpeningEn);
    }
    // A HEAD request announces the length a GET would have, 24 digits and the line feed, but sends
    // no body.
    const Answer head = fetch(port(), "/webapp/AppGetSession?lang=es", {}, "HEAD");
    EXPECT_EQ(head.head.field("Content-Length"), "25");
    EXPECT_EQ(head.body, "");
}

TEST_F(ClubServerWebApp, AnUnknownOrMissingSessionGetsEnglishAndTheLogSaysSo) {
    // A Spanish session is opened first, so that English below can only come from the fallback and
    // not from the language last asked for.
    newSession(port());
    // The identifier has the right form but was never handed out. The log writes its line feed as
    // a backslash and an n, which keeps the entry on one line.
    EXPECT_EQ(firstTitle(port(), "0123456789ABCDEF01234567\n"), kOpeningEn);
    EXPECT_TRUE(server.waitForLog("webapp: news for the unknown session \"0123456789ABCDEF01234567\\n\": in English"));
    const PlistRoot without = parsePlist(fetch(port(), "/webapp/AppPLISTgal").body);
    EXPECT_EQ(textOf(member(itemsOf(member(without.get(), "galeria"))[0], "nombreGaleria")), "Opening Party");
    EXPECT_TRUE(server.waitForLog("webapp: gal without a session: in English"));
}

TEST_F(ClubServerWebApp, TheLogHasEveryRequestLineAndHeader) {
    // The target is built once and then looked for in the log as it was sent, so an identifier
    // that the log decoded or shortened would fail here.
    const std::string target = "/webapp/AppPLISTevents?jsessionid=" + newSession(port()) + "&week=22";
    fetch(port(), target, {"User-Agent: " + kIphoneAgent});
    EXPECT_TRUE(server.waitForLog("request: GET " + target + " HTTP/1.1"));
    EXPECT_NE(target.find("%0A&week=22"), std::string::npos) << "the line feed travels encoded";
    EXPECT_TRUE(server.waitForLog("header: User-Agent: " + kIphoneAgent));
    // newSession asks for Spanish by default, which is where "es" comes from.
    EXPECT_TRUE(server.waitForLog("webapp: events week 22 in es"));
}

TEST_F(ClubServerWebApp, TheNewsFeed) {
    // Each language has to meet all the demands below on its own, the title with non-ASCII letters
    // included.
    for (const std::string lang : {"es", "en"}) {
        SCOPED_TRACE(lang);
        const Answer a = fetch(port(), "/webapp/AppPLISTnews?jsessionid=" + newSession(port(), "lang=" + lang));
        EXPECT_EQ(a.head.statusLine, "HTTP/1.0 200 OK");
        EXPECT_EQ(a.head.field("Content-Type"), "application/x-plist");
        const PlistRoot root = parsePlist(a.body);
        ASSERT_TRUE(isType(root.get(), PLIST_DICT));
        const auto items = itemsOf(member(root.get(), "noticias"));
        EXPECT_GE(items.size(), 6u);
        EXPECT_LE(items.size(), 10u);
        // Each flag needs just one item in the feed to set it. Together they make sure the demo
        // news holds the awkward cases a client has to cope with.
        bool severalParagraphs = false, oneParagraph = false, longTitle = false, nonAsciiTitle = false,
             addressToEscape = false;
        for (plist_t item : items) {
            for (const char* key : {"tituloNoticia", "imgThumbNoticia", "fechaNoticia", "cuerpoNoticia", "imgDetalleNoticia"}) {
                const auto value = textOf(member(item, key));
                // Stops the test at a missing, empty or non-string value, because the lines after
                // this loop dereference the same texts unchecked.
                ASSERT_TRUE(value && !value->empty()) << key << " is a string with text";
            }
            const std::string title = *textOf(member(item, "tituloNoticia"));
            const std::string body = *textOf(member(item, "cuerpoNoticia"));
            const std::string detail = *textOf(member(item, "imgDetalleNoticia"));
            // An empty line parts paragraphs. A body counts as one paragraph only without any line
            // feed, so one with single line feeds sets neither flag.
            severalParagraphs = severalParagraphs || body.find("\n\n") != std::string::npos;
            oneParagraph = oneParagraph || body.find('\n') == std::string::npos;
            // size() counts bytes, so an accented letter in UTF-8 counts twice.
            longTitle = longTitle || title.size() > 120;
            nonAsciiTitle = nonAsciiTitle || hasNonAscii(title);
            // The feed gives the address raw; a blank or a non-ASCII byte in it cannot go into a
            // request line as it stands.
            addressToEscape = addressToEscape || detail.find(' ') != std::string::npos || hasNonAscii(detail);
        }
        EXPECT_TRUE(severalParagraphs && oneParagraph) << "long and short bodies";
        EXPECT_TRUE(longTitle);
        EXPECT_TRUE(nonAsciiTitle);
        EXPECT_TRUE(addressToEscape) << "a detail picture whose address the client must percent-escape";

        // A session the server does not know is no error for the feed, and HEAD gets the same
        // status without the body.
        const Answer head = fetch(port(), "/webapp/AppPLISTnews?jsessionid=none", {}, "HEAD");
        EXPECT_EQ(head.head.statusLine, "HTTP/1.0 200 OK");
        EXPECT_EQ(head.body, "");
    }
}

// A list long enough to scroll: the demo's items again and again, numbered.
TEST(ClubServerWebAppLongNews, TheNewsFeedListsAsManyItemsAsAskedFor) {
    // The demo has eight items of its own: 0 asks for an empty list, 3 cuts it short, and 30 goes
    // round three times and six items further.
    for (const int count : {0, 3, 30}) {
        SCOPED_TRACE(count);
        ClubServer server({"--webapp-news-items", std::to_string(count)});
        const std::string session = newSession(server.port(), "lang=en");
        const PlistRoot root = parsePlist(fetch(server.port(), "/webapp/AppPLISTnews?jsessionid=" + session).body);
        const auto items = itemsOf(member(root.get(), "noticias"));
        ASSERT_EQ(items.size(), std::size_t(count));
        for (int i = 0; i < count; ++i) {
            const std::string title = textOf(member(items[std::size_t(i)], "tituloNoticia")).value_or("");
            // rfind with position 0 tests the start of the title only. The dot and blank belong to
            // the number, so "1. " does not match a title that begins "10. ".
            EXPECT_EQ(title.rfind(std::to_string(i + 1) + ". ", 0), 0u) << title;
        }
        // Only the longest list has a ninth item to look at; index 8 does not exist in the other
        // two.
        if (count < 30) continue;
        // The ninth is the first again, under its own number; its picture is the first's.
        EXPECT_EQ(textOf(member(items[0], "tituloNoticia")), "1. " + kOpeningEn);
        EXPECT_EQ(textOf(member(items[8], "tituloNoticia")), "9. " + kOpeningEn);
        EXPECT_EQ(textOf(member(items[8], "imgThumbNoticia")), textOf(member(items[0], "imgThumbNoticia")));
        EXPECT_EQ(textOf(member(items[8], "cuerpoNoticia")), textOf(member(items[0], "cuerpoNoticia")));
    }
}

TEST_F(ClubServerWebApp, TheGalleryFeed) {
    for (const std::string lang : {"es", "en"}) {
        SCOPED_TRACE(lang);
        const PlistRoot root =
            parsePlist(fetch(port(), "/webapp/AppPLISTgal?jsessionid=" + newSession(port(), "lang=" + lang)).body);
        const auto galleries = itemsOf(member(root.get(), "galeria"));
        EXPECT_GE(galleries.size(), 4u);
        EXPECT_LE(galleries.size(), 6u);
        // These count how the galleries differ. The feed has to mix its forms, so the checks after
        // the loop look at the totals and not at single galleries.
        int countsAsText = 0, countsAsNumbers = 0, basesWithBlank = 0;
        for (plist_t g : galleries) {
            EXPECT_TRUE(textOf(member(g, "nombreGaleria")));
            EXPECT_EQ(textOf(member(g, "thumbGaleria")).value_or("").rfind(base(), 0), 0u);
            const std::string imgBase = textOf(member(g, "imgBaseURL")).value_or("");
            EXPECT_EQ(imgBase.rfind(base(), 0), 0u) << imgBase;
            basesWithBlank += imgBase.find(' ') != std::string::npos;
            plist_t count = member(g, "numImgsGaleria");
            // The number of photos may come as a string or as an integer, and both are read here.
            // A value that is neither becomes -1 and fails the range check below.
            const std::int64_t n = textOf(count) ? std::stoll(*textOf(count)) : integerOf(count).value_or(-1);
            countsAsText += bool(textOf(count));
            countsAsNumbers += bool(integerOf(count));
            EXPECT_GE(n, 12);
            EXPECT_LE(n, 40);
        }
        EXPECT_GT(countsAsText, 0);
        EXPECT_GT(countsAsNumbers, 0);
        // Exactly one gallery has a blank in its base address, so its photos can only be fetched
        // once the address is escaped.
        EXPECT_EQ(basesWithBlank, 1);
    }
}

TEST_F(ClubServerWebApp, TheWeeksFollowTheSeasonCalendar) {
    const auto calendar = seasonCalendar();
    // Stops here if an index is missing, because calendar.at() below throws for a week it does not
    // hold. Weeks 22 to 44 map to indices 0 to 22.
    ASSERT_EQ(calendar.size(), 23u) << "week indices 0 to 22";
    for (const bool spanish : {true, false}) {
        const std::string session = newSession(port(), spanish ? "lang=es" : "lang=en");
        int weeksOfTwoToFour = 0;
        bool longDjList = false;
        for (int week = 22; week <= 44; ++week) {
            SCOPED_TRACE((spanish ? "es week " : "en week ") + std::to_string(week));
            const Answer a =
                fetch(port(), "/webapp/AppPLISTevents?jsessionid=" + session + "&week=" + std::to_string(week));
            const PlistRoot root = parsePlist(a.body);
            ASSERT_TRUE(isType(root.get(), PLIST_DICT));
            plist_t nights = member(root.get(), "eventos");
            // Two weeks are empty in different ways: week 40, 3 to 9 October, has no "eventos" key
            // at all, while week 33, 15 to 21 August, has an empty array. A client must cope with
            // both.
            if (week == 40) {
                EXPECT_EQ(nights, nullptr) << "the week whose dict has no \"eventos\"";
                continue;
            }
            ASSERT_TRUE(isType(nights, PLIST_ARRAY));
            const auto items = itemsOf(nights);
            if (week == 33) {
                EXPECT_TRUE(items.empty()) << "the closed week";
                continue;
            }
            EXPECT_GE(items.size(), 1u);
            EXPECT_LE(items.size(), 4u);
            weeksOfTwoToFour += items.size() >= 2;
            for (plist_t night : items) {
                for (const char* key : {"fechaEvento", "nombreEvento", "djsMainRoom", "djsTerrace", "logoMainRoomFull",
                                        "logoTerraceFull"}) {
                    // Missing, not a string and empty all end up as "" and fail alike.
                    EXPECT_TRUE(textOf(member(night, key)).value_or("") != "") << key;
                }
                const std::string date = textOf(member(night, "fechaEvento")).value_or("");
                // Month, day and weekday must all agree. For week 22 "Thu 2 Jun" gives {6, 2, 3},
                // which is in row 0; "Fri 2 Jun" would give column 4 and fail.
                EXPECT_EQ(calendar.at(week - 22).count(readNightDate(date, spanish)), 1u)
                    << "\"" << date << "\" lies in the calendar row of week " << week;
                const std::string djs = textOf(member(night, "djsMainRoom")).value_or("");
                // Nine commas mean ten names.
                longDjList = longDjList || std::count(djs.begin(), djs.end(), ',') >= 9;
            }
        }
        // Out of 21 weeks, since the closed week and the one without the key leave the loop before
        // they are counted.
        EXPECT_GE(weeksOfTwoToFour, 18) << "most weeks have two to four nights";
        EXPECT_TRUE(longDjList) << "a DJ list too long for its 110 by 50 box";
    }
    // Just outside the season on both sides, zero, negative, far too large, no number, and one too
    // big for 64 bits. Each gets a valid list with an empty array, not an error.
    for (const std::string week : {"21", "45", "0", "-3", "1000", "x", "99999999999999999999"}) {
        const PlistRoot root = parsePlist(fetch(port(), "/webapp/AppPLISTevents?jsessionid=none&week=" + week).body);
        plist_t nights = member(root.get(), "eventos");
        EXPECT_TRUE(isType(nights, PLIST_ARRAY) && itemsOf(nights).empty()) << "week=" << week;
    }
    const PlistRoot noWeek = parsePlist(fetch(port(), "/webapp/AppPLISTevents?jsessionid=none").body);
    EXPECT_TRUE(itemsOf(member(noWeek.get(), "eventos")).empty());
}

// Every address of every feed lies on this server and answers a whole
// picture of the size its place in the app wants.
TEST_F(ClubServerWebApp, EveryPictureTheFeedsNameIsThere) {
    struct Wanted {
        std::string format;
        int width, height;
    };
    // Keyed by address, so a picture named in both languages or on several nights is fetched and
    // counted once.
    std::map<std::string, Wanted> pictures;  // address -> what it must be
    for (const std::string lang : {"es", "en"}) {
        const std::string session = newSession(port(), "lang=" + lang);
        const PlistRoot news = parsePlist(fetch(port(), "/webapp/AppPLISTnews?jsessionid=" + session).body);
        for (plist_t item : itemsOf(member(news.get(), "noticias"))) {
            pictures[*textOf(member(item, "imgThumbNoticia"))] = {"jpeg", 88, 88};
            pictures[*textOf(member(item, "imgDetalleNoticia"))] = {"jpeg", 600, 300};
        }
        for (int week = 22; week <= 44; ++week) {
            const PlistRoot nights = parsePlist(
                fetch(port(), "/webapp/AppPLISTevents?jsessionid=" + session + "&week=" + std::to_string(week)).body);
            // In week 40 member finds no "eventos", and the loop simply runs zero times.
            for (plist_t night : itemsOf(member(nights.get(), "eventos"))) {
                pictures[*textOf(member(night, "logoMainRoomFull"))] = {"png", 110, 80};
                pictures[*textOf(member(night, "logoTerraceFull"))] = {"png", 110, 80};
            }
        }
        const PlistRoot galleries = parsePlist(fetch(port(), "/webapp/AppPLISTgal?jsessionid=" + session).body);
        for (plist_t g : itemsOf(member(galleries.get(), "galeria"))) {
            pictures[*textOf(member(g, "thumbGaleria"))] = {"jpeg", 88, 88};
            const std::string imgBase = *textOf(member(g, "imgBaseURL"));
            plist_t count = member(g, "numImgsGaleria");
            const std::int64_t n = textOf(count) ? std::stoll(*textOf(count)) : *integerOf(count);
            // Photos count from 1 up to and including n. Number and ending are joined to the base
            // with nothing between, so photo 12 is the base followed by "12.jpg" and its small
            // form by "thumb12.jpg".
            for (std::int64_t i = 1; i <= n; ++i) {
                pictures[imgBase + std::to_string(i) + ".jpg"] = {"jpeg", 960, 640};
                pictures[imgBase + "thumb" + std::to_string(i) + ".jpg"] = {"jpeg", 150, 150};
            }
            // The offset drops scheme, host and port and keeps the path from "/webapp/" on: with a
            // four-digit port base() has 29 characters, and the cut falls at 21. Asking for photo
            // n + 1 shows that the count in the feed is exact.
            EXPECT_EQ(fetch(port(), percentEscaped(imgBase.substr(base().size() - 8) + std::to_string(n + 1) + ".jpg"))
                          .head.statusLine,
                      "HTTP/1.0 404 Not Found")
                << "no photo after the last";
        }
    }
    std::size_t totalBytes = 0;
    for (const auto& [address, wanted] : pictures) {
        SCOPED_TRACE(address);
        // Checked before the cut below, which takes the length of base() for granted.
        ASSERT_EQ(address.rfind(base(), 0), 0u);
        // The feed's address is raw, so it is escaped here as a client would have to do; an
        // unescaped blank would end the target in the request line.
        const Answer a = fetch(port(), percentEscaped(address.substr(base().size() - 8)), {"User-Agent: " + kIphoneAgent});
        ASSERT_EQ(a.head.statusLine, "HTTP/1.0 200 OK");
        EXPECT_EQ(a.head.field("Content-Type"), wanted.format == "png" ? "image/png" : "image/jpeg");
        const PictureFacts facts = pictureFacts(a.body);
        EXPECT_EQ(facts.format, wanted.format);
        EXPECT_EQ(facts.width, wanted.width);
        EXPECT_EQ(facts.height, wanted.height);
        EXPECT_TRUE(facts.whole);
        totalBytes += a.body.size();
    }
    // Without a lower bound, feeds that named few pictures or none would pass the loop above with
    // little or nothing checked.
    EXPECT_GT(pictures.size(), 250u);
    // 16 << 20 is 16777216 bytes, 16 MiB for all the pictures together.
    EXPECT_LT(totalBytes, std::size_t(16) << 20) << "the demo pictures stay small";
}

TEST_F(ClubServerWebApp, AddressesFollowTheHostOfTheRequest) {
    // The last host holds characters that are markup in XML. The feed must escape them, and the
    // parsed address must give them back as they were sent.
    for (const std::string host : {"club.example:8104", "10.0.0.1", "a&b<c>:1"}) {
        SCOPED_TRACE(host);
        const Answer a = fetch(port(), "/webapp/AppPLISTgal?jsessionid=x", {"Host: " + host});
        const PlistRoot root = parsePlist(a.body);
        const auto galleries = itemsOf(member(root.get(), "galeria"));
        ASSERT_FALSE(galleries.empty()) << "still a valid property list";
        EXPECT_EQ(textOf(member(galleries[0], "imgBaseURL")).value_or("").rfind("http://" + host + "/webapp/", 0), 0u);
    }
}

TEST_F(ClubServerWebApp, OtherAddressesAndMethods) {
    EXPECT_EQ(fetch(port(), "/webapp/AppPLISTnothing").head.statusLine, "HTTP/1.0 404 Not Found");
    // The climb out of the picture folder is tried with plain dots and then with %2E, the encoded
    // dot, so a check on the undecoded text alone would not be enough.
    EXPECT_EQ(fetch(port(), "/webapp/img/../../../etc/passwd").head.statusLine, "HTTP/1.0 404 Not Found");
    EXPECT_EQ(fetch(port(), "/webapp/img/%2E%2E/%2E%2E/demo-pictures.stamp").head.statusLine, "HTTP/1.0 404 Not Found");
    EXPECT_EQ(fetch(port(), "/webapp/img/news").head.statusLine, "HTTP/1.0 404 Not Found") << "a folder";
    // The same address answers GET and HEAD; it is the method that is refused, hence 405 and not
    // 404.
    EXPECT_EQ(fetch(port(), "/webapp/AppGetSession?lang=es", {}, "POST").head.statusLine,
              "HTTP/1.0 405 Method Not Allowed");
    // HEAD on a picture still names the type that GET would send.
    const Answer head = fetch(port(), "/webapp/img/logos/foam-party-main.png", {}, "HEAD");
    EXPECT_EQ(head.head.field("Content-Type"), "image/png");
    EXPECT_EQ(head.body, "");
}
