// Where the reader puts each record: base, perturbation and Fourier
// histories, levels and columns, real and imaginary parts, replace and add,
// the loaded marks, and the histories it prepares or refuses.
#include <algorithm>
#include <gtest/gtest.h>

#include "restart/restart_support.hpp"

using namespace restart_test;

namespace {

// Element-node values a + i/8, i = 1..NEL_NODES (pairs for complex records).
std::vector<double> ramp(double a, bool complex = false) {
    std::vector<double> v;
    for (int i = 1; i <= mesh::NEL_NODES; ++i) {
        v.push_back(a + i / 8.0);
        if (complex) v.push_back(-a - i / 16.0);
    }
    return v;
}

const core::Array<int, 1>& index_map(int var) {
    const core::Array<int, 1>* m[5] = {&mesh::INDX_U_TO_EL, &mesh::INDX_V_TO_EL, &mesh::INDX_W_TO_EL,
                                       &mesh::INDX_P_TO_EL, &mesh::INDX_S_TO_EL};
    return *m[var];
}

// The staged value of a variable's dof k: the record's value at the element
// node X(k) (part 0 real, 1 imaginary of complex values).
double staged(const std::vector<double>& v, int var, int k, bool complex = false, int part = 0) {
    const int at = index_map(var)(k);
    return complex ? v[static_cast<size_t>(2 * (at - 1) + part)] : v[static_cast<size_t>(at - 1)];
}

// Loads a file of the mesh parameters and the given records.
LoadResult load_records(std::vector<Record> records, int field, bool replace = true,
                        const std::string& magic = "#!TARNO002") {
    TaggedFile f;
    f.magic = magic;
    f.records = {param(0, 0.5), param(1, 0.02), param(2, 50.0), param(3, mesh::NELEM), param(4, parameters::N),
                 param(5, parameters::NPLANES)};
    f.records.insert(f.records.end(), records.begin(), records.end());
    write_file("m.dat", encode(f));
    return load("m.dat", field, 1.0, replace);
}

int rows(int var) {
    const int n[5] = {mesh::NUMBER_U, mesh::NUMBER_V, mesh::NUMBER_W, mesh::NUMBER_P, mesh::NUMBER_S};
    return n[var];
}

} // namespace

// Base flow: a record replaces exactly its level (NaN and infinity included);
// adding twice adds twice; an imaginary-part record counts like a real one;
// complex records give their real part, mode 1 only; the scalar is marked.
TEST(Mapping, BaseFlow) {
    Case c(rectangle_mesh(2, 1), rectangle_cfg(3, "gvar_scalar_diff 0.1\n"));
    fill_distinct_base();
    ti_vect::U_G2(2) = std::nan("");
    ti_vect::U_G2(3) = INFINITY;
    const FlowState untouched = flow_state();
    const std::vector<double> s = ramp(1.0);
    const std::vector<double> old_u3(ti_vect::U_G3.begin(), ti_vect::U_G3.end());

    ASSERT_EQ(load_records({data(0, 0, 2, 1, s)}, 0).status, 0);
    for (int k = 1; k <= rows(0); ++k) EXPECT_EQ(ti_vect::U_G2(k), staged(s, 0, k));
    EXPECT_EQ(std::vector<double>(ti_vect::U_G3.begin(), ti_vect::U_G3.end()), old_u3);
    EXPECT_EQ(parameters::TIME, 0.5);
    EXPECT_EQ(parameters::DT, 0.02);
    EXPECT_EQ(parameters::RKV, 50.0);
    EXPECT_FALSE(parameters::SCALAR_LOADED);

    load_records({data(0, 0, 2, 1, s)}, 0, false);
    load_records({data(0, 1, 2, 1, s)}, 0, false);
    for (int k = 1; k <= rows(0); ++k) EXPECT_EQ(ti_vect::U_G2(k), (staged(s, 0, k) + staged(s, 0, k)) + staged(s, 0, k));

    // Complex records: mode 1's real part; other modes passed over.
    const std::vector<double> z = ramp(3.0, true);
    const std::vector<double> old_v1(ti_vect::V_G1.begin(), ti_vect::V_G1.end());
    load_records({data(3, 2, 1, 1, z), data(1, 2, 1, 2, z), data(4, 2, 3, 1, z)}, 0);
    for (int k = 1; k <= rows(3); ++k) EXPECT_EQ(ti_vect::P_G(k), staged(z, 3, k, true, 0));
    for (int k = 1; k <= rows(4); ++k) EXPECT_EQ(ti_vect::S_G3(k), staged(z, 4, k, true, 0));
    EXPECT_EQ(std::vector<double>(ti_vect::V_G1.begin(), ti_vect::V_G1.end()), old_v1);
    EXPECT_TRUE(parameters::SCALAR_LOADED);

    // w of a planar run, a level the file does not name: nothing changes.
    fill_distinct_base();
    parameters::SCALAR_LOADED = false;
    const FlowState before = flow_state();
    load_records({data(2, 0, 3, 1, s), data(0, 0, 0, 1, s), data(1, 0, 4, 1, s)}, 0);
    FlowState after = flow_state();
    after.time = before.time;
    after.dt = before.dt;
    after.rkv = before.rkv;
    EXPECT_EQ(after, before);
    (void)untouched;
}

// A history shorter than its variable's dofs is replaced by a zero-filled
// one of the full length; a longer one is refused before anything changes.
TEST(Mapping, BaseHistoriesPreparedOrRefused) {
    Case c(rectangle_mesh(2, 1), rectangle_cfg(3));
    fill_distinct_base();
    ti_vect::U_G0.deallocate();
    ti_vect::U_G0.allocate(3);
    ti_vect::V_G0.deallocate();
    ASSERT_EQ(load_records({data(0, 0, 3, 1, ramp(1.0))}, 0).status, 0);
    ASSERT_EQ(ti_vect::U_G0.size(), rows(0));
    ASSERT_EQ(ti_vect::V_G0.size(), rows(1));
    for (int k = 1; k <= rows(0); ++k) EXPECT_EQ(ti_vect::U_G0(k) + ti_vect::V_G0(k), 0.0);

    ti_vect::U_G1.deallocate();
    ti_vect::U_G1.allocate(rows(0) + 1);
    const FlowState before = flow_state();
    const LoadResult r = load_records({data(0, 0, 3, 1, ramp(2.0))}, 0);
    EXPECT_EQ(r.status, saveload::STATUS_TARGETS);
    EXPECT_FALSE(r.loaded);
    EXPECT_EQ(Lines(r.lines.end() - 2, r.lines.end()),
              (Lines{"     Error! The fields of this run cannot take the loaded data (their sizes differ). Load "
                     "routine aborting.",
                     ""}));
    EXPECT_EQ(flow_state(), before);
}

// Perturbation fields without the third component: real parts of u, v, p, s
// and the imaginary part of w; a w real part is passed over, a level the
// file does not name writes nothing but marks the field.
TEST(Mapping, PerturbationWithoutThirdComponent) {
    Case c(rectangle_mesh(2, 1), rectangle_cfg(3, "gvar_scalar_diff 0.1\n"));
    PertFields pert(2, false);
    const std::vector<double> s = ramp(1.0);
    const double t0 = parameters::TIME;

    const FlowState before = flow_state();
    load_records({data(2, 0, 2, 1, s), data(0, 1, 3, 1, s)}, 1);
    EXPECT_EQ(flow_state(), before);
    EXPECT_FALSE(parameters::ISFLOQLOADED(1));
    EXPECT_EQ(parameters::TIME, t0);

    load_records({data(2, 1, 2, 1, s)}, 1);
    for (int k = 1; k <= rows(2); ++k) EXPECT_EQ(pert.im[2][2](k, 1), staged(s, 2, k));
    EXPECT_TRUE(parameters::ISFLOQLOADED(1));
    EXPECT_FALSE(parameters::ISFLOQLOADED(2));

    load_records({data(0, 0, 0, 1, s)}, 2);
    EXPECT_TRUE(parameters::ISFLOQLOADED(2));

    // Two pressure records: replacing, the later wins; adding, they sum.
    const std::vector<double> s2 = ramp(5.0);
    load_records({data(3, 0, 3, 1, s), data(3, 0, 1, 1, s2)}, 2);
    for (int k = 1; k <= rows(3); ++k) EXPECT_EQ(pert.re[3][3](k, 2), staged(s2, 3, k));
    const double p1 = pert.re[3][3](1, 1);
    load_records({data(3, 0, 3, 1, s), data(3, 0, 1, 1, s2)}, 1, false);
    EXPECT_EQ(pert.re[3][3](1, 1), (p1 + staged(s, 3, 1)) + staged(s2, 3, 1));

    // Scalar parts mark the scalar of the field; complex records give the
    // real part, and w its imaginary part.
    const std::vector<double> z = ramp(2.0, true);
    load_records({data(4, 0, 1, 1, s), data(2, 2, 3, 1, z), data(0, 2, 3, 1, z)}, 2);
    EXPECT_TRUE(parameters::ISFLOQSCALARLOADED(2));
    EXPECT_FALSE(parameters::ISFLOQSCALARLOADED(1));
    for (int k = 1; k <= rows(4); ++k) EXPECT_EQ(pert.re[4][1](k, 2), staged(s, 4, k));
    for (int k = 1; k <= rows(2); ++k) EXPECT_EQ(pert.im[2][3](k, 2), staged(z, 2, k, true, 1));
    for (int k = 1; k <= rows(0); ++k) EXPECT_EQ(pert.re[0][3](k, 2), staged(z, 0, k, true, 0));
}

// With the third component every variable has both parts; missing
// imaginary parts (the arrays made before the component was switched on)
// refuse the load.
TEST(Mapping, PerturbationWithThirdComponent) {
    Case c(rectangle_mesh(2, 1), rectangle_cfg(3));
    parameters::WVEL_ACTIVE = true;
    {
        PertFields pert(1, true);
        const std::vector<double> z = ramp(2.0, true), s = ramp(4.0);
        load_records({data(1, 2, 2, 1, z), data(2, 2, 1, 1, z), data(3, 2, 3, 1, z), data(0, 1, 1, 1, s)}, 1);
        for (int k = 1; k <= rows(1); ++k) {
            EXPECT_EQ(pert.re[1][2](k, 1), staged(z, 1, k, true, 0));
            EXPECT_EQ(pert.im[1][2](k, 1), staged(z, 1, k, true, 1));
        }
        for (int k = 1; k <= rows(2); ++k) EXPECT_EQ(pert.re[2][1](k, 1), staged(z, 2, k, true, 0));
        for (int k = 1; k <= rows(3); ++k) EXPECT_EQ(pert.im[3][3](k, 1), staged(z, 3, k, true, 1));
        for (int k = 1; k <= rows(0); ++k) EXPECT_EQ(pert.im[0][1](k, 1), staged(s, 0, k));
    }
    PertFields old(1, false);
    const FlowState before = flow_state();
    const LoadResult r = load_records({data(0, 2, 3, 1, ramp(1.0, true))}, 1);
    EXPECT_EQ(r.status, saveload::STATUS_TARGETS);
    EXPECT_EQ(flow_state(), before);
}

// Fourier runs: real records go to column FLOQ_MODE + 1 whatever mode they
// name, replacing the whole value; complex records of the base flow go to
// the column they name; the version-1 last mode is halved for even plane
// counts only; missing Fourier histories are made, zero-filled.
TEST(Mapping, FourierModes) {
    Case c(rectangle_mesh(2, 1), rectangle_cfg(3));
    const std::vector<double> s = ramp(1.0), s2 = ramp(7.0);
    {
        FourierFields four(4);
        const LoadResult r = load_records({data(0, 0, 3, 4, s)}, 2);
        for (const std::string& l : r.lines) EXPECT_EQ(l.find("Warning"), std::string::npos) << l;
        for (int k = 1; k <= rows(0); ++k) EXPECT_EQ(four.f[0][3](k, 3), cplx(staged(s, 0, k), 0.0));
        load_records({data(0, 0, 3, 4, s), data(0, 1, 3, 1, s2)}, 2);
        for (int k = 1; k <= rows(0); ++k) EXPECT_EQ(four.f[0][3](k, 3), cplx(0.0, staged(s2, 0, k)));
        load_records({data(0, 0, 3, 1, s)}, 2, false);
        for (int k = 1; k <= rows(0); ++k) EXPECT_EQ(four.f[0][3](k, 3), cplx(staged(s, 0, k), staged(s2, 0, k)));
    }
    const std::vector<double> z = ramp(2.0, true);
    for (auto [nplanes, magic, halved] : {std::tuple{8, "#!TARNO001", true}, std::tuple{8, "#!TARNO002", false},
                                          std::tuple{9, "#!TARNO001", false}}) {
        SCOPED_TRACE(std::to_string(nplanes) + std::string(" planes, ") + magic);
        FourierFields four(nplanes);
        const cplx before6 = four.f[1][2](1, 5);
        const LoadResult r = load_records({data(1, 2, 2, 5, z), data(1, 2, 3, 3, z), data(1, 2, 2, 6, z)}, 0, true, magic);
        // The run stores modes 0 to 4: the file's mode 5 is left out, and the
        // load says so.
        EXPECT_NE(std::find(r.lines.begin(), r.lines.end(),
                            "       Warning: The file holds Fourier modes up to k = 5 and this run stores modes up to "
                            "k = 4: the modes above k = 4 are not loaded."),
                  r.lines.end());
        const double h = halved ? 0.5 : 1.0;
        for (int k = 1; k <= rows(1); ++k) {
            EXPECT_EQ(four.f[1][2](k, 5), cplx(h * staged(z, 1, k, true, 0), h * staged(z, 1, k, true, 1)));
            EXPECT_EQ(four.f[1][3](k, 3), cplx(staged(z, 1, k, true, 0), staged(z, 1, k, true, 1)));
        }
        (void)before6;
    }
    // No Fourier histories yet: they are made with the run's modes.
    FourierFields empty(4, false);
    ASSERT_EQ(load_records({data(3, 2, 3, 2, z)}, 0).status, 0);
    ASSERT_TRUE(empty.f[0][0].is_allocated());
    EXPECT_EQ(empty.f[2][1].extent(2), 3);
    EXPECT_EQ(empty.f[2][1](1, 1), cplx(0.0, 0.0));
    EXPECT_FALSE(empty.f[4][3].is_allocated());  // no scalar in this run
    for (int k = 1; k <= rows(3); ++k) EXPECT_EQ(empty.f[3][3](k, 2), cplx(staged(z, 3, k, true, 0), staged(z, 3, k, true, 1)));
}
