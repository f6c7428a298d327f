// The legacy restart writer: the records of every layout read back
// independently, file names and counters shared with the tagged writer, its
// console lines, and the old file kept when a write fails.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

#include "mesh/bmaps.hpp"
#include "mesh/geometry3d.hpp"
#include "restart/legacy_support.hpp"

using namespace restart_test;
using namespace legacy_test;

namespace {

const saveload::FLOW_ARRAY_SET& arrays() { return saveload::FLOW_ARRAYS(); }

const core::Array<int, 2>& numbering(int var) {
    const core::Array<int, 2>* g[4] = {&mesh::GLOBAL_NUMBER_U, &mesh::GLOBAL_NUMBER_V, &mesh::GLOBAL_NUMBER_W,
                                       &mesh::GLOBAL_NUMBER_P};
    return *g[var];
}

// The record of a base history in element-node order.
std::vector<double> base_record(int var, int level) {
    const core::Array<double, 1>& a = *arrays().BASE[var][level];
    return gathered(numbering(var), [&](int d) { return a(d); });
}
// Column k of a perturbation history (imaginary parts with `imag`).
std::vector<double> pert_record(int var, int level, int k, bool imag) {
    const core::Array<double, 2>& a = imag ? *arrays().PERT_IMAG[var][level] : *arrays().PERT[var][level];
    return gathered(numbering(var), [&](int d) { return a(d, k); });
}

struct Layout {
    const char* what;
    int n;
    bool hex, wvel, coords;
    int field;    // 0 base flow, else perturbation field (of two)
    int nplanes;  // a Fourier run with this many planes, 0 none
};

} // namespace

// Every layout from a two-element mesh at N = 3 and 4: the header, the file
// length, and each record in its place holding the run's values (a value of
// a node that two elements share stands in the rows of both).
TEST(LegacyWriter, RecordsOfEveryLayout) {
    const Layout layouts[] = {
        {"planar base", 3, false, false, false, 0, 0},
        {"planar base with coordinates", 4, false, false, true, 0, 0},
        {"base with w", 3, false, true, false, 0, 0},
        {"perturbation", 4, false, false, false, 2, 0},
        {"perturbation with w and coordinates", 3, false, true, true, 1, 0},
        {"hexahedral base", 3, true, false, false, 0, 0},
        {"hexahedral base with coordinates", 4, true, false, true, 0, 0},
        {"Fourier, 2 planes", 3, false, false, true, 0, 2},
        {"Fourier, 4 planes", 4, false, false, false, 0, 4},
    };
    for (const Layout& L : layouts) {
        SCOPED_TRACE(std::string(L.what) + ", N = " + std::to_string(L.n));
        Case c(L.hex ? hex_row_mesh(2) : rectangle_mesh(2, 1), L.hex ? hex_cfg(L.n) : rectangle_cfg(L.n));
        ASSERT_EQ(mesh::NELEM, 2);
        parameters::WVEL_ACTIVE = L.wvel;
        ti_vect::ALLOC_FLOW_VECTORS();
        fill_distinct_base();
        parameters::TIME = 1.25;
        parameters::DT = 0.02;
        parameters::RKV = 321.0;
        std::optional<PertFields> pert;
        std::optional<FourierFields> four;
        if (L.field > 0) pert.emplace(2, L.wvel);
        if (L.nplanes > 0) four.emplace(L.nplanes);
        const std::string out = captured([&] { saveload::SAVE_FIELD("f.dat", false, L.field, L.coords); });
        const Bytes b = read_file("f.dat");
        const LegacyFile f = parse_legacy(b);
        const size_t M = static_cast<size_t>(mesh::NEL_NODES);
        EXPECT_EQ(f.id, L.hex ? 2 : 1);
        EXPECT_EQ(f.nelem, 2);
        EXPECT_EQ(f.n, L.n);
        EXPECT_EQ(f.nplanes, L.nplanes);
        EXPECT_EQ(f.t, 1.25);
        EXPECT_EQ(f.dt, 0.02);
        EXPECT_EQ(f.rkv, 321.0);

        std::vector<std::vector<double>> want;
        if (L.nplanes > 0) {
            EXPECT_EQ(b.size(), 40 + 160 * M * static_cast<size_t>(L.nplanes));
            EXPECT_EQ(out, "     Saving spectral-element/Fourier restart file (interpolation onto different "
                           "meshes not currently supported).\n");
            const int order[10][2] = {{0, 3}, {1, 3}, {2, 3}, {3, 3}, {0, 2}, {1, 2}, {2, 2}, {0, 1}, {1, 1}, {2, 1}};
            for (const auto& vl : order) {
                std::vector<double> r;
                const auto& a = four->f[vl[0]][vl[1]];
                for (int m = 1; m <= L.nplanes; ++m) {
                    const auto& g = numbering(vl[0]);
                    for (int e = 1; e <= mesh::NELEM; ++e)
                        for (int j = 1; j <= mesh::NPEREL; ++j) {
                            const cplx z = m <= L.nplanes / 2 + 1 ? a(g(j, e), m) : cplx(0.0, 0.0);
                            r.push_back(z.real());
                            r.push_back(z.imag());
                        }
                }
                want.push_back(r);
            }
            for (size_t k = 0; k < want.size(); ++k)
                EXPECT_EQ(f.record(k, want[k].size()), want[k]) << "record " << k + 1;
            continue;
        }
        if (L.coords) {
            want.push_back(std::vector<double>(mesh::LOCAL_X.begin(), mesh::LOCAL_X.end()));
            want.push_back(std::vector<double>(mesh::LOCAL_Y.begin(), mesh::LOCAL_Y.end()));
            if (L.hex) want.push_back(std::vector<double>(mesh::LOCAL_Z.begin(), mesh::LOCAL_Z.end()));
        }
        const bool with_w = L.hex || L.wvel || L.field > 0;
        for (int level = 3; level >= 1; --level) {
            for (int var = 0; var <= 2; ++var) {
                if (var == 2 && !with_w) continue;
                want.push_back(L.field == 0 ? base_record(var, level) : pert_record(var, level, L.field, var == 2));
            }
            if (level == 3) want.push_back(L.field == 0 ? base_record(3, 3) : pert_record(3, 3, L.field, false));
        }
        if (L.field > 0 && L.wvel)
            for (int level = 3; level >= 1; --level)
                for (int var = 0; var <= 2; ++var) want.push_back(pert_record(var, level, L.field, var != 2));
        EXPECT_EQ(b.size(), 40 + 8 * M * want.size());
        for (size_t k = 0; k < want.size(); ++k) EXPECT_EQ(f.record(k, M), want[k]) << "record " << k + 1;
        const std::string saving = L.field == 0 ? "     Saving base flow vectors to file \"f.dat\"\n"
                                                : "     Saving Floquet perturbation field " +
                                                      std::to_string(L.field) + " to file \"f.dat\"\n";
        EXPECT_EQ(out, (L.coords ? std::string("     Saving mesh coordinates to file \"f.dat\"\n") : "") + saving);
    }
}

// Names through SAVE: numbered legacy and tagged saves share one counter per
// field (another field starts its own); a field number above the perturbation fields saves the last one; a
// file that cannot be opened is named in one line, leaves nothing behind and
// still uses up its number.
TEST(LegacyWriter, NamesCountersAndMessages) {
    Case c(rectangle_mesh(2, 1), rectangle_cfg(3));
    parameters::IS_INITIALISED = true;
    PertFields pert(1, false);
    auto exists = [](const char* n) { return std::filesystem::exists(n); };
    command("save -s");
    EXPECT_EQ(command("save -o -s"), "     Saving base flow vectors to file \"ff_out_0002.dat\"\n");
    EXPECT_EQ(command("save -o -k 1 -s -f pert.dat"),
              "     Saving Floquet perturbation field 1 to file \"pert_0001.dat\"\n");
    EXPECT_EQ(command("save -o -k 3"), "     Error! No field 3: this run has the base flow (field 0) and perturbation "
                                       "field 1. \"SAVE\" command ignored.\n");
    EXPECT_FALSE(exists("ff_out.dat"));
    EXPECT_EQ(command("save -o -k 1"), "     Saving Floquet perturbation field 1 to file \"ff_out.dat\"\n");
    EXPECT_EQ(parse_legacy(read_file("ff_out.dat")).body.size(), 10u * mesh::NEL_NODES);
    EXPECT_TRUE(exists("ff_out_0002.dat"));
    EXPECT_EQ(parse(read_file("ff_out_0001.dat")).magic, "#!TARNO002");
    EXPECT_EQ(command("save -o -s -f nowhere/x.dat"),
              "     Error! Error opening file nowhere/x_0003.dat. \"SAVE\" routine terminating.\n");
    EXPECT_EQ(command("save -o -s"), "     Saving base flow vectors to file \"ff_out_0004.dat\"\n");
    EXPECT_EQ(command("save -o -k -1 -f neg.dat"),
              "     Error! Invalid field number -1 (field numbers start at 0). \"SAVE\" command ignored.\n");
    EXPECT_FALSE(exists("neg.dat"));
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(".")) files += e.is_regular_file();
    EXPECT_EQ(files, 2 + 5);  // the case's two files and the five saves
    // A Fourier run writes no coordinates.
    FourierFields four(2);
    EXPECT_EQ(command("save -o -m -f four.dat"),
              "     Saving spectral-element/Fourier restart file (interpolation onto different meshes not "
              "currently supported).\n");
    EXPECT_EQ(read_file("four.dat").size(), 40u + 320u * mesh::NEL_NODES);
}

// A write that fails part-way keeps the earlier file of that name and leaves
// no temporary file; the next save succeeds.
TEST(LegacyWriter, FailedWriteKeepsTheEarlierFile) {
    Case c(rectangle_mesh(8, 8), rectangle_cfg(5));
    const Bytes old = {'o', 'l', 'd'};
    write_file("ff_out.dat", old);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string out = captured([] { saveload::SAVE_FIELD("ff_out.dat", false, 0, true); });
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    const Lines lines = split_lines(out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "     Error! Error writing file ff_out.dat. \"SAVE\" routine terminating.");
    EXPECT_EQ(read_file("ff_out.dat"), old);
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(".")) files += e.is_regular_file();
    EXPECT_EQ(files, 3);

    captured([] { saveload::SAVE_FIELD("ff_out.dat", false, 0, true); });
    EXPECT_EQ(read_file("ff_out.dat").size(), 40u + 9u * 8u * 1600u);
}
