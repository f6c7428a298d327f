#include "platform/memory_pages.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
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

namespace {

// One mapping of /proc/self/smaps: its range, whether it is a private,
// read-only mapping of a file, and its resident and anonymous kilobytes.
struct Mapping {
    std::uintptr_t first = 0, end = 0;
    bool file_read_only = false;
    long resident_kb = 0, anonymous_kb = -1;
};

// The mapping's header line "first-end perms offset dev inode [path]", or
// false for any other line.
bool mapping_header(const char* line, Mapping& m) {
    unsigned long first = 0, end = 0, offset = 0, inode = 0;
    char perms[8] = {}, dev[32] = {};
    int used = 0;
    if (std::sscanf(line, "%lx-%lx %7s %lx %31s %lu %n", &first, &end, perms, &offset, dev, &inode, &used) < 6)
        return false;
    if (std::strlen(perms) != 4) return false;
    const char* path = line + used;
    m = Mapping{};
    m.first = first;
    m.end = end;
    m.file_read_only = perms[1] != 'w' && perms[3] == 'p' && inode != 0 && path[0] == '/';
    return true;
}

// The kilobytes of a field line "Name: value kB" named NAME, or -1.
long field_kb(const char* line, const char* name) {
    const std::size_t n = std::strlen(name);
    if (std::strncmp(line, name, n) != 0 || line[n] != ':') return -1;
    long kb = -1;
    return std::sscanf(line + n + 1, "%ld", &kb) == 1 ? kb : -1;
}

} // namespace

std::size_t release_file_pages() {
    std::FILE* f = std::fopen("/proc/self/smaps", "re");
    if (f == nullptr) return 0;
    // The ranges are gathered first and given back once the file is read:
    // the file's own reading must not meet a changing map.
    std::vector<Mapping> take;
    Mapping m;
    bool in_mapping = false;
    auto finish = [&] {
        if (in_mapping && m.file_read_only && m.anonymous_kb == 0 && m.resident_kb > 0) take.push_back(m);
    };
    char line[4096];
    while (std::fgets(line, sizeof line, f) != nullptr) {
        // (A line longer than the buffer is a path: its rest is passed over.)
        const bool whole = std::strchr(line, '\n') != nullptr || std::feof(f);
        Mapping next;
        if (mapping_header(line, next)) {
            finish();
            m = next;
            in_mapping = true;
        } else if (in_mapping) {
            if (const long kb = field_kb(line, "Rss"); kb >= 0) m.resident_kb = kb;
            if (const long kb = field_kb(line, "Anonymous"); kb >= 0) m.anonymous_kb = kb;
        }
        while (!whole && std::fgets(line, sizeof line, f) != nullptr && std::strchr(line, '\n') == nullptr) {
        }
    }
    finish();
    std::fclose(f);
    std::size_t bytes = 0;
    for (const Mapping& t : take) {
        // A mapping of a file's pages only: what is given back is read again
        // from the file's cache.
        if (::madvise(reinterpret_cast<void*>(t.first), t.end - t.first, MADV_DONTNEED) == 0)
            bytes += static_cast<std::size_t>(t.resident_kb) * 1024;
    }
    return bytes;
}

} // namespace memory_pages
