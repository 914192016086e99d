#include "Platform/Net/HttpReadStream.h"

#include "tests/unit/Platform/Net/LocalHttpServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using platform::HttpReadStream;
using platform::ReadStreamStatus;
using testsupport::LocalHttpServer;

namespace {

using Clock = std::chrono::steady_clock;

struct ReadOutcome {
    std::string body;
    ReadStreamStatus endStatus = ReadStreamStatus::NotOpen;  // the status that ended the reading
    bool readFailed = false;                                  // read() gave -1
    std::optional<int> statusCodeAtFirstBytes;                // as the engine sees it
    std::optional<std::string> finalUrlAtFirstBytes;
};

// Polls the way the engine's read loop does, until the stream ends or the
// limit passes.
ReadOutcome readToEnd(HttpReadStream& stream, std::chrono::seconds limit = std::chrono::seconds(20)) {
    ReadOutcome outcome;
    std::uint8_t buffer[5000];
    bool firstBytes = true;
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        if (!stream.hasBytesAvailable()) {
            const ReadStreamStatus status = stream.status();
            if (status == ReadStreamStatus::AtEnd || status == ReadStreamStatus::Error ||
                status == ReadStreamStatus::Closed) {
                outcome.endStatus = status;
                return outcome;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        const long n = stream.read(buffer, sizeof buffer);
        if (n < 0) {
            outcome.readFailed = true;
            outcome.endStatus = stream.status();
            return outcome;
        }
        if (n > 0 && firstBytes) {
            firstBytes = false;
            outcome.statusCodeAtFirstBytes = stream.responseStatusCode();
            outcome.finalUrlAtFirstBytes = stream.finalUrl();
        }
        outcome.body.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
    }
    outcome.endStatus = stream.status();
    return outcome;
}

std::unique_ptr<HttpReadStream> openStream(const std::string& url, bool follow = true) {
    auto stream = HttpReadStream::create(url);
    EXPECT_NE(stream, nullptr) << url;
    if (!stream) return nullptr;
    stream->setShouldAutoredirect(follow);
    EXPECT_TRUE(stream->open());
    return stream;
}

// Bytes 0, 1, ... 250, 0, 1, ...: a shifted or lost byte shows.
std::string patternBytes(std::size_t count, std::size_t from = 0) {
    std::string bytes(count, '\0');
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>((from + i) % 251);
    return bytes;
}

// The lines of a request head, the request line first.
std::vector<std::string> linesOf(const std::string& head) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = head.find("\r\n", start)) != std::string::npos && end > start; start = end + 2) {
        lines.push_back(head.substr(start, end - start));
    }
    return lines;
}

}  // namespace

TEST(HttpReadStream, SendsAnHttp11GetWithTheHeaderFieldsInOrder) {
    LocalHttpServer server([](LocalHttpServer::Connection& c) {
        c.readRequestHead();
        c.sendResponse("HTTP/1.1 200 OK", "Content-Type: audio/mpeg\r\n", "abc");
    });
    auto stream = HttpReadStream::create(server.url("/live?x=1"));
    ASSERT_NE(stream, nullptr);
    stream->setHeaderField("icy-metadata", "1");
    stream->setHeaderField("x-audiocast-udpport", "60000");
    stream->setHeaderField("Range", "bytes=0-");
    stream->setHeaderField("User-Agent", "Velmora/1.0");
    stream->setHeaderField("X-Injected", "1\r\nEvil: yes");  // would add a line of its own: dropped
    ASSERT_TRUE(stream->open());
    EXPECT_EQ(readToEnd(*stream).body, "abc");

    const auto heads = server.requestHeads();
    ASSERT_EQ(heads.size(), 1u);
    const auto lines = linesOf(heads[0]);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "GET /live?x=1 HTTP/1.1");
    std::vector<std::string> ours;
    for (const auto& line : lines) {
        for (const char* name : {"icy-metadata:", "x-audiocast-udpport:", "Range:", "User-Agent:", "X-Injected", "Evil"}) {
            if (line.rfind(name, 0) == 0) ours.push_back(line);
        }
    }
    const std::vector<std::string> expected = {"icy-metadata: 1", "x-audiocast-udpport: 60000", "Range: bytes=0-",
                                               "User-Agent: Velmora/1.0"};
    EXPECT_EQ(ours, expected);
}

TEST(HttpReadStream, ReportsStatusFieldsAndFinalUrlByTheFirstBytes) {
    const std::string body = patternBytes(30000);
    LocalHttpServer server([&](LocalHttpServer::Connection& c) {
        c.readRequestHead();
        c.sendResponse("HTTP/1.1 200 OK", "Content-Type: audio/mpeg\r\nicy-br: 128\r\nX-Twice: a\r\nX-Twice: b\r\n", body);
    });
    auto stream = openStream(server.url("/stream"));
    ASSERT_NE(stream, nullptr);
    const ReadOutcome outcome = readToEnd(*stream);
    EXPECT_EQ(outcome.body, body);
    EXPECT_EQ(outcome.endStatus, ReadStreamStatus::AtEnd);
    EXPECT_EQ(outcome.statusCodeAtFirstBytes, 200);
    EXPECT_EQ(outcome.finalUrlAtFirstBytes, server.url("/stream"));
    EXPECT_FALSE(stream->hasError());
    EXPECT_EQ(stream->errorText(), "");

    struct Lookup {
        const char* name;
        std::optional<std::string> value;
    };
    const Lookup lookups[] = {
        {"Content-Type", "audio/mpeg"}, {"content-type", "audio/mpeg"}, {"CONTENT-TYPE", "audio/mpeg"},
        {"Icy-Br", "128"},              {"Content-Length", "30000"},    {"X-Twice", "a, b"},
        {"Icy-Metaint", std::nullopt},
    };
    for (const auto& lookup : lookups) EXPECT_EQ(stream->headerField(lookup.name), lookup.value) << lookup.name;
    const auto fields = stream->allHeaderFields();
    ASSERT_GE(fields.size(), 3u);
    EXPECT_EQ(fields[0], std::make_pair(std::string("Content-Type"), std::string("audio/mpeg")));
    EXPECT_EQ(fields[1], std::make_pair(std::string("icy-br"), std::string("128")));
}

TEST(HttpReadStream, TakesAnIcyStatusLineWithItsHeaderLinesAsFields) {
    const std::string audio = patternBytes(20000);
    LocalHttpServer server([&](LocalHttpServer::Connection& c) {
        c.readRequestHead();
        c.send("ICY 200 OK\r\nicy-notice1: hello\r\nicy-metaint: 8192\r\nicy-br:128\r\n\r\n" + audio);
    });
    auto stream = openStream(server.url());
    ASSERT_NE(stream, nullptr);
    const ReadOutcome outcome = readToEnd(*stream);
    EXPECT_EQ(outcome.body, audio);
    EXPECT_EQ(outcome.statusCodeAtFirstBytes, 200);
    EXPECT_EQ(stream->headerField("Icy-Metaint"), "8192");
    EXPECT_EQ(stream->headerField("Icy-Br"), "128");
}

TEST(HttpReadStream, PassesHeaderLinesInTheBodyThroughUnchanged) {
    const std::string body = "icy-metaint:8192\r\nicy-br:128\r\nx-audiocast-udpport: 5000\r\n\r\n" + patternBytes(9000);
    LocalHttpServer server([&](LocalHttpServer::Connection& c) {
        c.readRequestHead();
        c.send("HTTP/1.0 200 OK\r\n\r\n" + body);  // no length: the body runs until the close
    });
    auto stream = openStream(server.url());
    ASSERT_NE(stream, nullptr);
    const ReadOutcome outcome = readToEnd(*stream);
    EXPECT_EQ(outcome.body, body);
    EXPECT_EQ(outcome.endStatus, ReadStreamStatus::AtEnd);
    EXPECT_EQ(outcome.statusCodeAtFirstBytes, 200);
    EXPECT_EQ(stream->headerField("icy-metaint"), std::nullopt);
}

TEST(HttpReadStream, FollowsRedirectsAndShowsOnlyTheFinalResponse) {
    LocalHttpServer server([](LocalHttpServer::Connection& c) {
        const std::string head = c.readRequestHead();
        if (head.rfind("GET /first ", 0) == 0) {
            c.sendResponse("HTTP/1.1 302 Found", "Location: /second\r\nX-Hop: 1\r\n", "moved");
        } else if (head.rfind("GET /second ", 0) == 0) {
            c.sendResponse("HTTP/1.1 301 Moved Permanently", "Location: /final\r\nX-Hop: 2\r\n", "moved again");
        } else {
            c.sendResponse("HTTP/1.1 200 OK", "X-Final: yes\r\n", "the stream");
        }
    });
    auto stream = openStream(server.url("/first"));
    ASSERT_NE(stream, nullptr);
    const ReadOutcome outcome = readToEnd(*stream);
    EXPECT_EQ(outcome.body, "the stream");
    EXPECT_EQ(outcome.statusCodeAtFirstBytes, 200);
    EXPECT_EQ(outcome.finalUrlAtFirstBytes, server.url("/final"));
    EXPECT_EQ(stream->headerField("X-Hop"), std::nullopt);
    EXPECT_EQ(stream->headerField("X-Final"), "yes");
    EXPECT_EQ(platform::hostOfUrl(*stream->finalUrl()), "127.0.0.1");

    // Without following, the redirect itself is the response.
    auto unfollowed = openStream(server.url("/first"), false);
    ASSERT_NE(unfollowed, nullptr);
    const ReadOutcome own = readToEnd(*unfollowed);
    EXPECT_EQ(own.body, "moved");
    EXPECT_EQ(own.statusCodeAtFirstBytes, 302);
    EXPECT_EQ(unfollowed->headerField("location"), "/second");
}

TEST(HttpReadStream, BadRedirectsFailTheStream) {
    LocalHttpServer server([](LocalHttpServer::Connection& c) {
        const std::string head = c.readRequestHead();
        if (head.rfind("GET /to-file ", 0) == 0) {
            c.sendResponse("HTTP/1.1 302 Found", "Location: file:///etc/passwd\r\n", "");
        } else if (head.rfind("GET /to-ftp ", 0) == 0) {
            c.sendResponse("HTTP/1.1 302 Found", "Location: ftp://127.0.0.1/x\r\n", "");
        } else if (head.rfind("GET /loop ", 0) == 0) {
            c.sendResponse("HTTP/1.1 302 Found", "Location: /loop\r\n", "");
        } else {
            c.sendResponse("HTTP/1.1 200 OK", "", "should not be reached");
        }
    });
    for (const char* path : {"/to-file", "/to-ftp", "/loop"}) {
        SCOPED_TRACE(path);
        auto stream = openStream(server.url(path));
        ASSERT_NE(stream, nullptr);
        const ReadOutcome outcome = readToEnd(*stream);
        EXPECT_EQ(outcome.body, "");
        EXPECT_EQ(outcome.endStatus, ReadStreamStatus::Error);
        EXPECT_TRUE(stream->hasError());
        EXPECT_NE(stream->errorText(), "");
        EXPECT_EQ(stream->responseStatusCode(), std::nullopt);  // a redirect's head is never shown
    }
    EXPECT_LE(server.connectionCount(), 3 + 11);  // the loop stops after 10 redirects
}

TEST(HttpReadStream, ErrorStatusesKeepTheirCodeAndBody) {
    struct Case {
        const char* statusLine;
        int code;
    };
    const Case cases[] = {{"HTTP/1.1 404 Not Found", 404}, {"HTTP/1.1 503 Service Unavailable", 503},
                          {"HTTP/1.0 400 Bad Request", 400}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statusLine);
        LocalHttpServer server([&](LocalHttpServer::Connection& connection) {
            connection.readRequestHead();
            connection.sendResponse(c.statusLine, "Content-Type: text/html\r\n", "<html>no such stream</html>");
        });
        auto stream = openStream(server.url());
        ASSERT_NE(stream, nullptr);
        const ReadOutcome outcome = readToEnd(*stream);
        EXPECT_EQ(outcome.body, "<html>no such stream</html>");
        EXPECT_EQ(outcome.statusCodeAtFirstBytes, c.code);
        EXPECT_EQ(outcome.endStatus, ReadStreamStatus::AtEnd);
    }
}

TEST(HttpReadStream, HoldsABoundedAmountForASlowReaderAndLosesNothing) {
    constexpr std::size_t kTotal = 32u * 1024 * 1024;
    constexpr std::size_t kPiece = 64 * 1024;
    std::atomic<std::size_t> sent{0};
    LocalHttpServer server([&](LocalHttpServer::Connection& c) {
        c.readRequestHead();
        c.useSmallSendBuffer();
        if (!c.send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kTotal) + "\r\n\r\n")) return;
        for (std::size_t at = 0; at < kTotal; at += kPiece) {
            if (!c.send(patternBytes(kPiece, at))) return;
            sent = at + kPiece;
        }
    });
    auto stream = openStream(server.url());
    ASSERT_NE(stream, nullptr);

    // Let the transfer run without reading until the server can send no more.
    std::size_t lastSent = 0;
    auto lastProgress = Clock::now();
    while (Clock::now() - lastProgress < std::chrono::milliseconds(500) && sent < kTotal) {
        stream->hasBytesAvailable();
        if (sent != lastSent) {
            lastSent = sent;
            lastProgress = Clock::now();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // What the kernel buffers on both sides comes on top of the stream's own cap.
    EXPECT_LT(sent.load(), 12u * 1024 * 1024) << "the stream kept taking bytes nobody read";

    const ReadOutcome outcome = readToEnd(*stream, std::chrono::seconds(120));
    EXPECT_EQ(outcome.endStatus, ReadStreamStatus::AtEnd);
    ASSERT_EQ(outcome.body.size(), kTotal);
    EXPECT_TRUE(outcome.body == patternBytes(kTotal)) << "bytes arrived changed or out of order";
}

TEST(HttpReadStream, ASilentServerLeavesTheStreamWaitingWithoutBlocking) {
    LocalHttpServer server([](LocalHttpServer::Connection& c) {
        c.readRequestHead();
        c.waitForServerStop();
    });
    auto stream = openStream(server.url());
    ASSERT_NE(stream, nullptr);
    for (const auto deadline = Clock::now() + std::chrono::seconds(20);
         server.requestHeads().empty() && Clock::now() < deadline;) {
        stream->hasBytesAvailable();  // the transfer moves only while polled
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(server.requestHeads().size(), 1u);

    std::uint8_t buffer[5000];
    for (int pass = 0; pass < 100; ++pass) {
        EXPECT_FALSE(stream->hasBytesAvailable());
        EXPECT_EQ(stream->read(buffer, sizeof buffer), 0);
        const ReadStreamStatus status = stream->status();
        EXPECT_TRUE(status == ReadStreamStatus::Opening || status == ReadStreamStatus::Open) << static_cast<int>(status);
        EXPECT_FALSE(stream->hasError());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(stream->status(), ReadStreamStatus::Open);  // the request went out on a connection
    EXPECT_EQ(stream->responseStatusCode(), std::nullopt);
    stream->close();
    EXPECT_EQ(stream->status(), ReadStreamStatus::Closed);
    EXPECT_EQ(stream->read(buffer, sizeof buffer), -1);
    stream->close();  // twice is fine
}

TEST(HttpReadStream, ABrokenConnectionIsAnErrorAfterTheBytesThatCame) {
    struct Case {
        const char* name;
        bool reset;  // else an orderly close before the promised length
    };
    const std::string part = patternBytes(1000);
    for (const Case c : {Case{"reset", true}, Case{"short body", false}}) {
        SCOPED_TRACE(c.name);
        LocalHttpServer server([&](LocalHttpServer::Connection& connection) {
            connection.readRequestHead();
            connection.send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + part);
            if (c.reset) connection.resetWhenDone();
        });
        auto stream = openStream(server.url());
        ASSERT_NE(stream, nullptr);
        const ReadOutcome outcome = readToEnd(*stream);
        EXPECT_EQ(outcome.body, part);
        EXPECT_EQ(outcome.endStatus, ReadStreamStatus::Error);
        EXPECT_TRUE(stream->hasError());
        EXPECT_NE(stream->errorText(), "");
        std::uint8_t buffer[16];
        EXPECT_EQ(stream->read(buffer, sizeof buffer), -1);
    }
}

TEST(HttpReadStream, RefusedConnectionIsAnError) {
    int port;
    {
        LocalHttpServer closedSoon([](LocalHttpServer::Connection&) {});
        port = closedSoon.port();
    }
    auto stream = openStream("http://127.0.0.1:" + std::to_string(port) + "/");
    ASSERT_NE(stream, nullptr);
    const ReadOutcome outcome = readToEnd(*stream);
    EXPECT_EQ(outcome.endStatus, ReadStreamStatus::Error);
    EXPECT_NE(stream->errorText(), "");
}

TEST(HttpReadStream, StatusBeforeOpenAndOtherSchemes) {
    auto stream = HttpReadStream::create("http://127.0.0.1:1/");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->status(), ReadStreamStatus::NotOpen);
    EXPECT_FALSE(stream->hasBytesAvailable());
    std::uint8_t buffer[16];
    EXPECT_EQ(stream->read(buffer, sizeof buffer), -1);

    // A valid URL of another scheme makes a stream that cannot be opened.
    for (const char* url : {"ftp://127.0.0.1/http.mp3", "gopher://127.0.0.1/http"}) {
        SCOPED_TRACE(url);
        auto other = HttpReadStream::create(url);
        ASSERT_NE(other, nullptr);
        EXPECT_FALSE(other->open());
        EXPECT_EQ(other->status(), ReadStreamStatus::Error);
        EXPECT_TRUE(other->hasError());
    }
}

TEST(HttpReadStream, CreateRefusesWhatIsNoAbsoluteUrl) {
    for (const char* url : {"", "not a url", "http://", "/relative/path", "http//127.0.0.1/", "http://exa mple.com/",
                            "://host/", "file:///etc/passwd"}) {
        EXPECT_EQ(HttpReadStream::create(url), nullptr) << url;
    }
    for (const char* url : {"http://127.0.0.1:8104/", "HTTP://Example.com/live.PLS", "https://[::1]:8000/x?y=z"}) {
        EXPECT_NE(HttpReadStream::create(url), nullptr) << url;
    }
}

TEST(HttpReadStream, HostOfUrl) {
    struct Case {
        const char* url;
        std::optional<std::string> host;
    };
    const Case cases[] = {
        {"http://stream.example.com:8000/live", "stream.example.com"},
        {"http://user:secret@127.0.0.1/", "127.0.0.1"},
        {"http://[::1]:8104/", "::1"},
        {"HTTP://EXAMPLE.com", "EXAMPLE.com"},
        {"not a url", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::hostOfUrl(c.url), c.host) << c.url;
}
