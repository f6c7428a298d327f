// Shared set-up of the perturbation-step tests: rectangular cases started
// and initialised in-process with perturbation fields, fields over the
// numberings from functions of position, and the run switches put back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/array.hpp"
#include "support/dofs.hpp"

namespace pertstep_test {

using Fn = std::function<double(double x, double y)>;

// A mesh file of nx x ny rectangles covering [x0, x1] x [y0, y1]; the
// bottom, right, top and left sides carry the given tags (each at least 1).
std::string rect_mesh(int nx, int ny, double x0, double x1, double y0, double y1, int bottom, int right,
                      int top, int left);

// Starts the case up in-process in a temporary folder ("case.msh"; cfg holds
// every statement but mesh_file) with the run switches at their start-up
// values, declares one perturbation field per wavenumber, runs before_init
// (when given) and INIT on NUM_THREADS = 2, all output swallowed, then
// fixes the derivative method to the sparse one.  With a seed the random
// start of the fields is that seed's (else a fixed one).
void start_case(const std::string& mesh_text, const std::string& cfg, const std::vector<double>& wavenumbers,
                bool axisymmetric = false, const std::function<void()>& before_init = {},
                std::optional<std::uint64_t> seed = std::nullopt);

// Run switches and perturbation state back at their start-up values.
void reset_switches();

using test_support::dof_position;
using test_support::number;
using test_support::Point;

// Column k of a perturbation array := f at every dof of numbering var.
void fill_column(core::Array<double, 2>& a, int k, char var, const Fn& f);
// Levels G0 .. G3 of column k := the same f.
void fill_levels(core::Array<double, 2>* const (&levels)[4], int k, char var, const Fn& f);

// STEP n of the 2D step loop, console output returned.
std::string steps(int n, bool forward = true);

// WE-weighted inner product of column k of a and column l of b over the
// element nodes of numbering var.
double inner(const core::Array<double, 2>& a, int k, const core::Array<double, 2>& b, int l, char var);

} // namespace pertstep_test
