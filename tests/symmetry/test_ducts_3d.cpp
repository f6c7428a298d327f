// A duct that is mirror-symmetric about a midplane, computed whole and as
// its half with a symmetry face on that plane: started from rest with the
// same inflow, the half duct reproduces the whole one at every shared node,
// with the plane y = 0 or z = 0 (the symmetry face holds v or w), with both
// (a quarter duct, whose edge along x holds v and w), and with the plane
// y = 0 of a duct turned about z (the face's normal couples u and v) and
// then tilted about x (it couples u, v and w).
#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <tuple>

#include "operators/symmetry_rows.hpp"
#include "step3d/step3d_support.hpp"

namespace {

using namespace step3d_test;

struct DuctCase {
    const char* name;
    int n;
    double rkv, dt;
    int steps;
    bool plug;       // plug inflow u = 1, else (1 - y^2)(1 - z^2)
    char cut;        // the midplane: 'z' (z = 0), 'y' (y = 0), or 'q' (both: a quarter duct)
    double degrees;  // the duct turned about z,
    double tilt;     // then about x
};

// The rotation of the case: about z by `degrees`, then about x by `tilt`.
P3 turned(const DuctCase& c, const P3& p) {
    const double t = c.degrees * PI / 180.0, a = c.tilt * PI / 180.0;
    const P3 q = {std::cos(t) * p[0] - std::sin(t) * p[1], std::sin(t) * p[0] + std::cos(t) * p[1], p[2]};
    return {q[0], std::cos(a) * q[1] - std::sin(a) * q[2], std::sin(a) * q[1] + std::cos(a) * q[2]};
}

// Its inverse.
P3 unturned(const DuctCase& c, const P3& p) {
    const double t = c.degrees * PI / 180.0, a = c.tilt * PI / 180.0;
    const P3 q = {p[0], std::cos(a) * p[1] + std::sin(a) * p[2], -std::sin(a) * p[1] + std::cos(a) * p[2]};
    return {std::cos(t) * q[0] + std::sin(t) * q[1], -std::sin(t) * q[0] + std::cos(t) * q[1], q[2]};
}

// x in [0,3], y and z in [-1,1]: inflow at x = 0 (tag 1), walls (2), outlet
// with p = 0 at x = 3 (3); the half duct has the symmetry face (4) on the
// midplane.
std::string duct_mesh(const DuctCase& c, bool half) {
    const auto turn = [&c](const P3& p) { return turned(c, p); };
    if (!half) return box(3, 2, 2, {0, -1, -1}, {3, 1, 1}, {1, 3, 2, 2, 2, 2}, turn).text();
    if (c.cut == 'z') return box(3, 2, 1, {0, -1, 0}, {3, 1, 1}, {1, 3, 2, 2, 4, 2}, turn).text();
    if (c.cut == 'q') return box(3, 1, 1, {0, 0, 0}, {3, 1, 1}, {1, 3, 4, 2, 4, 2}, turn).text();
    return box(3, 1, 2, {0, 0, -1}, {3, 1, 1}, {1, 3, 4, 2, 2, 2}, turn).text();
}

std::string duct_cfg(const DuctCase& c) {
    const P3 along = turned(c, {1.0, 0.0, 0.0});
    std::ostringstream s;
    s.precision(17);
    s << "gvar_n " << c.n << "\ngvar_rkv " << c.rkv << "\ngvar_dt " << c.dt << "\n";
    if (c.plug)
        s << "btag 1 vel 1 '" << num(along[0]) << "' '" << num(along[1]) << "' '" << num(along[2]) << "'\n";
    else
        s << "btag 1 vel 1 '(1-y*y)*(1-z*z)' 0.0 0.0\n";
    s << "btag 2 vel 1 0.0 0.0 0.0\nbtag 3 vel 2 0.0 0.0 0.0\nbtag 3 p 1 0.0\nbtag 4 vel 5\n";
    return s.str();
}

using Key = std::tuple<long long, long long, long long>;
Key key_of(int g) {
    return {std::llround(mesh::GLOBAL_X(g) * 1e8), std::llround(mesh::GLOBAL_Y(g) * 1e8),
            std::llround(mesh::GLOBAL_Z(g) * 1e8)};
}

struct Snapshot {
    std::map<Key, std::array<double, 4>> values;  // u, v, w, p by node position
    double scale = 0.0;                           // largest velocity component
};

Snapshot run_duct(const DuctCase& dc, bool half) {
    Case c(duct_mesh(dc, half), duct_cfg(dc));
    c.init();
    EXPECT_EQ(parameters::SYMMETRY_BC_ACTIVE, half);
    step3(dc.steps);
    Snapshot s;
    const core::Array<double, 1>* field[4] = {&ti_vect::U_G3, &ti_vect::V_G3, &ti_vect::W_G3, &ti_vect::P_G};
    const core::Array<int, 1>* to_x[4] = {&mesh::INDX_U_TO_X, &mesh::INDX_V_TO_X, &mesh::INDX_W_TO_X,
                                          &mesh::INDX_P_TO_X};
    for (int k = 0; k < 4; ++k)
        for (long d = 1; d <= field[k]->size(); ++d) {
            auto& v = s.values[key_of((*to_x[k])(d))];
            v[static_cast<size_t>(k)] = (*field[k])(d);
            if (k < 3) s.scale = std::max(s.scale, std::fabs((*field[k])(d)));
        }
    return s;
}

void PrintTo(const DuctCase& c, std::ostream* os) { *os << c.name; }

class HalfDuct : public testing::TestWithParam<DuctCase> {};

TEST_P(HalfDuct, ReproducesTheWholeDuctAtEverySharedNode) {
    const DuctCase dc = GetParam();
    const Snapshot whole = run_duct(dc, false);
    const Snapshot half = run_duct(dc, true);
    ASSERT_GT(whole.scale, 0.9);  // the flow has developed
    double velocity = 0.0, pressure = 0.0, on_plane = 0.0;
    for (const auto& [k, h] : half.values) {
        const auto it = whole.values.find(k);
        ASSERT_NE(it, whole.values.end()) << "half duct node not in the whole duct";
        const auto& w = it->second;
        double d = 0.0;
        for (int c = 0; c < 3; ++c) d = std::max(d, std::fabs(h[static_cast<size_t>(c)] - w[static_cast<size_t>(c)]));
        velocity = std::max(velocity, d);
        pressure = std::max(pressure, std::fabs(h[3] - w[3]));
        // On a midplane of the unturned duct the node lies at y = 0 or z = 0.
        const P3 p = unturned(dc, {std::get<0>(k) * 1e-8, std::get<1>(k) * 1e-8, std::get<2>(k) * 1e-8});
        const bool plane = (dc.cut != 'y' && std::fabs(p[2]) < 1e-7) || (dc.cut != 'z' && std::fabs(p[1]) < 1e-7);
        if (plane) on_plane = std::max(on_plane, d);
    }
    RecordProperty("velocity_difference", testing::PrintToString(velocity / whole.scale));
    RecordProperty("pressure_difference", testing::PrintToString(pressure / whole.scale));
    EXPECT_LE(velocity / whole.scale, 1e-8) << dc.name << " (on the plane " << on_plane / whole.scale << ")";
    EXPECT_LE(on_plane / whole.scale, 1e-8) << dc.name;
    EXPECT_LE(pressure / whole.scale, 1e-8) << dc.name;
}

INSTANTIATE_TEST_SUITE_P(
    Ducts, HalfDuct,
    testing::Values(DuctCase{"plug_z_N6", 6, 50.0, 0.005, 40, true, 'z', 0.0, 0.0},
                    DuctCase{"plug_z_N8", 8, 50.0, 0.005, 40, true, 'z', 0.0, 0.0},
                    DuctCase{"plug_y_N6", 6, 50.0, 0.005, 40, true, 'y', 0.0, 0.0},
                    DuctCase{"plug_y_N8", 8, 50.0, 0.005, 40, true, 'y', 0.0, 0.0},
                    DuctCase{"profile_z_N6", 6, 10.0, 0.01, 50, false, 'z', 0.0, 0.0},
                    DuctCase{"profile_quarter_N6", 6, 10.0, 0.01, 50, false, 'q', 0.0, 0.0},
                    DuctCase{"plug_turned_y_N6", 6, 50.0, 0.005, 40, true, 'y', 30.0, 0.0},
                    DuctCase{"plug_turned_y_N8", 8, 50.0, 0.005, 40, true, 'y', 30.0, 0.0},
                    DuctCase{"plug_turned_tilted_y_N6", 6, 50.0, 0.005, 40, true, 'y', 30.0, 20.0}),
    [](const testing::TestParamInfo<DuctCase>& i) { return std::string(i.param.name); });

} // namespace

namespace {

// Too many constraints for the dense constraint matrix: the turned plane is
// corrected after the solves instead, and its normal velocity still
// vanishes at every node of the plane.
TEST(TurnedHalfDuct, PastTheConstraintLimitThePlaneIsCorrectedAfterTheSolves) {
    const DuctCase dc{"limited", 6, 50.0, 0.005, 10, true, 'y', 30.0, 0.0};
    const int limit = symmetry_rows::OBLIQUE_LIMIT;
    symmetry_rows::OBLIQUE_LIMIT = 0;
    Case c(duct_mesh(dc, true), duct_cfg(dc));
    c.init();
    symmetry_rows::OBLIQUE_LIMIT = limit;
    EXPECT_TRUE(symmetry_rows::CORRECT_AFTER_SOLVES);
    EXPECT_EQ(symmetry_rows::NUM_OBLIQUE, 0);
    step3(dc.steps);
    const P3 n = turned(dc, {0.0, 1.0, 0.0});
    double normal = 0.0, scale = 0.0;
    for (int d = 1; d <= mesh::NUMBER_U; ++d) {
        const int g = mesh::INDX_U_TO_X(d);
        const P3 p = unturned(dc, {mesh::GLOBAL_X(g), mesh::GLOBAL_Y(g), mesh::GLOBAL_Z(g)});
        const double u = ti_vect::U_G3(d), v = ti_vect::V_G3(mesh::INDX_X_TO_V(g)), w = ti_vect::W_G3(mesh::INDX_X_TO_W(g));
        ASSERT_TRUE(std::isfinite(u) && std::isfinite(v) && std::isfinite(w));
        scale = std::max(scale, std::sqrt(u * u + v * v + w * w));
        if (std::fabs(p[1]) < 1e-9) normal = std::max(normal, std::fabs(n[0] * u + n[1] * v + n[2] * w));
    }
    EXPECT_GT(scale, 0.9);
    EXPECT_LE(normal, 1e-10 * scale);
}

} // namespace
