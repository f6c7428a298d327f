// Normals and node sets on meshes built by the real start-up from the case
// files: the automatically curved disc and a 2 x 2 channel.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>
#include <string>

#include "config/config_support.hpp"
#include "mesh/bmaps.hpp"
#include "normals/normals_support.hpp"
#include "operators/nml_vect.hpp"
#include "timeint/neumann_sets.hpp"

using namespace normals_test;
using namespace ti_initialization;

namespace {

// The counts of the boundary maps, as INIT passes them.
Counts start_up_counts() {
    Counts c;
    const int nbndry[5] = {mesh::NBNDRY_U, mesh::NBNDRY_V, mesh::NBNDRY_W, mesh::NBNDRY_P, mesh::NBNDRY_S};
    const int nmh[5] = {mesh::NMH_U, mesh::NMH_V, mesh::NMH_W, mesh::NMH_P, mesh::NMH_S};
    for (int v = 0; v < 5; ++v) {
        c.nbndry[v] = nbndry[v];
        c.nmh[v] = nmh[v];
    }
    return c;
}

void start_up(const std::string& mesh_name, const std::string& mesh_text, const std::string& cfg) {
    cfgtest::reset_start_up_state();
    cfgtest::WorkDir dir;
    dir.write(mesh_name, mesh_text);
    dir.write("tarno.cfg", cfg);
    testing::internal::CaptureStdout();
    mesh::GET_CFG_INFO();
    testing::internal::GetCapturedStdout();
}

// The unit disc: a central square and four outer quadrilaterals whose outer
// sides (side 1) carry tag 1, curved automatically.
std::string disc_mesh() {
    const std::string c = "0.70710678118654757";
    return "8\n"
           "-0.5 -0.5 1\n0.5 -0.5 2\n0.5 0.5 3\n-0.5 0.5 4\n"
           "-" + c + " -" + c + " 5\n" + c + " -" + c + " 6\n" + c + " " + c + " 7\n-" + c + " " + c + " 8\n"
           "5\n"
           "1 1 2 3 4 0 0 0 0 1\n"
           "2 5 6 2 1 1 0 0 0 1\n"
           "3 6 7 3 2 1 0 0 0 1\n"
           "4 7 8 4 3 1 0 0 0 1\n"
           "5 8 5 1 4 1 0 0 0 1\n";
}

} // namespace

// On the curved circle the side lengths sum to the circumference, the
// normals turn radial, and the high-order pressure set's weighted normals
// integrate x n_x to the disc's area, all converging with N.
TEST(StartUpSets, CurvedDiscConverges) {
    const double pi = std::numbers::pi;
    double length_err[2] = {}, area_err[2] = {}, radial_err[2] = {};
    const int NS[2] = {5, 9};
    for (int t = 0; t < 2; ++t) {
        const int n = NS[t];
        start_up("disc.msh", disc_mesh(),
                 "mesh_file disc.msh\ngvar_n " + std::to_string(n) + "\nbtag 1 vel 1 0.0 0.0\ngvar_curve 1\n");
        ASSERT_EQ(parameters::N, n);
        nml_vect::MAKE_NORMAL_VECTOR_2D();
        double length = 0.0;
        for (int e = 2; e <= 5; ++e)
            for (int i = 1; i <= n; ++i) {
                length += mesh::WI(i) * nml_vect::N_MAG_2D(i, 1, e);
                const long m = (e - 1) * mesh::NPEREL + nml_vect::side_node(1, i);
                const double x = mesh::LOCAL_X(m), y = mesh::LOCAL_Y(m);
                const double mag = nml_vect::N_MAG_2D(i, 1, e);
                radial_err[t] = std::max(radial_err[t], std::hypot(nml_vect::NX_2D(i, 1, e) / mag - x,
                                                                   nml_vect::NY_2D(i, 1, e) / mag - y));
            }
        length_err[t] = std::fabs(length - 2 * pi);

        build_all_sets(start_up_counts(), false);
        // Every skeleton node is free for p: all are in the set.
        EXPECT_EQ(parameters::NUM_PBC_NODES, mesh::NMH_P);
        EXPECT_EQ(mesh::NMH_P, mesh::NBNDRY_P);
        double xnx = 0.0, ynx = 0.0, sum_nx = 0.0;
        for (int k = 1; k <= parameters::NUM_PBC_NODES; ++k) {
            const int el = PBC.INDX_EL(k);
            xnx += mesh::LOCAL_X(el) * PBC.NML_X(k);
            ynx += mesh::LOCAL_Y(el) * PBC.NML_X(k);
            sum_nx += PBC.NML_X(k);
        }
        area_err[t] = std::fabs(xnx - pi);
        EXPECT_NEAR(ynx, 0.0, 1e-13);
        EXPECT_NEAR(sum_nx, 0.0, 1e-13);
        // The velocity is Dirichlet on the circle: no outlet or gradient set.
        EXPECT_EQ(parameters::NUM_UOUTLETBC_NODES, 0);
        EXPECT_EQ(parameters::NUM_UNBC_NODES, 0);
    }
    EXPECT_LT(length_err[1], length_err[0] / 100);
    EXPECT_LT(area_err[1], area_err[0] / 100);
    EXPECT_LT(radial_err[1], radial_err[0] / 100);
    EXPECT_LT(length_err[1], 1e-6);
}

// A 2 x 2 mesh of the unit square at N = 5: walls and inlet with Dirichlet
// velocity, the right side an outlet for the velocity with Dirichlet
// pressure.
TEST(StartUpSets, ChannelCountsFromTheBoundaryMaps) {
    // Vertices row by row from (0, 0); tag 1 walls and inlet, 2 the outlet.
    const std::string msh =
        "9\n"
        "0.0 0.0 1\n0.5 0.0 2\n1.0 0.0 3\n"
        "0.0 0.5 4\n0.5 0.5 5\n1.0 0.5 6\n"
        "0.0 1.0 7\n0.5 1.0 8\n1.0 1.0 9\n"
        "4\n"
        "1 1 2 5 4 1 0 0 1 1\n"
        "2 2 3 6 5 1 2 0 0 1\n"
        "3 4 5 8 7 0 0 1 1 1\n"
        "4 5 6 9 8 0 2 1 0 1\n";
    start_up("square.msh", msh,
             "mesh_file square.msh\ngvar_n 5\nbtag 1 vel 1 0.0 0.0\nbtag 2 vel 3\nbtag 2 p 1 0.0\n");
    ASSERT_EQ(mesh::BNDRY_ID(2), 3331);
    ASSERT_EQ(mesh::NBNDRY_P, 45);
    nml_vect::MAKE_NORMAL_VECTOR_2D();
    build_all_sets(start_up_counts(), parameters::SCALAR_ACTIVE);
    EXPECT_EQ(parameters::NUM_PBC_NODES, 36);
    EXPECT_EQ(parameters::NUM_UOUTLETBC_NODES, 7);
    EXPECT_EQ(parameters::NUM_VOUTLETBC_NODES, 7);
    EXPECT_EQ(parameters::NUM_WOUTLETBC_NODES, 7);
    EXPECT_EQ(parameters::NUM_POUTLETBC_NODES, 0);
    EXPECT_EQ(parameters::NUM_SOUTLETBC_NODES, 0);
    for (int k = 1; k <= 7; ++k) {
        EXPECT_EQ(mesh::LOCAL_X(UOUTLETBC.INDX_EL(k)), 1.0);
        EXPECT_LE(UOUTLETBC.INDX_U(k), mesh::NMH_U);
        // The outlet's pressure is Dirichlet, so no p list is kept there; its
        // v numbers are free as well.
        EXPECT_LE(UOUTLETBC.INDX_V(k), mesh::NMH_V);
    }
    std::set<int> own(PBC.INDX_P.begin(), PBC.INDX_P.end());
    EXPECT_EQ(static_cast<int>(own.size()), 36);
    EXPECT_LE(*own.rbegin(), mesh::NMH_P);
}
