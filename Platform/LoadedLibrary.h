#pragma once
// A system library opened at run time by its SONAME instead of being linked,
// so that a process pays for loading it (and everything it depends on) only
// once it is used. The platform pieces that do this (FFmpeg for decoding,
// libcurl for HTTP) resolve their functions into a table of their own.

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

// The Debian package that ships soname: "libavcodec.so.59" -> "libavcodec59".
std::string packageOfSoname(const std::string& soname);

}  // namespace platform
