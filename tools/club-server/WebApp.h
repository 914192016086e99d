#pragma once
// The club's web application under "/webapp/": the session
// ("AppGetSession?lang=xx"), the three feeds ("AppPLISTnews",
// "AppPLISTevents" with "week", "AppPLISTgal", each with "jsessionid") and
// the pictures ("img/..."), with the fault switches of WebAppSwitches.

#include "tools/club-server/DemoFeeds.h"
#include "tools/club-server/WebAppSessions.h"
#include "tools/club-server/WebAppSwitches.h"

#include <filesystem>

namespace clubserver {

class ClientSocket;
struct HttpRequest;
struct ServerContext;

// Shared by every connection; built by main before the first one.
struct WebAppState {
    const DemoFeeds feeds;                  // immutable
    const std::filesystem::path pictures;  // the folder of "img/..."; immutable
    WebAppSessions sessions;                // locks itself
    WebAppSwitches switches;                // atomics
};

// Answers a GET or HEAD of a path under "/webapp/".
void serveWebApp(ServerContext& context, ClientSocket& client, const HttpRequest& request);

}  // namespace clubserver
