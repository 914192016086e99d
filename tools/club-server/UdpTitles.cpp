#include "tools/club-server/UdpTitles.h"

#include "tools/club-server/Log.h"
#include "tools/club-server/Socket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cstdlib>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace clubserver {

namespace {

constexpr std::size_t kMaxListeners = 64;  // the oldest is forgotten beyond this
constexpr const char* kAnnouncement = "x-audiocast-udpport:";

// Position of field in text, compared without case; npos when absent.
std::size_t findField(const std::string& text, const std::string& field) {
    auto it = std::search(text.begin(), text.end(), field.begin(), field.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
    return it == text.end() ? std::string::npos : std::size_t(it - text.begin());
}

}  // namespace

UdpTitleChannel::UdpTitleChannel(const std::string& address, int port, RequestLog& log, const TitleBoard& titles)
    : log_(log), titles_(titles) {
    fd_ = bindUdp(address, port, port_);
}

UdpTitleChannel::~UdpTitleChannel() {
    stop();
    if (fd_ >= 0) ::close(fd_);
}

void UdpTitleChannel::start() { thread_ = std::thread([this] { receiveLoop(); }); }

void UdpTitleChannel::stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
}

void UdpTitleChannel::receiveLoop() {
    while (!stopping_) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char buffer[65536];
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0) continue;
        handleDatagram(std::string(buffer, std::size_t(n)), from);
    }
}

void UdpTitleChannel::handleDatagram(const std::string& text, const sockaddr_in& from) {
    log_.line("udp", escapeForLog(text));
    const std::size_t field = findField(text, kAnnouncement);
    if (field == std::string::npos) return;  // an acknowledgement or noise: logged only
    const long announced = std::strtol(text.c_str() + field + std::string(kAnnouncement).size(), nullptr, 10);
    if (announced <= 0 || announced > 65535) return;

    Listener listener;
    listener.address = from;
    listener.address.sin_port = htons(std::uint16_t(announced));
    std::lock_guard<std::mutex> lock(mutex_);
    auto known = std::find_if(listeners_.begin(), listeners_.end(), [&](const Listener& l) {
        return l.address.sin_addr.s_addr == listener.address.sin_addr.s_addr &&
               l.address.sin_port == listener.address.sin_port;
    });
    if (known == listeners_.end()) {
        if (listeners_.size() == kMaxListeners) listeners_.pop_front();
        listeners_.push_back(listener);
        known = listeners_.end() - 1;
    }
    // A listener announces itself again after a long quiet: it gets the title again.
    sendTitle(*known, titles_.current());
}

void UdpTitleChannel::titleChanged() {
    // The board's state is read here, under mutex_, rather than taken from
    // the caller: two changes made at once may call in either order, and a
    // listener must still end with the newest title.
    std::lock_guard<std::mutex> lock(mutex_);
    const TitleState state = titles_.current();
    for (Listener& listener : listeners_) {
        if (listener.lastVersion != state.version) sendTitle(listener, state);
    }
}

void UdpTitleChannel::sendTitle(Listener& listener, const TitleState& state) {
    if (!state.title) return;
    ++listener.lastSeq;
    listener.lastVersion = state.version;
    const std::string datagram =
        "x-audiocast-udpseqnr: " + std::to_string(listener.lastSeq) + "\r\nx-audiocast-streamtitle:" + *state.title;
    ::sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&listener.address),
             sizeof listener.address);
    log_.line("udp-send", escapeForLog(datagram));
}

}  // namespace clubserver
