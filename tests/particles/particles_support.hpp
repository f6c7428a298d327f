// Shared set-up of the particle tracker tests: meshes with their geometry,
// particles placed by hand, and first-stage parametric velocities of a
// uniform physical flow.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "core/console.hpp"
#include "core/parameters.hpp"
#include "geometry2d/geometry2d_support.hpp"
#include "geometry3d/geometry3d_support.hpp"
#include "locate/locate_support.hpp"
#include "mesh/geometry.hpp"
#include "mesh/geometry3d.hpp"
#include "mesh/mesh.hpp"
#include "particles/ptcl_adjacency.hpp"
#include "particles/ptcl_state.hpp"
#include "particles/ptcl_vel_storage.hpp"
#include "particles/ptcl_walk.hpp"

namespace ptcl_test {

struct Ptcl {
    int e;
    double xi1, xi2, xi3;
};

// The particle set: the five arrays with one entry per particle.
inline void set_particles(const std::vector<Ptcl>& p) {
    using namespace ptcl_tracking_data;
    const int n = static_cast<int>(p.size());
    NUM_PTCLS = n;
    for (auto* a : {&PTCL_ELEM, &PTCL_ID}) {
        a->deallocate();
        a->allocate(n);
    }
    for (auto* a : {&PTCL_XI1, &PTCL_XI2, &PTCL_XI3}) {
        a->deallocate();
        a->allocate(n);
    }
    for (int i = 1; i <= n; ++i) {
        const Ptcl& q = p[static_cast<size_t>(i - 1)];
        PTCL_ELEM(i) = q.e;
        PTCL_XI1(i) = q.xi1;
        PTCL_XI2(i) = q.xi2;
        PTCL_XI3(i) = q.xi3;
        PTCL_ID(i) = i;
    }
}

// The stage-one rates of xi1, xi2 (xi3) at every element node of a uniform
// physical velocity (u, v[, w]) on the run's mesh: d(xi1)/dt = Z2D1 u +
// Z2D2 v (+ Z2D3 w), d(xi2)/dt from Z1D*, d(xi3)/dt from Z3D*.
inline void uniform_flow(double u, double v, double w = 0.0) {
    using namespace ptcl_tracking_data;
    const long n = mesh::NEL_NODES;
    for (auto* a : {&U_XI1_N1, &U_XI2_N1, &U_XI3_N1}) {
        a->deallocate();
        a->allocate(n);
    }
    const bool hex = mesh::NDIM == 3;
    for (long i = 1; i <= n; ++i) {
        U_XI1_N1(i) = mesh::Z2D1(i) * u + mesh::Z2D2(i) * v + (hex ? mesh::Z2D3(i) * w : 0.0);
        U_XI2_N1(i) = mesh::Z1D1(i) * u + mesh::Z1D2(i) * v + (hex ? mesh::Z1D3(i) * w : 0.0);
        U_XI3_N1(i) = hex ? mesh::Z3D1(i) * u + mesh::Z3D2(i) * v + mesh::Z3D3(i) * w : 0.0;
    }
}

// Parametric rates that are the same constants at every node.
inline void constant_rates(double r1, double r2, double r3 = 0.0) {
    using namespace ptcl_tracking_data;
    const long n = mesh::NEL_NODES;
    const double r[3] = {r1, r2, r3};
    int k = 0;
    for (auto* a : {&U_XI1_N1, &U_XI2_N1, &U_XI3_N1}) {
        a->deallocate();
        a->allocate(n);
        a->fill(r[k++]);
    }
}

inline void set_interval(double dt, int steps) {
    parameters::DT = dt;
    parameters::TRACK_STEPS = steps;
}

struct Walk {
    int e = -1;
    std::array<double, 3> xi{};
    std::string out;
};

// The walk of particle p with the caller's coordinates preset to `pre`.
inline Walk walk(int p, std::array<double, 3> pre = {7.0, 7.0, 7.0}) {
    Walk w;
    w.xi = pre;
    testing::internal::CaptureStdout();
    ptcl_tracking::GUIDED_SEARCH(p, w.e, w.xi[0], w.xi[1], mesh::NDIM == 3 ? &w.xi[2] : nullptr);
    core::out_flush();
    w.out = testing::internal::GetCapturedStdout();
    return w;
}

} // namespace ptcl_test
