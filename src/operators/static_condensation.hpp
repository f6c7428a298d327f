// Condensed solves (module STATIC_CONDENSATION): one elliptic system of the
// spectral-element discretisation (a pressure Poisson or a Helmholtz system
// of one field) solved by static condensation with the operator set that
// INIT built for that field and variable.
//
// Numbering of the two vectors: positions 1..NMH the free boundary dofs,
// NMH+1..NBNDRY the Dirichlet boundary dofs (NBNDRY = NMH + NMD), then the
// interior dofs element by element (interior node k of element e at
// NBNDRY + (e-1)*NI + k); NUMBER = NBNDRY + NELEM*NI.
//
// One call, for each of the right-hand side's parts separately:
//   g   = f_B - sum_e LC_INVLI_e f_I,e           (scattered through LOC_BMAP)
//   h   = g(1..NMH) - AHD u_D                     (u_D: the Dirichlet values)
//   u_H = AHH^-1 h                                (stored factorisation, HANDLE)
//   u_I,e = INVLE_I_e f_I,e - INVLI_LCT_e u_B,e   (u_B,e: element boundary values)
// A bordered pressure system (HANDLE.N = NMH + 1) gets right-hand side 0 in
// its extra row and its extra unknown is dropped.
//
// Element blocks, element index last, each block column by column:
//   INVLE_I    per element interior_block_size(NI, BLOCKS) entries: the
//              whole NI x NI inverse (symmetric up to rounding), or in the
//              symmetric form its lower triangle (store_interior_block)
//   LC_INVLI   NB x NI x NELEM
//   INVLI_LCT  NI x NB x NELEM
// In the symmetric form (64 interior nodes or more per element, or 49 or
// more on a mesh of 32 element blocks or more per operator, whose blocks do
// not stay in cache) the solves take the symmetry: they read the lower
// triangle of INVLE_I only and, for the condensation, INVLI_LCT transposed
// in place of LC_INVLI (the same products up to rounding), so each
// element's data are read about half as often.  LC_INVLI is then not read
// at all and may be empty.  A solve tells the form by the length of
// INVLE_I (NI*NI*NELEM or less).  In planar runs the symmetric form's
// rectangles apply their interior inverse in tensor form instead of reading
// its triangle (operators/interior_tensor.hpp): the same operator to
// rounding, four small matrix products per vector.  The operator's set-up
// builds that form and the caller hands it to the solve with the stored
// blocks (InverseBlocks); blocks given without it are read whole.
// LOC_BMAP((e-1)*NB + j) is the boundary dof (1..NBNDRY) of local boundary
// node j of element e.
//
// VECT_GLBL_RHS is not changed.  In VECT_GLBL_SOLN the Dirichlet values are
// read and come back unchanged; the free boundary and interior positions are
// written, and their values on entry do not matter.  The two vectors must be
// different arrays.  Only the wall time of the sparse solves is added to
// SOLVE_TIME, atomically, so concurrent callers may share one timer.
//
// Several threads may call the solves at once, each with its own vectors and
// handle.  Work storage is kept per thread and grows only when a larger
// system comes by; a solve allocates nothing once its sizes have been seen.
#pragma once

#include <span>
#include <type_traits>

#include "core/array.hpp"
#include "operators/mat_ops.hpp"
#include "operators/team_layouts.hpp"

namespace static_condensation {

// For an operator of BLOCKS element blocks (elements times fields) of NI
// interior nodes each: whether the solves read LC_INVLI (not in the
// symmetric form; otherwise the storage of LC_INVLI need not exist).
bool reads_lc_invli(int NI, long BLOCKS);

// Entries of one element's interior inverse as the solves read it: NI*NI,
// the whole matrix, or in the symmetric form the lower triangle, column j
// from the diagonal down (rows j..NI-1), the columns one after another,
// then 8 zeros; NI*(NI+1)/2 + 8, about half of NI*NI.
long interior_block_size(int NI, long BLOCKS);
// Writes the NI x NI inverse `full` (column by column) in that form to
// `stored` (interior_block_size(NI, BLOCKS) entries).
void store_interior_block(int NI, long BLOCKS, const double* full, double* stored);

struct InteriorTensor;
struct InteriorEigenbasis;
// One operator's interior inverses (INVLE_I, one field) as a solve reads
// them: the stored blocks, the tensor form of its rectangles that the
// operator built with them at its set-up (null for none), and the elements'
// eigenbasis with the operator's diagonal in it (operators/interior_eigen.hpp;
// null and empty for none).  Elements outside the tensor form solve through
// the eigenbasis where one is given, and then read neither their triangle
// nor their recovery block.  Blocks alone convert to it.
struct InverseBlocks {
    std::span<const double> STORED;
    const InteriorTensor* TENSOR = nullptr;
    const InteriorEigenbasis* EIGEN = nullptr;
    std::span<const double> DIAGONAL;  // EIGEN_DIAGONAL's, NELEM x NI
    // The team layouts the operator holds for its solves of this field
    // (operators/team_layouts.hpp); without them a solve on a team finds
    // its layout among the few kept for every caller, under a lock.
    TeamLayouts* LAYOUTS = nullptr;
    InverseBlocks(std::span<const double> stored, const InteriorTensor* tensor = nullptr,
                  const InteriorEigenbasis* eigen = nullptr, std::span<const double> diagonal = {},
                  TeamLayouts* layouts = nullptr)
        : STORED(stored), TENSOR(tensor), EIGEN(eigen), DIAGONAL(diagonal), LAYOUTS(layouts) {}
    template <class R>
        requires std::is_convertible_v<const R&, std::span<const double>>
    InverseBlocks(const R& stored) : STORED(stored) {}
    size_t size() const { return STORED.size(); }
    const double* data() const { return STORED.data(); }
};

// Real system.  Its two element loops run in parallel (NUM_THREADS threads)
// only while PARALLEL_ELEMENT_LOOPS is set; otherwise on the calling thread.
void STAT_COND_REAL(core::View1<const double> VECT_GLBL_RHS, core::View1<double> VECT_GLBL_SOLN,
                    int NUMBER, int NBNDRY, int NMD, int NMH, int NB, int NI, int NELEM,
                    mat_ops::SOLVER_HANDLE& HANDLE, const mat_ops::CSR_MATRIX& AHH,
                    const mat_ops::CSR_MATRIX& AHD, InverseBlocks INVLE_I,
                    std::span<const double> LC_INVLI, std::span<const double> INVLI_LCT,
                    std::span<const int> LOC_BMAP, double& SOLVE_TIME);

// One right-hand side of a joint solve with its solution vector and its own
// boundary system (HANDLE, AHH, AHD as in STAT_COND_REAL).
struct JointVector {
    core::View1<const double> rhs;
    core::View1<double> soln;
    mat_ops::SOLVER_HANDLE* HANDLE;
    const mat_ops::CSR_MATRIX* AHH;
    const mat_ops::CSR_MATRIX* AHD;
};

// Work that forms the right-hand sides of a solve on the solve's own team,
// before the element products read them: run(context, t, nt) is called by
// every thread t of the nt of the team (0 of 1 without one), and the solve
// waits for all of them.  It may use the team's work-sharing (barrier,
// single, for), which binds to the solve's team.
struct TeamPrologue {
    void (*run)(const void* context, int t, int nt) = nullptr;
    const void* context = nullptr;
};

// Several real systems that share one set of element blocks and one
// numbering (NUMBER, NBNDRY, NMD, NMH, LOC_BMAP): each element block is read
// once for all right-hand sides, and every vector gets exactly (bit for bit)
// what STAT_COND_REAL with its own arguments gives.  The boundary solves
// stay one per vector, in the order given.  PROLOGUE (if any) forms the
// right-hand sides first, on the solve's team.
void STAT_COND_REAL_JOINT(std::span<const JointVector> VECTORS, int NUMBER, int NBNDRY, int NMD, int NMH, int NB,
                          int NI, int NELEM, InverseBlocks INVLE_I, std::span<const double> LC_INVLI,
                          std::span<const double> INVLI_LCT, std::span<const int> LOC_BMAP, double& SOLVE_TIME,
                          TeamPrologue PROLOGUE = {});

// Complex system with a real operator: the real and imaginary parts are
// solved apart with the one real factorisation (real part first); the real
// part of the result depends only on the real parts of the inputs and the
// imaginary part only on the imaginary parts.  Runs on the calling thread,
// or, while PARALLEL_ELEMENT_LOOPS is set and the system pays for a team,
// as the two vectors of a joint real solve on the team (the same results to
// rounding).  With JOINT_PARTS the boundary system on the calling thread
// takes both parts as the two columns of one solve (each block of the
// factor read once for both; the same results to rounding, whatever the
// solver's thread setting).
void STAT_COND_COMPLEX(core::View1<const core::cplx> VECT_GLBL_RHS,
                       core::View1<core::cplx> VECT_GLBL_SOLN, int NUMBER, int NBNDRY, int NMD,
                       int NMH, int NB, int NI, int NELEM, mat_ops::SOLVER_HANDLE& HANDLE,
                       const mat_ops::CSR_MATRIX& AHH, const mat_ops::CSR_MATRIX& AHD,
                       InverseBlocks INVLE_I, std::span<const double> LC_INVLI,
                       std::span<const double> INVLI_LCT, std::span<const int> LOC_BMAP,
                       double& SOLVE_TIME, bool JOINT_PARTS = false);

// One complex right-hand side of a joint solve with its solution vector and
// its own boundary system (HANDLE, AHH, AHD as in STAT_COND_COMPLEX).
struct ComplexJointVector {
    core::View1<const core::cplx> rhs;
    core::View1<core::cplx> soln;
    mat_ops::SOLVER_HANDLE* HANDLE;
    const mat_ops::CSR_MATRIX* AHH;
    const mat_ops::CSR_MATRIX* AHD;
};

// Several complex systems that share one set of element blocks and one
// numbering (NUMBER, NBNDRY, NMD, NMH, LOC_BMAP), on the calling thread: each
// element block is read once for the real and imaginary parts of all of
// them, with the arithmetic of STAT_COND_COMPLEX for every part.  When every
// handle holds the first one's factorisation the boundary systems are one
// solve of all the parts, otherwise one solve of both parts per vector; the
// results agree with STAT_COND_COMPLEX to rounding.
void STAT_COND_COMPLEX_JOINT(std::span<const ComplexJointVector> VECTORS, int NUMBER, int NBNDRY, int NMD,
                             int NMH, int NB, int NI, int NELEM, InverseBlocks INVLE_I,
                             std::span<const double> LC_INVLI, std::span<const double> INVLI_LCT,
                             std::span<const int> LOC_BMAP, double& SOLVE_TIME);

} // namespace static_condensation
