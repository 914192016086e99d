/*
 * Decides whether the machine has a default route by reading the kernel's IPv4 and IPv6 route
 * tables as text and matching them against the network interfaces that are up. The two table
 * parsers take their text and the interface names as arguments, so they touch no system state
 * themselves. hasUsableDefaultRoute gathers both inputs and joins the answers. An empty optional
 * means that the state could not be read, which differs from false, no route.
 */
#include "Platform/Net/DefaultRoute.h"

#include <ifaddrs.h>
#include <net/if.h>

#include <fstream>
#include <sstream>
#include <vector>

namespace platform::net {

namespace {

// Route flags of the kernel (linux/route.h, linux/ipv6_route.h).
constexpr unsigned long kRouteUp = 0x0001;
constexpr unsigned long kRouteReject = 0x0200;

std::vector<std::string> wordsOf(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// Works for a field of any width, so one test serves addresses, masks and prefix lengths. An empty
// field does not count as zero.
bool isAllZeros(const std::string& hex) { return !hex.empty() && hex.find_first_not_of('0') == std::string::npos; }

// stoul stops at the first character that is no hex digit and throws when there are no digits or
// the value is too large. Comparing used with the length turns down trailing text such as "00g1".
std::optional<unsigned long> hexNumber(const std::string& text) {
    try {
        std::size_t used = 0;
        const unsigned long value = std::stoul(text, &used, 16);
        if (used != text.size()) return std::nullopt;
        return value;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Flags "0003" pass, since the up bit is set and the reject bit clear; "0201" has both bits and
// fails, because a reject route refuses traffic instead of carrying it.
bool usableRoute(const std::string& flagsHex, const std::string& interface, const std::set<std::string>& usable) {
    const auto flags = hexNumber(flagsHex);
    return flags && (*flags & kRouteUp) && !(*flags & kRouteReject) && usable.count(interface) > 0;
}

std::optional<std::string> readFile(const char* path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

bool hasIpv4DefaultRoute(std::string_view routeTable, const std::set<std::string>& usableInterfaces) {
    // Iface Destination Gateway Flags RefCnt Use Metric Mask MTU Window IRTT
    std::istringstream lines{std::string(routeTable)};
    std::string line;
    std::getline(lines, line);  // the column names
    while (std::getline(lines, line)) {
        const auto w = wordsOf(line);
        // Field 7, the mask, is the last one read, so shorter lines are skipped before any
        // indexing.
        if (w.size() < 8) continue;
        // The mask must be zero as well: a zero destination with a longer mask covers just part of
        // the address space.
        if (isAllZeros(w[1]) && isAllZeros(w[7]) && usableRoute(w[3], w[0], usableInterfaces)) return true;
    }
    return false;
}

bool hasIpv6DefaultRoute(std::string_view routeTable, const std::set<std::string>& usableInterfaces) {
    // destination, its prefix length, source, its prefix length, next hop,
    // metric, reference count, use count, flags, interface; no header line.
    std::istringstream lines{std::string(routeTable)};
    std::string line;
    while (std::getline(lines, line)) {
        const auto w = wordsOf(line);
        if (w.size() < 10) continue;
        // Destination and prefix length are both zero for the default route; the flags and
        // interface are the last two of the ten fields.
        if (isAllZeros(w[0]) && isAllZeros(w[1]) && usableRoute(w[8], w[9], usableInterfaces)) return true;
    }
    return false;
}

std::optional<std::set<std::string>> usableInterfaces() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return std::nullopt;
    std::set<std::string> names;
    for (const ifaddrs* i = list; i; i = i->ifa_next) {
        const unsigned flags = i->ifa_flags;
        // Up means enabled and running means operational, so an interface without a link is left
        // out, as is loopback. getifaddrs can list an interface once per address; the set merges
        // these.
        if (i->ifa_name && (flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK)) names.insert(i->ifa_name);
    }
    ::freeifaddrs(list);
    return names;
}

std::optional<bool> hasUsableDefaultRoute() {
    const auto ipv4 = readFile("/proc/net/route");
    const auto ipv6 = readFile("/proc/net/ipv6_route");
    // One readable table is enough, for instance on a kernel without IPv6; the missing one then
    // counts as having no route.
    if (!ipv4 && !ipv6) return std::nullopt;
    const auto interfaces = usableInterfaces();
    if (!interfaces) return std::nullopt;
    return (ipv4 && hasIpv4DefaultRoute(*ipv4, *interfaces)) || (ipv6 && hasIpv6DefaultRoute(*ipv6, *interfaces));
}

}  // namespace platform::net
