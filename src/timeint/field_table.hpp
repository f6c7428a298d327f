// The table of the run's dependent variables: one row per variable (u, v,
// w, p, s), and everything that is kept per variable named in that row
// once: its letter and kind, its storages (the real levels of planar,
// axisymmetric and 3D runs, the modal levels of SE/Fourier runs, the real
// and imaginary perturbation columns), its numbering and Dirichlet lists,
// its boundary node sets, its axis arrays and the rule by which the
// divergence guard watches it.  The time scheme's field records, the
// guard's watch list, the restart layout, MASK, CHREF and INIT's per-variable
// records are all derived from these rows; a new variable is a new row.
//
// Levels stand in one order everywhere in the table: index L is level G_L,
// G0 the oldest and G3 the newest.  A variable with one level (the pressure)
// holds it at index 3 (NEWEST) and null elsewhere.  The rows hold references
// to the module arrays themselves (the rotation swaps their storage, never
// the array objects).
#pragma once

#include <complex>
#include <span>

#include "core/array.hpp"
#include "timeint/neumann_sets.hpp"

namespace field_table {

using cplx = std::complex<double>;

constexpr int LEVELS = 4;
constexpr int NEWEST = LEVELS - 1;

// What kind of variable a row is: a velocity component, the pressure or a
// transported scalar.
enum class Kind : int { VELOCITY, PRESSURE, SCALAR };

// When the divergence guard watches a field: always, with the third
// velocity component (WVEL_ACTIVE, always on hexahedral meshes), with the
// scalar (SCALAR_ACTIVE), or never (the pressure, the imaginary part of a
// perturbation scalar).
enum class Watch : int { ALWAYS, WITH_THIRD_COMPONENT, WITH_SCALAR, NEVER };

// The two parts of a perturbation field: the first holds the real parts of
// u and v with the imaginary part of w (and the real scalar), the second the
// others; a planar perturbation without WVEL has the first part alone.
constexpr int PERT_PARTS = 2;

struct FieldRow {
    char LETTER = ' ';                   // u, v, w, p or s
    Kind KIND = Kind::VELOCITY;
    int COMPONENT = 0;                   // 1..3 for a velocity component, 0 otherwise
    int LEVEL_COUNT = LEVELS;            // the pressure has one (NEWEST)

    // Storages, index L = level G_L.
    core::Array<double, 1>* REAL[LEVELS] = {};
    core::Array<cplx, 2>* MODAL[LEVELS] = {};          // (dof, mode)
    core::Array<double, 2>* PERT[LEVELS] = {};         // (dof, field), real part
    core::Array<double, 2>* PERT_IMAG[LEVELS] = {};    // (dof, field), imaginary part

    // Numbering: free block 1..NMH, Dirichlet block NMH+1..NBNDRY, NUMBER dofs.
    const int* NMH = nullptr;
    const int* NBNDRY = nullptr;
    const int* NUMBER = nullptr;
    const core::Array<int, 2>* GLOBAL_NUMBER = nullptr;  // element-local to global dofs
    const core::Array<int, 1>* TO_X = nullptr;           // geometry node of each dof
    const core::Array<int, 1>* X_TO = nullptr;           // dof of each geometry node

    // Dirichlet lists: static and time-dependent dofs, the boundary type of
    // each Dirichlet dof and the function of each boundary type.
    const int* NUM_STATIC = nullptr;
    const core::Array<int, 1>* STATIC = nullptr;
    const int* NUM_TRANSIENT = nullptr;
    const core::Array<int, 1>* TRANSIENT = nullptr;
    const core::Array<int, 1>* TYPES = nullptr;
    const core::Array<int, 1>* HANDLES = nullptr;
    bool INFLOW = false;                 // carries the pulsatile inflow (u)

    // Boundary node sets: prescribed-gradient and outlet sides, with the
    // elements the outlet term runs over (the scalar: none).
    ti_initialization::BC_SET_KIND GRADIENT_KIND{};
    ti_initialization::BC_SET_KIND OUTLET_KIND{};
    const ti_initialization::BC_NODE_SET* GRADIENT = nullptr;
    const ti_initialization::BC_NODE_SET* OUTLET = nullptr;
    const core::Array<int, 1>* OUTLET_ELEMS = nullptr;
    const int* NUM_OUTLET_ELEMS = nullptr;

    // Axis arrays of axisymmetric runs (the pressure has none).
    const core::Array<bool, 1>* RADIAL_MASK = nullptr;
    const core::Array<double, 1>* ONE_ON_R = nullptr;   // 1/r, 0 on the axis
    const core::Array<double, 1>* RADIUS = nullptr;
    const core::Array<int, 1>* NMH_FIELDS = nullptr;    // free count of each mode

    // The guard's rule for the real base field, the modal field and each
    // perturbation part.
    Watch WATCH = Watch::ALWAYS;
    Watch MODAL_WATCH = Watch::ALWAYS;
    Watch PERT_WATCH[PERT_PARTS] = {Watch::ALWAYS, Watch::ALWAYS};

    // The perturbation storage of part PART (0 or 1), index L = level G_L.
    // The first part takes the real columns of u, v and s and the imaginary
    // ones of w; the second part the others.
    core::Array<double, 2>* const* pert_part(int PART) const {
        const bool imag = (PART == 1) != (LETTER == 'w');
        return imag ? PERT_IMAG : PERT;
    }
};

// The rows, in the order u, v, w, p, s (the order of the restart layout and
// of the guard's list).
std::span<const FieldRow> ROWS();
constexpr int ROW_COUNT = 5;

// The index of the row of LETTER in ROWS(), or -1 for a letter no row has.
int ROW_INDEX(char LETTER);
// The row of LETTER; a letter no row has is a logic error (throws
// std::invalid_argument).
const FieldRow& ROW(char LETTER);

} // namespace field_table
