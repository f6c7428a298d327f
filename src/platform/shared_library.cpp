/*
 * Keeps one table of dlopen results by library name, so that open calls the loader once per name
 * and repeats the stored outcome, while symbol looks up entry points in a handle under the same
 * mutex.
 */
#include "platform/shared_library.hpp"

#include <dlfcn.h>

#include <map>
#include <mutex>

namespace shared_library {

namespace {

struct Opened {
    void* handle = nullptr;
    std::string why;
};

std::mutex& opened_mutex() {
    static std::mutex m;
    return m;
}

std::map<std::string, Opened>& opened() {
    static std::map<std::string, Opened> libraries;
    return libraries;
}

// Reading dlerror also clears it, so this is called once, straight after the call that failed.
std::string loader_reason() {
    const char* e = ::dlerror();
    return e != nullptr && *e != '\0' ? std::string(e) : std::string("no reason given");
}

} // namespace

void* open(const char* soname, std::string& why, bool global) {
    const std::lock_guard<std::mutex> lock(opened_mutex());
    // Only the call that inserts the name loads it: a later call with another `global` does not
    // change the symbols' visibility.
    auto [at, first] = opened().try_emplace(soname);
    Opened& o = at->second;
    if (first) {
        // Without GLOBAL the library's own symbols stay its own; what it
        // needs comes from the program's and from the libraries loaded.
        o.handle = ::dlopen(soname, RTLD_NOW | (global ? RTLD_GLOBAL : RTLD_LOCAL));
        if (o.handle == nullptr)
            o.why = std::string("the library ") + soname + " could not be loaded (" + loader_reason() +
                    "): is its package installed?";
    }
    // On success `why` keeps whatever the caller had in it.
    if (o.handle == nullptr) why = o.why;
    return o.handle;
}

void* symbol(void* handle, const char* name, const char* library, std::string& why) {
    if (handle == nullptr) {
        why = std::string("the library ") + library + " is not loaded";
        return nullptr;
    }
    // Clearing the old loader message keeps an earlier failure out of this lookup's reason.
    const std::lock_guard<std::mutex> lock(opened_mutex());
    (void)::dlerror();
    void* p = ::dlsym(handle, name);
    if (p == nullptr) why = std::string("the library ") + library + " has no " + name + " (" + loader_reason() + ")";
    return p;
}

} // namespace shared_library
