#include "Platform/Net/HttpReadStream.h"

#include "Platform/Log.h"
#include "Platform/Net/CurlSupport.h"

#include <algorithm>
#include <chrono>
#include <cctype>
#include <climits>
#include <cstring>
#include <string_view>

namespace platform {

namespace {

constexpr long kConnectTimeoutSeconds = 10;
// How long the result of one pump stands for the status.
constexpr auto kFreshPump = std::chrono::milliseconds(1);

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// One response head as it arrives line by line from curl: the status line,
// then header fields, then an empty line.
struct ResponseHead {
    int statusCode = 0;
    std::vector<std::pair<std::string, std::string>> fields;
};

// The status code of "HTTP/1.1 404 Not Found" or "ICY 200 OK"; 0 when unreadable.
int statusCodeOfLine(std::string_view line) {
    const auto space = line.find(' ');
    if (space == std::string_view::npos) return 0;
    line.remove_prefix(space + 1);
    int code = 0;
    int digits = 0;
    while (digits < 3 && digits < static_cast<int>(line.size()) && std::isdigit(static_cast<unsigned char>(line[digits]))) {
        code = code * 10 + (line[digits] - '0');
        ++digits;
    }
    return digits == 3 ? code : 0;
}

// The stream, driven by curl's multi interface from within the caller's
// polls: every call that asks for news runs curl_multi_perform once, which
// never blocks. Used by one thread at a time, so it needs no lock.
class CurlReadStream final : public HttpReadStream {
public:
    explicit CurlReadStream(std::string url) : url_(std::move(url)) {}
    ~CurlReadStream() override { close(); }

    void setHeaderField(const std::string& name, const std::string& value) override {
        if (!net::isSafeHeaderName(name) || !net::isSafeHeaderValue(value)) {
            logLine("http", "header field \"%s\" dropped: a name or value with line breaks or odd characters "
                    "would corrupt the request", name.c_str());
            return;
        }
        for (auto& field : requestFields_) {
            if (equalsIgnoringCase(field.first, name)) {
                field.second = value;
                return;
            }
        }
        requestFields_.emplace_back(name, value);
    }

    void setShouldAutoredirect(bool follow) override { followRedirects_ = follow; }

    bool open() override {
        if (phase_ != Phase::NotOpen) return false;
        const std::string scheme = net::schemeOfUrl(url_);
        if (scheme != "http" && scheme != "https") {
            return failToStart("only http and https addresses can be read: " + url_);
        }
        std::string notLoaded;
        curl_ = net::curlLibrary(&notLoaded);
        if (!curl_) return failToStart(notLoaded);
        easy_ = curl_->easy_init();
        multi_ = curl_->multi_init();
        if (!easy_ || !multi_) return failToStart("cannot make a transfer (out of memory?)");

        for (const auto& [name, value] : requestFields_) {
            // "Name;" is curl's way of sending a field with an empty value.
            const std::string line = value.empty() ? name + ";" : name + ": " + value;
            requestHeaders_ = curl_->slist_append(requestHeaders_, line.c_str());
        }
        errorBuffer_[0] = '\0';
        curl_->easy_setopt(easy_, CURLOPT_URL, url_.c_str());
        curl_->easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
        curl_->easy_setopt(easy_, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        curl_->easy_setopt(easy_, CURLOPT_HTTPHEADER, requestHeaders_);
        net::applyCommonOptions(*curl_, easy_, followRedirects_);
        // Only the connection has a time-out: a live stream runs for ever, and
        // the engine watches for silence itself.
        curl_->easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
        curl_->easy_setopt(easy_, CURLOPT_ERRORBUFFER, errorBuffer_);
        curl_->easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &CurlReadStream::onBodyBytes);
        curl_->easy_setopt(easy_, CURLOPT_WRITEDATA, this);
        curl_->easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &CurlReadStream::onHeaderLine);
        curl_->easy_setopt(easy_, CURLOPT_HEADERDATA, this);
        curl_->easy_setopt(easy_, CURLOPT_PREREQFUNCTION, &CurlReadStream::onConnected);
        curl_->easy_setopt(easy_, CURLOPT_PREREQDATA, this);
        if (curl_->multi_add_handle(multi_, easy_) != CURLM_OK) return failToStart("cannot start the transfer");
        phase_ = Phase::Running;
        pump();
        return true;
    }

    void close() override {
        if (curl_) {  // all of these are made after libcurl was loaded
            if (multi_ && easy_) curl_->multi_remove_handle(multi_, easy_);
            if (easy_) curl_->easy_cleanup(easy_);
            if (multi_) curl_->multi_cleanup(multi_);
            curl_->slist_free_all(requestHeaders_);
        }
        easy_ = nullptr;
        multi_ = nullptr;
        requestHeaders_ = nullptr;
        body_.clear();
        body_.shrink_to_fit();
        bodyReadOffset_ = 0;
        if (phase_ != Phase::NotOpen) phase_ = Phase::Closed;
    }

    bool hasBytesAvailable() override {
        if (phase_ != Phase::Running) return false;
        if (buffered() == 0) pump();
        return buffered() > 0;
    }

    long read(std::uint8_t* buffer, std::size_t maxBytes) override {
        if (phase_ != Phase::Running) return -1;
        if (buffered() == 0) pump();
        if (buffered() == 0) return (transferDone_ && transferResult_ != CURLE_OK) ? -1 : 0;

        const std::size_t count = std::min({maxBytes, buffered(), static_cast<std::size_t>(LONG_MAX)});
        std::memcpy(buffer, body_.data() + bodyReadOffset_, count);
        bodyReadOffset_ += count;
        if (bodyReadOffset_ == body_.size()) {
            body_.clear();
            bodyReadOffset_ = 0;
        } else if (bodyReadOffset_ > body_.size() / 2) {
            body_.erase(body_.begin(), body_.begin() + static_cast<std::ptrdiff_t>(bodyReadOffset_));
            bodyReadOffset_ = 0;
        }
        // Resume once half the buffer is free, so the transfer does not
        // pause and resume on every small read.
        if (paused_ && buffered() <= kMaxBufferedBytes / 2) {
            paused_ = false;
            curl_->easy_pause(easy_, CURLPAUSE_CONT);  // may deliver bytes at once
        }
        return static_cast<long>(count);
    }

    ReadStreamStatus status() override {
        switch (phase_) {
        case Phase::NotOpen: return ReadStreamStatus::NotOpen;
        case Phase::Closed: return ReadStreamStatus::Closed;
        case Phase::Failed: return ReadStreamStatus::Error;
        case Phase::Running: break;
        }
        // The worker asks for the status right after an empty poll; a pump
        // that recent already knows all a new one would learn.
        if (std::chrono::steady_clock::now() - lastPump_ > kFreshPump) pump();
        // Bytes still held are delivered before the end or an error shows.
        if (buffered() > 0) return ReadStreamStatus::Open;
        if (transferDone_) return transferResult_ == CURLE_OK ? ReadStreamStatus::AtEnd : ReadStreamStatus::Error;
        return connected_ ? ReadStreamStatus::Open : ReadStreamStatus::Opening;
    }

    bool hasError() override { return status() == ReadStreamStatus::Error; }

    std::string errorText() override { return hasError() ? errorText_ : std::string(); }

    std::optional<int> responseStatusCode() override {
        if (!response_) return std::nullopt;
        return response_->statusCode;
    }

    std::optional<std::string> headerField(const std::string& name) override {
        if (!response_) return std::nullopt;
        // A field sent more than once reads as its values joined by ", ".
        std::optional<std::string> value;
        for (const auto& field : response_->fields) {
            if (!equalsIgnoringCase(field.first, name)) continue;
            value = value ? *value + ", " + field.second : field.second;
        }
        return value;
    }

    std::vector<std::pair<std::string, std::string>> allHeaderFields() override {
        return response_ ? response_->fields : std::vector<std::pair<std::string, std::string>>{};
    }

    std::optional<std::string> finalUrl() override { return finalUrl_; }

private:
    enum class Phase { NotOpen, Running, Failed, Closed };

    std::size_t buffered() const { return body_.size() - bodyReadOffset_; }

    bool failToStart(const std::string& why) {
        errorText_ = why;
        logLine("http", "%s", why.c_str());
        close();
        phase_ = Phase::Failed;
        return false;
    }

    // Runs the transfer as far as it goes without blocking.
    void pump() {
        if (!multi_ || transferDone_) return;
        lastPump_ = std::chrono::steady_clock::now();
        int running = 0;
        const CURLMcode code = curl_->multi_perform(multi_, &running);
        if (code != CURLM_OK) {
            finish(CURLE_RECV_ERROR, curl_->multi_strerror(code));
            return;
        }
        int queued = 0;
        while (CURLMsg* message = curl_->multi_info_read(multi_, &queued)) {
            if (message->msg != CURLMSG_DONE) continue;
            const CURLcode result = message->data.result;
            finish(result, errorBuffer_[0] ? errorBuffer_ : curl_->easy_strerror(result));
        }
    }

    void finish(CURLcode result, const std::string& why) {
        transferDone_ = true;
        transferResult_ = result;
        if (result == CURLE_OK) {
            publishResponse();  // a response without a body
        } else {
            errorText_ = why;
        }
    }

    // The head that arrived last becomes the response once its body begins
    // or the transfer ends well, so a redirect's head is never shown.
    void publishResponse() {
        if (response_ || !latestHead_) return;
        response_ = std::move(latestHead_);
        latestHead_.reset();
        char* effective = nullptr;
        if (curl_->easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective) {
            finalUrl_ = effective;
        }
    }

    // curl's write callback, inside curl_multi_perform or curl_easy_pause.
    static size_t onBodyBytes(char* data, size_t size, size_t count, void* self) {
        auto& stream = *static_cast<CurlReadStream*>(self);
        const std::size_t length = size * count;
        stream.publishResponse();
        // A chunk is taken whole when the buffer is empty, so a large chunk
        // cannot stall the transfer; otherwise the cap holds.
        if (stream.buffered() > 0 && stream.buffered() + length > kMaxBufferedBytes) {
            stream.paused_ = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        stream.body_.insert(stream.body_.end(), data, data + length);
        return length;
    }

    // curl's header callback: one whole line of a response head at a time,
    // status lines of redirects and of interim (1xx) answers included.
    static size_t onHeaderLine(char* data, size_t size, size_t count, void* self) {
        auto& stream = *static_cast<CurlReadStream*>(self);
        const std::size_t length = size * count;
        stream.takeHeaderLine(std::string_view(data, length));
        return length;
    }

    void takeHeaderLine(std::string_view line) {
        if (response_) return;  // trailers after the body are not header fields
        if (!incomingHead_) {
            incomingHead_.emplace();
            incomingHead_->statusCode = statusCodeOfLine(trimmed(line));
            return;
        }
        if (trimmed(line).empty()) {
            if (incomingHead_->statusCode >= 200 || incomingHead_->statusCode == 0) latestHead_ = std::move(incomingHead_);
            incomingHead_.reset();
            return;
        }
        auto& fields = incomingHead_->fields;
        if ((line.front() == ' ' || line.front() == '\t') && !fields.empty()) {
            fields.back().second += " ";  // an obsolete folded line continues the previous field
            fields.back().second += trimmed(line);
            return;
        }
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) return;
        fields.emplace_back(std::string(trimmed(line.substr(0, colon))), std::string(trimmed(line.substr(colon + 1))));
    }

    // curl's pre-request callback: a connection stands and the request goes out.
    static int onConnected(void* self, char*, char*, int, int) {
        static_cast<CurlReadStream*>(self)->connected_ = true;
        return CURL_PREREQFUNC_OK;
    }

    const std::string url_;
    std::vector<std::pair<std::string, std::string>> requestFields_;  // in the order set
    bool followRedirects_ = false;

    Phase phase_ = Phase::NotOpen;
    const net::CurlLibrary* curl_ = nullptr;  // loaded by open()
    CURL* easy_ = nullptr;
    CURLM* multi_ = nullptr;
    curl_slist* requestHeaders_ = nullptr;
    char errorBuffer_[CURL_ERROR_SIZE] = {};

    bool connected_ = false;      // a connection was made (the request went out)
    bool transferDone_ = false;   // curl has finished, well or not
    CURLcode transferResult_ = CURLE_OK;
    std::string errorText_;

    std::vector<std::uint8_t> body_;  // bytes from bodyReadOffset_ on are unread
    std::size_t bodyReadOffset_ = 0;
    bool paused_ = false;             // the transfer waits for buffer space
    std::chrono::steady_clock::time_point lastPump_{};

    std::optional<ResponseHead> incomingHead_;  // the head arriving now
    std::optional<ResponseHead> latestHead_;    // the last complete head, not yet shown
    std::optional<ResponseHead> response_;      // the final response
    std::optional<std::string> finalUrl_;
};

}  // namespace

std::unique_ptr<HttpReadStream> HttpReadStream::create(const std::string& url) {
    if (!net::isAbsoluteUrl(url)) return nullptr;
    return std::make_unique<CurlReadStream>(url);
}

}  // namespace platform
