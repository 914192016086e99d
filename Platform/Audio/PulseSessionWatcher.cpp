#include "Platform/Audio/PulseSessionWatcher.h"

#include "Platform/Audio/AudioSessionEvents.h"
#include "Platform/Audio/PulseConnection.h"

#include <pulse/introspect.h>
#include <pulse/subscribe.h>

#include <algorithm>
#include <cctype>

namespace platform::audio {

namespace {

using namespace std::chrono_literals;
constexpr auto kConnectTimeout = 1000ms;

void release(pa_operation* operation) {
    if (operation) pa_operation_unref(operation);
}

}  // namespace

std::string routeNameForPort(const std::string& portName) {
    std::string lower = portName;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    auto has = [&](const char* word) { return lower.find(word) != std::string::npos; };
    if (has("headphone")) return "Headphone";
    if (has("speaker")) return "Speaker";
    if (has("lineout") || has("line-out")) return "LineOut";
    return portName;
}

std::unique_ptr<PulseSessionWatcher> PulseSessionWatcher::start() {
    auto connection = PulseConnection::connect(kConnectTimeout, nullptr);
    if (!connection) return nullptr;
    std::unique_ptr<PulseSessionWatcher> watcher(new PulseSessionWatcher(std::move(connection)));
    PulseConnection& c = *watcher->connection_;
    std::unique_lock<PulseConnection> lock(c);
    pa_context_set_subscribe_callback(
        c.context(),
        [](pa_context*, pa_subscription_event_type_t type, std::uint32_t, void* self) {
            const unsigned facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
            if (facility == PA_SUBSCRIPTION_EVENT_SINK || facility == PA_SUBSCRIPTION_EVENT_SERVER) {
                static_cast<PulseSessionWatcher*>(self)->query();
            }
        },
        watcher.get());
    release(pa_context_subscribe(c.context(), pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER),
                                 nullptr, nullptr));
    watcher->query();
    return watcher;
}

PulseSessionWatcher::PulseSessionWatcher(std::unique_ptr<PulseConnection> connection)
    : connection_(std::move(connection)) {}

PulseSessionWatcher::~PulseSessionWatcher() {
    {
        std::unique_lock<PulseConnection> lock(*connection_);
        pa_context_set_subscribe_callback(connection_->context(), nullptr, nullptr);
    }
    connection_.reset();  // disconnecting cancels queries still under way
}

bool PulseSessionWatcher::watching() const {
    std::unique_lock<PulseConnection> lock(*connection_);
    return connection_->good();
}

// Mainloop lock held: asks for the default sink, then for its active port.
void PulseSessionWatcher::query() {
    release(pa_context_get_server_info(
        connection_->context(),
        [](pa_context* context, const pa_server_info* info, void* self) {
            auto* watcher = static_cast<PulseSessionWatcher*>(self);
            if (!info || !info->default_sink_name) return watcher->report(nullptr);
            release(pa_context_get_sink_info_by_name(
                context, info->default_sink_name,
                [](pa_context*, const pa_sink_info* sink, int eol, void* me) {
                    auto* w = static_cast<PulseSessionWatcher*>(me);
                    if (eol < 0) return w->report(nullptr);
                    if (eol > 0 || !sink) return;
                    w->report(sink->active_port ? sink->active_port->name : nullptr);
                },
                watcher));
        },
        this));
}

// Mainloop thread.
void PulseSessionWatcher::report(const char* portName) {
    std::optional<std::string> route;
    if (portName) route = routeNameForPort(portName);
    reportServerRoute(std::move(route), initial_);
    initial_ = false;
}

}  // namespace platform::audio
