// Operator setup at INIT (module ELEMENT): the static condensation of every
// element operator of every field and the factorised global boundary systems
// that the condensed solves use at every step.
//
// Five operators are condensed: the pressure Laplacian (P) and the Helmholtz
// operators of u, v, w and the scalar (U, V, W, S; W only when ISNEEDWVEL,
// S only with the scalar).  With the element matrix split boundary nodes
// first into Kbb, Kbi (the coupling block LE_C_FIELDS, shared by all five),
// Kib (LE_CT_FIELDS) and Kii, every element and field gets
//
//   INVLE_I_FIELDS_P    inv(Kii)          (NI, NI, NELEM, fields), in the
//                                         storage of the interior block
//                                         (in the solves' symmetric form
//                                         its lower triangle, see
//                                         form_recovery_products)
//   LC_INVLI_FIELDS_P   Kbi inv(Kii)      (NB, NI, NELEM, fields), of
//                                         extent (NB, 0, ...) where the
//                                         solves do not read it (their
//                                         symmetric form)
//   INVLI_LCT_FIELDS_P  inv(Kii) Kib      (NI, NB, NELEM, fields)
//
// and the Helmholtz twins INVHE_I_FIELDS_x, LC_INVHI_FIELDS_x and
// INVHI_LCT_FIELDS_x; the boundary blocks become their Schur complements
// Kbb - Kbi inv(Kii) Kib in place.  The field index runs FIELDS_STARTINDEX..
// NFIELDS_REDUCED and each (element, field) block is a contiguous
// column-major matrix whose leading dimension is its row count.  Without
// interior nodes the inverse and product members exist with zero interior
// extent, so that the solves address them for every field alike.
//
// Per field k the global boundary matrices (free-free LHH/HHH and
// free-Dirichlet LHD/HHD) are assembled from the Schur complements and the
// free-free block is factorised into its handle.  A field's pressure is
// factorised as positive definite when it has a Dirichlet dof or a non-zero
// wavenumber, otherwise (a singular operator, bordered by one row and
// column) as structurally symmetric.
//
// Everything is rebuilt at each INIT; the inverse and product members keep
// their storage from one INIT to the next while their shape (NI, NB, NELEM,
// field range) still fits, and are made anew otherwise.  Earlier
// factorisations are released before the handles are rebuilt.  Members of
// an operator an INIT does not build (w after ISNEEDWVEL became false) keep
// their last contents and are not read.
#pragma once

#include <initializer_list>
#include <vector>
#include <string>
#include <span>

#include "core/array.hpp"
#include "operators/element.hpp"
#include "operators/mat_ops.hpp"
#include "operators/static_condensation.hpp"

namespace element {

// ---- condensation products ------------------------------------------------------------
extern core::Array<double, 4> LC_INVLI_FIELDS_P, LC_INVHI_FIELDS_U, LC_INVHI_FIELDS_V,
    LC_INVHI_FIELDS_W, LC_INVHI_FIELDS_S;
extern core::Array<double, 4> INVLI_LCT_FIELDS_P, INVHI_LCT_FIELDS_U, INVHI_LCT_FIELDS_V,
    INVHI_LCT_FIELDS_W, INVHI_LCT_FIELDS_S;

// ---- global boundary matrices and their factorisations, per field -------------------
extern core::Array<mat_ops::CSR_MATRIX, 1> LHH_FIELDS_P, LHD_FIELDS_P;
extern core::Array<mat_ops::CSR_MATRIX, 1> HHH_FIELDS_U, HHD_FIELDS_U, HHH_FIELDS_V, HHD_FIELDS_V,
    HHH_FIELDS_W, HHD_FIELDS_W, HHH_FIELDS_S, HHD_FIELDS_S;
extern core::Array<mat_ops::SOLVER_HANDLE, 1> HANDLE_LHH_FIELDS_P, HANDLE_HHH_FIELDS_U,
    HANDLE_HHH_FIELDS_V, HANDLE_HHH_FIELDS_W, HANDLE_HHH_FIELDS_S;

// Builds everything a time step solves with, in this order: mass weights and
// inverse mass, derivative operators, element blocks, interior inversion,
// condensation products, Schur complements, recovery products, and the
// global matrices of every field, assembled and factorised in one parallel
// loop over fields (NUM_THREADS threads, one field per thread at a time),
// then the tensor forms of the rectangles' interiors (form_tensor_forms).
// Prints the stage lines.  A singular interior block or an unfactorisable
// global matrix stops the program.
void MAKE_INV_MATRICES();

// Bytes that MAKE_INV_MATRICES needs at its peak for the run settings as they
// stand, before it allocates anything: the derivative operators and their
// timing trial, the element blocks of every operator and field (about
// 8 NPEREL^2 bytes per operator, element and field), the work matrices of
// the threads that build them, and the assembled global matrices with at
// least as many factor entries.  Counted in doubles, so it cannot overflow.
double init_memory_need();
// Its part for the derivative operators and their timing trial (set by
// init_memory_need), which the matrix-free path of hexahedral runs builds too.
extern double DERIVATIVE_MEMORY_NEED;

// Once the global system of field K is factorised and nothing will
// factorise it again: frees the values and columns of the free-free matrix
// when its solves do not read them (a Cholesky factor of the solver layer's
// own solves it), with the solver's copies of its pattern; the matrix keeps
// its row starts (its order and entry count).  Nothing unless
// RELEASE_SOLVED_MATRICES is set: INIT and the rebuild of the operators set
// it (SolvedMatricesReleased) around MAKE_INV_MATRICES, the step loops
// around the builds of the lower-order operators, which then do this for
// every field as soon as its systems are made; other callers keep the
// assembled matrices to examine them.
void RELEASE_FACTORISED_VALUES(core::Array<mat_ops::CSR_MATRIX, 1>& MATRICES,
                               core::Array<mat_ops::SOLVER_HANDLE, 1>& HANDLES, int K);
extern bool RELEASE_SOLVED_MATRICES;
// PREP_LUD_CSR of a field's system; with RELEASE_SOLVED_MATRICES set a
// positive-definite one gives its values and columns up to the
// factorisation (mat_ops::prep_lud_csr_releasing), where its solves will
// not read them: they are not held twice beside the factor being made.
// With GROUPS (not empty), the rows' groups of its fill-reducing ordering
// (sparse_direct::ordering_groups).
void factorise_system(mat_ops::SOLVER_HANDLE& handle, mat_ops::CSR_MATRIX& matrix, bool pos_def,
                      const std::vector<int>* GROUPS = nullptr);
// The groups of the fill-reducing orderings of a variable's free-free
// system of ROWS rows on a hexahedral mesh: the boundary dofs 1..ROWS (BMAP
// the variable's boundary map) grouped by the set of elements that hold
// them, so that the nodes inside one face, one edge, and each vertex form a
// group; a row no element holds (the border of a pressure system) is a
// group of its own.  Empty on 2D meshes, whose systems are ordered row by row.
std::vector<int> ORDERING_GROUPS(const core::Array<int, 1>& BMAP, int ROWS);
// u's free-free system factorised (positive definite), and each of OTHERS
// (v's, w's) given u's factorisation where its matrix equals u's, else one
// of its own.  With RELEASE_SOLVED_MATRICES set an equal matrix gives up its
// entries before u's factorisation, the moment that needs the most memory,
// and u's go to its own factorisation (factorise_system); should the share
// then fail, an equal matrix is factorised from a copy of u's where u kept
// them (a stand-in solver, a failed positive-definite attempt) and is a
// shortage of memory (std::bad_alloc) otherwise.  REPORT
// (assembly lines held back, see HeldReports) is printed just before the
// system's own factorisation lines, where an assembly straight before them
// would have printed it.
// GROUPS: the rows' groups of each system's ordering, as in factorise_system.
struct SharingSystem {
    mat_ops::SOLVER_HANDLE* HANDLE;
    mat_ops::CSR_MATRIX* MATRIX;
    const std::vector<std::string>* REPORT = nullptr;
    const std::vector<int>* GROUPS = nullptr;
};
void FACTORISE_SHARING_U(mat_ops::SOLVER_HANDLE& HANDLE_U, mat_ops::CSR_MATRIX& HHH_U,
                         std::initializer_list<SharingSystem> OTHERS, const std::vector<int>* GROUPS_U = nullptr);
// Whether the last MAKE_INV_MATRICES ran with RELEASE_SOLVED_MATRICES set.
extern bool RELEASE_SOLVED_MATRICES_AT_INIT;
struct SolvedMatricesReleased {
    SolvedMatricesReleased() { RELEASE_SOLVED_MATRICES = true; }
    ~SolvedMatricesReleased() { RELEASE_SOLVED_MATRICES = false; }
    SolvedMatricesReleased(const SolvedMatricesReleased&) = delete;
    SolvedMatricesReleased& operator=(const SolvedMatricesReleased&) = delete;
};

// Releases every element block, product and inverse of every operator, the
// dense derivative copies, and the global matrices with their
// factorisations: what an INIT that ran out of memory leaves behind.
void release_operator_blocks();
// Releases the element blocks, products and inverses alone (the set-up of
// the matrix-free path, which keeps the derivative operators).
void release_operator_blocks_only();

// ---- the stages after MAKE_LE, in the order MAKE_INV_MATRICES runs them ---------------
// They work on the module state for the field range and switches as they
// stand (FIELDS_STARTINDEX, NFIELDS_REDUCED, ISNEEDWVEL, SCALAR_ACTIVE).
// The four condensation stages need interior nodes.

// Whether INIT's set-up looks for the elements' eigenbasis, for OPERATORS
// built operators as the field range stands (the forms then need every
// element's interior block at once).
bool eigen_forms_considered(size_t operators);

// The set-up of MAKE_LE and the four condensation stages below, with the
// tensor forms of form_tensor_forms, made element by element: each
// element's blocks are built, inverted and condensed at once, its Schur
// complements go to the boundary blocks and only the blocks its solves read
// are kept (the triangles and recovery blocks of the elements outside the
// tensor form), so that no operator holds every element's blocks at once.
// The same arithmetic on every block, the same lines and the same state
// afterwards as the stages give; report_interior_forms is left to the
// caller.  Taken where the solves read the symmetric form and no eigenbasis
// is looked for; false, nothing done, otherwise (the caller then runs the
// stages).
bool condense_as_built();
// While false MAKE_INV_MATRICES always runs the stages (for tests that
// compare the two; true in runs).
extern bool condense_as_built_allowed;

// Moves each interior block's storage to its inverse and inverts every block.
void invert_interior_blocks();
// Kbi inv(Kii) of every operator; releases LE_C_FIELDS.  Where the products
// are not kept (the solves' symmetric form: 64 or more interior nodes, or 49
// or more on 32 or more element blocks per operator) it forms the Schur complements
// with them, element by element.
void form_condensation_products();
// Kbb := Kbb - (Kbi inv(Kii)) Kib in place, every operator (nothing left to
// do where the products are not kept).
void form_schur_complements();
// inv(Kii) Kib of every operator; releases LE_CT_FIELDS.  In the symmetric
// form the inverses then move to the lower-triangle form the solves
// read (static_condensation::store_interior_block), extent
// (interior_block_size(NI, NELEM * fields), 1, NELEM, fields).
void form_recovery_products();
// Releases the factorisations and global matrices of an earlier INIT and
// makes empty ones over the field range.
void make_global_matrix_store();
// The parallel loop over fields: progress line, assembly and factorisation
// of every built operator.
void assemble_and_factorise_fields();
// Releases the condensed element boundary blocks.
void release_boundary_blocks();
// The tensor form of every built operator's rectangles, each field's from
// its stored inverses and recovery blocks (static_condensation::
// BUILD_INTERIOR_TENSOR), held by its inverses; run once the systems are
// factorised and the velocity components know whether they share u's
// blocks, so that the forms are not held beside the factorisations' work.
void form_tensor_forms();
// The line "       Interior solves: <t> elements in tensor form, <s> on
// stored blocks." (with ", <b> in one eigenbasis" before the stored count
// where the basis serves some): an element counts in a form where every
// built operator and field solves its interior so.  Printed by
// form_tensor_forms in runs whose elements have interior nodes.
void report_interior_forms();

// Gives the inverses of fields FIRST..LAST (an operator built apart from
// INIT's, as the time orders' velocity and scalar operators are) the
// elements' eigenbasis that INIT gave the pressure, with each field's
// diagonal for the operator's interior K + mass_term(k) M (K the Laplace
// interior of the mesh, M the interior mass weights); nothing where the
// pressure holds no basis of this mesh.
void give_eigen_form(InteriorInverses& inverse, int FIRST, int LAST, double (*mass_term)(int k, const void* context),
                     const void* context);
// Hands an operator's inverses the tensor forms of their fields (FORMS,
// field lbound(4) + i at i, taken) and releases the blocks no solve reads
// once they have them: with every field in the form, the triangles of the
// elements in the form and, with `recoveries`, the recovery blocks of those
// whose recovery is coupled, each field's remaining blocks in element order
// (InteriorTensor::triangle_at, recovery_at).  A solve reads them through
// the form alone: the blocks go to it with their form (field_slice).
using TensorForms = std::span<std::unique_ptr<static_condensation::InteriorTensor>>;
void keep_read_blocks(InteriorInverses& inverse, core::Array<double, 4>& inv_lct, TensorForms forms,
                      bool recoveries);
// Without interior nodes: the inverse and product members with zero
// interior extent.
void provide_empty_products();

// Which of v and w solve field 0 with u's element blocks and numbering
// (equal counts, boundary maps and blocks, bit for bit), so their condensed
// solves can go through the blocks together with u's; decided by
// MAKE_INV_MATRICES once the blocks are built (false when field 0 is not
// built or the component is absent).
extern bool V_JOINS_U, W_JOINS_U;
// The same for every built field k (FIELDS_STARTINDEX..NFIELDS_REDUCED);
// false outside that range.
bool V_JOINS_U_AT(int k);
bool W_JOINS_U_AT(int k);
// Decides the switches above from the module state as it stands.
void decide_joint_velocity_solves();

// Whether v's (w's) element blocks equal u's, bit for bit, at every built
// field: MAKE_INV_MATRICES then releases the component's own inverse and
// product members and its solves read u's.  Decided once the blocks are
// built; false otherwise.
extern bool V_SHARES_U_BLOCKS, W_SHARES_U_BLOCKS;
// Decides the switches above from the module state as it stands and
// releases the members of a component that shares u's.
void share_equal_velocity_blocks();

// The inverse and product members that the solves of velocity component
// VAR (1 u, 2 v, 3 w) read: u's where the component shares them.
struct VelocityBlocks {
    const InteriorInverses& INVHE_I;
    const core::Array<double, 4>& LC_INVHI;
    const core::Array<double, 4>& INVHI_LCT;
};
VelocityBlocks velocity_blocks(int VAR);

// The block of field k of a per-field block array, as one contiguous run of
// all its elements' blocks; of an operator's interior inverses, with the
// field's tensor form, as a solve reads them.
std::span<const double> field_slice(const core::Array<double, 4>& blocks, int k);
static_condensation::InverseBlocks field_slice(const InteriorInverses& inverses, int k);

// Releases an operator's inverse and product members (with the inverses'
// tensor forms).
void release_blocks(InteriorInverses& inverse, core::Array<double, 4>& lc_inv, core::Array<double, 4>& inv_lct);

} // namespace element
