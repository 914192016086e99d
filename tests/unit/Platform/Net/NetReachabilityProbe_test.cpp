/*
 * Checks the reachability code in three steps: the two route-table parsers on made-up text, the
 * probe that a caller can replace, and the real probe on the machine running the test. The parsers
 * get both the table and the set of usable interface names as arguments, so their cases do not
 * depend on the network here. The installed probe is shared state, so each test that sets one puts
 * the system's answer back with nullptr before it ends.
 */
#include "Platform/Net/NetReachabilityProbe.h"

#include "Platform/Net/DefaultRoute.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using platform::kReachabilityFlagsReachable;

namespace {

// Stands in for the interfaces that are up. A default route through eth7 or eth9 is refused only
// because the name is not in this set.
const std::set<std::string> kUsable = {"eth0", "wlan0"};

// Put before each case's rows because the parser skips the first line. Without it the single eth0
// row would be skipped and the first case would come out false.
constexpr const char* kIpv4Header =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

}  // namespace

TEST(DefaultRoute, FindsAnIpv4DefaultRouteThroughAUsableInterface) {
    struct Case {
        const char* name;
        std::string rows;
        bool expected;
    };
    // The eth7, 0002 and 000000FF rows each change one field of the first row, so a failure points
    // at one rule. Flags 0201 still have the lowest bit of 0003 set, so testing that bit alone
    // would accept the reject route.
    const Case cases[] = {
        {"default via eth0", "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n", true},
        {"default via wlan0 among others",
         "eth1\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
         "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n",
         true},
        {"default via an interface that is down", "eth7\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n", false},
        {"only a local network", "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n", false},
        {"default route not up", "eth0\t00000000\t010200C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n", false},
        {"default reject route", "eth0\t00000000\t00000000\t0201\t0\t0\t0\t00000000\t0\t0\t0\n", false},
        {"zero destination with a mask", "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t000000FF\t0\t0\t0\n", false},
        {"cut short and garbled rows", "eth0\t00000000\t010200C0\neth0 zz zz zz zz zz zz zz\n", false},
        {"no rows", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::net::hasIpv4DefaultRoute(kIpv4Header + c.rows, kUsable), c.expected) << c.name;
    }
    // The header line is never taken for a route, whatever it says.
    EXPECT_FALSE(platform::net::hasIpv4DefaultRoute("eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n", kUsable));
}

TEST(DefaultRoute, FindsAnIpv6DefaultRouteThroughAUsableInterface) {
    const std::string zeros(32, '0');
    // Varies only the four columns the cases are about and fills the rest with constants. An
    // address here is 32 hex digits without colons, hence the length of zeros.
    const auto row = [&](const std::string& destination, const char* prefix, const char* flags, const char* iface) {
        return destination + " " + prefix + " " + zeros + " 00 " + zeros + " 00000400 00000002 00000000 " + flags +
               "     " + iface + "\n";
    };
    struct Case {
        const char* name;
        std::string rows;
        bool expected;
    };
    const Case cases[] = {
        {"default via eth0", row(zeros, "00", "00000003", "eth0"), true},
        {"the kernel's reject route on lo", row(zeros, "00", "00200200", "lo"), false},
        {"a reject route on a usable interface", row(zeros, "00", "00000201", "eth0"), false},
        {"a prefix, not the default", row("fd000000000000000000000000000000", "40", "00000001", "eth0"), false},
        {"default via an interface that is down", row(zeros, "00", "00000003", "eth9"), false},
        {"garbled", "00 00 zz\n", false},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::net::hasIpv6DefaultRoute(c.rows, kUsable), c.expected) << c.name;
}

TEST(NetReachabilityProbe, AnInjectedProbeAnswersUntilRemoved) {
    std::vector<std::string> asked;
    // The probe holds a reference to asked, so it has to be removed before this test returns. Zero
    // means known to be unreachable, while nullopt means no answer, and both must come through
    // unchanged.
    platform::setReachabilityProbe([&](const std::string& host) -> std::optional<std::uint32_t> {
        asked.push_back(host);
        return host == "0.0.0.0" ? std::optional<std::uint32_t>(0u) : std::nullopt;
    });
    EXPECT_EQ(platform::getReachabilityFlags("0.0.0.0"), 0u);
    EXPECT_EQ(platform::getReachabilityFlags("stream.example.com"), std::nullopt);
    EXPECT_EQ(asked, (std::vector<std::string>{"0.0.0.0", "stream.example.com"}));

    platform::setReachabilityProbe(nullptr);
    // Compared with the system's own answer, since the value depends on the machine. The count
    // staying at 2 shows that the removed probe was not asked again.
    EXPECT_EQ(platform::getReachabilityFlags("0.0.0.0"), platform::systemReachabilityFlags("0.0.0.0"));
    EXPECT_EQ(asked.size(), 2u);
}

TEST(NetReachabilityProbe, ReplacingTheProbeWhileAskingIsSafe) {
    std::atomic<bool> stop{false};
    std::thread asker([&] {
        while (!stop) {
            const auto flags = platform::getReachabilityFlags("0.0.0.0");
            // The answer may come from an even probe (0), an odd one (reachable) or, before the
            // first and after the last replacement, the system, which may have none.
            EXPECT_TRUE(!flags || *flags == 0u || *flags == kReachabilityFlagsReachable);
        }
    });
    for (int i = 0; i < 200; ++i) {
        // Captures i by value because the probe is still in use after its loop iteration has
        // ended.
        platform::setReachabilityProbe([i](const std::string&) -> std::optional<std::uint32_t> {
            return i % 2 ? kReachabilityFlagsReachable : 0u;
        });
    }
    // Removed while the asker is still running, so that going back to the system's answer is also
    // tried under concurrent calls.
    platform::setReachabilityProbe(nullptr);
    stop = true;
    asker.join();
}

TEST(NetReachabilityProbe, TheRealProbeReadsThisMachine) {
    // The routing tables are readable on Linux, so the flags are known.
    const auto any = platform::systemReachabilityFlags("0.0.0.0");
    ASSERT_TRUE(any.has_value());
    EXPECT_TRUE(*any == 0u || *any == kReachabilityFlagsReachable) << *any;
    // Holds with or without a network, because it compares two answers instead of expecting a
    // particular one.
    EXPECT_EQ(platform::net::hasUsableDefaultRoute(), *any != 0u);
    // The loopback is reachable with or without a network.
    EXPECT_EQ(platform::systemReachabilityFlags("localhost"), kReachabilityFlagsReachable);
    EXPECT_EQ(platform::systemReachabilityFlags("127.0.0.1"), kReachabilityFlagsReachable);

    const auto interfaces = platform::net::usableInterfaces();
    ASSERT_TRUE(interfaces.has_value());
    // The loopback is reachable as a host, yet it must not count as a way out to the network.
    EXPECT_EQ(interfaces->count("lo"), 0u);
}
