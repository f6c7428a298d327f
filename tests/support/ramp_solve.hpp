// The harness of the ramp-solve tests of every kind of run: the first steps
// of a start take the lower time orders, whose solves go through INIT's
// operators by conjugate gradients; their fields must be those of the direct
// solves of operators built for each lower order (element::
// ITERATE_LOWER_ORDERS cleared), step by step.  A test says how its case
// starts, how it steps and which groups of its arrays it compares.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "core/array.hpp"
#include "operators/element_orders.hpp"
#include "timeint/ti_diffusion.hpp"

namespace ramp_solve_test {

// The groups of arrays compared after one step (a group's difference is
// relative to its largest entry, as the iteration's tolerance is).
using Levels = std::vector<std::vector<double>>;

struct FirstSteps {
    std::vector<Levels> steps;   // the groups after each step
    int most_iterations = 0;     // the largest iteration count of a step
};

// Appends the entries of A (a complex entry as its two parts).
template <int R>
void append(std::vector<double>& v, const core::Array<double, R>& a) {
    v.insert(v.end(), a.data(), a.data() + a.size());
}
template <int R>
void append(std::vector<double>& v, const core::Array<std::complex<double>, R>& a) {
    const double* d = reinterpret_cast<const double*>(a.data());
    v.insert(v.end(), d, d + 2 * a.size());
}
template <typename A, typename... More>
std::vector<double> joined(const A& a, const More&... more) {
    std::vector<double> v;
    append(v, a);
    (append(v, more), ...);
    return v;
}

// STEPS steps of the case that START sets up and initialises (it returns
// what must live while the case steps), each by STEP(running), the groups
// taken by SNAP() after each; with ITERATE the lower orders are solved by
// iteration, else by their own operators.
template <typename Start, typename Step, typename Snap>
FirstSteps first_steps(bool iterate, int steps, Start&& start, Step&& step, Snap&& snap) {
    element::ITERATE_LOWER_ORDERS = iterate;
    FirstSteps r;
    auto running = start();
    for (int k = 0; k < steps; ++k) {
        ti_diffusion::LAST_RAMP_ITERATIONS = 0;
        step(running);
        r.most_iterations = std::max(r.most_iterations, ti_diffusion::LAST_RAMP_ITERATIONS.load());
        r.steps.push_back(snap());
    }
    element::ITERATE_LOWER_ORDERS = true;
    return r;
}

// max |a - b| / max |b|.
inline double relative_difference(const std::vector<double>& a, const std::vector<double>& b) {
    double d = 0.0, m = 0.0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        d = std::max(d, std::fabs(a[i] - b[i]));
        m = std::max(m, std::fabs(b[i]));
    }
    return m > 0.0 ? d / m : d;
}

// The assembly drops condensed entries below 1e-11, which of them depends on
// the Helmholtz constant: a lower order's own operators differ from INIT's
// plus the diagonal change by such entries, and the fields by some 1e-12 of
// their size; the iteration itself ends at 1e-14.
constexpr double TOLERANCE = 2e-11;

// The iterated run against the direct one: the direct run never iterates,
// the iterated one at least once and at most 20 times in a step (the
// preconditioned operator has a condition number of at most 11/6), and
// every group of every step agrees within its tolerance (TOLERANCES by
// group; TOLERANCE past their end).
inline void expect_direct_fields(const FirstSteps& direct, const FirstSteps& iterated,
                                 std::span<const double> tolerances = {}) {
    ASSERT_EQ(direct.steps.size(), iterated.steps.size());
    EXPECT_EQ(direct.most_iterations, 0);
    EXPECT_GE(iterated.most_iterations, 1);
    EXPECT_LE(iterated.most_iterations, 20);
    for (size_t k = 0; k < direct.steps.size(); ++k) {
        SCOPED_TRACE("step " + std::to_string(k + 1));
        ASSERT_EQ(direct.steps[k].size(), iterated.steps[k].size());
        for (size_t g = 0; g < direct.steps[k].size(); ++g) {
            const double tolerance = g < tolerances.size() ? tolerances[g] : TOLERANCE;
            EXPECT_FALSE(direct.steps[k][g].empty()) << "group " << g;
            EXPECT_EQ(direct.steps[k][g].size(), iterated.steps[k][g].size()) << "group " << g;
            EXPECT_LE(relative_difference(iterated.steps[k][g], direct.steps[k][g]), tolerance) << "group " << g;
        }
    }
}

} // namespace ramp_solve_test
