#pragma once
// The control addresses for tests: "/control/drop" ends every open stream
// connection at once; "/control/title?text=..." sets the current title at
// once; "/control/respond?code=CODE" answers every stream request with
// CODE from now on, "code=off" plays the stream again; "/control/webapp?
// session=MODE&feeds=MODE&only=FEED&fail-after=N&pictures=MODE&slow-ms=N"
// switches the web application's faults at once (any of the values;
// "fail-after=off" ends the count). Each answers 200 "ok", or 400 with what
// is wrong.

namespace clubserver {

class ClientSocket;
struct HttpRequest;
struct ServerContext;

void serveControl(ServerContext& context, ClientSocket& client, const HttpRequest& request);

}  // namespace clubserver
