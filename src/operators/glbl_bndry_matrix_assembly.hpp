// Global boundary matrix assembly (module GLBL_BNDRY_MATRIX_ASSEMBLY): the
// condensed (Schur complement) boundary matrix of one field and one variable,
// summed from the element blocks over the variable's boundary numbering and
// split into two compressed-row matrices:
//
//   AHH  free-free block, rows and columns the free boundary dofs 1..NMH;
//        upper triangle only (diagonal always stored), or, for a bordered
//        pressure system, NMH + 1 full rows (see below);
//   AHD  free-Dirichlet block, NMH rows, column g - NMH for the Dirichlet dof
//        g (NMH < g <= NBNDRY), full rows; a row without Dirichlet
//        neighbours stays empty.
//
// A contribution enters only when its magnitude exceeds the unit roundoff
// 2^-53 of the geometric mean of the diagonal entries of its row and column
// in its element block, so that what is left out lies below the rounding of
// those diagonals, at any unit of length (3D and axisymmetric blocks grow
// with it) and however stretched or flat the element; stored values
// are sums in the order of the occurrence lists and then of the element's
// column nodes, so a cancelled sum is stored as 0.0.
// Columns rise within every row and the storage is trimmed.
//
// A bordered pressure system (a field without Dirichlet pressure dofs whose
// operator is singular, i.e. wavenumber 0) adds row and column NMH + 1: rows
// 1..NMH hold both triangles and 1.0 in the extra column, and the extra row
// holds 0.0 in columns 1..NMH-1 and 1.0 in columns NMH and NMH + 1.  It is
// factorised as a structurally symmetric matrix; the solves give the extra
// row the right-hand side 0 and drop the extra unknown.
//
// Each call prints one line on the fill of AHH.  The routines keep no state
// and only read shared data, so different fields may be assembled on
// different threads at once.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "operators/mat_ops.hpp"

namespace glbl_bndry_matrix_assembly {

// Element blocks A(i, j, e), i and j local boundary nodes 1..NB, element
// 1..NELEM, column by column: entry at (i-1) + (j-1)*NB + (e-1)*NB*NB.

// Each call makes the occurrence lists of its variable's numbering
// (mesh::make_occurrence_lists, laid out as GLBL_*_SORT_*) for itself and
// frees them on return.

// Pressure Laplacian (numbering GLOBAL_NUMBER_P).  MODE_FREQ is the field's wavenumber: without Dirichlet
// pressure dofs the system is bordered only when the wavenumber is zero (at
// most the single-precision 1e-11 in magnitude); otherwise the operator is
// definite and the plain upper triangle is assembled.
void GLOBAL_LAPLACIAN_SCHUR_COMPL(mat_ops::CSR_MATRIX& AHH, mat_ops::CSR_MATRIX& AHD,
                                  std::span<const double> A, int NBNDRY, int NMH, int NMD,
                                  double MODE_FREQ = 0.0);
// Helmholtz operators of u, v and w (BMAP_U/V/W, GLOBAL_NUMBER_U/V/W).
void GLOBAL_HELMHOLTZIAN_SCHUR_COMPL_U(mat_ops::CSR_MATRIX& AHH, mat_ops::CSR_MATRIX& AHD,
                                       std::span<const double> A, int NBNDRY, int NMH, int NMD);
void GLOBAL_HELMHOLTZIAN_SCHUR_COMPL_V(mat_ops::CSR_MATRIX& AHH, mat_ops::CSR_MATRIX& AHD,
                                       std::span<const double> A, int NBNDRY, int NMH, int NMD);
void GLOBAL_HELMHOLTZIAN_SCHUR_COMPL_W(mat_ops::CSR_MATRIX& AHH, mat_ops::CSR_MATRIX& AHD,
                                       std::span<const double> A, int NBNDRY, int NMH, int NMD);
// Helmholtz operator of the scalar (BMAP_S, GLOBAL_NUMBER_S).
void GLOBAL_SCALAR_HELMHOLTZIAN_SCHUR_COMPL(mat_ops::CSR_MATRIX& AHH, mat_ops::CSR_MATRIX& AHD,
                                            std::span<const double> A, int NBNDRY, int NMH,
                                            int NMD);

// Whether a pressure system with NMD Dirichlet dofs and wavenumber MODE_FREQ
// is bordered (and then factorised as structurally symmetric).
bool IS_BORDERED_PRESSURE(int NMD, double MODE_FREQ);

// The fill line of a free-free block: the prefix, the entry count of the
// whole matrix (2S - N for an upper triangle of S stored entries and N rows,
// every stored entry for full rows), the percentage of N x N and the entries
// per row.  An empty matrix reports 0.0 for both ratios.
std::string fill_report(std::string_view prefix, const mat_ops::CSR_MATRIX& AHH, bool full_rows);

// While one exists, the assembly reports of the calling thread's matrices
// are appended to LINES instead of printed (for a caller that prints them
// later, in its own order).
class HeldReports {
public:
    explicit HeldReports(std::vector<std::string>& lines);
    ~HeldReports();
    HeldReports(const HeldReports&) = delete;
    HeldReports& operator=(const HeldReports&) = delete;

private:
    std::vector<std::string>* outer_;
};

} // namespace glbl_bndry_matrix_assembly
