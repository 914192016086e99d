// Time zones of the XML feed: the abbreviation table, the zone files, the
// POSIX rules after the last listed transition, and wall-clock to UTC.
#include "AudioStreamEngine/TimeZones.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>

using namespace std::chrono;
using timezones::PosixRule;
using timezones::TimeZone;

namespace {

std::int64_t utcSeconds(year_month_day date, int h, int m = 0, int s = 0) {
    return sys_days(date).time_since_epoch().count() * 86400 + h * 3600 + m * 60 + s;
}

std::string zoneFileBytes(const std::string& name) {
    std::ifstream in("/usr/share/zoneinfo/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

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
        EXPECT_TRUE(TimeZone::named(*name)) << *name;
    }
}

TEST(TimeZoneFiles, OffsetsFollowDaylightSavingTime) {
    const auto madrid = TimeZone::named("Europe/Madrid");
    const auto newYork = TimeZone::named("America/New_York");
    ASSERT_TRUE(madrid && newYork);
    struct Case {
        std::shared_ptr<const TimeZone> zone;
        std::int64_t utc;
        std::int32_t offset;
    } cases[] = {
        {madrid, utcSeconds(2010y / June / 15, 12), 7200},
        {madrid, utcSeconds(2010y / January / 15, 12), 3600},
        {madrid, utcSeconds(2010y / March / 28, 0, 59, 59), 3600},  // the hour before the change
        {madrid, utcSeconds(2010y / March / 28, 1), 7200},
        {newYork, utcSeconds(2010y / June / 15, 12), -4 * 3600},
        {newYork, utcSeconds(2010y / December / 1, 12), -5 * 3600},
        // Beyond the zone file's last listed transition: its POSIX rule.
        {madrid, utcSeconds(2050y / July / 1, 12), 7200},
        {madrid, utcSeconds(2050y / December / 1, 12), 3600},
        {newYork, utcSeconds(2100y / July / 1, 12), -4 * 3600},
        {TimeZone::utc(), utcSeconds(2010y / June / 15, 12), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.zone->offsetAt(c.utc), c.offset) << c.utc;
}

TEST(TimeZoneFiles, WallClockToUtcAroundTheChanges) {
    const auto madrid = TimeZone::named("Europe/Madrid");
    ASSERT_TRUE(madrid);
    struct Case {
        const char* what;
        std::int64_t local;
        std::int64_t utc;
    } cases[] = {
        {"summer", utcSeconds(2010y / June / 15, 22), utcSeconds(2010y / June / 15, 20)},
        {"winter", utcSeconds(2010y / January / 15, 22), utcSeconds(2010y / January / 15, 21)},
        {"in the gap: the offset before it", utcSeconds(2010y / March / 28, 2, 30),
         utcSeconds(2010y / March / 28, 1, 30)},
        {"twice: the earlier", utcSeconds(2010y / October / 31, 2, 30), utcSeconds(2010y / October / 31, 0, 30)},
        {"far future", utcSeconds(2060y / August / 1, 10), utcSeconds(2060y / August / 1, 8)},
    };
    for (const Case& c : cases) EXPECT_EQ(madrid->toUtc(c.local), c.utc) << c.what;
}

TEST(TimeZoneFiles, UnsafeNamesAndBadFilesGiveNoZone) {
    for (const char* name : {"../../etc/passwd", "/etc/localtime", "Europe/../../etc/passwd", "", "Nowhere/City",
                             "Europe/Madrid\n"})
        EXPECT_FALSE(TimeZone::named(name)) << name;

    const std::string good = zoneFileBytes("Europe/Madrid");
    ASSERT_GT(good.size(), 100u);
    EXPECT_TRUE(TimeZone::fromTzif(good));
    EXPECT_FALSE(TimeZone::fromTzif(""));
    EXPECT_FALSE(TimeZone::fromTzif("TZif2 not a zone file at all, just text"));
    for (std::size_t cut : {std::size_t(10), std::size_t(44), std::size_t(60), good.size() / 2})
        EXPECT_FALSE(TimeZone::fromTzif(std::string_view(good).substr(0, cut))) << "cut at " << cut;
    std::string hugeCounts = good;
    hugeCounts[32] = '\x7f';  // the transition count of the first header
    EXPECT_FALSE(TimeZone::fromTzif(hugeCounts));
}

TEST(PosixRules, ParseAndApply) {
    struct Case {
        const char* rule;
        std::int64_t utc;
        std::int32_t offset;
    } cases[] = {
        {"CET-1CEST,M3.5.0,M10.5.0/3", utcSeconds(2040y / July / 1, 0), 7200},
        {"CET-1CEST,M3.5.0,M10.5.0/3", utcSeconds(2040y / March / 25, 0, 59), 3600},
        {"CET-1CEST,M3.5.0,M10.5.0/3", utcSeconds(2040y / March / 25, 1), 7200},
        {"EST5EDT,M3.2.0,M11.1.0", utcSeconds(2040y / July / 1, 0), -4 * 3600},
        {"EST5EDT", utcSeconds(2040y / July / 1, 0), -4 * 3600},  // the customary dates
        {"JST-9", utcSeconds(2040y / July / 1, 0), 9 * 3600},
        {"<+0330>-3:30", utcSeconds(2040y / July / 1, 0), 3 * 3600 + 1800},
        {"<-03>3", utcSeconds(2040y / July / 1, 0), -3 * 3600},
        // Southern hemisphere: daylight time spans the turn of the year.
        {"NZST-12NZDT,M9.5.0,M4.1.0/3", utcSeconds(2040y / January / 10, 0), 13 * 3600},
        {"NZST-12NZDT,M9.5.0,M4.1.0/3", utcSeconds(2040y / July / 10, 0), 12 * 3600},
        {"XST-1XDT,J60/0,J300/0", utcSeconds(2040y / February / 29, 12), 3600},  // J60 is March 1
        {"XST-1XDT,59/0,299/0", utcSeconds(2040y / February / 29, 12), 7200},  // 59 is February 29 in a leap year
    };
    for (const Case& c : cases) {
        const auto rule = PosixRule::parse(c.rule);
        ASSERT_TRUE(rule) << c.rule;
        EXPECT_EQ(rule->offsetAt(c.utc), c.offset) << c.rule;
    }
    for (const char* bad : {"", "C-1", "CET", "CET-1CEST,M13.5.0,M10.5.0", "CET-1CEST,M3.5.0", "CET-99",
                            "CET-1CEST,J0,J300", "<AB>1", "CET-1CEST,M3.6.0,M10.5.0", "CET-1 trailing"})
        EXPECT_FALSE(PosixRule::parse(bad)) << bad;
}

TEST(TimeZoneChoice, UnknownAbbreviationsFallBackToTheMachinesZone) {
    EXPECT_EQ(timezones::zoneForAbbreviation(std::nullopt), TimeZone::local());
    EXPECT_EQ(timezones::zoneForAbbreviation(std::string("XYZ")), TimeZone::local());
    EXPECT_EQ(timezones::zoneForAbbreviation(std::string("CET")), TimeZone::named("Europe/Madrid"));
}
