/*
 * Turns a status code, header fields and a body into the text of an HTTP/1.0 answer. The functions
 * build on each other: the short status answer goes through the complete one, which adds its
 * standard fields and relies on the head builder for the status line and the closing empty line.
 * Nothing is sent here; callers get a string.
 */
#include "tools/club-server/HttpResponse.h"

namespace clubserver {

const char* reasonPhrase(int code) {
    switch (code) {
        case 200: return "OK";
        case 206: return "Partial Content";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 410: return "Gone";
        case 416: return "Range Not Satisfiable";
        case 431: return "Request Header Fields Too Large";
        case 500: return "Internal Server Error";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        default: return "Status";
    }
}

std::string responseHead(int code, const HeaderList& headers) {
    std::string head = "HTTP/1.0 " + std::to_string(code) + " " + reasonPhrase(code) + "\r\n";
    for (const auto& [name, value] : headers) head += name + ": " + value + "\r\n";
    head += "\r\n";
    return head;
}

std::string simpleResponse(int code, const std::string& contentType, const std::string& body,
                           const HeaderList& extraHeaders) {
    HeaderList headers = {{"Content-Type", contentType},
                          {"Content-Length", std::to_string(body.size())},
                          {"Connection", "close"}};
    // Extra fields are appended, not merged, so one that repeats a standard name appears twice.
    headers.insert(headers.end(), extraHeaders.begin(), extraHeaders.end());
    return responseHead(code, headers) + body;
}

std::string statusResponse(int code) {
    // For 404 the body is "404 Not Found\n", so Content-Length is 14.
    return simpleResponse(code, "text/plain", std::to_string(code) + " " + reasonPhrase(code) + "\n");
}

}  // namespace clubserver
