/*
 * Follows the default sink's active port and passes it on as a route name. start() subscribes to
 * sink and server events and asks once for the present state; each such event asks again. A query
 * is two chained asynchronous requests, server then sink, whose callbacks end in report() on the
 * mainloop thread. The flag that marks the first report is static, so it is shared by all watchers
 * and set anew by each successful start().
 */
#include "Platform/Audio/PulseSessionWatcher.h"

#include "Platform/Audio/AudioSessionEvents.h"
#include "Platform/Audio/PulseConnection.h"

#include <pulse/introspect.h>
#include <pulse/subscribe.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <utility>

namespace platform::audio {

namespace {

using namespace std::chrono_literals;
constexpr auto kConnectTimeout = 1000ms;

// Dropping the reference does not cancel the operation: its callback still runs. A null operation
// is a request that could not be made.
void release(pa_operation* operation) {
    if (operation) pa_operation_unref(operation);
}

// What the library's callbacks use on its mainloop thread lives here, in
// static storage under a lock of ours, rather than in the watcher: the
// library's own locking is hidden from the thread checker.
std::mutex reportsMutex;
bool firstReportPending = false;  // guarded by reportsMutex: the first route of a connection is no change

// A null port name reports an empty route, and it uses up the first report just as a real one
// does.
void report(const char* portName) {
    std::optional<std::string> route;
    if (portName) route = routeNameForPort(portName);
    bool initial;
    {
        // Held only for the exchange, so reportServerRoute() runs without this mutex.
        std::lock_guard<std::mutex> lock(reportsMutex);
        initial = std::exchange(firstReportPending, false);
    }
    reportServerRoute(std::move(route), initial);
}

// Mainloop lock held: asks for the default sink, then for its active port.
void query(pa_context* context) {
    release(pa_context_get_server_info(
        context,
        [](pa_context* c, const pa_server_info* info, void*) {
            if (!info || !info->default_sink_name) return report(nullptr);
            release(pa_context_get_sink_info_by_name(
                c, info->default_sink_name,
                [](pa_context*, const pa_sink_info* sink, int eol, void*) {
                    // The library calls this with eol 0 for the sink and then once more with a
                    // positive eol to end the list, or with a negative one on failure. Skipping
                    // the end call keeps it to one report per query.
                    if (eol < 0) return report(nullptr);
                    if (eol > 0 || !sink) return;
                    report(sink->active_port ? sink->active_port->name : nullptr);
                },
                nullptr));
        },
        nullptr));
}

}  // namespace

std::string routeNameForPort(const std::string& portName) {
    std::string lower = portName;
    // Goes through unsigned char because tolower is undefined for negative char values.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    auto has = [&](const char* word) { return lower.find(word) != std::string::npos; };
    // The first match wins: "analog-output-headphones" gives "Headphone", while "hdmi-output-0"
    // matches nothing and comes back unchanged.
    if (has("headphone")) return "Headphone";
    if (has("speaker")) return "Speaker";
    if (has("lineout") || has("line-out")) return "LineOut";
    return portName;
}

std::unique_ptr<PulseSessionWatcher> PulseSessionWatcher::start() {
    auto connection = PulseConnection::connect(kConnectTimeout, nullptr);
    if (!connection) return nullptr;
    std::unique_ptr<PulseSessionWatcher> watcher(new PulseSessionWatcher(std::move(connection)));
    {
        // Set before any callback can report, and released before the mainloop lock is taken.
        // Callbacks take the two locks in the order mainloop, then reportsMutex, so nesting them
        // the other way round here could deadlock.
        std::lock_guard<std::mutex> reportsLock(reportsMutex);
        firstReportPending = true;
    }
    PulseConnection& c = *watcher->connection_;
    std::unique_lock<PulseConnection> lock(c);
    pa_context_set_subscribe_callback(
        c.context(),
        [](pa_context* context, pa_subscription_event_type_t type, std::uint32_t, void*) {
            const unsigned facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
            // An event of any sink leads here, not just the default one, so the same route can be
            // reported repeatedly.
            if (facility == PA_SUBSCRIPTION_EVENT_SINK || facility == PA_SUBSCRIPTION_EVENT_SERVER) query(context);
        },
        nullptr);
    // Subscribing comes before the first query, so a change made between the two still brings an
    // event.
    release(pa_context_subscribe(c.context(), pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER),
                                 nullptr, nullptr));
    query(c.context());
    return watcher;
}

PulseSessionWatcher::PulseSessionWatcher(std::unique_ptr<PulseConnection> connection)
    : connection_(std::move(connection)) {}

PulseSessionWatcher::~PulseSessionWatcher() {
    {
        // The inner scope ends the lock before the reset, since the connection's destructor takes
        // the same lock and then frees the mainloop.
        std::unique_lock<PulseConnection> lock(*connection_);
        pa_context_set_subscribe_callback(connection_->context(), nullptr, nullptr);
    }
    connection_.reset();  // disconnecting cancels queries still under way
}

bool PulseSessionWatcher::watching() const {
    std::unique_lock<PulseConnection> lock(*connection_);
    return connection_->good();
}

}  // namespace platform::audio
