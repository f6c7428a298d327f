// Helpers of the operator-setup tests: cases started up in-process from
// files in a temporary folder, the run back to a plain one with no operator
// state, and the condensed solve of one field's operator set.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/array.hpp"
#include "operators/element.hpp"
#include "operators/mat_ops.hpp"

namespace setup_test {

using Lines = std::vector<std::string>;

// Run switches back to a plain run and every member of the element module
// released, as before a first INIT.
void reset_run();

// Starts up from the given mesh text (written as "case.msh") and
// configuration statements after its mesh_file line; output swallowed.
void start_up(const std::string& mesh_text, const std::string& cfg);

// An m x m mesh of the unit square; boundary tags 1 bottom, 2 right, 3 top, 4 left.
std::string square_mesh(int m);
// The five-element disc of radius 1 (a square core and four curved
// elements); the outer sides of elements 2 and 3 carry tag 1, those of 4 and
// 5 tag 2.
std::string disc_mesh();

// MAKE_INV_MATRICES with its output captured.
Lines run_setup();

// One variable's operator set of field k, as the callers hand it to the
// condensed solves ('p', 'u', 'v', 'w', 's').
struct OperatorSet {
    int NUMBER, NBNDRY, NMD, NMH;
    mat_ops::SOLVER_HANDLE* handle;
    const mat_ops::CSR_MATRIX* AHH;
    const mat_ops::CSR_MATRIX* AHD;
    const element::InteriorInverses* inv;
    const core::Array<double, 4>* lc_inv;
    const core::Array<double, 4>* inv_lct;
    const core::Array<int, 1>* bmap;
};
OperatorSet operator_set(char var, int k);
void solve_real(char var, int k, const std::vector<double>& rhs, std::vector<double>& soln);
void solve_complex(char var, int k, const std::vector<core::cplx>& rhs, std::vector<core::cplx>& soln);

// Element-node position of local node j of element e.
double node_x(int j, int e);
double node_y(int j, int e);
// The variable's dof of local node j of element e.
int dof(char var, int j, int e);
// sum over element nodes of WE f at each dof, and nodal values.
std::vector<double> mass_load(char var, const std::function<double(double, double)>& f);
std::vector<double> nodal(char var, const std::function<double(double, double)>& f);

} // namespace setup_test
