#pragma once
// The network reachability probe, in place of the platform's reachability
// service: whether this machine has a usable route to a network. A route
// counts when a default route (IPv4 or IPv6) leaves through an interface that
// is up and running, loopback left out. A host name given to the probe is
// resolved only when it is not a numeric "any" address ("", "0.0.0.0",
// "::"): one that does not resolve is not reachable, a loopback one always
// is. Injectable, so tests can play a lost network.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace platform {

// Flag values as the engine tests them.
constexpr std::uint32_t kReachabilityFlagsReachable = 1u << 1;           // 2
constexpr std::uint32_t kReachabilityFlagsConnectionRequired = 1u << 2;  // 4
constexpr std::uint32_t kReachabilityFlagsIsWWAN = 1u << 18;

// The flags for a host name, or none when they cannot be read.
using ReachabilityProbe = std::function<std::optional<std::uint32_t>(const std::string& hostName)>;

// Asks the installed probe (the real one unless a test replaced it).
std::optional<std::uint32_t> getReachabilityFlags(const std::string& hostName);

// Replaces the probe; an empty function puts the real one back. Thread-safe.
void setReachabilityProbe(ReachabilityProbe probe);

// The real probe: the test described above. Reachable or 0; none only when
// the routing tables cannot be read. Blocks while a host name resolves.
std::optional<std::uint32_t> systemReachabilityFlags(const std::string& hostName);

}  // namespace platform
