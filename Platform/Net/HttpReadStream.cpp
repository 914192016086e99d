// (Placeholder until built.)
#include "Platform/Net/HttpReadStream.h"

namespace platform {
std::unique_ptr<HttpReadStream> HttpReadStream::create(const std::string&) { return nullptr; }
std::optional<std::string> hostOfUrl(const std::string&) { return std::nullopt; }
}  // namespace platform
