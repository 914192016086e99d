#pragma once
// The web application's pictures, "/webapp/img/NAME" from the pictures
// folder (made by the club-demo-pictures tool at build time), answered as
// the picture switch says.

#include <string>

namespace clubserver {

class ClientSocket;
struct HttpRequest;
struct ServerContext;

// name: the URL-decoded path after "img/".
void servePicture(ServerContext& context, ClientSocket& client, const HttpRequest& request, const std::string& name);

}  // namespace clubserver
