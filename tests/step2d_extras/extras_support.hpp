// Shared set-up of the tests of the scalar task, the body terms and the
// frame terms of the 2D step: small cases started and initialised
// in-process, and fields over the numberings from functions of position.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/array.hpp"
#include "support/dofs.hpp"

namespace extras_test {

using Fn = std::function<double(double x, double y)>;

// A mesh file of nx x ny rectangles covering [x0, x1] x [y0, y1]; elements
// counter-clockwise; the domain's bottom, right, top and left sides carry
// the given tags (each at least 1).
std::string rect_mesh(int nx, int ny, double x0, double x1, double y0, double y1, int bottom,
                      int right, int top, int left);

// Starts the case up in-process in a temporary folder ("case.msh"; cfg holds
// every statement but mesh_file) with the run switches back at their
// start-up values, then runs INIT (the flow vectors made anew) on
// NUM_THREADS = 2.  Console output is swallowed.  axisymmetric is set before INIT, and before_init
// (when given) runs right before INIT, to change settings INIT reads.
void start_case(const std::string& mesh_text, const std::string& cfg, bool axisymmetric = false,
                const std::function<void()>& before_init = {});

using test_support::dof_position;
using test_support::number;
using test_support::Point;

// f at every dof of a numbering, 1..NUMBER_x.
void fill(core::Array<double, 1>& a, char var, const Fn& f);

// A compiled expression of "t x y z p rkv sr".
int compile(const std::string& text);

} // namespace extras_test
