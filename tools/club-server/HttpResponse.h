#pragma once
// Plain HTTP responses: status lines and small complete answers.

#include <string>
#include <utility>
#include <vector>

namespace clubserver {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// "Not Found" for 404 and so on; "Status" for codes without a phrase here.
const char* reasonPhrase(int code);

// "HTTP/1.0 CODE PHRASE\r\n" with the given header fields and the empty line.
std::string responseHead(int code, const HeaderList& headers);

// A whole answer: head with Content-Type, Content-Length and
// "Connection: close", then body.
std::string simpleResponse(int code, const std::string& contentType, const std::string& body,
                           const HeaderList& extraHeaders = {});

// A short text/plain answer whose body is "CODE PHRASE\n".
std::string statusResponse(int code);

}  // namespace clubserver
