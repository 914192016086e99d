#pragma once
// A plain blocking socket client for the tests of tools/club-server, and
// readers for what the server sends: the HTTP head, the ICY body, and the
// position pattern of a test audio file.

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <string>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace clubtest {

using TempDir = testsupport::TempFolder;

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

enum class End { Open, Closed, Reset };

class RawClient {
public:
    explicit RawClient(int port) : port_(port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(std::uint16_t(port));
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
        EXPECT_TRUE(connected_) << "cannot connect to 127.0.0.1:" << port << ": " << std::strerror(errno);
    }
    ~RawClient() { ::close(fd_); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    void send(const std::string& bytes) {
        ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
    }
    void get(const std::string& target, const std::vector<std::string>& headers = {"Icy-MetaData: 1"}) {
        std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n";
        for (const auto& h : headers) request += h + "\r\n";
        send(request + "\r\n");
    }

    // Reads what arrives within timeout, or until the connection ends.
    void readFor(std::chrono::milliseconds timeout) {
        readUntil([] { return false; }, timeout);
    }
    // Reads until at least count bytes arrived (true) or timeout / the end.
    bool readAtLeast(std::size_t count, std::chrono::milliseconds timeout = 10s) {
        return readUntil([&] { return data_.size() >= count; }, timeout);
    }
    // Reads until marker arrived (true) or timeout / the end.
    bool readUntilText(const std::string& marker, std::chrono::milliseconds timeout = 10s) {
        return readUntil([&] { return data_.find(marker) != std::string::npos; }, timeout);
    }
    // Reads until the connection ends; Open when it is still open after timeout.
    End readToEnd(std::chrono::milliseconds timeout = 10s) {
        readUntil([] { return false; }, timeout);
        return end_;
    }

    template <typename Done>
    bool readUntil(Done done, std::chrono::milliseconds timeout) {
        const auto deadline = Clock::now() + timeout;
        while (!done()) {
            if (end_ != End::Open) return false;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return false;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, int(left.count())) <= 0) continue;
            char buffer[65536];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n > 0) {
                data_.append(buffer, std::size_t(n));
            } else if (n == 0) {
                end_ = End::Closed;
            } else if (errno == ECONNRESET) {
                end_ = End::Reset;
            } else if (errno != EINTR && errno != EAGAIN) {
                end_ = End::Closed;
            }
        }
        return true;
    }

    const std::string& data() const { return data_; }
    End end() const { return end_; }

private:
    int port_;
    int fd_ = -1;
    bool connected_ = false;
    std::string data_;
    End end_ = End::Open;
};

// The head of an answer: status line and header fields (names without case).
struct Head {
    std::string statusLine;
    std::vector<std::pair<std::string, std::string>> fields;
    std::size_t size = 0;  // bytes up to and including the empty line; 0 when incomplete

    std::optional<std::string> field(const std::string& name) const {
        for (const auto& [k, v] : fields) {
            if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
        }
        return std::nullopt;
    }
};

inline Head parseHead(const std::string& bytes, std::size_t from = 0) {
    Head head;
    const auto end = bytes.find("\r\n\r\n", from);
    if (end == std::string::npos) return head;
    head.size = end + 4 - from;
    std::size_t pos = from;
    bool first = true;
    while (pos < end + 2) {
        const auto lineEnd = bytes.find("\r\n", pos);
        const std::string line = bytes.substr(pos, lineEnd - pos);
        pos = lineEnd + 2;
        if (first) {
            head.statusLine = line;
            first = false;
            continue;
        }
        const auto colon = line.find(':');
        std::string value = line.substr(colon + 1);
        if (!value.empty() && value[0] == ' ') value.erase(0, 1);
        head.fields.emplace_back(line.substr(0, colon), value);
    }
    return head;
}

// Lines of header text "name:value\r\n...\r\n" without a status line.
inline Head parseHeaderLines(const std::string& bytes, std::size_t from) {
    Head head = parseHead("status\r\n" + bytes.substr(from));
    if (head.size) head.size -= 8;
    return head;
}

struct MetaBlock {
    std::size_t audioBefore = 0;  // audio bytes of the body before this block
    unsigned length = 0;          // L
    std::string text;             // the L*16 bytes
};

struct IcyBody {
    std::string audio;  // the audio bytes, blocks taken out
    std::vector<MetaBlock> blocks;
};

// Splits a body into audio and the blocks after every metaint audio bytes;
// an incomplete block at the end is left out.
inline IcyBody splitIcyBody(const std::string& body, std::size_t metaint) {
    IcyBody out;
    std::size_t pos = 0;
    while (pos < body.size()) {
        const std::size_t run = std::min(metaint, body.size() - pos);
        out.audio.append(body, pos, run);
        pos += run;
        if (run < metaint || pos >= body.size()) break;
        const unsigned length = static_cast<unsigned char>(body[pos]);
        if (pos + 1 + length * 16 > body.size()) break;
        out.blocks.push_back({out.audio.size(), length, body.substr(pos + 1, length * 16)});
        pos += 1 + length * 16;
    }
    return out;
}

// A test audio file whose bytes tell their own position: the decimal
// numbers 0, 1, 2, ... each in 10 digits. positionOf finds where a run of
// received bytes lies in it.
constexpr std::int64_t kPatternNumbers = 200000;

inline std::string patternBytes(std::int64_t from, std::size_t count) {
    std::string out;
    char digits[16];
    for (std::int64_t p = from; out.size() < count; ++p) {
        const std::int64_t wrapped = p % (kPatternNumbers * 10);
        std::snprintf(digits, sizeof digits, "%010lld", static_cast<long long>(wrapped / 10));
        out.push_back(digits[wrapped % 10]);
    }
    return out;
}

inline std::string writePatternAudio(const std::string& path) {
    std::ofstream(path, std::ios::binary) << patternBytes(0, std::size_t(kPatternNumbers * 10));
    return path;
}

// The position of the first byte of bytes (at least 20 of them) in the pattern; -1 when it is none.
inline std::int64_t positionOf(const std::string& bytes) {
    if (bytes.size() < 20) return -1;
    for (std::int64_t offset = 0; offset < 10; ++offset) {
        const std::string number = bytes.substr(std::size_t(offset), 10);
        if (number.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::int64_t start = std::stoll(number) * 10 - offset;
        if (start >= 0 && patternBytes(start, bytes.size()) == bytes) return start;
    }
    return -1;
}

// A whole answer read to the end of its connection.
struct Answer {
    Head head;
    std::string body;
    End end = End::Open;
};

inline Answer fetch(int port, const std::string& target, const std::vector<std::string>& headers = {},
                    const std::string& method = "GET", std::chrono::milliseconds timeout = 20s) {
    RawClient client(port);
    std::string request = method + " " + target + " HTTP/1.1\r\n";
    bool hasHost = false;
    for (const auto& h : headers) hasHost = hasHost || strncasecmp(h.c_str(), "Host:", 5) == 0;
    if (!hasHost) request += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    for (const auto& h : headers) request += h + "\r\n";
    client.send(request + "\r\n");
    Answer answer;
    answer.end = client.readToEnd(timeout);
    answer.head = parseHead(client.data());
    if (answer.head.size) answer.body = client.data().substr(answer.head.size);
    return answer;
}

// An address as a client sends it: bytes outside printable ASCII, blanks
// among them, as %XX (what the club app does to picture addresses).
inline std::string percentEscaped(const std::string& address) {
    std::string out;
    for (unsigned char c : address) {
        if (c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>' || c == '`') {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        } else {
            out.push_back(char(c));
        }
    }
    return out;
}

}  // namespace clubtest
