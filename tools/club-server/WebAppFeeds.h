#pragma once
// The web application's three feeds: the demo content of the session's
// language (English for an unknown session), with the base address of the
// request's Host, answered as the feed switches say.

#include "tools/club-server/WebAppSwitches.h"

namespace clubserver {

class ClientSocket;
struct HttpRequest;
struct ServerContext;

void serveFeed(ServerContext& context, ClientSocket& client, const HttpRequest& request, FeedKind kind);

}  // namespace clubserver
