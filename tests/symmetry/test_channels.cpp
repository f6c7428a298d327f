// A channel that is mirror-symmetric about its centreline, computed whole and
// as its lower half with a symmetry centreline: started from rest with the
// same inflow, the half channel reproduces the whole one at every step, with
// the channel along x (the centreline holds v) and rotated by 30 degrees (the
// centreline couples u and v).
#include <ostream>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "symmetry/symmetry_support.hpp"

namespace {

using namespace step2d_test;
using symmetry_test::turned_mesh;

const double PI = 3.14159265358979323846;

std::string num(double x) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", x);
    return std::string("(") + buf + ")";
}

// Inflow 1 (parabola across the channel, along its axis), walls 2, outlet 3
// with p = 0, symmetry 4.
std::string channel_cfg(double theta, double dt) {
    const std::string c = num(std::cos(theta)), s = num(std::sin(theta));
    const std::string across = "(-x*" + s + "+y*" + c + ")";
    const std::string profile = "(1-" + across + "^2)";
    return "gvar_n 9\ngvar_rkv 10\ngvar_dt " + std::to_string(dt) + "\n" +
           "btag 1 vel 1 '" + profile + "*" + c + "' '" + profile + "*" + s + "'\n" +
           "btag 2 vel 1 0.0 0.0\n"
           "btag 3 vel 2 0.0 0.0\nbtag 3 p 1 0.0\n"
           "btag 4 vel 5\n";
}

using Key = std::pair<long long, long long>;
Key key_of(double x, double y) { return {std::llround(x * 1e8), std::llround(y * 1e8)}; }

struct Snapshot {
    std::map<Key, std::pair<double, double>> velocity;  // by node position
    double scale = 0.0;                                  // largest velocity component
};

Snapshot snapshot() {
    Snapshot s;
    for (int d = 1; d <= mesh::NUMBER_U; ++d) {
        const int g = mesh::INDX_U_TO_X(d);
        s.velocity[key_of(mesh::GLOBAL_X(g), mesh::GLOBAL_Y(g))].first = ti_vect::U_G3(d);
        s.scale = std::max(s.scale, std::fabs(ti_vect::U_G3(d)));
    }
    for (int d = 1; d <= mesh::NUMBER_V; ++d) {
        const int g = mesh::INDX_V_TO_X(d);
        s.velocity[key_of(mesh::GLOBAL_X(g), mesh::GLOBAL_Y(g))].second = ti_vect::V_G3(d);
        s.scale = std::max(s.scale, std::fabs(ti_vect::V_G3(d)));
    }
    return s;
}

// Largest difference of the half channel's velocity from the whole one's at
// the same nodes, relative to the whole channel's largest component.
double difference(const Snapshot& whole, const Snapshot& half) {
    double worst = 0.0;
    for (const auto& [k, uv] : half.velocity) {
        const auto it = whole.velocity.find(k);
        if (it == whole.velocity.end()) {
            ADD_FAILURE() << "half channel node not in the whole channel";
            return INFINITY;
        }
        worst = std::max(worst, std::fabs(uv.first - it->second.first));
        worst = std::max(worst, std::fabs(uv.second - it->second.second));
    }
    return worst / whole.scale;
}

// Runs the whole channel ([0,4] x [-1,1] in 4 x 2 elements) and its lower
// half ([0,4] x [0,1] in 4 x 1) from rest for `steps` steps; returns the
// largest relative difference over the steps.
double half_versus_whole(double theta, int order, double dt, int steps) {
    std::vector<Snapshot> whole;
    {
        Case c(turned_mesh(4, 2, 0.0, 4.0, -1.0, 1.0, {2, 3, 2, 1}, theta), channel_cfg(theta, dt));
        parameters::ORDER_VELOCITY = order;
        parameters::ORDER_PRESSURE = order - 1;
        c.init();
        for (int k = 0; k < steps; ++k) {
            c.step(1);
            whole.push_back(snapshot());
        }
    }
    double worst = 0.0;
    {
        Case c(turned_mesh(4, 1, 0.0, 4.0, 0.0, 1.0, {4, 3, 2, 1}, theta), channel_cfg(theta, dt));
        EXPECT_TRUE(parameters::SYMMETRY_BC_ACTIVE);
        parameters::ORDER_VELOCITY = order;
        parameters::ORDER_PRESSURE = order - 1;
        c.init();
        for (int k = 0; k < steps; ++k) {
            c.step(1);
            const double d = difference(whole[static_cast<size_t>(k)], snapshot());
            worst = std::max(worst, d);
        }
    }
    return worst;
}

struct ChannelCase {
    double degrees;
    int order;
};

// Test names and listings show the case by name, not its bytes.
void PrintTo(const ChannelCase& c, std::ostream* os) { *os << c.degrees << "_degrees_order_" << c.order; }

class HalfChannel : public testing::TestWithParam<ChannelCase> {};

TEST_P(HalfChannel, ReproducesTheWholeChannelFromRestAtEveryStep) {
    const ChannelCase cc = GetParam();
    const double d = half_versus_whole(cc.degrees * PI / 180.0, cc.order, 0.01, 60);
    RecordProperty("largest_relative_difference", std::to_string(d));
    EXPECT_LE(d, 1e-8) << cc.degrees << " degrees, order " << cc.order;
}

INSTANTIATE_TEST_SUITE_P(AlongXAndTurned, HalfChannel,
                         testing::Values(ChannelCase{0.0, 2}, ChannelCase{0.0, 3}, ChannelCase{30.0, 2},
                                         ChannelCase{30.0, 3}));

} // namespace
