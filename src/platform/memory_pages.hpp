// The pages behind a stretch of a process's own memory: giving them back to
// the system while the memory stays allocated, and counting those held.
#pragma once

#include <cstddef>

namespace memory_pages {

// Gives the whole pages inside [p, p + bytes) back to the system: the
// stretch stays allocated and readable, and a page of it reads as zeros
// until it is written again (only then is it held anew).  The parts of the
// first and last pages outside the stretch keep their values.
void release(void* p, std::size_t bytes);

// The bytes of the pages that meet [p, p + bytes) which the process holds in
// physical memory now as its own (whole pages counted; a page given back
// and only read since holds nothing).
std::size_t resident_bytes(const void* p, std::size_t bytes);

// The size of a page.
std::size_t page_bytes();

// Gives back the pages the process holds of its read-only file mappings:
// the program's text and its constant tables, and those of its libraries.
// They stay mapped, and a page read again is mapped again from the
// system's cache of the file.  So a run's resident set holds the text its
// steps use, not all that its set-up used once.  Only private mappings that
// are not writable and hold no page of their own are touched (the loader's
// relocated tables, read-only once relocated, hold pages of their own and
// keep them).  Returns the bytes of the pages that were held (0 where the
// process's map cannot be read).
std::size_t release_file_pages();

} // namespace memory_pages
