#include "AudioStreamEngine/XMLMetaParser.h"

#include "AudioStreamEngine/TimeZones.h"
#include "AudioStreamEngine/Utf8Text.h"
#include "Platform/RunLoop/RunLoop.h"

#include <expat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

using Seconds = std::chrono::duration<double>;

// Start times stay well inside what the clock's time_point can hold (about
// 292 years either side of 1970), so that adding any 32-bit duration to them
// or taking their difference with now never overflows.
constexpr double kLimitSeconds = 6'000'000'000.0;

// later - earlier in seconds, taken apart so that it never overflows.
double secondsBetween(ASE_Event::Time later, ASE_Event::Time earlier) {
    return Seconds(later.time_since_epoch()).count() - Seconds(earlier.time_since_epoch()).count();
}

std::int32_t clampToInt32(double value) {
    if (std::isnan(value)) return 0;
    return std::int32_t(std::clamp(value, double(INT32_MIN), double(INT32_MAX)));
}

// Up to two digits, the whole field; -1 when not.
int twoDigits(std::string_view text) {
    if (text.empty() || text.size() > 2) return -1;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// "HH:mm:ss", hours 00 to 23, as seconds; none when the text does not match.
std::optional<std::int32_t> readDuration(std::string_view text) {
    const std::size_t first = text.find(':');
    const std::size_t second = first == std::string_view::npos ? first : text.find(':', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    const int h = twoDigits(text.substr(0, first));
    const int m = twoDigits(text.substr(first + 1, second - first - 1));
    const int s = twoDigits(text.substr(second + 1));
    if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59) return std::nullopt;
    return h * 3600 + m * 60 + s;
}

// "MMddyyyy-HHmmss" as a wall-clock time in seconds (as if it were UTC).
std::optional<std::int64_t> readTimestamp(std::string_view text) {
    if (text.size() != 15 || text[8] != '-') return std::nullopt;
    const auto number = [&](std::size_t at, std::size_t digits) -> int {
        int value = 0;
        for (std::size_t i = at; i < at + digits; ++i) {
            if (text[i] < '0' || text[i] > '9') return -1;
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    const int month = number(0, 2), day = number(2, 2), year = number(4, 4);
    const int hour = number(9, 2), minute = number(11, 2), second = number(13, 2);
    if (month < 0 || day < 0 || year < 0 || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
        second > 59)
        return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(unsigned(month)),
                                           std::chrono::day(unsigned(day))};
    if (!date.ok()) return std::nullopt;
    const std::int64_t days = std::chrono::sys_days(date).time_since_epoch().count();
    return days * 86400 + hour * 3600 + minute * 60 + second;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

// "artist - title"; a missing part leaves just the other one.
std::optional<std::string> joinedTitle(const std::optional<std::string>& artist,
                                       const std::optional<std::string>& title) {
    if (artist && title) return *artist + " - " + *title;
    return artist ? artist : title;
}

}  // namespace

// One parse: the settings it reads once, the list it builds, and the expat
// callbacks, which work on the parser's document state.
struct XMLMetaParser::Document {
    XMLMetaParser& self;
    timezones::TimeZone zone;
    double delaySeconds;
    EventList completed;  // in document order
    XML_Parser expat = nullptr;

    static void XMLCALL onStart(void* user, const XML_Char* name, const XML_Char**) {
        static_cast<Document*>(user)->start(name);
    }
    static void XMLCALL onEnd(void* user, const XML_Char* name) { static_cast<Document*>(user)->end(name); }
    static void XMLCALL onText(void* user, const XML_Char* text, int length) {
        static_cast<Document*>(user)->append(std::string_view(text, std::size_t(length)));
    }
    // Entity declarations are refused outright: no entity of a feed is ever
    // expanded (no billion laughs, no external entities).
    static void XMLCALL onEntityDeclaration(void* user, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                            const XML_Char*, const XML_Char*, const XML_Char*) {
        XML_StopParser(static_cast<Document*>(user)->expat, XML_FALSE);
    }

    void start(std::string_view name) {
        if (name == "EventData") {
            self.parserStartEvent = true;
            if (!self.currEvent) self.currEvent = std::make_shared<ASE_Event>();
            self.currArtist.reset();
            self.currTitle.reset();
        }
        self.currentStringValue.reset();
    }

    void append(std::string_view text) {
        auto& value = self.currentStringValue;
        if (!value) value.emplace();
        const std::size_t room = kMaxElementTextBytes - std::min(kMaxElementTextBytes, value->size());
        if (text.size() > room) {
            // Cut at a character boundary so that the text stays UTF-8.
            std::size_t cut = room;
            while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80) --cut;
            text = text.substr(0, cut);
        }
        value->append(text);
    }

    void end(std::string_view name) {
        if (name == "EventData") {
            self.parserStartEvent = false;
            if (self.currEvent) complete();
        } else if (self.parserStartEvent && self.currEvent) {
            endField(name);
        }
        self.currentStringValue.reset();
    }

    void complete() {
        ASE_Event& event = *self.currEvent;
        if (event.eType == 0) {
            event.title = joinedTitle(self.currArtist, self.currTitle);
            event.artist = self.currArtist;
            event.titleWithoutArtist = self.currTitle;
        } else {
            event.title = self.currArtist;
            event.artist.reset();
            event.titleWithoutArtist = self.currArtist;
        }
        completed.push_back(std::move(self.currEvent));
        self.currEvent.reset();
    }

    void endField(std::string_view name) {
        ASE_Event& event = *self.currEvent;
        const std::optional<std::string>& text = self.currentStringValue;
        if (name == "Event_Type") {
            event.eType = text == "MUSIC" ? 0 : 1;
        } else if (name == "Artist") {
            self.currArtist = text;
        } else if (name == "Title") {
            self.currTitle = text;
        } else if (name == "Art_Large") {
            event.imageURL = text;
        } else if (name == "Duration") {
            // A text that does not match leaves the duration as it was.
            if (auto seconds = text ? readDuration(*text) : std::nullopt) event.duration = *seconds;
        } else if (name == "Timestamp") {
            event.startTime.reset();
            if (auto local = text ? readTimestamp(*text) : std::nullopt) {
                const double start = std::clamp(double(zone.toUtc(*local)) + delaySeconds, -kLimitSeconds,
                                                kLimitSeconds);
                event.startTime =
                    ASE_Event::Time(std::chrono::duration_cast<ASE_Event::Time::duration>(Seconds(start)));
            }
        } else if (name == "RadioText" && event.eType == 1) {
            // The "XTXT=" marker leads the text; one elsewhere is part of the text.
            if (text && startsWithIgnoringCase(*text, "XTXT=")) self.currArtist = text->substr(5);
            else self.currArtist = text;
        }
    }
};

XMLMetaParser::XMLMetaParser(Environment environment) : env_(std::move(environment)) {
    if (!env_.fetch) env_.fetch = platform::fetchUrl;
    if (!env_.now) env_.now = [] { return std::chrono::system_clock::now(); };
    if (!env_.loop) env_.loop = platform::RunLoop::main();
}

XMLMetaParser::~XMLMetaParser() {
    cancelFetches_ = true;
    fetchThreads_.joinAll();
}

// ---- settings

void XMLMetaParser::setXmlMetaURL(std::optional<std::string> url) {
    std::lock_guard<std::mutex> lock(mutex_);
    xmlMetaURL_ = std::move(url);
}
std::optional<std::string> XMLMetaParser::xmlMetaURL() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return xmlMetaURL_;
}
void XMLMetaParser::setStationTimeZone(std::optional<std::string> abbreviation) {
    std::lock_guard<std::mutex> lock(mutex_);
    stationTimeZone_ = std::move(abbreviation);
}
std::optional<std::string> XMLMetaParser::stationTimeZone() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stationTimeZone_;
}
void XMLMetaParser::setXmlDelay(double seconds) {
    // A delay beyond the 32-bit range of seconds (or not a number) is clamped.
    const double delay = std::isnan(seconds) ? 0.0 : std::clamp(seconds, double(INT32_MIN), double(INT32_MAX));
    std::lock_guard<std::mutex> lock(mutex_);
    xmlDelay_ = delay;
}
double XMLMetaParser::xmlDelay() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return xmlDelay_;
}
void XMLMetaParser::setDelegate(std::shared_ptr<XMLMetaParserDelegate> delegate) {
    std::lock_guard<std::mutex> lock(mutex_);
    delegate_ = std::move(delegate);
}
std::shared_ptr<XMLMetaParserDelegate> XMLMetaParser::delegate() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return delegate_;
}
bool XMLMetaParser::isActive() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return isActive_;
}
XMLMetaParser::EventList XMLMetaParser::events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_.value_or(EventList());
}

// ---- timing

void XMLMetaParser::begin() {
    std::uint64_t generation;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (isActive_ || shutDown_) return;
        isActive_ = true;
        generation = ++generation_;
    }
    fetchXML(xmlMetaURL());
    finishPass(generation);
}

void XMLMetaParser::stop() {
    std::uint64_t timer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        isActive_ = false;
        ++generation_;
        timer = std::exchange(timerId_, 0);
    }
    if (timer) env_.loop->cancelTimer(timer);
}

void XMLMetaParser::shutdown() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        shutDown_ = true;
    }
    stop();
    cancelFetches_ = true;
    fetchThreads_.joinAll();
}

void XMLMetaParser::xmlParseWithTimedRepeat() {
    std::uint64_t generation;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        generation = generation_;
    }
    fetchXML(xmlMetaURL());
    finishPass(generation);
}

void XMLMetaParser::setTimer(double seconds) {
    std::uint64_t generation;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        generation = generation_;
    }
    setTimer(seconds, generation);
}

void XMLMetaParser::setTimer(double seconds, std::uint64_t generation) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!isActive_ || generation != generation_) return;
    }
    const std::uint64_t id = env_.loop->addTimer(seconds, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->repeat();
    });
    std::uint64_t stale = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (isActive_ && generation == generation_) timerId_ = id;
        else stale = id;  // a stop came meanwhile
    }
    if (stale) env_.loop->cancelTimer(stale);
}

void XMLMetaParser::repeat() {
    std::uint64_t generation;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        timerId_ = 0;
        if (!isActive_) return;
        generation = generation_;
    }
    // The fetch runs off the loop; the loop gets the pick and announcement.
    fetchThreads_.spawn([weak = weak_from_this(), generation] {
        auto self = weak.lock();
        if (!self) return;
        self->fetchXML(self->xmlMetaURL());
        self->env_.loop->post([weak, generation] {
            if (auto parser = weak.lock()) parser->finishPass(generation);
        });
    });
}

void XMLMetaParser::finishPass(std::uint64_t generation) {
    std::shared_ptr<ASE_Event> current;
    std::shared_ptr<XMLMetaParserDelegate> listener;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!isActive_ || generation != generation_) return;
        if (events_) current = currentEvent(*events_, env_.now());
        listener = delegate_;
    }
    if (!current) {
        setTimer(kIdleRepeatSeconds, generation);  // the last title announced stays
        return;
    }
    if (listener) listener->xmlMetaChanged(current);
    const ASE_Event::Time now = env_.now();
    const double startLessNow = current->startTime ? secondsBetween(*current->startTime, now) : 0.0;
    const double timeLeft = double(current->duration) + startLessNow;
    setTimer(timeLeft > 0.0 ? timeLeft : kIdleRepeatSeconds, generation);
}

std::shared_ptr<ASE_Event> XMLMetaParser::currentEvent(const EventList& events, ASE_Event::Time now) {
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
        // An event without a start time begins at the moment of the walk.
        if (!(*it)->startTime || *(*it)->startTime <= now) return *it;
    }
    return nullptr;
}

// ---- fetching and the document

bool XMLMetaParser::fetchXML(const std::optional<std::string>& address) {
    if (alreadyRunning.exchange(true)) return false;
    struct Release {
        std::atomic<bool>& flag;
        ~Release() { flag = false; }
    } release{alreadyRunning};

    if (!address) return true;  // no address: every try would fail at once
    platform::FetchRequest request;
    request.url = *address;
    request.timeoutSeconds = kFetchTimeoutSeconds;
    request.maxBodyBytes = kMaxBodyBytes;
    request.cancelled = &cancelFetches_;
    for (int attempt = 0; attempt < kFetchTries && !cancelFetches_; ++attempt) {
        const platform::FetchResult result = env_.fetch(request);
        // The status is not looked at: a long enough body is parsed, whatever it is.
        if (!result.error && result.body && result.body->size() >= kShortestParsedBody) {
            parseXMLFile(*result.body);
            break;
        }
        if (!result.error) break;  // an empty answer
    }
    return true;
}

void XMLMetaParser::parseXMLFile(std::string_view body) {
    parserStartEvent = false;
    std::shared_ptr<XMLMetaParserDelegate> listener;
    Document document{*this, timezones::TimeZone::utc(), 0.0, {}, nullptr};
    std::optional<std::string> zoneAbbreviation;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.emplace();
        listener = delegate_;
        zoneAbbreviation = stationTimeZone_;
        document.delaySeconds = xmlDelay_;
    }
    // Outside the lock: the first lookup reads the zone database.
    document.zone = timezones::zoneForAbbreviation(zoneAbbreviation);

    // The bytes up to the first zero, in the listener's encoding, as UTF-8.
    const std::size_t zero = body.find('\0');
    const std::optional<std::string> text =
        utf8::decode(body.substr(0, zero), listener ? listener->metaEncoding() : utf8::kEncodingUTF8);

    if (text) {
        // The document is UTF-8 now, whatever its declaration says.
        XML_Parser expat = XML_ParserCreate("UTF-8");
        if (expat) {
            document.expat = expat;
            XML_SetUserData(expat, &document);
            XML_SetElementHandler(expat, Document::onStart, Document::onEnd);
            XML_SetCharacterDataHandler(expat, Document::onText);
            XML_SetEntityDeclHandler(expat, Document::onEntityDeclaration);
            XML_SetParamEntityParsing(expat, XML_PARAM_ENTITY_PARSING_NEVER);
            // Runs to the end or to the first fatal error; what came before stays.
            std::string_view rest = *text;
            do {
                const std::size_t chunk = std::min<std::size_t>(rest.size(), INT_MAX);
                if (XML_Parse(expat, rest.data(), int(chunk), chunk == rest.size()) != XML_STATUS_OK) break;
                rest.remove_prefix(chunk);
            } while (!rest.empty());
            XML_ParserFree(expat);
        }
    }

    std::reverse(document.completed.begin(), document.completed.end());  // each event goes in front
    {
        std::lock_guard<std::mutex> lock(mutex_);
        events_ = std::move(document.completed);
    }
    filterEvents();
}

void XMLMetaParser::filterEvents() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!events_ || events_->size() < 2) return;
    // One walk, comparing each event B with the event A kept before it: an
    // overlapping item that is not music goes, so the next one meets the same
    // A; an overlapping song cuts A short to end where B begins.
    EventList kept;
    kept.reserve(events_->size());
    for (auto& b : *events_) {
        if (!kept.empty()) {
            ASE_Event& a = *kept.back();
            if (a.startTime && b->startTime) {
                const ASE_Event::Time aEnd = *a.startTime + std::chrono::seconds(a.duration);
                if (aEnd > *b->startTime) {
                    if (b->eType != 0) continue;
                    const double overlap = secondsBetween(aEnd, *b->startTime);
                    a.duration = clampToInt32(std::trunc(double(a.duration) - overlap));
                }
            }
        }
        kept.push_back(std::move(b));
    }
    *events_ = std::move(kept);
}
