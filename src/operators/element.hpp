// Element operators (module ELEMENT): the diagonal mass of every element
// node with the inverse assembled mass of every numbering, the element
// Laplacian and Helmholtz blocks of every field cut for static condensation,
// and the per-node radial arrays of axisymmetric runs.
//
// Everything here is rebuilt at every INIT on the thread of the command loop
// and is read-only afterwards, so parallel loops of the time steps may read it
// concurrently.
//
// Element-node vectors hold entry (e-1)*NPEREL + j for local node j of
// element e.  Element blocks have the index order (row, column, element,
// field): rows and columns are local nodes, boundary nodes 1..NB first, so
// index a of an interior block is local node NB + a; the field index runs
// FIELDS_STARTINDEX..NFIELDS_REDUCED, and the block of one element and field
// is a contiguous column-major matrix whose leading dimension is its row count.
#pragma once

#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "core/array.hpp"
#include "operators/interior_eigen.hpp"
#include "operators/interior_tensor.hpp"
#include "operators/team_layouts.hpp"

namespace element {

// ---- mass weights and inverse assembled mass --------------------------------------
// WE: the mass weight (quadrature weight times Jacobian determinant, with its
// sign) of every element node, no radius factor.
extern core::Array<double, 1> WE;
// 1 / (sum of WE over the element nodes that carry each degree of freedom) of
// the geometry numbering (X) and of the numberings of u, v, w and s.  INV_MG_W
// exists at every INIT (no entries when NUMBER_W is 0); INV_MG_S only in runs
// with the scalar.
extern core::Array<double, 1> INV_MG_X, INV_MG_U, INV_MG_V, INV_MG_W, INV_MG_S;

// Rebuilds WE from the quadrature weights and the Jacobians; prints
// "     Elemental mass matrices built.".
void MAKE_WE();
// Rebuilds the five inverse mass arrays from WE; prints
// "     Global inverse mass matrices assembled & inverted.".  Every element node
// adds its weight to its degree of freedom, so one element that carries a
// degree of freedom at two of its nodes (periodic partners within one element)
// counts both weights.  No test for a zero sum.
void assemble_inverse_mass();

// ---- field set ----------------------------------------------------------------------
// Fields 0..0 in a plain run, 0..NPERT with perturbation fields (field 0 the
// base flow), 1..NPLANES/2 + 1 in a Fourier run (field k is mode k - 1).  A
// Fourier run across several processes builds on each only the fields of
// its own modes (own_fourier_fields): the other modes' operators and
// factors live on the ranks that solve them.
extern int FIELDS_STARTINDEX;
extern int NFIELDS_REDUCED;
// The fields [first, last] of a Fourier run that this process builds: every
// mode in one process, the process's share of the modes (the modes whose
// solves it does) across several.
void own_fourier_fields(int& first, int& last);
// The element blocks of one operator over the fields [first, last] as the
// choice of the interiors' stored form counts them (the triangles and their
// tensor form, or whole blocks; see static_condensation::symmetric_form):
// elements times fields, and in a Fourier run across processes elements
// times every mode of the run, so that each rank stores and applies its
// modes' interiors as one process does (a rank's share of the modes would
// otherwise decide another form, and other bits, where one process's count
// of blocks reaches the limit and the share's does not).
long form_blocks(int first, int last);
// The run carries a third velocity component: NDIM = 3, or perturbation or
// Fourier fields, or WVEL.
extern bool ISNEEDWVEL;
// Wavenumber of each field (FIELDS_STARTINDEX..NFIELDS_REDUCED).
extern core::Array<double, 1> MODE_FREQS;
// Wavenumber of each stored Fourier mode, 1..NPLANES/2 + 1:
// (k - 1) * 2 pi / SEF_SPAN.  Replaced only by an INIT of a Fourier run.
extern core::Array<double, 1> SEF_Z_OMEGAS;

// Per field: free boundary values solved for (NMH) and imposed ones (NMD) of
// each variable's condensed system.  In axisymmetric runs a field that
// imposes the variable on the axis takes the axis pair of the numbering.
// W counts exist when ISNEEDWVEL, S counts with the scalar.
extern core::Array<int, 1> NMH_FIELDS_P, NMD_FIELDS_P, NMH_FIELDS_U, NMD_FIELDS_U,
    NMH_FIELDS_V, NMD_FIELDS_V, NMH_FIELDS_W, NMD_FIELDS_W, NMH_FIELDS_S, NMD_FIELDS_S;

// Helmholtz constants of the velocity and of the scalar (0 without the
// scalar) at the full orders, as INIT's operators took them
// (element_orders.hpp: full_order_velocity_lambda, full_order_scalar_lambda).
extern double LAMBDA;
extern double LAMBDA_S;

// ---- element blocks (per element and field) ---------------------------------------
// Pressure Laplacian with the field's wavenumber term: boundary block
// (NB, NB), interior block (NI, NI) and the two coupling blocks (NB, NI) and
// (NI, NB) that every operator of the field shares.  Interior and coupling
// blocks exist only when elements have interior nodes.
extern core::Array<double, 4> LE_B_FIELDS_P, LE_I_FIELDS_P, LE_C_FIELDS, LE_CT_FIELDS;
// Helmholtz operators of u, v, w (when ISNEEDWVEL) and the scalar: boundary
// and interior blocks; they differ from the Laplacian blocks on the diagonal.
extern core::Array<double, 4> HE_B_FIELDS_U, HE_I_FIELDS_U, HE_B_FIELDS_V, HE_I_FIELDS_V,
    HE_B_FIELDS_W, HE_I_FIELDS_W, HE_B_FIELDS_S, HE_I_FIELDS_S;
// The inverted interior blocks of one operator (per element and field) with
// the tensor forms of their rectangles, one per field, that the operator's
// set-up builds with them (static_condensation::InteriorTensor; none where
// no element takes it).  A form lives as long as the blocks it was built
// with: storage moved or assigned in, allocated anew or released drops the
// forms with the old blocks.  Beside their forms the inverses may hold only
// the blocks a form does not replace (keep_blocks; keep_read_blocks,
// element_setup.hpp), at the places the forms give; the record then holds
// fewer blocks per field than the operator has elements.
//
// The blocks are reached by element through block(e, k), which is null
// where the operator keeps no block of element e for field k (its form
// replaces it, the eigenbasis replaces every block, or e or k is not the
// operator's): checked in every build.  The shape and the stored entries
// may be read whole (a field's run of blocks: field_slice).  The record
// holds the team layouts of each field's solves with its blocks
// (static_condensation::TeamLayouts): none are kept past a change of the
// blocks or their forms.
class InteriorInverses {
public:
    using Blocks = core::Array<double, 4>;
    InteriorInverses() = default;
    InteriorInverses(InteriorInverses&&) noexcept = default;
    InteriorInverses& operator=(InteriorInverses&&) noexcept = default;
    // Takes storage of one block per element (extent 3 the operator's
    // elements, extent 4 its fields).
    InteriorInverses& operator=(Blocks&& blocks) noexcept {
        BLOCKS = std::move(blocks);
        NELEM_OF = BLOCKS.is_allocated() ? static_cast<int>(BLOCKS.extent(3)) : 0;
        clear_forms();
        hold_layouts();
        return *this;
    }
    // Gives the storage back (the record is left empty).
    Blocks take_blocks() noexcept {
        Blocks out = std::move(BLOCKS);
        deallocate();
        return out;
    }
    // Storage of one block of rows x cols per element of nelem and field.
    void allocate(int rows, int cols, int nelem, core::Dim fields) {
        clear_forms();
        BLOCKS.allocate(rows, cols, nelem, fields);
        NELEM_OF = nelem;
        hold_layouts();
    }
    void deallocate() {
        clear_forms();
        BLOCKS.deallocate();
        NELEM_OF = 0;
    }
    void swap(InteriorInverses& o) noexcept {
        BLOCKS.swap(o.BLOCKS);
        std::swap(NELEM_OF, o.NELEM_OF);
        TENSOR.swap(o.TENSOR);
        EIGEN.swap(o.EIGEN);
        DIAGONALS.swap(o.DIAGONALS);
        LAYOUTS.swap(o.LAYOUTS);
    }

    // The shape as stored: rows and columns of a block (d 1, 2), blocks
    // kept per field (d 3), fields (d 4).
    bool is_allocated() const { return BLOCKS.is_allocated(); }
    long lbound(int d) const { return BLOCKS.lbound(d); }
    long ubound(int d) const { return BLOCKS.ubound(d); }
    long extent(int d) const { return BLOCKS.extent(d); }
    // The operator's elements (those the blocks were made for).
    int elements() const { return NELEM_OF; }
    // Every stored entry, field after field.
    long size() const { return BLOCKS.size(); }
    const double* data() const { return BLOCKS.data(); }
    const double* begin() const { return BLOCKS.begin(); }
    const double* end() const { return BLOCKS.end(); }
    void fill(double v) { BLOCKS.fill(v); }

    // The first entry of element e's block of field k (rows x cols,
    // column-major), null where none is kept.
    const double* block(int e, int k) const {
        const long at = place(e, k);
        return at >= 0 ? BLOCKS.data() + at : nullptr;
    }
    double* block(int e, int k) {
        const long at = place(e, k);
        return at >= 0 ? BLOCKS.data() + at : nullptr;
    }
    // Field k's blocks, one run (empty outside the fields).
    std::span<const double> field(int k) const {
        if (!is_allocated() || k < lbound(4) || k > ubound(4)) return {};
        const long per_field = extent(1) * extent(2) * extent(3);
        return {BLOCKS.data() + (k - lbound(4)) * per_field, static_cast<size_t>(per_field)};
    }

    // The form of field k (null for none).
    const static_condensation::InteriorTensor* tensor(int k) const {
        const long at = static_cast<long>(k) - lbound(4);
        return is_allocated() && at >= 0 && at < static_cast<long>(TENSOR.size()) ? TENSOR[static_cast<size_t>(at)].get()
                                                                                   : nullptr;
    }
    // Gives the fields their forms (field lbound(4) + i at i, null for none;
    // taken) with, where given, the blocks that remain beside them: per
    // field those the form places (InteriorTensor::triangle_block), the
    // fields as now.  False, nothing taken, where the forms or those blocks
    // do not fit the operator.
    bool keep_blocks(std::span<std::unique_ptr<static_condensation::InteriorTensor>> forms, Blocks* kept = nullptr) {
        if (!is_allocated() || static_cast<long>(forms.size()) > extent(4)) return false;
        for (const auto& f : forms)
            if (f != nullptr && f->nelem != NELEM_OF) return false;
        if (kept != nullptr) {
            if (!kept->is_allocated() || kept->extent(1) != extent(1) || kept->extent(2) != extent(2) ||
                kept->lbound(4) != lbound(4) || kept->extent(4) != extent(4) ||
                static_cast<long>(forms.size()) != extent(4))
                return false;
            for (const auto& f : forms)
                if (f == nullptr || f->triangles_kept() > kept->extent(3)) return false;
            BLOCKS = std::move(*kept);
        }
        clear_forms();
        TENSOR.resize(static_cast<size_t>(extent(4)));
        for (size_t i = 0; i < forms.size(); ++i) TENSOR[i] = std::move(forms[i]);
        hold_layouts();
        return true;
    }

    // Takes, for an operator of nelem elements, storage of only the blocks
    // that the fields' forms (field lbound(4) + i at i, taken; null: that
    // field keeps every block) place (InteriorTensor::triangle_block), with
    // those forms: a set-up that condenses element by element keeps no
    // other block.  False, nothing taken, where they do not fit.
    bool keep_placed_blocks(int nelem, std::span<std::unique_ptr<static_condensation::InteriorTensor>> forms,
                            Blocks& kept) {
        if (!kept.is_allocated() || nelem < 0 || static_cast<long>(forms.size()) != kept.extent(4)) return false;
        for (const auto& f : forms)
            if (f == nullptr ? kept.extent(3) != nelem : f->nelem != nelem || f->triangles_kept() > kept.extent(3))
                return false;
        *this = std::move(kept);
        NELEM_OF = nelem;
        return keep_blocks(forms);
    }

    // The elements' eigenbasis (null for none) and field k's diagonal in
    // it (empty for none: the field then reads its blocks).
    const static_condensation::InteriorEigenbasis* eigenbasis() const {
        return is_allocated() ? EIGEN.get() : nullptr;
    }
    const std::shared_ptr<const static_condensation::InteriorEigenbasis>& eigenbasis_held() const { return EIGEN; }
    std::span<const double> eigen_diagonal(int k) const {
        const long at = static_cast<long>(k) - lbound(4);
        if (EIGEN == nullptr || !is_allocated() || at < 0 || at >= static_cast<long>(DIAGONALS.size())) return {};
        return DIAGONALS[static_cast<size_t>(at)];
    }
    // Gives the fields the basis and their diagonals (field lbound(4) + i
    // at i), once the fields' blocks are stored.
    void set_eigen(std::shared_ptr<const static_condensation::InteriorEigenbasis> basis,
                   std::vector<std::vector<double>> diagonals) {
        if (!is_allocated()) return;
        EIGEN = std::move(basis);
        DIAGONALS = std::move(diagonals);
        hold_layouts();
    }
    // Field k's team layouts (null outside the fields).
    static_condensation::TeamLayouts* layouts(int k) const {
        const long at = static_cast<long>(k) - lbound(4);
        return is_allocated() && at >= 0 && at < static_cast<long>(LAYOUTS.size()) ? LAYOUTS[static_cast<size_t>(at)].get()
                                                                                    : nullptr;
    }

private:
    void clear_forms() {
        TENSOR.clear();
        EIGEN.reset();
        DIAGONALS.clear();
        LAYOUTS.clear();
    }
    // Fresh layouts, none made yet, one set per field.
    void hold_layouts() {
        LAYOUTS.clear();
        if (!is_allocated()) return;
        LAYOUTS.resize(static_cast<size_t>(extent(4)));
        for (auto& l : LAYOUTS) l = std::make_unique<static_condensation::TeamLayouts>();
    }
    // The offset of element e's block of field k, -1 where none is kept.
    long place(int e, int k) const {
        if (!is_allocated() || e < 1 || e > NELEM_OF || k < lbound(4) || k > ubound(4)) return -1;
        const long per_block = extent(1) * extent(2);
        const static_condensation::InteriorTensor* form = tensor(k);
        const long at = form != nullptr ? form->triangle_block(e) : e - 1;
        if (per_block == 0 || at < 0 || at >= extent(3)) return -1;
        return ((k - lbound(4)) * extent(3) + at) * per_block;
    }
    Blocks BLOCKS;
    int NELEM_OF = 0;                                                                // the operator's elements
    std::vector<std::unique_ptr<const static_condensation::InteriorTensor>> TENSOR;  // field lbound(4) + i at i
    std::shared_ptr<const static_condensation::InteriorEigenbasis> EIGEN;
    std::vector<std::vector<double>> DIAGONALS;
    std::vector<std::unique_ptr<static_condensation::TeamLayouts>> LAYOUTS;  // field lbound(4) + i at i
};

// The inverted interior blocks, filled by the operator setup.  The storage of
// each interior block moves into its inverse after MAKE_LE and MAKE_LE moves
// it back at the next INIT (when its shape still fits), so each operator holds
// one interior storage, never two.
extern InteriorInverses INVLE_I_FIELDS_P, INVHE_I_FIELDS_U, INVHE_I_FIELDS_V, INVHE_I_FIELDS_W,
    INVHE_I_FIELDS_S;

// Builds the field set, the counts, the Helmholtz constants and every element
// block of every field from the derivative operators, WE, the numberings and
// the run settings as they stand; prints "       Constructing elemental
// Laplacians...", an empty line, one progress line per element and
// "       Static condensation matrices built.".  Needs DT > 0 (a scalar of
// diffusivity 0 gets the blocks of diffusivity 1, which it never solves).
void MAKE_LE();
// The field set, the counts and the Helmholtz constants of MAKE_LE without
// any element block (the matrix-free operators of hexahedral runs).
void SET_UP_FIELD_COUNTS();
// Set by MAKE_INV_MATRICES around its MAKE_LE (SharedPlanarVelocityBlocks).
// In planar runs v's and w's blocks would be copies of u's: MAKE_LE then
// builds none of their own, releases any earlier ones and sets
// V_SHARES_U_BLOCKS / W_SHARES_U_BLOCKS (element_setup.hpp), so that the
// condensation stages and the assembly read u's.  Otherwise (and always in
// axisymmetric runs) MAKE_LE builds every component's blocks and clears both.
extern bool SHARE_PLANAR_VELOCITY_BLOCKS;
struct SharedPlanarVelocityBlocks {
    SharedPlanarVelocityBlocks() { SHARE_PLANAR_VELOCITY_BLOCKS = true; }
    ~SharedPlanarVelocityBlocks() { SHARE_PLANAR_VELOCITY_BLOCKS = false; }
    SharedPlanarVelocityBlocks(const SharedPlanarVelocityBlocks&) = delete;
    SharedPlanarVelocityBlocks& operator=(const SharedPlanarVelocityBlocks&) = delete;
};

// ---- radial arrays ----------------------------------------------------------------------
// Per degree of freedom of the geometry numbering (X) and of the numberings
// of u, v, w and s: the radius (y of the node), the axis mask (radius at most
// mesh::AXIS_RADIUS, sign included) and the factor 1/r off the axis, 1.0 on
// it.  Axisymmetric runs alone hold them (the scalar's only
// with the scalar); planar runs leave all of them unallocated, and a reader
// there takes the planar values instead: factor 1, no node on the axis, no
// radius weight.
extern core::Array<double, 1> RADIUS_X, RADIUS_U, RADIUS_V, RADIUS_W, RADIUS_S;
extern core::Array<double, 1> ONE_ON_R_AND_ZERO_AXIS_X, ONE_ON_R_AND_ZERO_AXIS_U,
    ONE_ON_R_AND_ZERO_AXIS_V, ONE_ON_R_AND_ZERO_AXIS_W, ONE_ON_R_AND_ZERO_AXIS_S;
extern core::Array<bool, 1> RADIAL_MASK_X, RADIAL_MASK_U, RADIAL_MASK_V, RADIAL_MASK_W,
    RADIAL_MASK_S;

// Rebuilds the radial arrays from the element-node coordinates (LOCAL_Y);
// prints nothing.
void MAKE_RADIAL_COORDINATE_MATRICES();

} // namespace element
