#pragma once
// A system library opened at run time by its SONAME instead of being linked,
// so that a process pays for loading it (and everything it depends on) only
// once it is used. The platform pieces that do this (FFmpeg for decoding,
// libcurl for HTTP) resolve their functions into a table of their own.

#include <chrono>
#include <string>

namespace platform {

// Opens soname with all its symbols bound now and kept local to it. The
// library stays open for the rest of the process (the libraries we load
// this way keep process-wide state that is not meant to be unloaded).
// nullptr, with *error saying what to install, when it cannot be opened.
void* openLibrary(const char* soname, std::string* error);

// The address of function in the library opened as soname; nullptr, with
// *error, when it has none (an older or foreign build of the library).
void* librarySymbol(void* library, const char* soname, const char* function, std::string* error);

// Resolves function into slot, typed as the header declares it.
template <typename Function>
bool resolveSymbol(Function*& slot, void* library, const char* soname, const char* function, std::string* error) {
    slot = reinterpret_cast<Function*>(librarySymbol(library, soname, function, error));
    return slot != nullptr;
}

// While a program makes its first frame, a large library opened on another
// thread holds the dynamic loader's locks for tens of milliseconds, and every
// thread the main thread starts (or library it loads) meanwhile waits for it.
// A program can hold such loads back for that time: openLibrary then waits
// until they are let go, at most kLibraryLoadHoldLimit after the hold began.
// The thread that holds them never waits (it may itself need a library
// before it lets go). Any thread; holds do not nest.
inline constexpr std::chrono::milliseconds kLibraryLoadHoldLimit{2000};
void holdLibraryLoads();
void releaseLibraryLoads();

// The Debian package that ships soname: "libavcodec.so.59" -> "libavcodec59".
std::string packageOfSoname(const std::string& soname);

}  // namespace platform
