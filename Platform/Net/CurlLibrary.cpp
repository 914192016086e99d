/*
 * Fills a table of libcurl function pointers from a library opened at run time and keeps one such
 * table for the process. Resolving stops at the first function that is not found, so a caller gets
 * a complete table or none. The process-wide table is also initialised before it is handed out.
 */
#include "Platform/Net/CurlLibrary.h"

#include "Platform/LoadedLibrary.h"
#include "Platform/Log.h"

#include <mutex>

namespace platform::net {

const char* curlSoname() {
    // Every libcurl since 7.16 has had this one SONAME.
    return "libcurl.so.4";
}

std::optional<CurlLibrary> loadCurlLibrary(const std::string& soname, std::string* error) {
    void* const library = openLibrary(soname.c_str(), error);
    if (!library) return std::nullopt;
    CurlLibrary table;
#define VANTUNE_CURL_RESOLVE(function) \
    if (!resolveSymbol(table.function, library, soname.c_str(), "curl_" #function, error)) return std::nullopt;
    VANTUNE_CURL_FUNCTIONS(VANTUNE_CURL_RESOLVE)
#undef VANTUNE_CURL_RESOLVE
    return table;
}

const CurlLibrary* curlLibrary(std::string* error) {
    // Written once under the flag, read-only after it.
    static std::optional<CurlLibrary> loaded;
    static std::string loadError;
    static std::once_flag once;
    // A failure returns normally from the lambda, so the flag is spent and no later call tries
    // again; loadError is kept to give those callers the same reason.
    std::call_once(once, [] {
        loaded = loadCurlLibrary(curlSoname(), &loadError);
        if (loaded && loaded->global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            loaded.reset();
            loadError = std::string(curlSoname()) + " could not set itself up (curl_global_init failed)";
        }
        if (!loaded) logLine("http", "%s; nothing can be fetched over HTTP until then", loadError.c_str());
    });
    if (!loaded && error) *error = loadError;
    return loaded ? &*loaded : nullptr;
}

}  // namespace platform::net
