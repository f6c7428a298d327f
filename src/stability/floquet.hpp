// Perturbation fields (module FLOQUET): one linear perturbation field per
// wavenumber of FLOQ_MODES, column K of every array holding field K.  PERT
// allocates the field set, INIT gives every field its starting state, and
// STAB measures the growth of every field and brings it back to the
// reference amplitude (one step of a power iteration per call).  The module
// also holds the solid-body velocity of the rotating reference frame.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/array.hpp"

namespace floquet {

// ---- the field set -------------------------------------------------------------
// Every array is (degree of freedom of its variable's numbering, field), one
// contiguous column per field; _G3 is the newest level, _G0 the oldest.  The
// step loops rotate the four levels of a variable by exchanging the arrays
// (core::Array::swap), never by copying.
//
// Without WVEL_ACTIVE at the last PERT, u, v, p and s are carried by their
// real parts and w by its imaginary part; the complementary parts (imaginary
// u, v, p, s and real w) then have NPERT columns and no rows.  With it every
// part has full length.
extern core::Array<double, 2> UP_G0, UP_G1, UP_G2, UP_G3;
extern core::Array<double, 2> VP_G0, VP_G1, VP_G2, VP_G3;
extern core::Array<double, 2> WP_IMAG_G0, WP_IMAG_G1, WP_IMAG_G2, WP_IMAG_G3;
extern core::Array<double, 2> PP_G;
extern core::Array<double, 2> UP_IMAG_G0, UP_IMAG_G1, UP_IMAG_G2, UP_IMAG_G3;
extern core::Array<double, 2> VP_IMAG_G0, VP_IMAG_G1, VP_IMAG_G2, VP_IMAG_G3;
extern core::Array<double, 2> WP_G0, WP_G1, WP_G2, WP_G3;
extern core::Array<double, 2> PP_IMAG_G;
// Scalar parts: no rows without an active scalar.
extern core::Array<double, 2> SP_G0, SP_G1, SP_G2, SP_G3;
extern core::Array<double, 2> SP_IMAG_G0, SP_IMAG_G1, SP_IMAG_G2, SP_IMAG_G3;

// Row counts of the complementary parts: the dof counts of u, v, w, p and s
// when WVEL_ACTIVE was true at the last PERT, else 0 (0 before any PERT).
extern int NUMBER_U_IMAG, NUMBER_V_IMAG, NUMBER_W_IMAG, NUMBER_P_IMAG, NUMBER_S_IMAG;

// The amplitude that INIT gives every field and STAB restores.
constexpr double REFERENCE_AMPLITUDE = 0.01;

// Rebuilds the whole field set for NPERT fields and the current WVEL_ACTIVE
// and SCALAR_ACTIVE: every earlier array is released first, the new ones
// hold undefined values, and the flags ISFLOQLOADED, ISFLOQFIELDFINISHED (and
// ISFLOQSCALARLOADED with a scalar) are created all false.  A size that does
// not fit in memory ends the program.  Prints nothing.
void REALLOC_FLOQ_VECTORS();

// True when the complementary parts have the rows that the current
// WVEL_ACTIVE needs (WVEL switched on after PERT leaves them empty).
bool FIELD_SET_FITS_WVEL();

// ---- amplitude and rescaling ----------------------------------------------------
// The amplitude of field K: the element-by-element quadrature (weights WE)
// of |u'| on the newest level, |u'| the modulus of the complex value with
// WVEL_ACTIVE, with the factor 2 pi r in axisymmetric runs.
double CALC_FLOQ_NORM(int K);
// Replaces every value v of field K on levels G3, G2 and G1 (complementary
// parts with WVEL_ACTIVE, scalar with SCALAR_ACTIVE) by (v * FACTOR) / DIVISOR.
// Level G0 and the pressure are left alone.
void SCALE_FLOQ_VECTORS(int K, double FACTOR, double DIVISOR);

// ---- admissible wavenumbers and frame rotations ------------------------------------------
// Whether the operators of a perturbation field of wavenumber K would be
// finite on this mesh: K finite and K^2 times the largest mass weight per
// radius of an element node (the radius taken as at least the axis
// threshold, so that an AXI set later is covered), times a margin of 1e10
// for the sums of assembly and the explicit terms of a step, finite.
bool WAVENUMBER_IS_USABLE(double K);
// Whether rotating-frame terms for angular velocity OMEGA about (X0, Y0)
// would be finite: all three finite, and the square of 2 |OMEGA| times the
// largest node distance from the centre (|x - X0| + |y - Y0|, at least 1),
// times the same margin, finite (the frame velocity meets the gradients it
// makes).
bool ROTATION_IS_USABLE(double X0, double Y0, double OMEGA);

// ---- start-up and Floquet multipliers ---------------------------------------------
// INIT's start of every field: loaded fields keep their values, the others
// get uniform noise in (-0.5, 0.5) on G3 copied to G2 and G1; then Dirichlet
// entries, the w part of a zero-wavenumber field that was not loaded and
// the axial part on the axis are cleared and every field is scaled to
// REFERENCE_AMPLITUDE; the pressure
// perturbation is set to zero.  Re-seeds the random generator first.
void INIT_FLOQ_VECTORS();
// Fixes the seed that INIT_FLOQ_VECTORS re-seeds with (tests); std::nullopt
// returns to seeding from the clock.
void set_noise_seed(std::optional<std::uint64_t> seed);

// STAB: the multiplier of every field (its amplitude over the reference
// amplitude), the field scaled back, one console line per field and one line
// appended to the file FILENAME (created with its header when missing).
void GET_FLOQ_MULTIPLIERS(const std::string& FILENAME);

// What STAB and the Arnoldi iteration ask of the divergence guard of the
// stepping, which registers it (ti_step_driver.cpp, when the program
// starts): stop the run unless the
// perturbation fields are sound (RESULT names what is not written), and the
// guard's reference before and after the fields are rescaled.  An entry
// left empty does nothing.
struct StabGuard {
    void (*STOP_UNLESS_SOUND)(const std::string& RESULT) = nullptr;
    void (*RESCALING)() = nullptr;
    void (*RESCALED)() = nullptr;
};
extern StabGuard STAB_GUARD;

// ---- rotating reference frame ------------------------------------------------------
// Frame velocity at the u and v degrees of freedom: -OMEGA (y - y0) and
// OMEGA (x - x0), built from ROTATE_X0, ROTATE_Y0 and ROTATE_OMEGA; absent
// until the first build.
extern core::Array<double, 1> ROTATE_U, ROTATE_V;
// Rebuilds ROTATE_U and ROTATE_V; while a frame is set by ROTATE, with the
// line "     Building vectors for rotational reference frame calculations...done!".
void CALC_ROTATION_VECTORS();

} // namespace floquet
