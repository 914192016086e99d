/*
 * Answers whether a host can be reached, through a replaceable probe or, with none installed,
 * through the system. The system's answer takes two steps: the name is resolved, which can settle
 * the matter at once, and otherwise the default route decides. The installed probe is the only
 * shared state.
 */
#include "Platform/Net/NetReachabilityProbe.h"

#include "Platform/Net/DefaultRoute.h"

#include <netdb.h>
#include <netinet/in.h>

#include <memory>
#include <mutex>

namespace platform {

namespace {

std::mutex probeMutex;
std::shared_ptr<const ReachabilityProbe> installedProbe;  // guarded by probeMutex; null: the real one

bool isAnyAddress(const std::string& host) { return host.empty() || host == "0.0.0.0" || host == "::"; }

enum class Resolved { Failed, Loopback, Remote };

// Blocks while the resolver works.
Resolved resolve(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return Resolved::Failed;
    Resolved result = Resolved::Remote;
    for (const addrinfo* a = found; a; a = a->ai_next) {
        if (a->ai_family == AF_INET) {
            const auto& address = *reinterpret_cast<const sockaddr_in*>(a->ai_addr);
            if ((ntohl(address.sin_addr.s_addr) >> 24) == 127) result = Resolved::Loopback;
        } else if (a->ai_family == AF_INET6) {
            const auto& address = *reinterpret_cast<const sockaddr_in6*>(a->ai_addr);
            if (IN6_IS_ADDR_LOOPBACK(&address.sin6_addr)) result = Resolved::Loopback;
        }
    }
    ::freeaddrinfo(found);
    return result;
}

}  // namespace

std::optional<std::uint32_t> getReachabilityFlags(const std::string& hostName) {
    std::shared_ptr<const ReachabilityProbe> probe;
    {
        std::lock_guard<std::mutex> lock(probeMutex);
        // This copy keeps the probe alive through the call even if another thread replaces it
        // meanwhile.
        probe = installedProbe;
    }
    // Called outside the lock: a probe may take its time, or replace itself.
    return probe ? (*probe)(hostName) : systemReachabilityFlags(hostName);
}

void setReachabilityProbe(ReachabilityProbe probe) {
    auto replacement = probe ? std::make_shared<const ReachabilityProbe>(std::move(probe)) : nullptr;
    std::lock_guard<std::mutex> lock(probeMutex);
    // After the swap the old probe sits in replacement, which was declared before the lock and so
    // is destroyed after the mutex is released.
    installedProbe.swap(replacement);
}

std::optional<std::uint32_t> systemReachabilityFlags(const std::string& hostName) {
    if (!isAnyAddress(hostName)) {
        switch (resolve(hostName)) {
        case Resolved::Failed: return 0u;
        case Resolved::Loopback: return kReachabilityFlagsReachable;
        // Resolving is not enough for a remote host: a usable default route is needed too.
        case Resolved::Remote: break;
        }
    }
    const std::optional<bool> route = net::hasUsableDefaultRoute();
    if (!route) return std::nullopt;
    return *route ? kReachabilityFlagsReachable : 0u;
}

}  // namespace platform
