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
#include <utility>
#include <vector>

#include "core/array.hpp"
#include "operators/interior_eigen.hpp"
#include "operators/interior_tensor.hpp"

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
// forms with the old blocks (through this type; the set-up reaches the
// members through it).  Beside their forms the inverses may hold only the
// blocks a form does not replace (keep_read_blocks, element_setup.hpp):
// they are read through the forms then.
struct InteriorInverses : core::Array<double, 4> {
    using Blocks = core::Array<double, 4>;
    InteriorInverses() = default;
    InteriorInverses(InteriorInverses&&) noexcept = default;
    InteriorInverses& operator=(InteriorInverses&&) noexcept = default;
    InteriorInverses& operator=(Blocks&& blocks) noexcept {
        Blocks::operator=(std::move(blocks));
        TENSOR.clear();
        clear_eigen();
        return *this;
    }
    template <typename... D>
    void allocate(D... dims) {
        TENSOR.clear();
        clear_eigen();
        Blocks::allocate(dims...);
    }
    void deallocate() {
        TENSOR.clear();
        clear_eigen();
        Blocks::deallocate();
    }
    void swap(InteriorInverses& o) noexcept {
        Blocks::swap(o);
        TENSOR.swap(o.TENSOR);
        EIGEN.swap(o.EIGEN);
        DIAGONALS.swap(o.DIAGONALS);
    }
    // The form of field k (null for none).
    const static_condensation::InteriorTensor* tensor(int k) const {
        const long at = static_cast<long>(k) - lbound(4);
        return is_allocated() && at >= 0 && at < static_cast<long>(TENSOR.size()) ? TENSOR[static_cast<size_t>(at)].get()
                                                                                   : nullptr;
    }
    // Gives field k its form (the set-up, once the field's blocks are stored).
    void set_tensor(int k, std::unique_ptr<const static_condensation::InteriorTensor> form) {
        const long at = static_cast<long>(k) - lbound(4);
        if (!is_allocated() || at < 0 || at >= extent(4)) return;
        if (TENSOR.size() < static_cast<size_t>(extent(4))) TENSOR.resize(static_cast<size_t>(extent(4)));
        TENSOR[static_cast<size_t>(at)] = std::move(form);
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
    }

private:
    void clear_eigen() {
        EIGEN.reset();
        DIAGONALS.clear();
    }
    std::vector<std::unique_ptr<const static_condensation::InteriorTensor>> TENSOR;  // field lbound(4) + i at i
    std::shared_ptr<const static_condensation::InteriorEigenbasis> EIGEN;
    std::vector<std::vector<double>> DIAGONALS;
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
