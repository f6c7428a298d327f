// Shared set-up of the viscous-substep and symmetry tests: cases started
// in-process from mesh and configuration texts, the operators a step reads,
// and fields filled from functions of the node coordinates.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/parameters.hpp"
#include "config/config_support.hpp"
#include "core/array.hpp"
#include "mesh/global_number.hpp"
#include "mesh/geometry.hpp"
#include "mesh/mesh.hpp"

namespace diffusion_test {

using Fn = std::function<double(double x, double y)>;

// A mesh file of nx x ny rectangles covering [x0, x1] x [y0, y1]; vertices
// row by row from (x0, y0), elements counter-clockwise; the domain's bottom,
// right, top and left sides carry the given tags (each at least 1).
std::string rect_mesh(int nx, int ny, double x0, double x1, double y0, double y1, int bottom,
                      int right, int top, int left);

// Starts the case up in-process in a temporary folder (the mesh file is
// named "case.msh"; cfg holds every statement but mesh_file).  Console
// output is swallowed.
void start_up(const std::string& mesh_text, const std::string& cfg);

// The element operators the symmetry correction reads: mass weights, inverse
// masses, sparse derivative operators (DERIV_METHOD 1) and side normals.
void build_symmetry_operators();

// INIT of the started case (operators of every field, normals, boundary
// node sets, flow vectors, starting fields), console output swallowed.
void init_case();

// Records the right-hand side of every solve (phase 33) that reaches the
// sparse solver while it lives, then lets the solve run.
class SolveRecorder {
public:
    SolveRecorder();
    ~SolveRecorder();
    SolveRecorder(const SolveRecorder&) = delete;
    SolveRecorder& operator=(const SolveRecorder&) = delete;
    // Right-hand sides in call order.
    static std::vector<std::vector<double>>& calls();
};

// Values of f at the dofs of a numbering (NPEREL, NELEM) of `number` dofs.
std::vector<double> sample(const core::Array<int, 2>& numbering, int number, const Fn& f);

// Fills the three history levels of velocity component c ('u', 'v' or 'w')
// with f at its dofs: the outlet condition of the solves reads them.
void set_velocity_levels(char c, const Fn& f);

// Maximum of |f(x, y) - values(g)| over every dof.
double max_error(const core::Array<int, 2>& numbering, const std::vector<double>& values,
                 const Fn& f);

inline core::View1<double> view(std::vector<double>& v) {
    return core::View1<double>(v.data(), static_cast<long>(v.size()));
}

} // namespace diffusion_test
