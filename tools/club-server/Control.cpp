#include "tools/club-server/Control.h"

#include "tools/club-server/HttpRequest.h"
#include "tools/club-server/HttpResponse.h"
#include "tools/club-server/Log.h"
#include "tools/club-server/ServerContext.h"
#include "tools/club-server/Socket.h"
#include "tools/club-server/StreamRegistry.h"
#include "tools/club-server/TitleBoard.h"
#include "tools/club-server/WebApp.h"

#include <charconv>

namespace clubserver {

namespace {

// Applies the switches that "/control/webapp" names, all or (when one is
// bad) none; returns what is wrong, or none.
std::optional<std::string> switchWebApp(WebAppSwitches& switches, const std::string& query) {
    const auto session = queryValue(query, "session");
    const auto feeds = queryValue(query, "feeds");
    const auto only = queryValue(query, "only");
    const auto failAfter = queryValue(query, "fail-after");
    const auto pictures = queryValue(query, "pictures");
    const auto slowMs = queryValue(query, "slow-ms");
    if (!session && !feeds && !only && !failAfter && !pictures && !slowMs) {
        return std::string("/control/webapp wants one or more of session=, feeds=, only=, fail-after=, pictures=, slow-ms=");
    }
    // Each mode is looked up by name, and none means either "not given" or "unknown". The check
    // after it tells the two apart by asking whether the text was there.
    const auto sessionMode = session ? sessionModeNamed(*session) : std::nullopt;
    if (session && !sessionMode) return "session wants " + std::string(sessionModeNames());
    const auto feedMode = feeds ? feedModeNamed(*feeds) : std::nullopt;
    if (feeds && !feedMode) return "feeds wants " + std::string(feedModeNames());
    const auto target = only ? feedTargetNamed(*only) : std::nullopt;
    if (only && !target) return "only wants " + std::string(feedTargetNames());
    const auto pictureMode = pictures ? pictureModeNamed(*pictures) : std::nullopt;
    if (pictures && !pictureMode) return "pictures wants " + std::string(pictureModeNames());
    // Accepts plain decimal digits only. from_chars stops at the first odd character, so the end
    // pointer must be compared: "12x" stops after 12 and is refused. It also reads a minus sign,
    // hence the test for values below 0, and reports numbers too large for 64 bits through ec.
    const auto number = [](const std::string& text) -> std::optional<std::int64_t> {
        std::int64_t value = 0;
        auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || value < 0) return std::nullopt;
        return value;
    };
    // Stays none for "off" as well as when fail-after is absent, so failAfter itself must be asked
    // which case it is.
    std::optional<std::int64_t> failCount;
    if (failAfter && *failAfter != "off") {
        failCount = number(*failAfter);
        if (!failCount) return std::string("fail-after wants a whole number of requests or off");
    }
    std::optional<std::int64_t> slow = slowMs ? number(*slowMs) : std::nullopt;
    if (slowMs && (!slow || *slow > 600'000)) return std::string("slow-ms wants milliseconds from 0 to 600000");

    // From here on nothing can be refused, which keeps the all-or-none rule; a new switch must
    // have its check above this point. A switch that was not named gets no call.
    if (sessionMode) switches.setSession(*sessionMode);
    if (feedMode) switches.setFeeds(*feedMode);
    if (target) switches.setTarget(*target);
    if (pictureMode) switches.setPictures(*pictureMode);
    // Tests for presence, not for a nonzero number, so slow-ms=0 is passed on too.
    if (slow) switches.setSlowMs(*slow);
    // Tests the text and not failCount: "off" must reach the setter as none in order to end the
    // count.
    if (failAfter) switches.setFailAfter(failCount);
    return std::nullopt;
}

}  // namespace

void serveControl(ServerContext& context, ClientSocket& client, const HttpRequest& request) {
    if (request.path == "/control/drop") {
        const std::size_t dropped = context.streams.dropAll();
        context.log.line("control", "dropped " + std::to_string(dropped) + " stream connections");
        client.sendAll(simpleResponse(200, "text/plain", "ok"));
        return;
    }
    if (request.path == "/control/title") {
        const std::optional<std::string> text = queryValue(request.query, "text");
        if (!text) {
            client.sendAll(simpleResponse(400, "text/plain", "/control/title wants ?text=TITLE\n"));
            return;
        }
        context.titles.set(*text);
        context.log.line("control", "title " + *text);
        client.sendAll(simpleResponse(200, "text/plain", "ok"));
        return;
    }
    if (request.path == "/control/respond") {
        // The --respond fault switched at once: code=CODE answers every
        // stream request with CODE, code=off plays the stream again.
        const std::optional<std::string> code = queryValue(request.query, "code");
        int value = 0;
        bool valid = code && *code == "off";
        if (code && !valid) {
            auto [ptr, ec] = std::from_chars(code->data(), code->data() + code->size(), value);
            valid = ec == std::errc() && ptr == code->data() + code->size() && value >= 100 && value <= 999;
        }
        if (!valid) {
            client.sendAll(simpleResponse(400, "text/plain", "/control/respond wants ?code=CODE (100 to 999) or ?code=off\n"));
            return;
        }
        context.respondCode = value;
        context.log.line("control", "respond " + *code);
        client.sendAll(simpleResponse(200, "text/plain", "ok"));
        return;
    }
    if (request.path == "/control/webapp") {
        if (const auto error = switchWebApp(context.webapp.switches, request.query)) {
            client.sendAll(simpleResponse(400, "text/plain", *error + "\n"));
            return;
        }
        context.log.line("control", "webapp " + urlDecode(request.query, true));
        client.sendAll(simpleResponse(200, "text/plain", "ok"));
        return;
    }
    client.sendAll(statusResponse(404));
}

}  // namespace clubserver
