/*
 * Wraps the dynamic loader's open and symbol lookup, turning failures into messages that name a
 * package to install. Opening first passes a gate that one thread can close for a limited time;
 * the gate's state sits in a single process-wide object under its own mutex. Symbol lookup does
 * not pass the gate.
 */
#include "Platform/LoadedLibrary.h"

#include <dlfcn.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace platform {

namespace {

// dlerror clears the pending error as it returns it, so it is called once and its result kept.
std::string lastLoaderError() {
    const char* text = dlerror();
    return text ? text : "no reason given";
}

// The hold on library loads; all of it under the mutex.
struct LoadHold {
    std::mutex mutex;
    std::condition_variable released;
    bool held = false;
    std::thread::id holder;
    std::chrono::steady_clock::time_point limit;
};

LoadHold& loadHold() {
    static LoadHold hold;
    return hold;
}

void waitWhileLoadsHeld() {
    LoadHold& hold = loadHold();
    std::unique_lock lock(hold.mutex);
    // The holder would otherwise wait for its own release until the limit. Once released, holder
    // is the empty id, which equals no running thread.
    if (hold.holder == std::this_thread::get_id()) return;
    // Returns at once when nothing is held. The limit counts from the start of the hold, so a load
    // that arrives 1500 ms into it waits at most 500 ms more.
    hold.released.wait_until(lock, hold.limit, [&] { return !hold.held; });
}

}  // namespace

void holdLibraryLoads() {
    LoadHold& hold = loadHold();
    std::lock_guard lock(hold.mutex);
    hold.held = true;
    hold.holder = std::this_thread::get_id();
    hold.limit = std::chrono::steady_clock::now() + kLibraryLoadHoldLimit;
}

void releaseLibraryLoads() {
    LoadHold& hold = loadHold();
    {
        std::lock_guard lock(hold.mutex);
        hold.held = false;
        hold.holder = {};
    }
    hold.released.notify_all();
}

void* openLibrary(const char* soname, std::string* error) {
    waitWhileLoadsHeld();
    void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!library && error) {
        *error = "cannot load " + std::string(soname) + " (" + lastLoaderError() + "); install " +
                 packageOfSoname(soname);
    }
    return library;
}

void* librarySymbol(void* library, const char* soname, const char* function, std::string* error) {
    dlerror();  // a null symbol is told from a missing one by dlerror alone
    void* address = dlsym(library, function);
    if (!address && error) {
        *error = std::string(soname) + " has no " + function + " (" + lastLoaderError() + "); install " +
                 packageOfSoname(soname) + " of the version this program was built for";
    }
    return address;
}

std::string packageOfSoname(const std::string& soname) {
    // For "libcurl.so.4" the match is at 7, so "libcurl" and the "4" from position 11 are joined
    // to "libcurl4". A name without ".so." comes back unchanged.
    const auto so = soname.find(".so.");
    if (so == std::string::npos) return soname;
    return soname.substr(0, so) + soname.substr(so + 4);
}

}  // namespace platform
