#include "Platform/Net/HttpFetch.h"

#include "tests/unit/Platform/Net/LocalHttpServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

using platform::FetchRequest;
using platform::FetchResult;
using platform::fetchUrl;
using testsupport::LocalHttpServer;

namespace {

using Clock = std::chrono::steady_clock;

// The value of a request head's field, none when it has none.
std::optional<std::string> fieldOf(const std::string& head, const std::string& name) {
    const auto at = head.find("\r\n" + name + ":");
    if (at == std::string::npos) return std::nullopt;
    const auto start = head.find_first_not_of(' ', at + name.size() + 3);
    return head.substr(start, head.find("\r\n", start) - start);
}

FetchRequest requestFor(const std::string& url, double timeoutSeconds) {
    FetchRequest request;
    request.url = url;
    request.timeoutSeconds = timeoutSeconds;
    return request;
}

}  // namespace

TEST(HttpFetch, ReturnsTheBodyAndStatusOfAnyResponse) {
    LocalHttpServer server([](LocalHttpServer::Connection& c) {
        const std::string head = c.readRequestHead();
        if (head.rfind("GET /list.pls ", 0) == 0) {
            c.sendResponse("HTTP/1.1 200 OK", "", "[playlist]\nFile1=http://a/\n");
        } else if (head.rfind("GET /old ", 0) == 0) {
            c.sendResponse("HTTP/1.1 302 Found", "Location: /list.pls\r\n", "");
        } else if (head.rfind("GET /empty ", 0) == 0) {
            c.sendResponse("HTTP/1.1 200 OK", "", "");
        } else if (head.rfind("GET /icy ", 0) == 0) {
            c.send("ICY 200 OK\r\n\r\nicy body");
        } else {
            c.sendResponse("HTTP/1.1 404 Not Found", "", "<html>gone</html>");
        }
    });
    struct Case {
        const char* path;
        int status;
        std::string body;
    };
    const Case cases[] = {
        {"/list.pls", 200, "[playlist]\nFile1=http://a/\n"},
        {"/old", 200, "[playlist]\nFile1=http://a/\n"},  // the redirect is followed
        {"/empty", 200, ""},                              // an empty body is still a body
        {"/icy", 200, "icy body"},
        {"/missing", 404, "<html>gone</html>"},           // the body of an error status too
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const FetchResult result = fetchUrl(requestFor(server.url(c.path), 3.0));
        EXPECT_FALSE(result.error) << result.errorText;
        EXPECT_EQ(result.statusCode, c.status);
        EXPECT_EQ(result.body, c.body);
    }
}

TEST(HttpFetch, SendsTheUserAgentOnlyWhenGiven) {
    LocalHttpServer server([](LocalHttpServer::Connection& c) {
        c.readRequestHead();
        c.sendResponse("HTTP/1.1 200 OK", "", "ok");
    });
    FetchRequest request = requestFor(server.url(), 3.0);
    request.userAgent = "Mozilla/5.0 (Macintosh; U; Intel Mac OS X 10_5_5; en-us)";
    EXPECT_FALSE(fetchUrl(request).error);
    request.userAgent.reset();
    EXPECT_FALSE(fetchUrl(request).error);
    request.userAgent = "Evil\r\nX-Injected: 1";  // would add a line of its own
    const FetchResult refused = fetchUrl(request);
    EXPECT_TRUE(refused.error);

    const auto heads = server.requestHeads();
    ASSERT_EQ(heads.size(), 2u);
    EXPECT_EQ(fieldOf(heads[0], "User-Agent"), "Mozilla/5.0 (Macintosh; U; Intel Mac OS X 10_5_5; en-us)");
    EXPECT_EQ(fieldOf(heads[1], "User-Agent"), std::nullopt);
}

TEST(HttpFetch, FailuresGiveNoBody) {
    LocalHttpServer server([](LocalHttpServer::Connection& c) {
        const std::string head = c.readRequestHead();
        if (head.rfind("GET /silent ", 0) == 0) {
            c.waitForServerStop();
        } else if (head.rfind("GET /to-file ", 0) == 0) {
            c.sendResponse("HTTP/1.1 302 Found", "Location: file:///etc/passwd\r\n", "");
        } else if (head.rfind("GET /big ", 0) == 0) {
            c.sendResponse("HTTP/1.1 200 OK", "", std::string(64 * 1024 + 1, 'x'));
        } else {
            c.sendResponse("HTTP/1.1 200 OK", "", std::string(64 * 1024, 'x'));
        }
    });
    struct Case {
        std::string url;
        std::size_t maxBodyBytes;
    };
    const Case failures[] = {
        {server.url("/silent"), 1 << 20},  // no answer within the time-out
        {server.url("/to-file"), 1 << 20},
        {server.url("/big"), 64 * 1024},   // one byte over the cap
        {"ftp://127.0.0.1/list.m3u", 1 << 20},
        {"not a url", 1 << 20},
    };
    for (const auto& c : failures) {
        SCOPED_TRACE(c.url);
        FetchRequest request = requestFor(c.url, 0.5);
        request.maxBodyBytes = c.maxBodyBytes;
        const FetchResult result = fetchUrl(request);
        EXPECT_TRUE(result.error);
        EXPECT_EQ(result.body, std::nullopt);
        EXPECT_NE(result.errorText, "");
    }
    // Exactly at the cap is fine.
    FetchRequest atCap = requestFor(server.url("/fits"), 3.0);
    atCap.maxBodyBytes = 64 * 1024;
    const FetchResult fits = fetchUrl(atCap);
    EXPECT_FALSE(fits.error) << fits.errorText;
    EXPECT_EQ(fits.body->size(), 64u * 1024);
}

TEST(HttpFetch, CancelStopsAWaitingFetchAndPreventsANewOne) {
    LocalHttpServer server([](LocalHttpServer::Connection& c) {
        c.readRequestHead();
        c.waitForServerStop();
    });
    std::atomic<bool> cancelled{false};
    FetchRequest request = requestFor(server.url(), 60.0);
    request.cancelled = &cancelled;
    auto fetch = std::async(std::launch::async, [&] { return fetchUrl(request); });
    for (const auto deadline = Clock::now() + std::chrono::seconds(20);
         server.requestHeads().empty() && Clock::now() < deadline;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(server.requestHeads().size(), 1u);
    cancelled = true;
    ASSERT_EQ(fetch.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the cancel was not seen";
    const FetchResult result = fetch.get();
    EXPECT_TRUE(result.error);
    EXPECT_EQ(result.body, std::nullopt);

    // Already cancelled: no request goes out at all.
    EXPECT_TRUE(fetchUrl(request).error);
    EXPECT_EQ(server.connectionCount(), 1);
}
