// (Placeholder until built.)
#include "Platform/Net/HttpFetch.h"

namespace platform {
FetchResult fetchUrl(const FetchRequest&) { return FetchResult{std::nullopt, true, 0, "not built"}; }
}  // namespace platform
