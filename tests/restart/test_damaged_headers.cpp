// Damaged restart headers: every single-byte change of every header item of
// a small file is either refused with a message, leaving the run as it was,
// or is itself a valid file that loads.  Sizes in the file are checked
// before anything is sized from them, in arithmetic that cannot overflow.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fcntl.h>

#include "restart/restart_support.hpp"

using namespace restart_test;

namespace {

bool has_message(const Lines& lines) {
    for (const std::string& l : lines)
        if (l.rfind("     Error", 0) == 0 || l.rfind("       Error", 0) == 0 || l.rfind("     Warning", 0) == 0)
            return true;
    return false;
}

// Byte offsets of the header items of a file: magic, version, record count,
// and every record's items other than its values.
std::vector<size_t> header_bytes(const Bytes& b) {
    std::vector<size_t> at;
    for (size_t k = 0; k < 14; ++k) at.push_back(k);
    const int n = get32(b, 10);
    size_t p = 14;
    for (int i = 0; i < n; ++i) {
        const int id = get32(b, p);
        if (id == 0) {
            const int which = get32(b, p + 4);
            const size_t len = 8 + (which <= 2 ? 8 : 4);
            for (size_t k = 0; k < len; ++k) at.push_back(p + k);
            p += len;
        } else {
            for (size_t k = 0; k < 24; ++k) at.push_back(p + k);
            const int type = get32(b, p + 8);
            p += 24 + static_cast<size_t>(get32(b, p + 20)) * (type == 2 ? 16 : 8);
        }
    }
    EXPECT_EQ(p, b.size());
    return at;
}

// Standard output into a file for a long run of loads, read back piece by
// piece (cheaper than capturing each load on its own).
class OutputFile {
public:
    OutputFile() {
        std::fflush(stdout);
        saved_ = dup(1);
        const int fd = open("loads.out", O_RDWR | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        close(fd);
    }
    ~OutputFile() {
        std::fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
    }
    // What was written since the last call.
    Lines take() {
        std::fflush(stdout);
        std::string s;
        char buf[4096];
        ssize_t n;
        while ((n = pread(1, buf, sizeof buf, static_cast<off_t>(read_))) > 0) {
            s.append(buf, static_cast<size_t>(n));
            read_ += static_cast<size_t>(n);
        }
        return split_lines(s);
    }

private:
    int saved_ = -1;
    size_t read_ = 0;
};

// Changes one byte of a file in place.
void put_byte(const std::string& name, size_t at, unsigned char value) {
    std::FILE* f = std::fopen(name.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::fseek(f, static_cast<long>(at), SEEK_SET);
    std::fputc(value, f);
    std::fclose(f);
}

} // namespace

TEST(DamagedHeaders, EverySingleByteChangeIsRefusedOrLoadsAValidFile) {
    Case c(rectangle_mesh(1, 1), rectangle_cfg(2, "gvar_scalar_diff 0.01\n"));
    fill_distinct_base();
    captured([] { saveload::SAVE_NEW("valid.dat", false, 0, false); });
    const Bytes valid = read_file("valid.dat");
    ASSERT_TRUE(load("valid.dat").loaded);
    const FlowState before = flow_state();
    const std::vector<size_t> items = header_bytes(valid);
    ASSERT_GT(items.size(), 200u);

    int refused = 0, loaded = 0;
    write_file("bad.dat", valid);
    std::vector<std::string> faults;
    {
        OutputFile out;
        auto load_quietly = [&](const std::string& name, LoadResult& r) {
            r.loaded = saveload::LOAD_NEW(name, 0, 1.0, true, false, r.status);
            r.lines = out.take();
        };
        for (size_t at : items) {
            for (int value = 0; value < 256 && faults.size() < 10; ++value) {
                if (value == valid[at]) continue;
                put_byte("bad.dat", at, static_cast<unsigned char>(value));
                LoadResult r;
                load_quietly("bad.dat", r);
                const std::string which = "byte " + std::to_string(at) + " = " + std::to_string(value);
                if (r.loaded) {
                    ++loaded;
                    if (r.status != 0) faults.push_back(which + ": loaded with a status");
                    load_quietly("valid.dat", r);  // back to the state of the valid file
                } else {
                    ++refused;
                    if (!has_message(r.lines)) faults.push_back(which + ": refused without a message");
                }
                if (flow_state() != before) faults.push_back(which + ": the run changed");
            }
            put_byte("bad.dat", at, valid[at]);
        }
    }
    EXPECT_TRUE(faults.empty()) << testing::PrintToString(faults);
    // Most changes break the structure; some only change a stored setting
    // (a time, the level or plane of a real record) and still load.
    EXPECT_GT(refused, loaded);
    EXPECT_GT(loaded, 0);
}

// A nodes-per-side record with its high byte set (2130706437 nodes, whose
// square times the element count overflows a 64-bit product), and an
// element count whose product with the nodes per element overflows a 32-bit
// count: both refused before anything is sized from them.
TEST(DamagedHeaders, HugeCountsAreRefusedBeforeAnyAllocation) {
    Case c(rectangle_mesh(2, 2), rectangle_cfg(3));
    captured([] { saveload::SAVE_NEW("valid.dat", false, 0, false); });
    const TaggedFile valid = parse(read_file("valid.dat"));
    ASSERT_EQ(valid.records[3].WHICHPARAM, 3);
    ASSERT_EQ(valid.records[4].WHICHPARAM, 4);
    const FlowState before = flow_state();
    struct Huge {
        int nelem, nodes;
        std::string message;
    };
    const std::vector<Huge> cases = {
        {4, 0x7F000005,
         "     Error! File gives 2130706437 nodes per element side, more than the 30 a run can have. Load routine "
         "aborting."},
        {4, 0x00010003,
         "     Error! File gives 65539 nodes per element side, more than the 30 a run can have. Load routine "
         "aborting."},
        {0x7F000004, 3,
         "     Error! File gives a mesh of 2130706436 elements of 3 nodes per side, more than it can hold. Load "
         "routine aborting."},
        {238609295, 3,
         "     Error! File gives a mesh of 238609295 elements of 3 nodes per side, more than it can hold. Load "
         "routine aborting."},
    };
    for (const Huge& h : cases) {
        SCOPED_TRACE(h.message);
        TaggedFile f = valid;
        f.records[3].int_value = h.nelem;
        f.records[4].int_value = h.nodes;
        write_file("huge.dat", encode(f));
        const LoadResult r = load("huge.dat");
        EXPECT_FALSE(r.loaded);
        EXPECT_EQ(r.status, saveload::STATUS_MALFORMED);
        EXPECT_EQ(flow_state(), before);
        ASSERT_GE(r.lines.size(), 2u);
        EXPECT_EQ(r.lines[r.lines.size() - 2], h.message);
    }
}

// More nodes per side than a run can have: refused, however long the
// records are.
TEST(DamagedHeaders, NodesPerSideAboveTheRunLimitIsRefused) {
    Case c(rectangle_mesh(1, 1), rectangle_cfg(2));
    captured([] { saveload::SAVE_NEW("valid.dat", false, 0, false); });
    TaggedFile f = parse(read_file("valid.dat"));
    ASSERT_EQ(f.records[4].WHICHPARAM, 4);
    f.records[4].int_value = mesh::MAX_NODES_PER_SIDE + 1;
    const int nodes = (mesh::MAX_NODES_PER_SIDE + 1) * (mesh::MAX_NODES_PER_SIDE + 1);
    for (Record& r : f.records)
        if (r.FIELD_ID == 1) r.values.resize(static_cast<size_t>(nodes), 0.5);
    write_file("n31.dat", encode(f));
    const FlowState before = flow_state();
    const LoadResult r = load("n31.dat");
    EXPECT_EQ(r.status, saveload::STATUS_MALFORMED);
    EXPECT_EQ(flow_state(), before);
    ASSERT_GE(r.lines.size(), 2u);
    EXPECT_EQ(r.lines[r.lines.size() - 2],
              "     Error! File gives 31 nodes per element side, more than the 30 a run can have. Load routine "
              "aborting.");
}

// A version field of control bytes is shown escaped, never as raw bytes.
TEST(DamagedHeaders, VersionBytesAreShownEscaped) {
    Case c(rectangle_mesh(1, 1), rectangle_cfg(2));
    captured([] { saveload::SAVE_NEW("valid.dat", false, 0, false); });
    Bytes b = read_file("valid.dat");
    b[7] = 0x00;
    b[8] = 0xFF;
    b[9] = '\\';
    write_file("v.dat", b);
    const LoadResult r = load("v.dat");
    EXPECT_EQ(r.status, saveload::STATUS_MALFORMED);
    ASSERT_EQ(r.lines.size(), 2u);
    EXPECT_EQ(r.lines[1], "     Error reading file header! File version \"\\x00\\xFF\\x5C\" is not a number.");
}

// The version is compared whole: only versions 1 and 2 are read, and any
// other number (a damaged "#!TARNO802" among them) is refused with the run
// unchanged instead of being read as if it were version 2.
TEST(DamagedHeaders, UnknownVersionsAreRefused) {
    Case c(rectangle_mesh(1, 1), rectangle_cfg(2));
    fill_distinct_base();
    captured([] { saveload::SAVE_NEW("valid.dat", false, 0, false); });
    const Bytes valid = read_file("valid.dat");
    const FlowState before = flow_state();
    for (const char* version : {"802", "003", "000", "012", "200", "999"}) {
        SCOPED_TRACE(version);
        Bytes b = valid;
        for (int k = 0; k < 3; ++k) b[static_cast<size_t>(7 + k)] = static_cast<unsigned char>(version[k]);
        write_file("v.dat", b);
        const LoadResult r = load("v.dat");
        EXPECT_FALSE(r.loaded);
        EXPECT_EQ(r.status, saveload::STATUS_MALFORMED);
        EXPECT_EQ(flow_state(), before);
        ASSERT_EQ(r.lines.size(), 2u);
        EXPECT_EQ(r.lines[1], std::string("     Error reading file header! File version \"") + version +
                                  "\" is unknown: this program reads versions 001 and 002.");
    }
    // The known versions load (a version 1 file differs only in Fourier runs).
    for (const char* version : {"001", "002"}) {
        SCOPED_TRACE(version);
        Bytes b = valid;
        b[9] = static_cast<unsigned char>(version[2]);
        write_file("v.dat", b);
        const LoadResult r = load("v.dat");
        EXPECT_TRUE(r.loaded);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(flow_state(), before);
    }
}
