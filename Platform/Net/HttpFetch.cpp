/*
 * Runs one blocking GET through libcurl's easy interface and turns its outcome into a FetchResult.
 * fetchUrl turns away a request that is already cancelled or has an unfit User-Agent before it
 * asks for the library, then sets the options and hands control to easy_perform. During that call
 * curl calls back into onBodyBytes, which gathers the body, and onProgress, which looks at the
 * cancel flag; both reach the request through one Transfer on fetchUrl's stack. Afterwards the
 * cap, a cancel and other curl errors are told apart, in that order.
 */
#include "Platform/Net/HttpFetch.h"

#include "Platform/Net/CurlSupport.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace platform {

namespace {

// The deleter carries the loaded library because cleanup is called through it. unique_ptr skips
// its deleter for a null handle, so a failed easy_init cleans up nothing.
struct EasyDeleter {
    const net::CurlLibrary* curl = nullptr;
    void operator()(CURL* easy) const { curl->easy_cleanup(easy); }
};
struct SlistDeleter {
    const net::CurlLibrary* curl = nullptr;
    void operator()(curl_slist* list) const { curl->slist_free_all(list); }
};

// What the callbacks of one transfer share with fetchUrl.
struct Transfer {
    const FetchRequest* request = nullptr;
    std::string body;
    bool overCap = false;  // the body grew past maxBodyBytes
};

size_t onBodyBytes(char* data, size_t size, size_t count, void* context) {
    auto& transfer = *static_cast<Transfer*>(context);
    const std::size_t length = size * count;
    // A body of exactly the cap passes. With a cap of 10 and 8 bytes held, a chunk of 3 makes 11
    // and is refused whole.
    if (transfer.body.size() + length > transfer.request->maxBodyBytes) {
        transfer.overCap = true;
        return 0;  // a short count ends the transfer with a write error
    }
    transfer.body.append(data, length);
    return length;
}

int onProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto& transfer = *static_cast<Transfer*>(context);
    return transfer.request->cancelled && transfer.request->cancelled->load() ? 1 : 0;
}

FetchResult failure(std::string why, int statusCode = 0) {
    return FetchResult{std::nullopt, true, statusCode, std::move(why)};
}

}  // namespace

FetchResult fetchUrl(const FetchRequest& request) {
    if (request.cancelled && request.cancelled->load()) return failure("cancelled");
    if (request.userAgent && !net::isSafeHeaderValue(*request.userAgent)) {
        return failure("the User-Agent holds a line break; not sent");
    }
    std::string notLoaded;
    const net::CurlLibrary* const loaded = net::curlLibrary(&notLoaded);
    if (!loaded) return failure(notLoaded);
    const net::CurlLibrary& curl = *loaded;
    const std::unique_ptr<CURL, EasyDeleter> easy(curl.easy_init(), EasyDeleter{loaded});
    if (!easy) return failure("cannot make a transfer (out of memory?)");

    Transfer transfer;
    transfer.request = &request;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    std::unique_ptr<curl_slist, SlistDeleter> headers(nullptr, SlistDeleter{loaded});
    if (request.userAgent) {
        // "Name;" is curl's way of sending a field with an empty value.
        const std::string line = request.userAgent->empty() ? "User-Agent;" : "User-Agent: " + *request.userAgent;
        headers.reset(curl.slist_append(nullptr, line.c_str()));
    }

    // A time-out of 0 or less, or none that fits, means the default of a minute.
    const double seconds = std::isfinite(request.timeoutSeconds) && request.timeoutSeconds > 0.0 ? request.timeoutSeconds : 60.0;
    // Whole milliseconds, at most a day's worth. 0.0001 s would round to 0, which curl takes as no
    // time-out at all, so the least is 1.
    const long timeoutMs = std::max(1L, std::lround(std::min(seconds, 86'400.0) * 1000.0));

    CURL* h = easy.get();
    curl.easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl.easy_setopt(h, CURLOPT_HTTPGET, 1L);
    net::applyCommonOptions(curl, h, true);
    curl.easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl.easy_setopt(h, CURLOPT_TIMEOUT_MS, timeoutMs);
    curl.easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
    curl.easy_setopt(h, CURLOPT_WRITEFUNCTION, &onBodyBytes);
    curl.easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl.easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl.easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
    // curl calls the progress callback only when this is 0; without it a cancel during the
    // transfer would go unnoticed.
    curl.easy_setopt(h, CURLOPT_NOPROGRESS, 0L);

    const CURLcode result = curl.easy_perform(h);
    long statusCode = 0;
    curl.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &statusCode);
    const int status = static_cast<int>(statusCode);

    // Tested before the curl result, which would show only a general write error here.
    if (transfer.overCap) {
        return failure("the response body is larger than " + std::to_string(request.maxBodyBytes) + " bytes", status);
    }
    if (result == CURLE_ABORTED_BY_CALLBACK) return failure("cancelled", status);
    if (result != CURLE_OK) return failure(errorBuffer[0] ? errorBuffer : curl.easy_strerror(result), status);
    return FetchResult{std::move(transfer.body), false, status, {}};
}

}  // namespace platform
