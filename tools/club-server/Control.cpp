#include "tools/club-server/Control.h"

#include "tools/club-server/HttpRequest.h"
#include "tools/club-server/HttpResponse.h"
#include "tools/club-server/Log.h"
#include "tools/club-server/ServerContext.h"
#include "tools/club-server/Socket.h"
#include "tools/club-server/StreamRegistry.h"
#include "tools/club-server/TitleBoard.h"

namespace clubserver {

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
    client.sendAll(statusResponse(404));
}

}  // namespace clubserver
