// (Placeholder until built.)
#include "Platform/Net/NetReachabilityProbe.h"

namespace platform {
std::optional<std::uint32_t> getReachabilityFlags(const std::string& host) { return systemReachabilityFlags(host); }
void setReachabilityProbe(ReachabilityProbe) {}
std::optional<std::uint32_t> systemReachabilityFlags(const std::string&) { return kReachabilityFlagsReachable; }
}  // namespace platform
