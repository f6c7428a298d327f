// Libraries loaded on first use: a run that never needs one (the multigrid
// library of hexahedral runs in a planar one-process run) does not map it,
// its dependencies or their relocations.  A library is named by the name it
// is installed under (its soname), taken from the library the program was
// built against.
#pragma once

#include <string>

namespace shared_library {

// The library SONAME, opened once by the first call (later calls give the
// same handle, or the same refusal); null where it cannot be opened, with
// WHY one line that names it and gives the loader's reason.  With GLOBAL its
// symbols serve the libraries loaded after it (a library that loads parts
// of its own wants that).  Safe from any thread.
void* open(const char* soname, std::string& why, bool global = false);

// The address of NAME in the library HANDLE; null where it has no such
// symbol, with WHY naming the symbol and the library LIBRARY.
void* symbol(void* handle, const char* name, const char* library, std::string& why);

// Sets SLOT to the entry point NAME of HANDLE (as symbol); false, with WHY,
// where the library has none.
template <class F>
bool resolve(void* handle, const char* name, const char* library, std::string& why, F& slot) {
    void* p = symbol(handle, name, library, why);
    slot = reinterpret_cast<F>(p);
    return p != nullptr;
}

} // namespace shared_library
