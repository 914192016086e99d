#pragma once
// libcurl, opened by its SONAME when the first transfer or address needs it
// instead of being linked: loading it and its thirty-odd dependencies (TLS,
// SSH, LDAP, Kerberos, HTTP/2 ...) cost a program's start-up about as much
// again as a small Qt program's, and a program that never fetches never
// needs them.

#include <curl/curl.h>

#include <optional>
#include <string>

namespace platform::net {

// X(function): every libcurl function this folder calls, named without its
// "curl_" (so that curl.h's type-checking macros for curl_easy_setopt and
// curl_easy_getinfo leave the table's members alone).
#define VANTUNE_CURL_FUNCTIONS(X) \
    X(global_init)                \
    X(free)                       \
    X(easy_init)                  \
    X(easy_cleanup)               \
    X(easy_setopt)                \
    X(easy_getinfo)               \
    X(easy_perform)               \
    X(easy_pause)                 \
    X(easy_strerror)              \
    X(multi_init)                 \
    X(multi_cleanup)              \
    X(multi_add_handle)           \
    X(multi_remove_handle)        \
    X(multi_perform)              \
    X(multi_info_read)            \
    X(multi_strerror)             \
    X(slist_append)               \
    X(slist_free_all)             \
    X(url)                        \
    X(url_cleanup)                \
    X(url_set)                    \
    X(url_get)

// The functions with the types curl.h declares. Immutable once loaded;
// callable from any thread as libcurl allows (a handle on one thread at a time).
struct CurlLibrary {
#define VANTUNE_CURL_SLOT(function) decltype(&::curl_##function) function = nullptr;
    VANTUNE_CURL_FUNCTIONS(VANTUNE_CURL_SLOT)
#undef VANTUNE_CURL_SLOT
};

// "libcurl.so.4": the SONAME of the curl.h we build against.
const char* curlSoname();

// Opens soname and resolves every function; none, with *error naming the
// package to install, when that fails.
std::optional<CurlLibrary> loadCurlLibrary(const std::string& soname, std::string* error);

// The process's libcurl, loaded from curlSoname() and set up
// (curl_global_init) by the first call, whatever thread makes it: the
// engine's worker when the radio connects, or the main thread when the app
// fetches its session first. A once-flag makes concurrent first calls wait
// for the one that loads; later calls take no lock. nullptr when loading
// failed, with *error saying what to install (logged once, when it failed).
const CurlLibrary* curlLibrary(std::string* error);

}  // namespace platform::net
