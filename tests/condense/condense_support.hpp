// Shared fixtures of the condensation tests: small quadrilateral and
// hexahedral meshes with their numberings, element Laplacian and mass
// matrices formed independently of the element-operator module, the
// condensed blocks computed by plain dense algebra, the uncondensed global
// system for reference solves, and console capture.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/array.hpp"
#include "operators/team_layouts.hpp"
#include "operators/interior_tensor.hpp"
#include "operators/mat_ops.hpp"

namespace cx {

struct Point {
    double x = 0.0, y = 0.0, z = 0.0;
};
using Deform = std::function<Point(const Point&)>;

// ---- meshes ----------------------------------------------------------------------------
// Sets the run's sizes for an nx x ny quadrilateral mesh of [x0,x1] x [y0,y1]
// (or nx x ny x nz hexahedra of the box with [z0,z1]) with n nodes per side,
// builds the local map, the reference rule and the geometry numbering, and
// places every element node (optionally moved by deform, which must keep
// shared nodes shared).  Variables u, v, w, p get numberings with every
// boundary dof free; call set_dirichlet to change that.
void box_mesh_2d(int n, int nx, int ny, double x0 = 0.0, double x1 = 1.0, double y0 = 0.0,
                 double y1 = 1.0, const Deform& deform = {});
void box_mesh_3d(int n, int nx, int ny, int nz);

// Position of local node j of element e.
Point node(int j, int e);

// Renumbers the boundary dofs of variable var ('u', 'v', 'w', 'p', 's') so
// that the nodes where is_dirichlet holds come last; returns NMD.  Rebuilds
// the variable's element numbering, its count and every occurrence list.
int set_dirichlet(char var, const std::function<bool(const Point&)>& is_dirichlet);
// Joins the boundary dofs at x = x0 with those at x = x1 (same y), for every
// variable, before any Dirichlet renumbering.
void make_periodic_in_x(double x0, double x1);

// Number of boundary dofs of a variable, its Dirichlet count, its boundary
// map and element numbering.
int nbndry(char var);
int nmd(char var);
int number(char var);
const core::Array<int, 1>& bmap(char var);
int global_dof(char var, int j, int e);

// ---- element operators -------------------------------------------------------------------
// Element stiffness (Laplacian) matrices K_e (NPEREL x NPEREL per element,
// column by column, local node order) and the mass weights W (element-node
// layout), from the GLL rule and the node positions.
struct ElementMatrices {
    std::vector<double> K;  // (i, j, e) at (i-1) + (j-1)*NPEREL + (e-1)*NPEREL^2
    std::vector<double> W;  // (e-1)*NPEREL + j - 1
    double k(int i, int j, int e) const;
};
ElementMatrices element_matrices();

// Element operator K + lambda diag(W) split and condensed by dense algebra:
// boundary block B, coupling C (NB x NI), its transpose CT (NI x NB),
// interior block I, and the condensed set of the solves.
struct CondensedBlocks {
    std::vector<double> B, C, CT, I;          // raw blocks
    std::vector<double> schur;                // B - C I^-1 CT
    std::vector<double> inv_i, lc_invli, invli_lct;
    // The tensor form of the rectangles' interiors, built with inv_i and
    // invli_lct as an operator's set-up builds it (null for none).
    std::shared_ptr<const static_condensation::InteriorTensor> tensor;
};
CondensedBlocks condense(const ElementMatrices& m, double lambda);

// ---- one variable's condensed system -------------------------------------------------------
struct System {
    char var = 'u';
    int NBNDRY = 0, NMH = 0, NMD = 0, NUMBER = 0;
    CondensedBlocks blocks;
    mat_ops::CSR_MATRIX AHH, AHD;
    mat_ops::SOLVER_HANDLE handle;
    bool bordered = false;
};
// Assembles (through the system's assembly routine for var) and factorises
// the condensed system of K + lambda W for the current numbering of var, with
// wavenumber mode_freq for the pressure.  Console output is swallowed.
void build_system(System& s, char var, const ElementMatrices& m, double lambda, double mode_freq = 0.0);
// STAT_COND_REAL on the system (with these held team layouts and this
// boundary map where given: the numbering's otherwise).
void solve_real(System& s, const std::vector<double>& rhs, std::vector<double>& soln, double& timer,
                static_condensation::TeamLayouts* layouts = nullptr, const int* map = nullptr);
void solve_complex(System& s, const std::vector<core::cplx>& rhs, std::vector<core::cplx>& soln,
                   double& timer);

// ---- uncondensed reference --------------------------------------------------------------------
// Dense global matrix of K + lambda W over var's whole numbering (NUMBER x
// NUMBER, column by column).
std::vector<double> assembled_dense(char var, const ElementMatrices& m, double lambda);
// Solves the uncondensed system with the Dirichlet values of soln at
// NMH+1..NBNDRY kept, by dense LU of the free rows and columns.
std::vector<double> dense_reference(char var, const ElementMatrices& m, double lambda, int NMH, int NMD,
                                    const std::vector<double>& rhs, const std::vector<double>& soln_in);

// Assembled mass-weighted load: (M f)(g) = sum of W f over element nodes at dof g.
std::vector<double> mass_load(char var, const ElementMatrices& m, const std::function<double(const Point&)>& f);
// Nodal values of f over var's numbering.
std::vector<double> nodal(char var, const std::function<double(const Point&)>& f);

// Dense solve x = A^-1 b (A n x n, column by column).
std::vector<double> dense_solve(std::vector<double> A, int n, std::vector<double> b);

double max_abs_diff(const std::vector<double>& a, const std::vector<double>& b);
double max_abs(const std::vector<double>& a);
// Whether z's real and imaginary parts are re and im bit for bit (the first
// entry that differs otherwise).
testing::AssertionResult same_bits_as_parts(const std::vector<core::cplx>& z, const std::vector<double>& re,
                                            const std::vector<double>& im);

// Standard output of fn, split into lines.
template <typename F>
std::vector<std::string> captured_lines(F&& fn) {
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    fn();
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Runs fn in a child process whose standard output goes to a file; returns
// the child's exit status (-1 if it did not exit) and its output lines.
struct ChildResult {
    int status = -1;
    std::vector<std::string> lines;
};
ChildResult run_in_child(const std::function<void()>& fn);

} // namespace cx
