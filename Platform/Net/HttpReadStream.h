#pragma once
// A non-blocking HTTP GET read stream, in place of the platform's HTTP read
// stream. The engine's worker polls it: hasBytesAvailable() and read() never
// block. Built on libcurl (a multi handle driven from within those calls).
//
// Thread use: one thread at a time (the engine's worker); create() may run on
// another thread (the opener) before the stream is handed over.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// Same numbering as the platform's stream status, which the engine compares.
enum class ReadStreamStatus : int {
    NotOpen = 0,
    Opening = 1,
    Open = 2,
    Reading = 3,
    Writing = 4,
    AtEnd = 5,
    Closed = 6,
    Error = 7,
};

class HttpReadStream {
public:
    // Makes a stream for a GET of url. Returns nullptr when url is no valid
    // absolute URL with a host (the engine then sends no request and no
    // notification). A URL of a scheme other than http or https makes a
    // stream whose open() fails.
    static std::unique_ptr<HttpReadStream> create(const std::string& url);

    virtual ~HttpReadStream() = default;

    // Request set-up, before open(). Header fields go out in the order set;
    // setting a name again replaces its value in place. A field whose name
    // or value would break the request (line breaks, odd characters) is
    // dropped with a log line.
    virtual void setHeaderField(const std::string& name, const std::string& value) = 0;
    // Follow redirects without the caller's help (http and https only; a
    // redirect to another scheme, or more than 10 of them, is an error).
    virtual void setShouldAutoredirect(bool follow) = 0;

    // Starts the request. Never blocks on the network. False when the
    // request cannot even be started (status becomes Error).
    virtual bool open() = 0;
    // Ends the request and frees the connection. Safe to call twice.
    virtual void close() = 0;

    // Non-blocking: true when read() would return at least one byte.
    virtual bool hasBytesAvailable() = 0;
    // Non-blocking: copies up to maxBytes of body into buffer. Returns the
    // count, 0 when nothing is there (see status()), or -1 on error and
    // before open() or after close().
    virtual long read(std::uint8_t* buffer, std::size_t maxBytes) = 0;

    // NotOpen before open(); Opening until a connection stands, then Open;
    // AtEnd once the body ended cleanly and Error once the transfer failed,
    // each only after every byte received before has been read; Closed after
    // close(). Reading and Writing never occur.
    virtual ReadStreamStatus status() = 0;
    // True once the stream has failed (connection refused, reset, time-out,
    // bad redirect, protocol error).
    virtual bool hasError() = 0;
    // A short description of the error for logs, empty when none.
    virtual std::string errorText() = 0;

    // The final response, available by the first read() that brings bytes:
    // its status code ("ICY 200 OK" counts as 200), none before.
    virtual std::optional<int> responseStatusCode() = 0;
    // One header field of the final response; names match without case. A
    // field sent more than once gives its values joined by ", ".
    virtual std::optional<std::string> headerField(const std::string& name) = 0;
    // All header fields of the final response, in arrival order.
    virtual std::vector<std::pair<std::string, std::string>> allHeaderFields() = 0;
    // The URL that answered, after redirects; none before the response.
    virtual std::optional<std::string> finalUrl() = 0;

    // At most this many body bytes are held between the network and read();
    // the transfer pauses while the buffer is full.
    static constexpr std::size_t kMaxBufferedBytes = 256 * 1024;
};

// The host name part of an absolute URL, none when it has none.
std::optional<std::string> hostOfUrl(const std::string& url);

}  // namespace platform
