#pragma once
// The XML now-playing feed: fetches a station's document of events, turns it
// into ASE_Event records, picks the event on the air and hands it to its
// listener, then sets a one-shot timer on the main run loop for the next pass
// (at the end of the current event, or after 10 s when there is none).
//
// Threads and locks:
// - The first pass runs on the thread that calls begin(), fetch included.
//   Every later pass starts from the timer on the main run loop, fetches on a
//   thread of the parser's own (so a slow server never holds the main run
//   loop) and then picks and announces on the main run loop.
// - `mutex_` guards the settings, the event list, the activity, the pass
//   generation and the pending timer; it is never held across a fetch, a
//   listener call or a run-loop call.
// - The document state (the event under way and the collected texts) belongs
//   to the one fetch in progress (`alreadyRunning`), or to a caller of
//   parseXMLFile that uses the parser from one thread only.

#include "AudioStreamEngine/ASE_Event.h"
#include "AudioStreamEngine/BackgroundThreads.h"
#include "Platform/Net/HttpFetch.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class RunLoop;
}

// The parser's listener: the engine.
class XMLMetaParserDelegate {
public:
    virtual ~XMLMetaParserDelegate() = default;
    // The current event of a pass; called on the pass's thread.
    virtual void xmlMetaChanged(std::shared_ptr<ASE_Event> event) {}
    // The platform text encoding number of the feed's bytes (4 is UTF-8).
    virtual unsigned metaEncoding() = 0;
};

class XMLMetaParser : public std::enable_shared_from_this<XMLMetaParser> {
public:
    using Fetch = std::function<platform::FetchResult(const platform::FetchRequest&)>;
    using Clock = std::function<ASE_Event::Time()>;
    using EventList = std::vector<std::shared_ptr<ASE_Event>>;

    struct Environment {
        Fetch fetch;                             // empty: platform::fetchUrl
        Clock now;                               // empty: the system clock
        std::shared_ptr<platform::RunLoop> loop;  // the timers' loop; empty: the main run loop
    };

    static constexpr int kFetchTries = 5;
    static constexpr double kFetchTimeoutSeconds = 6.0;
    static constexpr std::size_t kShortestParsedBody = 201;  // shorter bodies are empty answers
    static constexpr double kIdleRepeatSeconds = 10.0;
    static constexpr std::size_t kMaxBodyBytes = 1024 * 1024;
    static constexpr std::size_t kMaxElementTextBytes = 64 * 1024;

    explicit XMLMetaParser(Environment environment = {});
    ~XMLMetaParser();
    XMLMetaParser(const XMLMetaParser&) = delete;
    XMLMetaParser& operator=(const XMLMetaParser&) = delete;

    // ---- the feed's timing
    // When inactive: becomes active and runs a pass at once, on this thread.
    void begin();
    // Becomes inactive and cancels the pending timer; a pass under way on
    // another thread announces nothing and sets no timer.
    void stop();
    // stop(), and for good: cancels a running fetch and joins the parser's
    // fetch threads. Any thread but the parser's own fetch thread.
    void shutdown();
    // One fetch of address into the event list; false when another fetch was
    // under way (then nothing is fetched).
    bool fetchXML(const std::optional<std::string>& address);
    // One pass on this thread: fetch, pick, announce, set the timer.
    void xmlParseWithTimedRepeat();
    // The one-shot timer of the next pass, on the loop.
    void setTimer(double seconds);
    // The timer fired (the loop's thread): the next pass while active.
    void repeat();

    // ---- the document
    // Rebuilds the event list from a fetched body.
    void parseXMLFile(std::string_view body);
    // Removes or shortens events that overlap (run by parseXMLFile).
    void filterEvents();
    // The list runs from the earliest event to the latest; the current event
    // is the latest that has begun at `now`, or none.
    static std::shared_ptr<ASE_Event> currentEvent(const EventList& events, ASE_Event::Time now);
    EventList events() const;

    // ---- settings and state (any thread)
    void setXmlMetaURL(std::optional<std::string> url);
    std::optional<std::string> xmlMetaURL() const;
    void setStationTimeZone(std::optional<std::string> abbreviation);
    std::optional<std::string> stationTimeZone() const;
    void setXmlDelay(double seconds);
    double xmlDelay() const;
    void setDelegate(std::shared_ptr<XMLMetaParserDelegate> delegate);
    std::shared_ptr<XMLMetaParserDelegate> delegate() const;
    bool isActive() const;

private:
    struct Document;  // one parse's view of the parser (XMLMetaParser.cpp)
    friend struct Document;

    // Picks, announces and sets the timer, unless the pass of `generation`
    // has been overtaken by a stop or a new begin.
    void finishPass(std::uint64_t generation);
    void setTimer(double seconds, std::uint64_t generation);

    Environment env_;

    mutable std::mutex mutex_;
    std::optional<std::string> xmlMetaURL_;
    std::optional<std::string> stationTimeZone_;
    double xmlDelay_ = 0.0;
    std::shared_ptr<XMLMetaParserDelegate> delegate_;
    bool isActive_ = false;
    bool shutDown_ = false;
    std::uint64_t generation_ = 0;  // grows at every begin and stop
    std::uint64_t timerId_ = 0;     // the pending timer, 0 for none
    std::optional<EventList> events_;  // none before the first parse

    std::atomic<bool> alreadyRunning{false};   // a fetch is under way
    std::atomic<bool> cancelFetches_{false};   // shutdown: running fetches end at once
    BackgroundThreads fetchThreads_;

    // Document state (see the top of this file).
    std::shared_ptr<ASE_Event> currEvent;  // the event under way
    bool parserStartEvent = false;         // inside an "EventData" element
    std::optional<std::string> currentStringValue;
    std::optional<std::string> currArtist;
    std::optional<std::string> currTitle;
};
