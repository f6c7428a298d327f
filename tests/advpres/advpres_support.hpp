// Shared set-up of the advection and pressure tests: rectangular meshes run
// through the real start-up in a temporary folder, the INIT stages the
// substeps need, and nodal fields over the numberings.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "core/array.hpp"

namespace advtest {

struct Point {
    double x = 0.0, y = 0.0, z = 0.0;
};
using Field = std::function<double(const Point&)>;

// An nx x ny mesh of [x0,x1] x [y0,y1] (vertices on the regular grid, then
// moved by `move` when given).  Tags of the bottom, right, top and left sides
// of the rectangle (0: no boundary).
struct Rect {
    double x0 = 0.0, x1 = 1.0, y0 = 0.0, y1 = 1.0;
    int nx = 2, ny = 2;
    std::array<int, 4> tags = {1, 2, 3, 4};
    std::function<Point(const Point&)> move;
};
std::string rect_mesh(const Rect& r);

// A hexahedral fixture (the start-up builds no hexahedral geometry): nx x
// ny x nz boxes of [0,lx] x [0,ly] x [0,lz] with n nodes per side, the node
// positions, mapping derivatives and Jacobians, and numberings of u, v, w, p
// and s with every boundary dof free; the scalar is active.  With `move` the
// mesh vertices are moved and the hexahedral geometry builds the elements
// (straight edges between the moved vertices).
void hex_box(int n, int nx, int ny, int nz, double lx, double ly, double lz,
             const std::function<Point(const Point&)>& move = {});

// Runs the start-up on the mesh text and the configuration lines (the
// mesh_file statement is added), console output swallowed.  Switches such as
// AXISYMMETRIC are reset to their start-up values first.
void start_up(const std::string& mesh_text, const std::string& cfg_lines);

// The INIT stages before stepping: mass weights and inverse masses, the
// derivative operators (method `deriv_method`, no timing), the radial
// arrays, the boundary normals and node sets, the flow vectors and
// right-hand-side vectors.
void prepare_operators(int deriv_method = 1);

// The operator setup of INIT (mass weights, derivative operators with the
// timed choice of method, element operators, condensation and the factorised
// boundary systems of every field).
void prepare_pressure_operators();

// Values of f at the degrees of freedom of a numbering ('u', 'v', 'w', 'p',
// 's'), indexed 1..NUMBER_x.
core::Array<double, 1> nodal(char var, const Field& f);
// Position of degree of freedom g of a numbering.
Point dof_position(char var, int g);
int number(char var);
const core::Array<int, 2>& numbering(char var);

// Fills the element gradient arrays from the given derivative functions
// (nullptr: the array is set to 0); the w pair only when given storage.
struct Gradients {
    Field ux{}, uy{}, vx{}, vy{}, wx{}, wy{};
};
void set_gradients(const Gradients& g);

// Position of element node i ((e-1)*NPEREL + j).
Point node_position(long i);

// The independent WE-weighted mean over a numbering of per-node element
// values value(e, j): sum WE*value / sum WE over the element nodes of each
// degree of freedom.
std::vector<double> weighted_mean(char var, const std::function<double(int e, int j)>& value);

double max_abs_diff(const core::Array<double, 1>& a, const core::Array<double, 1>& b);
double max_abs(const core::Array<double, 1>& a);

} // namespace advtest
