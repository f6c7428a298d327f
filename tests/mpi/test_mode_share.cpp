// The layout of a Fourier run's modes over the processes, the pages a rank
// gives back for the modes that are not its own, and the file pages a run
// gives back after its set-up.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mesh/parallelisation.hpp"
#include "platform/memory_pages.hpp"

namespace {

// Every mode on exactly one rank, in rank order without gaps, the counts
// at most one apart and the larger ones on the first ranks; each rank's own
// view agrees with the layout of every other rank.
TEST(ModeShare, EveryModeOnOneRankInOrderEvenlyFirstRanksTakingMore) {
    const int cases[][2] = {{1, 1}, {5, 1}, {5, 2}, {5, 3}, {5, 4}, {5, 5}, {33, 8}, {64, 8}, {65, 8}, {3, 8}, {0, 3}};
    for (const auto& c : cases) {
        const int modes = c[0], ranks = c[1];
        SCOPED_TRACE("modes " + std::to_string(modes) + ", ranks " + std::to_string(ranks));
        const mesh::ModeShare s = mesh::ModeShare::of(modes, ranks, 0);
        ASSERT_EQ(s.ranks, ranks);
        int next = 1, largest = 0, smallest = modes + 1;
        for (int r = 0; r < ranks; ++r) {
            EXPECT_EQ(s.first_of(r), next) << "rank " << r;
            next += s.count_of(r);
            largest = std::max(largest, s.count_of(r));
            smallest = std::min(smallest, s.count_of(r));
            if (r > 0) { EXPECT_LE(s.count_of(r), s.count_of(r - 1)) << "rank " << r; }
            const mesh::ModeShare own = mesh::ModeShare::of(modes, ranks, r);
            EXPECT_EQ(own.first(), s.first_of(r));
            EXPECT_EQ(own.last(), s.last_of(r));
            for (int k = 1; k <= modes; ++k) EXPECT_EQ(own.holds(k), k >= s.first_of(r) && k <= s.last_of(r));
        }
        EXPECT_EQ(next, modes + 1);
        EXPECT_LE(largest - smallest, 1);
    }
}

// Pages given back read as zeros and are no longer held; values outside
// the stretch, on its partial first and last pages included, keep theirs.
TEST(MemoryPages, ReleasedWholePagesReadZeroAndAreNotHeldTheRestKeepsItsValues) {
    const std::size_t page = memory_pages::page_bytes();
    const std::size_t pages = 32, bytes = pages * page;
    void* map = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    auto* base = static_cast<unsigned char*>(map);
    // [offset, offset + length) in bytes, and the whole pages inside it.
    struct Case {
        std::size_t offset, length, whole_pages;
    };
    const Case cases[] = {{0, bytes, pages},
                          {page, 4 * page, 4},
                          {page + 16, 4 * page, 3},
                          {page - 8, 2 * page + 16, 2},
                          {3 * page + 100, page - 200, 0},
                          {5 * page, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE("offset " + std::to_string(c.offset) + ", length " + std::to_string(c.length));
        for (std::size_t i = 0; i < bytes; ++i) base[i] = static_cast<unsigned char>(1 + i % 251);
        ASSERT_EQ(memory_pages::resident_bytes(base, bytes), bytes);
        memory_pages::release(base + c.offset, c.length);
        EXPECT_EQ(memory_pages::resident_bytes(base, bytes), bytes - c.whole_pages * page);
        std::size_t zeros = 0;
        for (std::size_t i = 0; i < bytes; ++i) {
            const bool inside = i >= c.offset && i < c.offset + c.length;
            if (base[i] == 0) {
                ++zeros;
                EXPECT_TRUE(inside) << "byte " << i;
            } else if (inside && i / page * page >= c.offset && (i / page + 1) * page <= c.offset + c.length) {
                ADD_FAILURE() << "byte " << i << " of a released page kept its value";
            }
            if (!inside) { ASSERT_EQ(base[i], static_cast<unsigned char>(1 + i % 251)) << "byte " << i; }
        }
        EXPECT_EQ(zeros, c.whole_pages * page);
        // Written again, a page is held again.
        if (c.whole_pages > 0) {
            const std::size_t first = (c.offset + page - 1) / page * page;
            base[first] = 7;
            EXPECT_EQ(memory_pages::resident_bytes(base, bytes), bytes - (c.whole_pages - 1) * page);
        }
    }
    munmap(map, bytes);
}

// A relocated table of the program (read-only once the loader has written
// its pointers).
const char* const relocated_names[] = {"first", "second", "third"};

// The pages of read-only file mappings are given back and read again with
// the file's values; a read-only mapping holding a page of its own (as the
// loader's relocated tables do), a writable one and anonymous memory keep
// their values and pages; the program's own code and relocated tables go on
// as before.
TEST(MemoryPages, FilePagesGivenBackAreReadAgainAndWrittenPagesKeepTheirValues) {
    const std::size_t page = memory_pages::page_bytes();
    const std::size_t pages = 16, bytes = pages * page;
    char dir[] = "/tmp/tarno-file-pages.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/pages.bin";
    // Three stretches of one file, one for each mapping, so that no page of
    // the file is mapped twice.
    std::vector<unsigned char> pattern(3 * bytes);
    for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<unsigned char>(1 + i % 253);
    {
        const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, pattern.data(), pattern.size()), static_cast<ssize_t>(pattern.size()));
        close(fd);
    }
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // Read-only; written and then made read-only; writable, written.
    auto* clean = static_cast<unsigned char*>(mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE, fd, 0));
    auto* relocated = static_cast<unsigned char*>(
        mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, static_cast<off_t>(bytes)));
    auto* writable = static_cast<unsigned char*>(
        mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, static_cast<off_t>(2 * bytes)));
    ASSERT_NE(clean, MAP_FAILED);
    ASSERT_NE(relocated, MAP_FAILED);
    ASSERT_NE(writable, MAP_FAILED);
    close(fd);
    unsigned sum = 0;
    for (std::size_t i = 0; i < bytes; i += page) sum += clean[i] + relocated[i];
    relocated[3 * page] = 0;
    writable[5 * page + 1] = 0;
    ASSERT_EQ(mprotect(relocated, bytes, PROT_READ), 0);
    std::vector<unsigned char> heap(bytes, 9);
    EXPECT_EQ(memory_pages::resident_bytes(clean, bytes), bytes) << sum;

    const std::size_t given = memory_pages::release_file_pages();
    EXPECT_GE(given, bytes);
    EXPECT_EQ(memory_pages::resident_bytes(clean, bytes), 0u);
    EXPECT_EQ(memory_pages::resident_bytes(relocated, bytes), bytes);
    // (The heap's whole pages.)
    const std::uintptr_t heap_first = (reinterpret_cast<std::uintptr_t>(heap.data()) + page - 1) / page * page;
    EXPECT_EQ(memory_pages::resident_bytes(reinterpret_cast<const void*>(heap_first), bytes - 2 * page),
              bytes - 2 * page);
    for (std::size_t i = 0; i < bytes; ++i) {
        ASSERT_EQ(clean[i], pattern[i]) << "byte " << i;
        ASSERT_EQ(relocated[i], i == 3 * page ? 0 : pattern[bytes + i]) << "byte " << i;
        ASSERT_EQ(writable[i], i == 5 * page + 1 ? 0 : pattern[2 * bytes + i]) << "byte " << i;
        ASSERT_EQ(heap[i], 9) << "byte " << i;
    }
    EXPECT_STREQ(relocated_names[1], "second");
    EXPECT_EQ(std::string(relocated_names[0]) + relocated_names[2], "firstthird");
    // Read again, the pages are the process's again.
    EXPECT_EQ(memory_pages::resident_bytes(clean, bytes), bytes);
    munmap(clean, bytes);
    munmap(relocated, bytes);
    munmap(writable, bytes);
    std::remove(path.c_str());
    rmdir(dir);
}

} // namespace
