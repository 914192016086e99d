// The UDP title channel, and the engine's side of it: opening and closing the
// channel on the main run loop and putting each received title into the
// pending title tag.
#include "AudioStreamEngine/AudiocastChannel.h"

#include "AudioStreamEngine/AudioStreamEngine.h"
#include "AudioStreamEngine/Utf8Text.h"
#include "Platform/RunLoop/RunLoop.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <condition_variable>

namespace audiocast {

namespace {

constexpr std::string_view kSeqnrField = "x-audiocast-udpseqnr:";
constexpr std::string_view kTitleField = "x-audiocast-streamtitle:";

// Where field starts in text, ignoring ASCII letter case; npos when absent.
std::size_t findIgnoringCase(std::string_view text, std::string_view field) {
    const auto it = std::search(text.begin(), text.end(), field.begin(), field.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
    return it == text.end() ? std::string_view::npos : std::size_t(it - text.begin());
}

// A decimal integer as the sequence field holds it: blanks skipped, an
// optional sign, digits up to the first other character; clamped, never
// overflowing.
int readDecimal(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > INT_MAX) value = (long long)INT_MAX + 1;  // stays above any int from here on
    }
    if (negative) return value > INT_MAX ? INT_MIN : int(-value);
    return value > INT_MAX ? INT_MAX : int(value);
}

}  // namespace

Datagram parseDatagram(std::string_view bytes) {
    Datagram datagram;
    if (!utf8::isValid(bytes)) return datagram;
    if (const std::size_t at = findIgnoringCase(bytes, kSeqnrField); at != std::string_view::npos)
        datagram.seqnr = readDecimal(bytes.substr(at + kSeqnrField.size()));
    if (const std::size_t at = findIgnoringCase(bytes, kTitleField); at != std::string_view::npos)
        datagram.title = std::string(bytes.substr(at + kTitleField.size()));
    return datagram;
}

std::string announcement(std::uint16_t localPort) {
    return "x-audiocast-udpport: " + std::to_string(localPort) + "\r\n";
}

std::string acknowledgement(int seqnr) { return "x-audiocast-ack: " + std::to_string(seqnr) + "\r\n"; }

}  // namespace audiocast

// ---- the channel (main run loop)

AudiocastChannel::AudiocastChannel(TitleHandler onTitle, double receiveTimeoutSeconds)
    : onTitle_(std::move(onTitle)), receiveTimeoutSeconds_(receiveTimeoutSeconds) {}

bool AudiocastChannel::open(const SocketFactory& makeSocket, const std::string& host, std::uint16_t port) {
    socket_ = makeSocket(weak_from_this());
    if (!socket_) return false;
    socket_->connectToHost(host, port);  // a failed connect shows as sends that never go out
    return true;
}

void AudiocastChannel::sendAnnouncement() {
    if (socket_) send(audiocast::announcement(socket_->localPort()));
}

void AudiocastChannel::close() {
    if (!socket_) return;
    socket_->close();
    socket_.reset();
}

void AudiocastChannel::send(const std::string& text) {
    // A send refused at once gets no callback: the cycle ends there, as after a failed send.
    socket_->sendData(std::vector<std::uint8_t>(text.begin(), text.end()), audiocast::kSendTimeoutSeconds,
                      audiocast::kTag);
}

void AudiocastChannel::udpSocketDidSendData(platform::UdpSocket& sock, long) {
    sock.receiveWithTimeout(receiveTimeoutSeconds_, audiocast::kTag);
}

// A failed send ends the cycle: the channel stays quiet until the next
// connection opens a new one.
void AudiocastChannel::udpSocketDidNotSendData(platform::UdpSocket&, long, const std::string&) {}

bool AudiocastChannel::udpSocketDidReceiveData(platform::UdpSocket&, const std::vector<std::uint8_t>& data, long,
                                               const std::string&, std::uint16_t) {
    const audiocast::Datagram datagram =
        audiocast::parseDatagram(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
    if (datagram.title && onTitle_) onTitle_(*datagram.title);
    if (socket_) send(audiocast::acknowledgement(datagram.seqnr));
    return true;
}

void AudiocastChannel::udpSocketDidNotReceiveData(platform::UdpSocket&, long, const std::string&) {
    sendAnnouncement();
}

// ---- the engine's side

namespace {

// Runs fn on loop's thread and waits for it, at most `limit`. After the limit
// fn is withdrawn: it never runs later, so it may use what the caller owns.
void runOnLoopAndWait(platform::RunLoop& loop, const std::function<void()>& fn, std::chrono::seconds limit) {
    if (loop.isLoopThread()) {
        fn();
        return;
    }
    struct Handoff {
        std::mutex mutex;  // held while fn runs, so withdrawing waits for a running fn
        std::condition_variable done;
        bool ran = false;
        bool withdrawn = false;
    };
    auto handoff = std::make_shared<Handoff>();
    loop.post([handoff, &fn] {
        std::lock_guard<std::mutex> lock(handoff->mutex);
        if (handoff->withdrawn) return;
        fn();
        handoff->ran = true;
        handoff->done.notify_all();
    });
    std::unique_lock<std::mutex> lock(handoff->mutex);
    if (!handoff->done.wait_for(lock, limit, [&] { return handoff->ran; })) handoff->withdrawn = true;
}

}  // namespace

void AudioStreamEngine::queueDoAudiocastThread() {
    std::uint64_t generation;
    {
        std::lock_guard<std::mutex> lock(audiocastMutex);
        generation = audiocastGeneration;
    }
    mainRunLoop->post([weak = weak_from_this(), host = audiocastHostname.get(), port = audiocastPort.load(),
                       generation] {
        if (auto engine = weak.lock()) engine->doAudiocastThread(host, port, generation);
    });
}

void AudioStreamEngine::doAudiocastThread() {
    std::uint64_t generation;
    {
        std::lock_guard<std::mutex> lock(audiocastMutex);
        generation = audiocastGeneration;
    }
    doAudiocastThread(audiocastHostname.get(), audiocastPort, generation);
}

void AudioStreamEngine::doAudiocastThread(std::optional<std::string> host, int port, std::uint64_t generation) {
    if (audiocastHandler) stopAudiocastThread();
    // No usable server address: no channel (its sends could never go out).
    if (!host || host->empty() || port <= 0 || port > 65535) return;

    std::weak_ptr<AudioStreamEngine> weak = weak_from_this();
    auto channel = std::make_shared<AudiocastChannel>(
        [weak](const std::string& title) {
            auto engine = weak.lock();
            if (!engine) return;
            // The pending tag is shared with the worker: the ring lock, held for this update only.
            std::lock_guard<std::mutex> lock(engine->audioAttributes.mutex);
            auto& tag = engine->audioAttributes.pendingTag;
            if (!tag) tag = std::make_unique<MetaTag>();
            tag->title = title;
            tag->url.reset();
        },
        audiocastReceiveTimeout.load());
    AudiocastChannel::SocketFactory makeSocket = audiocastSocketFactory;
    if (!makeSocket)
        makeSocket = [loop = mainRunLoop](std::weak_ptr<platform::UdpSocketDelegate> delegate) {
            return platform::UdpSocket::create(std::move(delegate), loop);
        };

    {
        // The check and the opening are one step against a concurrent close.
        std::lock_guard<std::mutex> lock(audiocastMutex);
        if (generation != audiocastGeneration) return;
        if (!channel->open(makeSocket, *host, std::uint16_t(port))) return;
        audiocastHandler = std::move(channel);
        audiocastOpen = true;
    }
    // The first announcement goes out from the main run loop after this returns.
    backgroundThreads.spawn([this] { audiocastThread(); });
}

void AudioStreamEngine::audiocastThread() {
    mainRunLoop->post([weak = weak_from_this()] {
        if (auto engine = weak.lock()) engine->audiocastThreadWork();
    });
}

void AudioStreamEngine::audiocastThreadWork() {
    if (audiocastHandler) audiocastHandler->sendAnnouncement();
}

void AudioStreamEngine::stopAudiocastThread() {
    std::shared_ptr<AudiocastChannel> channel;
    {
        std::lock_guard<std::mutex> lock(audiocastMutex);
        channel = std::move(audiocastHandler);
        audiocastHandler.reset();
        audiocastOpen = false;
    }
    if (channel) channel->close();
}

void AudioStreamEngine::closeAudiocastChannelAsync() {
    {
        std::lock_guard<std::mutex> lock(audiocastMutex);
        ++audiocastGeneration;
    }
    mainRunLoop->post([weak = weak_from_this()] {
        if (auto engine = weak.lock()) engine->stopAudiocastThread();
    });
}

void AudioStreamEngine::shutdownPeriphery() {
    shutdownXMLMeta();

    bool open;
    {
        std::lock_guard<std::mutex> lock(audiocastMutex);
        ++audiocastGeneration;  // a queued open is dropped
        open = audiocastOpen;
    }
    if (open && mainRunLoop)
        runOnLoopAndWait(*mainRunLoop, [this] { stopAudiocastThread(); }, std::chrono::seconds(5));
}
