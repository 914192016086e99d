#pragma once
// Time zones for the XML feed's station times: a table of our own from time
// zone abbreviations to IANA zones, and a small reader of the system's TZif
// zone files (/usr/share/zoneinfo), with their POSIX rule for the years after
// the last listed transition. (The standard library here has no zone
// database, and switching TZ is not safe in a multi-threaded process.)

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace timezones {

// The IANA zone of an abbreviation ("CET" -> "Europe/Madrid"), any letter
// case; none for an abbreviation the table does not hold.
std::optional<std::string_view> ianaNameForAbbreviation(std::string_view abbreviation);

// A POSIX TZ rule ("CET-1CEST,M3.5.0,M10.5.0/3"): a standard offset and
// optionally a daylight offset with its start and end.
struct PosixRule {
    struct When {
        enum class Kind { Julian1, Julian0, MonthWeekDay } kind = Kind::MonthWeekDay;
        int day = 0;  // Julian1 1-365, Julian0 0-365, MonthWeekDay 0 (Sunday) to 6
        int week = 0;  // MonthWeekDay 1-5, 5 the last
        int month = 0;  // MonthWeekDay 1-12
        std::int32_t timeSeconds = 7200;  // local time of the change, -167 h to 167 h
    };
    std::int32_t standardOffset = 0;  // seconds east of UTC
    bool hasDaylight = false;
    std::int32_t daylightOffset = 0;
    When start, end;

    static std::optional<PosixRule> parse(std::string_view text);
    std::int32_t offsetAt(std::int64_t utcSeconds) const;
};

class TimeZone {
public:
    // The zone of an IANA name, read from the system's zone files; none when
    // the name is unsafe, missing or not a readable zone file.
    static std::shared_ptr<const TimeZone> named(std::string_view name);
    // The machine's zone: TZ (a zone name, a file or a POSIX rule), else
    // /etc/localtime, else UTC.
    static std::shared_ptr<const TimeZone> local();
    static std::shared_ptr<const TimeZone> utc();
    // A zone from the bytes of a TZif file; none when they are not one.
    static std::shared_ptr<const TimeZone> fromTzif(std::string_view bytes);
    static std::shared_ptr<const TimeZone> fromRule(PosixRule rule);

    // Seconds east of UTC in effect at that moment.
    std::int32_t offsetAt(std::int64_t utcSeconds) const;
    // The moment of a wall-clock time (counted in seconds as if it were UTC).
    // An ambiguous time (clocks set back) gives the earlier moment; a time
    // in a gap (clocks set forward) is read with the offset before the gap.
    std::int64_t toUtc(std::int64_t localSeconds) const;

private:
    std::vector<std::int64_t> transitions_;  // ascending, UTC seconds
    std::vector<std::int32_t> offsetsAfter_;  // the offset from each transition on
    std::int32_t offsetBefore_ = 0;           // before the first transition
    std::optional<PosixRule> rule_;            // after the last transition
};

// The zone the station's abbreviation names through the table, else the
// machine's zone.
std::shared_ptr<const TimeZone> zoneForAbbreviation(const std::optional<std::string>& abbreviation);

}  // namespace timezones
