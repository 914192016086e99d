#pragma once
// The control addresses for tests: "/control/drop" ends every open stream
// connection at once; "/control/title?text=..." sets the current title at
// once. Both answer 200 "ok".

namespace clubserver {

class ClientSocket;
struct HttpRequest;
struct ServerContext;

void serveControl(ServerContext& context, ClientSocket& client, const HttpRequest& request);

}  // namespace clubserver
