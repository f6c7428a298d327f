#include "platform/memory_pages.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace memory_pages {

std::size_t page_bytes() {
    static const std::size_t page = [] {
        const long p = ::sysconf(_SC_PAGESIZE);
        return p > 0 ? static_cast<std::size_t>(p) : std::size_t{4096};
    }();
    return page;
}

void release(void* p, std::size_t bytes) {
    if (p == nullptr || bytes == 0) return;
    const std::uintptr_t page = page_bytes();
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t first = (begin + page - 1) / page * page;
    const std::uintptr_t last = (begin + bytes) / page * page;
    if (last <= first) return;
    // Private anonymous memory: the pages read as zeros afterwards.  A
    // refusal leaves them held, which costs memory and nothing else.
    (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

namespace {

// The pages of [first, end) (page-aligned) that this process holds as its
// own: present and mapped by it alone, as /proc/self/pagemap tells (a page
// only read since it was given back maps the system's shared zero page,
// which holds no memory of the process).  False where the file cannot be
// read.
bool own_pages(std::uintptr_t first, std::uintptr_t end, std::size_t& pages) {
    const int fd = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const std::uintptr_t page = page_bytes();
    std::vector<std::uint64_t> entries(static_cast<std::size_t>((end - first) / page));
    const std::size_t want = entries.size() * sizeof(std::uint64_t);
    std::size_t got = 0;
    const off_t at = static_cast<off_t>(first / page * sizeof(std::uint64_t));
    while (got < want) {
        const ssize_t n = ::pread(fd, reinterpret_cast<char*>(entries.data()) + got, want - got,
                                  at + static_cast<off_t>(got));
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (got < want) return false;
    constexpr std::uint64_t PRESENT = 1ULL << 63, EXCLUSIVE = 1ULL << 56;
    pages = 0;
    for (std::uint64_t e : entries) pages += (e & PRESENT) != 0 && (e & EXCLUSIVE) != 0;
    return true;
}

} // namespace

std::size_t resident_bytes(const void* p, std::size_t bytes) {
    if (p == nullptr || bytes == 0) return 0;
    const std::uintptr_t page = page_bytes();
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t first = begin / page * page;
    const std::uintptr_t end = (begin + bytes + page - 1) / page * page;
    std::size_t n = 0;
    if (own_pages(first, end, n)) return n * page;
    // Without the page map: the pages in memory, shared ones counted too.
    std::vector<unsigned char> held((end - first) / page);
    if (::mincore(reinterpret_cast<void*>(first), end - first, held.data()) != 0) return 0;
    n = 0;
    for (unsigned char h : held) n += (h & 1u) != 0;
    return n * page;
}

} // namespace memory_pages
