// The legacy restart reader: files of every layout back bit for bit, plane
// counts that differ, another element order, a planar flow in a Fourier
// run, and refusals of mismatched, truncated and damaged files that change
// nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "restart/legacy_support.hpp"

using namespace restart_test;
using namespace legacy_test;

namespace {

struct Loaded {
    bool ok = false;
    Lines lines;
};
Loaded legacy_load(const std::string& name, int field = 0) {
    Loaded r;
    r.lines = split_lines(captured([&] { r.ok = saveload::LOAD_FIELD(name, field, false); }));
    return r;
}

// Sets every history a load of field `column` may write to `v` (Fourier
// values to v + vi): the base (or, in Fourier runs, the modal) levels 3, 2, 1
// and p for the base flow, else that column of the perturbation histories.
void scramble(double v, int column) {
    const saveload::FLOW_ARRAY_SET& A = saveload::FLOW_ARRAYS();
    for (int var = 0; var <= 3; ++var)
        for (int l = var == 3 ? 3 : 1; l <= 3; ++l) {
            if (column == 0) {
                if (auto* a = A.BASE[var][l]; a && a->is_allocated() && !parameters::FOURIER_ACTIVE) a->fill(v);
                if (auto* a = A.FOURIER[var][l]; a && a->is_allocated()) a->fill(cplx(v, v));
                continue;
            }
            for (auto* a : {A.PERT[var][l], var == 3 ? nullptr : A.PERT_IMAG[var][l]})
                if (a && a->is_allocated())
                    for (long d = 1; d <= a->extent(1); ++d) (*a)(d, column) = v;
        }
}

const char* const MISMATCH = "     Error! File data does not match current mesh configuration. File load aborted.";

Lines head_lines(int id_match, int nelem, int n) {
    return {"     Loading saved flow field data file...",
            id_match ? "     Matching solver ID detected. Now reading data."
                     : "     Discrepancy between solver ID and save file...attempting to read data anyway.",
            "     Stored flow field parameters:", "       Mesh elements     = " + std::to_string(nelem),
            "       Polynomial degree = " + std::to_string(n)};
}

struct Layout {
    const char* what;
    bool hex, wvel;
    int save_field, load_field;  // perturbation fields: two of them
    int nplanes;
};

} // namespace

// Save, overwrite every history the load may change, load: the state is the
// saved one again, bit for bit, with the lines of the load.  A base-flow
// load resets t, dt and RKV; a perturbation load keeps them, fills only its
// column (a field number above the fields' count loads the last field) and
// marks that field loaded; the level-0 arrays are never touched.
TEST(LegacyReader, EveryLayoutComesBackBitForBit) {
    const Layout layouts[] = {
        {"planar base", false, false, 0, 0, 0},
        {"base with w", false, true, 0, 0, 0},
        {"perturbation 2 loaded as field 3", false, false, 2, 3, 0},
        {"perturbation with w", false, true, 1, 1, 0},
        {"hexahedral base", true, false, 0, 0, 0},
        {"Fourier, 4 planes", false, false, 0, 0, 4},
    };
    for (const Layout& L : layouts) {
        SCOPED_TRACE(L.what);
        Case c(L.hex ? hex_row_mesh(3) : rectangle_mesh(2, 2), L.hex ? hex_cfg(4) : rectangle_cfg(5));
        parameters::WVEL_ACTIVE = L.wvel;
        ti_vect::ALLOC_FLOW_VECTORS();
        fill_distinct_base();
        parameters::TIME = 0.25;
        parameters::DT = 0.01;
        parameters::RKV = 100.0;
        std::optional<PertFields> pert;
        std::optional<FourierFields> four;
        if (L.save_field > 0) pert.emplace(2, L.wvel);
        if (L.nplanes > 0) four.emplace(L.nplanes);
        captured([&] { saveload::SAVE_FIELD("f.dat", false, L.save_field, false); });
        const FlowState saved = flow_state();

        scramble(-7.5, std::min(L.save_field, 2));
        parameters::TIME = 3.0;
        parameters::DT = 0.5;
        parameters::RKV = 7.0;
        const Loaded r = legacy_load("f.dat", L.load_field);
        ASSERT_TRUE(r.ok) << r.lines.back();
        FlowState now = flow_state();
        Lines want = head_lines(true, mesh::NELEM, L.hex ? 4 : 5);
        if (L.nplanes > 0) want.push_back("       Saved file contains 3D spectral-element/Fourier data.");
        if (L.save_field == 0) {
            for (const char* l : {"     Resetting parameters to values stored in file:", "       t   = 0.25",
                                  "       dt  = 0.01", "       RKV = 100"})
                want.push_back(l);
            if (L.nplanes == 0) want.push_back("       Reading base flow vector fields from file...");
        } else {
            want.push_back("       Reading Floquet perturbation field from file: k = " +
                           std::to_string(L.save_field));
            EXPECT_EQ(now.time, 3.0);
            EXPECT_EQ(now.dt, 0.5);
            EXPECT_EQ(now.rkv, 7.0);
            now.time = saved.time;
            now.dt = saved.dt;
            now.rkv = saved.rkv;
            EXPECT_EQ(now.floq_loaded, (std::vector<bool>{L.save_field == 1, L.save_field == 2}));
            now.floq_loaded = saved.floq_loaded;
        }
        EXPECT_EQ(r.lines, want);
        EXPECT_TRUE(now == saved);
    }
}

// Fourier files of another plane count, and a planar file in a Fourier run:
// the modes both hold come from the file, every other mode is zero at
// levels 3, 2, 1 and in p; level 0 keeps its values.
TEST(LegacyReader, PlaneCountsAndPlanarFilesInFourierRuns) {
    struct PlaneCase {
        int saved, run;  // plane counts; saved 0: a planar file
        int modes;       // the modes taken from the file
    };
    for (PlaneCase pc : {PlaneCase{2, 8, 2}, PlaneCase{8, 4, 3}, PlaneCase{4, 4, 3}, PlaneCase{0, 4, 1}}) {
        SCOPED_TRACE(std::to_string(pc.saved) + " -> " + std::to_string(pc.run));
        Case c(rectangle_mesh(2, 1), rectangle_cfg(4));
        ti_vect::ALLOC_FLOW_VECTORS();
        fill_distinct_base();
        std::vector<std::vector<cplx>> want(10);
        const int order[10][2] = {{0, 3}, {1, 3}, {2, 3}, {3, 3}, {0, 2}, {1, 2}, {2, 2}, {0, 1}, {1, 1}, {2, 1}};
        {
            std::optional<FourierFields> saved;
            if (pc.saved > 0) saved.emplace(pc.saved);
            captured([] { saveload::SAVE_FIELD("f.dat", false, 0, false); });
            for (int r = 0; r < 10; ++r) {
                const int var = order[r][0], l = order[r][1];
                const int rows = var == 3 ? mesh::NUMBER_P : mesh::NUMBER_U;
                for (int m = 1; m <= pc.run / 2 + 1; ++m)
                    for (int d = 1; d <= rows; ++d) {
                        cplx z(0.0, 0.0);
                        if (m <= pc.modes)
                            z = pc.saved > 0 ? saved->f[var][l](d, m)
                                             : cplx(var == 2 ? 0.0 : (*saveload::FLOW_ARRAYS().BASE[var][l])(d), 0.0);
                        want[static_cast<size_t>(r)].push_back(z);
                    }
            }
        }
        FourierFields run(pc.run);
        const std::vector<cplx> level0(run.f[0][0].begin(), run.f[0][0].end());
        const Loaded r = legacy_load("f.dat");
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.lines[5], pc.saved > 0 ? "       Saved file contains 3D spectral-element/Fourier data."
                                           : "       Saved file contains a 2D solution - mapping onto "
                                             "spectral-element/Fourier fields.");
        for (int k = 0; k < 10; ++k) {
            const auto& a = run.f[order[k][0]][order[k][1]];
            EXPECT_EQ(std::vector<cplx>(a.begin(), a.end()), want[static_cast<size_t>(k)]) << "record " << k + 1;
        }
        EXPECT_EQ(std::vector<cplx>(run.f[0][0].begin(), run.f[0][0].end()), level0);
    }
}

// A field of degree 3 saved at N = 4 and loaded at N = 6 on the same mesh
// of parallelograms (degree 3 in each parametric coordinate) is reproduced
// at the new nodes to rounding, after the degree line.
TEST(LegacyReader, AnotherElementOrderIsInterpolated) {
    const std::string quad_mesh = "6\n0 0 1\n1.2 0.3 2\n2.4 0.6 3\n0.4 1 4\n1.6 1.3 5\n2.8 1.6 6\n"
                                  "2\n1 1 2 5 4 2 0 2 1 1\n2 2 3 6 5 2 3 2 0 1\n";
    auto poly = [](int var, double x, double y) {
        return var + x * x * x - 0.5 * x * y * y + y * y * y - 2.0 * x + x * y;
    };
    auto fill = [&](int var, core::Array<double, 1>& f, const core::Array<int, 1>& to_el) {
        for (int d = 1; d <= f.size(); ++d) f(d) = poly(var, mesh::LOCAL_X(to_el(d)), mesh::LOCAL_Y(to_el(d)));
    };
    Bytes file;
    {
        Case c(quad_mesh, rectangle_cfg(4));
        fill(0, ti_vect::U_G3, mesh::INDX_U_TO_EL);
        fill(1, ti_vect::V_G2, mesh::INDX_V_TO_EL);
        fill(3, ti_vect::P_G, mesh::INDX_P_TO_EL);
        captured([] { saveload::SAVE_FIELD("f.dat", false, 0, false); });
        file = read_file("f.dat");
    }
    Case c(quad_mesh, rectangle_cfg(6));
    write_file("f.dat", file);
    const Loaded r = legacy_load("f.dat");
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.lines[4], "       Polynomial degree = 4");
    EXPECT_EQ(r.lines[9], "     Mismatch in element polynomial degree - data fields will be interpolated to the "
                          "current resolution.");
    struct Check {
        int var;
        const core::Array<double, 1>& f;
        const core::Array<int, 1>& to_el;
    };
    for (const Check& k : {Check{0, ti_vect::U_G3, mesh::INDX_U_TO_EL}, Check{1, ti_vect::V_G2, mesh::INDX_V_TO_EL},
                           Check{3, ti_vect::P_G, mesh::INDX_P_TO_EL}}) {
        ASSERT_EQ(k.f.size(), k.to_el.size());
        double err = 0.0;
        for (int d = 1; d <= k.f.size(); ++d)
            err = std::max(err, std::fabs(k.f(d) - poly(k.var, mesh::LOCAL_X(k.to_el(d)), mesh::LOCAL_Y(k.to_el(d)))));
        EXPECT_LT(err, 1e-12) << "variable " << k.var;
    }
}

// The specified refusals: their exact lines, and nothing of the run changed.
TEST(LegacyReader, RefusalsChangeNothing) {
    Bytes base_file, four_file, other_n_four;
    {
        Case c(rectangle_mesh(2, 1), rectangle_cfg(4));
        fill_distinct_base();
        parameters::TIME = 0.5;
        captured([] { saveload::SAVE_FIELD("f.dat", false, 0, false); });
        base_file = read_file("f.dat");
        FourierFields four(2);
        captured([] { saveload::SAVE_FIELD("f.dat", false, 0, false); });
        four_file = read_file("f.dat");
    }
    {
        Case c(rectangle_mesh(2, 1), rectangle_cfg(3));
        FourierFields four(2);
        captured([] { saveload::SAVE_FIELD("f.dat", false, 0, false); });
        other_n_four = read_file("f.dat");
    }
    const std::string note = "            Note that spectral-element reinterpolation is not yet implemented for "
                             "SE/Fourier computations.";
    struct Refusal {
        const char* what;
        std::string mesh;
        Bytes file;
        bool wvel;
        int nplanes;
        Lines tail;  // the lines after "Loading saved flow field data file..."
    };
    const Lines head4 = {"     Matching solver ID detected. Now reading data.", "     Stored flow field parameters:",
                         "       Mesh elements     = 2", "       Polynomial degree = 4"};
    auto with = [](Lines a, const Lines& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const Lines reset = {"     Resetting parameters to values stored in file:", "       t   = 0.5", "       dt  = 0.01",
                         "       RKV = 100"};
    const Refusal cases[] = {
        {"missing file", rectangle_mesh(2, 1), {}, false, 0,
         {"     Error! Error opening file f.dat. \"LOAD\" routine terminating."}},
        {"another element count", rectangle_mesh(3, 1), base_file, false, 0, with(head4, {MISMATCH})},
        {"Fourier file of another N", rectangle_mesh(2, 1), other_n_four, false, 2,
         {"     Matching solver ID detected. Now reading data.", "     Stored flow field parameters:",
          "       Mesh elements     = 2", "       Polynomial degree = 3",
          "       Saved file contains 3D spectral-element/Fourier data.", "     Resetting parameters to values stored in file:",
          "       t   = 0.0", "       dt  = 0.01", "       RKV = 100", MISMATCH, note}},
        {"file without w loaded with w", rectangle_mesh(2, 1), base_file, true, 0,
         with(with(head4, reset), {"     Error! End-of-file or end-of-record condition encountered in f.dat.",
                                   "            \"LOAD\" routine terminating."})},
    };
    for (const Refusal& rc : cases) {
        SCOPED_TRACE(rc.what);
        Case c(rc.mesh, rectangle_cfg(4));
        parameters::WVEL_ACTIVE = rc.wvel;
        ti_vect::ALLOC_FLOW_VECTORS();
        fill_distinct_base();
        std::optional<FourierFields> four;
        if (rc.nplanes > 0) four.emplace(rc.nplanes);
        if (!rc.file.empty()) write_file("f.dat", rc.file);
        parameters::TIME = 9.0;
        const FlowState before = flow_state();
        const Loaded r = legacy_load("f.dat");
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.lines, with({"     Loading saved flow field data file..."}, rc.tail));
        EXPECT_TRUE(flow_state() == before);
        EXPECT_EQ(core::free_unit_count(), 97);
    }
    // Perturbation fields set up without w, then WVEL: the complementary
    // parts have no rows, and the load is refused before any read.
    {
        Case c(rectangle_mesh(2, 1), rectangle_cfg(4));
        PertFields pert(1, false);
        captured([] { saveload::SAVE_FIELD("f.dat", false, 1, false); });
        parameters::WVEL_ACTIVE = true;
        const FlowState before = flow_state();
        const Loaded r = legacy_load("f.dat", 1);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.lines.back(), "     Error! Perturbation fields were set up without WVEL - repeat PERT before "
                                  "loading. File load aborted.");
        EXPECT_TRUE(flow_state() == before);
    }
    // A file of a hexahedral run read in a 2D run: the discrepancy line, then read.
    Bytes hex_id = base_file;
    hex_id[0] = 2;
    Case c(rectangle_mesh(2, 1), rectangle_cfg(4));
    write_file("f.dat", hex_id);
    const Loaded r = legacy_load("f.dat");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.lines[1], "     Discrepancy between solver ID and save file...attempting to read data anyway.");
    EXPECT_EQ(parameters::TIME, 0.5);
}

// Every truncation of a file and headers with impossible counts or
// non-finite values are refused (the file's own lines), leaving t, dt, RKV,
// the fields and the marks as they were; so is a tagged file, which LOAD
// hands on to this reader once the tagged reader has refused it.
TEST(LegacyReader, DamagedFilesChangeNothing) {
    Case c(rectangle_mesh(1, 1), rectangle_cfg(2));
    fill_distinct_base();
    captured([] { saveload::SAVE_FIELD("good.dat", false, 0, false); });
    const Bytes good = read_file("good.dat");
    ASSERT_EQ(good.size(), 264u);
    fill_distinct_base();
    parameters::TIME = 4.0;
    const FlowState before = flow_state();
    // Through LOAD -o: FIELDS_LOADED is part of the state compared.
    auto refused = [&](const Bytes& b, const std::string& what) {
        write_file("bad.dat", b);
        const Lines lines = split_lines(command("load -o -f bad.dat"));
        EXPECT_TRUE(flow_state() == before) << what;
        return lines.empty() ? std::string() : lines.back();
    };
    const std::string eof_tail = "            \"LOAD\" routine terminating.";
    for (size_t n = 0; n < good.size(); ++n)
        EXPECT_EQ(refused(Bytes(good.begin(), good.begin() + static_cast<long>(n)), "length " + std::to_string(n)),
                  eof_tail);
    // Bytes after the records the run reads (a file appended to, or of more
    // records than this run's) are no part of them: refused, not read.
    for (long extra : {1L, 2L, 8L, 64L}) {
        Bytes b = good;
        b.insert(b.end(), static_cast<size_t>(extra), 0);
        write_file("bad.dat", b);
        const Lines lines = split_lines(command("load -o -f bad.dat"));
        EXPECT_TRUE(flow_state() == before) << extra;
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[lines.size() - 2], "     Error! bad.dat holds " + std::to_string(extra) +
                                               " bytes more than the records this run reads from it (a file of "
                                               "another dimension or set of fields, or damaged).");
        EXPECT_EQ(lines.back(), eof_tail);
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Header {
        int nelem, n, nplanes;
        double t, dt, rkv;
    };
    for (Header h : {Header{0, 2, 0, 0, 0.01, 100}, Header{-1, 2, 0, 0, 0.01, 100}, Header{INT32_MAX, 2, 0, 0, 0.01, 100},
                     Header{1, 0, 0, 0, 0.01, 100}, Header{1, 1, 0, 0, 0.01, 100}, Header{1, -5, 0, 0, 0.01, 100},
                     Header{1, 70000, 0, 0, 0.01, 100},
                     Header{1, 2, 0, nan, 0.01, 100}, Header{1, 2, 0, 0, inf, 100}, Header{1, 2, 0, 0, 0.01, nan}}) {
        Bytes b = legacy_header(1, h.nelem, h.n, h.nplanes, h.t, h.dt, h.rkv);
        b.insert(b.end(), good.begin() + 40, good.end());
        const std::string what = std::to_string(h.nelem) + " " + std::to_string(h.n) + " " + std::to_string(h.t);
        // Sizes no file of this program has: the file is not taken for a
        // restart file; plausible sizes with values that are not numbers are
        // a mismatch.
        const bool sizes_possible = h.nelem >= 1 && h.nelem < INT32_MAX && h.n >= 2 && h.n <= mesh::MAX_NODES_PER_SIDE;
        EXPECT_EQ(refused(b, what),
                  sizes_possible ? MISMATCH
                                 : "     Error! bad.dat is not a Tarno restart file. \"LOAD\" routine terminating.")
            << what;
    }
    // A tagged file that the tagged reader refuses gets that one reason and
    // never goes to the legacy reader, with -o neither.
    {
        TaggedFile t;
        t.records = {param(0, 0.5), param(1, 0.01), param(2, 100.0), param(3, 1), param(4, 2),
                     data(0, 7, 3, 1, std::vector<double>(4, 1.0))};
        write_file("tagged.dat", encode(t));
        const Lines lines = split_lines(command("load -f tagged.dat"));
        EXPECT_EQ(lines, (Lines{"     Loading saved flow field data file...",
                                "       Tarno restart file version 2 detected. Reading contents...",
                                "     File contains 6 data fields.", "", pass_lines(1, 6)[0], pass_lines(1, 6)[1],
                                pass_lines(1, 6)[2], pass_lines(1, 6)[3], pass_lines(1, 6)[4],
                                "     Error! File contains an illegal \"VarType\" parameter 7 in field 6. Load "
                                "routine aborting.",
                                ""}));
        EXPECT_TRUE(flow_state() == before);
        EXPECT_EQ(split_lines(command("load -o -f tagged.dat")),
                  (Lines{"     Loading saved flow field data file...",
                         "     Error! tagged.dat is a tagged restart file: load it without -o. \"LOAD\" routine "
                         "terminating."}));
        EXPECT_TRUE(flow_state() == before);
    }
    // The plane count is read only in Fourier runs: without them the file loads.
    {
        Bytes b = good;
        b[12] = 0xFF;
        b[13] = 0xFF;
        b[14] = 0xFF;
        b[15] = 0x7F;
        write_file("planes.dat", b);
        EXPECT_TRUE(legacy_load("planes.dat").ok);
    }
    // ... and in a Fourier run a huge plane count is refused as too short.
    {
        FourierFields four(4);
        const FlowState four_before = flow_state();
        Bytes b = legacy_header(1, 1, 2, INT32_MAX, 0.0, 0.01, 100.0);
        b.resize(b.size() + 1000, 0);
        write_file("bad.dat", b);
        const Loaded r = legacy_load("bad.dat");
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.lines.back(), eof_tail);
        EXPECT_TRUE(flow_state() == four_before);
    }
}
