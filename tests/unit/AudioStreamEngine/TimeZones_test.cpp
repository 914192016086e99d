// Time zones of the XML feed: the abbreviation table, the zones of the
// system's database across their daylight-saving changes, wall-clock to UTC,
// and the fallback to the machine's zone. The expected offsets are GNU date's
// answers (TZ=zone date -d @seconds +%z), and a sweep asks date itself.
#include "AudioStreamEngine/TimeZones.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <vector>

using namespace std::chrono;
using timezones::TimeZone;

namespace {

// Counts the days since 1970 and adds the time of day, with no zone applied: 2 January 1970, 01:00
// gives 86400 + 3600 = 90000. The wall-clock test uses it for local readings too, as if the clock
// on the wall showed UTC.
std::int64_t utcSeconds(year_month_day date, int h, int m = 0, int s = 0) {
    return sys_days(date).time_since_epoch().count() * 86400 + h * 3600 + m * 60 + s;
}

// The minutes take the sign of the hours, so (5, 30) gives 19800 and (-3, 30) gives -12600. With h
// = 0 they count as positive.
constexpr std::int32_t offsetHours(int h, int m = 0) { return h * 3600 + (h < 0 ? -m : m) * 60; }

// A missing zone is recorded as a failure, and UTC stands in so that the remaining rows of a table
// still run. ASSERT_TRUE cannot be used here, because it returns without a value.
TimeZone zoneNamed(const char* name) {
    const auto zone = TimeZone::named(name);
    EXPECT_TRUE(zone) << name << " is not in this machine's zone database";
    return zone.value_or(TimeZone::utc());
}

// "+0130" -> 5400.
std::int32_t offsetOfDateText(const std::string& text) {
    // INT32_MIN is no possible offset, so a line that is too short shows up as a difference and
    // still keeps its place in the list. Longer text needs digits at positions 1 to 4, or
    // std::stoi throws; the newline left by fgets is not read.
    if (text.size() < 5) return INT32_MIN;
    const int sign = text[0] == '-' ? -1 : 1;
    return sign * (std::stoi(text.substr(1, 2)) * 3600 + std::stoi(text.substr(3, 2)) * 60);
}

// The offsets GNU date gives for these moments in zone, one per moment;
// empty when date cannot be run.
std::vector<std::int32_t> offsetsFromDateCommand(const char* zone, const std::vector<std::int64_t>& moments) {
    // The folder object has to live until date has read the input file, so it is declared at
    // function level.
    testsupport::TempFolder folder("vantune-zones");
    const std::string input = folder.file("moments");
    {
        // The inner block closes the stream, so all lines are on disk before date starts.
        std::ofstream out(input);
        // GNU date reads a number after @ as seconds since 1970.
        for (const std::int64_t moment : moments) out << '@' << moment << '\n';
    }
    // With -f one process answers every moment, a line for each, in input order. The TZ= prefix
    // sets the zone for this command alone and leaves the test process's own zone as it is.
    const std::string command = std::string("TZ=") + zone + " date -f " + input + " +%z";
    std::vector<std::int32_t> offsets;
    FILE* pipe = popen(command.c_str(), "r");
    // popen starts a shell, so a missing date command does not end here: it gives a pipe without
    // lines, and the list comes out empty all the same.
    if (!pipe) return offsets;
    std::array<char, 64> line;
    while (std::fgets(line.data(), int(line.size()), pipe)) offsets.push_back(offsetOfDateText(line.data()));
    pclose(pipe);
    return offsets;
}

}  // namespace

// CET and CEST share one zone, since an abbreviation only picks the zone and the date then decides
// the offset. A full zone name is not an abbreviation and finds nothing.
TEST(TimeZoneAbbreviations, NameZonesInAnyCase) {
    struct Case {
        const char* abbreviation;
        std::optional<std::string_view> zone;
    } cases[] = {
        {"CET", "Europe/Madrid"}, {"cest", "Europe/Madrid"}, {"EST", "America/New_York"},
        {"PDT", "America/Los_Angeles"}, {"GMT", "GMT"}, {"UTC", "UTC"}, {"JST", "Asia/Tokyo"},
        {"XYZ", std::nullopt}, {"", std::nullopt}, {"Europe/Madrid", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(timezones::ianaNameForAbbreviation(c.abbreviation), c.zone) << c.abbreviation;
}

TEST(TimeZoneAbbreviations, EveryZoneOfTheTableIsOnThisMachine) {
    for (const char* abbreviation : {"ADT", "AKST", "ART", "BDT", "BRT", "BST", "CAT", "CDT", "CET", "CLT", "COT",
                                     "EAT", "EET", "EST", "GMT", "GST", "HKT", "HST", "ICT", "IRST", "IST", "JST",
                                     "KST", "MSK", "MST", "NZST", "PET", "PHT", "PKT", "PST", "SGT", "UTC", "WAT",
                                     "WET", "WIT"}) {
        const auto name = timezones::ianaNameForAbbreviation(abbreviation);
        ASSERT_TRUE(name) << abbreviation;
        const auto zone = TimeZone::named(*name);
        ASSERT_TRUE(zone) << *name;
        // The zone keeps the name it was asked for, even where the database treats that name as an
        // alias of another.
        EXPECT_EQ(zone->name(), *name);
    }
}

// The second before each change, the change itself, and an hour after it.
TEST(TimeZoneDatabase, OffsetsBeforeAtAndAfterEachDaylightSavingChange) {
    struct Case {
        const char* zone;
        // The moment of a change already belongs to the new offset. Madrid changes at 01:00 UTC in
        // both seasons, while New York's 02:00 local time is 07:00 UTC in March and 06:00 UTC in
        // November, because the offset before the change differs.
        std::int64_t utc;
        std::int32_t offset;
    } cases[] = {
        // Madrid: 02:00 CET becomes 03:00 CEST, 03:00 CEST becomes 02:00 CET.
        {"Europe/Madrid", utcSeconds(2024y / March / 31, 0, 59, 59), offsetHours(1)},
        {"Europe/Madrid", utcSeconds(2024y / March / 31, 1), offsetHours(2)},
        {"Europe/Madrid", utcSeconds(2024y / March / 31, 2), offsetHours(2)},
        {"Europe/Madrid", utcSeconds(2024y / October / 27, 0, 59, 59), offsetHours(2)},
        {"Europe/Madrid", utcSeconds(2024y / October / 27, 1), offsetHours(1)},
        {"Europe/Madrid", utcSeconds(2024y / October / 27, 2), offsetHours(1)},
        // New York: the changes at 02:00 local time.
        {"America/New_York", utcSeconds(2024y / March / 10, 6, 59, 59), offsetHours(-5)},
        {"America/New_York", utcSeconds(2024y / March / 10, 7), offsetHours(-4)},
        {"America/New_York", utcSeconds(2024y / March / 10, 8), offsetHours(-4)},
        {"America/New_York", utcSeconds(2024y / November / 3, 5, 59, 59), offsetHours(-4)},
        {"America/New_York", utcSeconds(2024y / November / 3, 6), offsetHours(-5)},
        {"America/New_York", utcSeconds(2024y / November / 3, 7), offsetHours(-5)},
        // Auckland: daylight time over the turn of the year.
        {"Pacific/Auckland", utcSeconds(2024y / April / 6, 13, 59, 59), offsetHours(13)},
        {"Pacific/Auckland", utcSeconds(2024y / April / 6, 14), offsetHours(12)},
        {"Pacific/Auckland", utcSeconds(2024y / April / 6, 15), offsetHours(12)},
        {"Pacific/Auckland", utcSeconds(2024y / September / 28, 13, 59, 59), offsetHours(12)},
        {"Pacific/Auckland", utcSeconds(2024y / September / 28, 14), offsetHours(13)},
        {"Pacific/Auckland", utcSeconds(2024y / September / 28, 15), offsetHours(13)},
        // No daylight saving time at all, and half hours.
        {"Asia/Tokyo", utcSeconds(2024y / July / 1, 12), offsetHours(9)},
        {"Asia/Kolkata", utcSeconds(2024y / January / 1, 12), offsetHours(5, 30)},
        {"UTC", utcSeconds(2024y / July / 1, 12), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(zoneNamed(c.zone).offsetAt(c.utc), c.offset) << c.zone << " at " << c.utc;
}

TEST(TimeZoneDatabase, WallClockToUtcAroundTheChanges) {
    struct Case {
        const char* zone;
        const char* what;
        // The wall-clock reading counted as if it were UTC, so utc is local minus the offset:
        // 22:00 in a Madrid summer less 2 h is 20:00.
        std::int64_t local;
        std::int64_t utc;
    } cases[] = {
        {"Europe/Madrid", "summer", utcSeconds(2010y / June / 15, 22), utcSeconds(2010y / June / 15, 20)},
        {"Europe/Madrid", "winter", utcSeconds(2010y / January / 15, 22), utcSeconds(2010y / January / 15, 21)},
        {"Europe/Madrid", "before the gap", utcSeconds(2024y / March / 31, 1, 59, 59),
         utcSeconds(2024y / March / 31, 0, 59, 59)},
        {"Europe/Madrid", "in the gap: the offset before it", utcSeconds(2024y / March / 31, 2, 30),
         utcSeconds(2024y / March / 31, 1, 30)},
        {"Europe/Madrid", "after the gap", utcSeconds(2024y / March / 31, 3), utcSeconds(2024y / March / 31, 1)},
        {"Europe/Madrid", "twice: the earlier", utcSeconds(2024y / October / 27, 2, 30),
         utcSeconds(2024y / October / 27, 0, 30)},
        {"Europe/Madrid", "after the hour set back", utcSeconds(2024y / October / 27, 3),
         utcSeconds(2024y / October / 27, 2)},
        {"America/New_York", "in the gap", utcSeconds(2024y / March / 10, 2, 30), utcSeconds(2024y / March / 10, 7, 30)},
        {"America/New_York", "twice: the earlier", utcSeconds(2024y / November / 3, 1, 30),
         utcSeconds(2024y / November / 3, 5, 30)},
        {"Pacific/Auckland", "twice: the earlier", utcSeconds(2024y / April / 7, 2, 30),
         utcSeconds(2024y / April / 6, 13, 30)},
        {"Pacific/Auckland", "in the gap", utcSeconds(2024y / September / 29, 2, 30),
         utcSeconds(2024y / September / 28, 14, 30)},
    };
    // Gaps and repeated hours follow one rule: the offset before the change applies. Madrid's
    // missing 02:30 less 1 h is 01:30 UTC, and its repeated 02:30 less 2 h is 00:30 UTC, the
    // earlier of the two.
    for (const Case& c : cases) EXPECT_EQ(zoneNamed(c.zone).toUtc(c.local), c.utc) << c.zone << ": " << c.what;
}

TEST(TimeZoneDatabase, OffsetsAgreeWithGnuDateOverTheYears) {
    // Every 7 h 13 min from 2000 to 2036, so that every hour of the day and
    // each change of those years is passed near by.
    std::vector<std::int64_t> moments;
    // 25980 s is 433 minutes, which shares no factor with the 1440 minutes of a day, so the time
    // of day keeps shifting instead of repeating a short cycle.
    for (std::int64_t t = utcSeconds(2000y / January / 1, 0); t < utcSeconds(2036y / January / 1, 0); t += 25980)
        moments.push_back(t);
    // The zones differ in kind: Lord Howe shifts by half an hour, Tehran's standard offset has a
    // half hour, São Paulo gave up daylight saving time, and Moscow changed its standard offset.
    for (const char* zone : {"Europe/Madrid", "America/New_York", "Pacific/Auckland", "Australia/Lord_Howe",
                             "America/Sao_Paulo", "Asia/Tehran", "Europe/Moscow"}) {
        const std::vector<std::int32_t> expected = offsetsFromDateCommand(zone, moments);
        // Equal sizes are needed before expected[i] is read below, and this also catches an empty
        // answer.
        ASSERT_EQ(expected.size(), moments.size()) << "GNU date gave no answer for " << zone;
        const TimeZone ours = zoneNamed(zone);
        int differences = 0;
        // Stops after five differences in a zone, so that one wrong rule does not print thousands
        // of failures; the next zone starts counting again.
        for (std::size_t i = 0; i < moments.size() && differences < 5; ++i) {
            if (ours.offsetAt(moments[i]) == expected[i]) continue;
            ++differences;
            ADD_FAILURE() << zone << " at " << moments[i] << ": " << ours.offsetAt(moments[i]) << " s, date says "
                          << expected[i] << " s";
        }
    }
}

TEST(TimeZoneDatabase, NamesOutsideTheDatabaseGiveNoZone) {
    // Names that climb out of the database folder or start at the root are refused, even where a
    // real zone file may lie at the end, as with /etc/localtime. The last entry is a POSIX rule
    // string, which the C library takes in TZ but which names no database entry.
    for (const char* name : {"../../etc/passwd", "/etc/localtime", "Europe/../../etc/passwd", "", "Nowhere/City",
                             "Europe/Madrid\n", "CET-1CEST,M3.5.0,M10.5.0/3"})
        EXPECT_FALSE(TimeZone::named(name)) << name;
}

TEST(TimeZoneChoice, UnknownAbbreviationsFallBackToTheMachinesZone) {
    // No abbreviation at all and an unknown one end in the same zone.
    EXPECT_EQ(timezones::zoneForAbbreviation(std::nullopt), TimeZone::local());
    EXPECT_EQ(timezones::zoneForAbbreviation(std::string("XYZ")), TimeZone::local());
    // named returns an optional, and an empty one equals no zone, so a missing Europe/Madrid fails
    // this line.
    EXPECT_EQ(timezones::zoneForAbbreviation(std::string("CET")), TimeZone::named("Europe/Madrid"));
    EXPECT_EQ(timezones::zoneForAbbreviation(std::string("utc")).name(), "UTC");
}
