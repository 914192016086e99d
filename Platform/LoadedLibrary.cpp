#include "Platform/LoadedLibrary.h"

#include <dlfcn.h>

namespace platform {

namespace {

std::string lastLoaderError() {
    const char* text = dlerror();
    return text ? text : "no reason given";
}

}  // namespace

void* openLibrary(const char* soname, std::string* error) {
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
    const auto so = soname.find(".so.");
    if (so == std::string::npos) return soname;
    return soname.substr(0, so) + soname.substr(so + 4);
}

}  // namespace platform
