#pragma once
// Time zones for the XML feed's station times: a table of our own from time
// zone abbreviations to IANA zones, and the zones themselves from the
// system's zone database through Howard Hinnant's date library (the library
// that std::chrono's zone support was made from; this standard library has
// none yet). Switching TZ instead is not safe in a multi-threaded process.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace date {
class time_zone;
}

namespace timezones {

// The IANA zone of an abbreviation ("CET" -> "Europe/Madrid"), any letter
// case; none for an abbreviation the table does not hold.
std::optional<std::string_view> ianaNameForAbbreviation(std::string_view abbreviation);

// A zone of the system's database. A zone made without one (no database on
// the machine) is UTC. Cheap to copy: the database's zones live as long as
// the process. Any thread.
class TimeZone {
public:
    // The zone of an IANA name; none when the database does not hold it.
    static std::optional<TimeZone> named(std::string_view name);
    // The machine's zone: TZ when it names a zone (also as ":Name" or as a
    // path under /usr/share/zoneinfo), else the system's setting, else UTC.
    // Looked up once per process.
    static TimeZone local();
    static TimeZone utc();

    // "Europe/Madrid"; "UTC" for the zone made without a database.
    std::string_view name() const;
    // Seconds east of UTC in effect at that moment.
    std::int32_t offsetAt(std::int64_t utcSeconds) const;
    // The moment of a wall-clock time (counted in seconds as if it were UTC).
    // An ambiguous time (clocks set back) gives the earlier moment; a time
    // in a gap (clocks set forward) is read with the offset before the gap.
    std::int64_t toUtc(std::int64_t localSeconds) const;

    friend bool operator==(const TimeZone&, const TimeZone&) = default;

private:
    explicit TimeZone(const date::time_zone* zone) : zone_(zone) {}
    const date::time_zone* zone_ = nullptr;  // none: UTC without a database
};

// The zone the station's abbreviation names through the table, else the
// machine's zone.
TimeZone zoneForAbbreviation(const std::optional<std::string>& abbreviation);

}  // namespace timezones
