#pragma once
// Reading the kernel's routing tables for a default route: the heart of the
// reachability probe, kept apart so it can be tested on table texts.

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace platform::net {

// Whether a table text in the format of /proc/net/route (IPv4) or
// /proc/net/ipv6_route holds a default route that is up, not a reject
// route, and leaves through one of the usable interfaces.
bool hasIpv4DefaultRoute(std::string_view routeTable, const std::set<std::string>& usableInterfaces);
bool hasIpv6DefaultRoute(std::string_view routeTable, const std::set<std::string>& usableInterfaces);

// The interfaces that are up and running, loopback left out; none when they
// cannot be listed.
std::optional<std::set<std::string>> usableInterfaces();

// Whether this machine has a default route through a usable interface; none
// when neither routing table can be read.
std::optional<bool> hasUsableDefaultRoute();

}  // namespace platform::net
