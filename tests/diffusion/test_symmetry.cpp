// Symmetry correction of 2D velocity fields on cases started from mesh and
// configuration texts, against hand-built polynomial fields.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "diffusion/diffusion_support.hpp"
#include "mesh/elem_num.hpp"
#include "operators/nml_vect.hpp"
#include "operators/spatial_derivs.hpp"
#include "timeint/ti_symmetry.hpp"

using namespace diffusion_test;

namespace {

double u_field(double x, double y) { return 1.0 + x + 2.0 * y + x * y * y - 0.5 * x * x; }
double v_field(double x, double y) { return 0.3 + x * x - y + 0.5 * x * y + 0.25 * y * y; }

struct Fields {
    std::vector<double> u, v;
};

Fields hand_built(double scale = 1.0) {
    Fields f;
    f.u = sample(mesh::GLOBAL_NUMBER_U, mesh::NUMBER_U,
                 [scale](double x, double y) { return scale * u_field(x, y); });
    f.v = sample(mesh::GLOBAL_NUMBER_V, mesh::NUMBER_V,
                 [scale](double x, double y) { return scale * v_field(x, y) + (scale - 1.0) * x; });
    return f;
}

void correct(Fields& f) { ti_symmetry::SYMMETRY_BNDRY_CORRECTION_2D(view(f.u), view(f.v)); }

// Element e's values of a field at its local nodes.
std::vector<double> element_values(const core::Array<int, 2>& numbering, const std::vector<double>& f,
                                   int e) {
    std::vector<double> v(static_cast<size_t>(mesh::NPEREL));
    for (int j = 1; j <= mesh::NPEREL; ++j) v[j - 1] = f[numbering(j, e) - 1];
    return v;
}

// Largest |dv/dx - du/dy| and |n . u| / |n| over the nodes of side j of
// element e, from the global fields.
struct SideResidual {
    double vorticity = 0.0;
    double normal = 0.0;
};
SideResidual side_residual(const Fields& f, int e, int j) {
    const auto ue = element_values(mesh::GLOBAL_NUMBER_U, f.u, e);
    const auto ve = element_values(mesh::GLOBAL_NUMBER_V, f.v, e);
    std::vector<double> dvdx(ue.size()), dudy(ue.size());
    spatial_derivs::DDX_REAL(e, ve, dvdx);
    spatial_derivs::DDY_REAL(e, ue, dudy);
    SideResidual r;
    for (int k = 1; k <= parameters::N; ++k) {
        const int a = nml_vect::side_node(j, k);
        r.vorticity = std::max(r.vorticity, std::fabs(dvdx[a - 1] - dudy[a - 1]));
        const double nx = nml_vect::NX_2D(k, j, e), ny = nml_vect::NY_2D(k, j, e);
        r.normal = std::max(r.normal,
                            std::fabs(nx * ue[a - 1] + ny * ve[a - 1]) / std::hypot(nx, ny));
    }
    return r;
}

// True when entries 1..NBNDRY of the new field equal the old to rounding and
// every interior entry is bit for bit the same.
void expect_unchanged(const std::vector<double>& before, const std::vector<double>& after, int nbndry,
                      const char* what) {
    for (size_t g = 0; g < before.size(); ++g) {
        if (static_cast<int>(g) < nbndry)
            EXPECT_NEAR(after[g], before[g], 1e-14 * (1.0 + std::fabs(before[g]))) << what << " dof " << g + 1;
        else
            EXPECT_EQ(after[g], before[g]) << what << " interior dof " << g + 1;
    }
}

const std::string kWalls = "btag 2 vel 1 0.0 0.0\nbtag 3 vel 1 1.0 0.0\nbtag 4 vel 1 0.0 0.0\n";

} // namespace

// A symmetry side along y = 0 of a single element (its side nodes belong to
// it alone): v = 0 and dv/dx - du/dy = 0 at every side node; interior dofs
// keep their values.  The u digit alone decides.
TEST(Symmetry, StraightSideOnTheXAxis) {
    const char* statements[] = {"btag 1 vel 5\n", "btag 1 u 5\n"};
    for (int n : {2, 4, 7}) {
        for (const char* st : statements) {
            SCOPED_TRACE(std::string(st) + " N = " + std::to_string(n));
            start_up(rect_mesh(1, 1, 0.0, 1.0, 0.0, 1.0, 1, 2, 3, 4),
                     "gvar_n " + std::to_string(n) + "\n" + st + "btag 3 vel 1 1.0 0.0\n");
            // (At N = 2 the side's two nodes are owned by the later sides
            // through them, so start-up sees no symmetry dof.)
            if (n > 2) { ASSERT_TRUE(parameters::SYMMETRY_BC_ACTIVE); }
            build_symmetry_operators();
            Fields f = hand_built();
            const Fields old = hand_built();
            const SideResidual before = side_residual(f, 1, 1);
            ASSERT_GT(before.vorticity, 0.1);
            correct(f);
            for (int k = 1; k <= n; ++k) {
                const int a = nml_vect::side_node(1, k);
                EXPECT_NEAR(f.v[mesh::GLOBAL_NUMBER_V(a, 1) - 1], 0.0, 1e-14) << "node " << k;
            }
            const SideResidual after = side_residual(f, 1, 1);
            EXPECT_LE(after.vorticity, 1e-12);
            EXPECT_LE(after.normal, 1e-14);
            for (int g = mesh::NBNDRY_U; g < mesh::NUMBER_U; ++g) EXPECT_EQ(f.u[g], old.u[g]);
            for (int g = mesh::NBNDRY_V; g < mesh::NUMBER_V; ++g) EXPECT_EQ(f.v[g], old.v[g]);
            // Nodes off the side keep their values.
            for (int j = 1; j <= mesh::NB; ++j) {
                if (mesh::LOCAL_Y(j) == 0.0) continue;
                EXPECT_NEAR(f.u[mesh::GLOBAL_NUMBER_U(j, 1) - 1], old.u[mesh::GLOBAL_NUMBER_U(j, 1) - 1], 1e-14);
            }
        }
    }
}

// A slanted straight side: the velocity becomes tangential with each node's
// own normal and the vorticity vanishes along it.
TEST(Symmetry, SlantedSide) {
    start_up("4\n0 0 1\n1 0.5 2\n1 1.5 3\n0 1 4\n1\n1 1 2 3 4 1 2 3 4 1\n",
             "gvar_n 6\nbtag 1 vel 5\n" + kWalls);
    build_symmetry_operators();
    Fields f = hand_built();
    ASSERT_GT(side_residual(f, 1, 1).normal, 0.1);
    correct(f);
    const SideResidual r = side_residual(f, 1, 1);
    EXPECT_LE(r.normal, 1e-13);
    EXPECT_LE(r.vorticity, 1e-12);
}

// Without symmetry sides every boundary dof is rewritten with the weighted
// mean of equal copies (its value to rounding) and interior dofs stay bit for
// bit.
TEST(Symmetry, NoSymmetrySideLeavesTheFields) {
    start_up(rect_mesh(2, 2, 0.0, 1.0, 0.0, 1.0, 1, 2, 3, 4),
             "gvar_n 5\nbtag 1 vel 2 0.0 0.0\n" + kWalls);
    ASSERT_FALSE(parameters::SYMMETRY_BC_ACTIVE);
    build_symmetry_operators();
    Fields f = hand_built();
    const Fields old = hand_built();
    correct(f);
    expect_unchanged(old.u, f.u, mesh::NBNDRY_U, "u");
    expect_unchanged(old.v, f.v, mesh::NBNDRY_V, "v");
}

// Two symmetry sides meeting at a domain corner that belongs to one element:
// u = v = 0 exactly there; the whole bottom has v = 0, the whole left u = 0.
TEST(Symmetry, CornerOfTwoSymmetrySides) {
    start_up(rect_mesh(2, 2, 0.0, 1.0, 0.0, 1.0, 1, 2, 3, 1),
             "gvar_n 5\nbtag 1 vel 5\nbtag 2 vel 1 0.0 0.0\nbtag 3 vel 1 1.0 0.0\n");
    build_symmetry_operators();
    Fields f = hand_built();
    correct(f);
    const int corner = mesh::ELEM_NUM_MAP(1, 1, 1);
    EXPECT_EQ(f.u[mesh::GLOBAL_NUMBER_U(corner, 1) - 1], 0.0);
    EXPECT_EQ(f.v[mesh::GLOBAL_NUMBER_V(corner, 1) - 1], 0.0);
    for (int e = 1; e <= mesh::NELEM; ++e)
        for (int j = 1; j <= mesh::NB; ++j) {
            const long m = static_cast<long>(e - 1) * mesh::NPEREL + j;
            if (mesh::LOCAL_Y(m) == 0.0) {
                EXPECT_NEAR(f.v[mesh::GLOBAL_NUMBER_V(j, e) - 1], 0.0, 1e-14) << e << " " << j;
            }
            if (mesh::LOCAL_X(m) == 0.0) {
                EXPECT_NEAR(f.u[mesh::GLOBAL_NUMBER_U(j, e) - 1], 0.0, 1e-14) << e << " " << j;
            }
        }
}

// Axisymmetric run: a symmetry side on the axis is not corrected, yet its
// corner with the neighbouring symmetry side is zeroed; the same side in a
// planar run is corrected.
TEST(Symmetry, SideOnTheAxis) {
    for (bool axi : {true, false}) {
        SCOPED_TRACE(axi ? "axisymmetric" : "planar");
        start_up(rect_mesh(1, 1, 0.0, 1.0, 0.0, 1.0, 1, 2, 3, 1),
                 "gvar_n 5\nbtag 1 vel 5\nbtag 2 vel 1 0.0 0.0\nbtag 3 vel 1 1.0 0.0\n");
        parameters::AXISYMMETRIC = axi;
        build_symmetry_operators();
        Fields f = hand_built();
        const Fields old = hand_built();
        correct(f);
        parameters::AXISYMMETRIC = false;
        const int n = parameters::N;
        const int corner = mesh::ELEM_NUM_MAP(1, 1, 1);
        EXPECT_EQ(f.u[mesh::GLOBAL_NUMBER_U(corner, 1) - 1], 0.0);
        EXPECT_EQ(f.v[mesh::GLOBAL_NUMBER_V(corner, 1) - 1], 0.0);
        for (int k = 2; k <= n; ++k) {
            const int a = nml_vect::side_node(1, k);
            const double v_new = f.v[mesh::GLOBAL_NUMBER_V(a, 1) - 1];
            const double v_old = old.v[mesh::GLOBAL_NUMBER_V(a, 1) - 1];
            if (axi) {
                EXPECT_NEAR(v_new, v_old, 1e-14) << k;
                EXPECT_NEAR(f.u[mesh::GLOBAL_NUMBER_U(a, 1) - 1], old.u[mesh::GLOBAL_NUMBER_U(a, 1) - 1], 1e-14);
            } else {
                EXPECT_NEAR(v_new, 0.0, 1e-14) << k;
            }
        }
        // The left side is corrected in both runs.
        for (int k = 1; k <= n; ++k)
            EXPECT_NEAR(f.u[mesh::GLOBAL_NUMBER_U(nml_vect::side_node(4, k), 1) - 1], 0.0, 1e-14);
    }
}

// A side system with a zero pivot leaves that side as it was, with no Inf or
// NaN in the velocity.
TEST(Symmetry, SingularSideSystemLeavesTheSide) {
    start_up(rect_mesh(1, 1, 0.0, 1.0, 0.0, 1.0, 1, 2, 3, 4), "gvar_n 5\nbtag 1 vel 5\n" + kWalls);
    build_symmetry_operators();
    nml_vect::NX_2D(3, 1, 1) = 0.0;
    nml_vect::NY_2D(3, 1, 1) = 0.0;
    Fields f = hand_built();
    const Fields old = hand_built();
    correct(f);
    expect_unchanged(old.u, f.u, mesh::NBNDRY_U, "u");
    expect_unchanged(old.v, f.v, mesh::NBNDRY_V, "v");
}

// Concurrent calls on different arrays give what serial calls give.
TEST(Symmetry, ConcurrentCallsEqualSerialCalls) {
    start_up(rect_mesh(3, 2, 0.0, 1.5, 0.0, 1.0, 1, 2, 3, 1),
             "gvar_n 6\nbtag 1 vel 5\nbtag 2 vel 1 0.0 0.0\nbtag 3 vel 1 1.0 0.0\n");
    build_symmetry_operators();
    constexpr int kCalls = 8;
    std::vector<Fields> serial, parallel;
    for (int c = 0; c < kCalls; ++c) {
        serial.push_back(hand_built(1.0 + 0.25 * c));
        parallel.push_back(hand_built(1.0 + 0.25 * c));
    }
    for (auto& f : serial) correct(f);
#pragma omp parallel for num_threads(4) schedule(static, 1)
    for (int c = 0; c < kCalls; ++c) correct(parallel[c]);
    for (int c = 0; c < kCalls; ++c) {
        EXPECT_EQ(parallel[c].u, serial[c].u) << c;
        EXPECT_EQ(parallel[c].v, serial[c].v) << c;
    }
}
