// The 3D Tecplot file of a spectral-element/Fourier run, step by step: the
// bricks between planes, the spanwise spectra of every plotted quantity on
// the geometry nodes, their values on the physical transform planes for the
// nonlinear quantities, and the evaluation of the spectra on the output
// planes.  TEC_FOURIER (tec_out.hpp) runs the steps in order; they are
// declared here so that they can be checked one at a time.
//
// Spectra.  A column work array holds NUMBER_X x NADV complex values, entry
// (c - 1)*NUMBER_X + i for geometry node i and transform column c; column c
// is the coefficient of the wavenumber of DFT index c - 1 (negative above
// NADV/2 + 1), a field being the sum of coefficient x exp(+i kappa z).  The
// stored modes 0..NPLANES/2 fill columns 1..NPLANES/2 + 1 and each non-zero
// mode has its conjugate in column NADV - c + 2.
//
// Output planes.  Plane K = 0..START_INDX carries every geometry node; it is
// evaluated at z = -K*SEF_SPAN/NPLANES_TEC, which by the period is the
// position (NPLANES_TEC - K)*SEF_SPAN/NPLANES_TEC that its coordinates show.
// The phase sign of the weight tables, the added sine term of the sums and
// the decreasing plane positions belong together: changing one of them alone
// mirrors the plot in z.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "core/array.hpp"

namespace tec_out::fourier {

using core::cplx;
using CVec = core::Array<cplx, 1>;
using FVec = core::Array<float, 1>;

// Indices of the nine velocity gradients, row by row of d(u, v, w)/d(x, y, z).
enum Grad { DUDX, DUDY, DUDZ, DVDX, DVDY, DVDZ, DWDX, DWDY, DWDZ };

// The switches of one call (V(k) = TECP_VARS(k), 1-based as in the option
// table: 1 vel, 2 p, 3 vort, 4 ddx, 5 sr, 6 lambda2, 7 user function).
struct Selection {
    std::array<bool, 8> vars{};
    bool V(int k) const { return vars[static_cast<size_t>(k - 1)]; }
    // Velocity spectra are needed (everything but pressure alone).
    bool velocity() const { return V(1) || V(3) || V(4) || V(5) || V(6) || V(7); }
    // The mode loop of derivatives runs.
    bool gradients() const { return V(3) || V(4) || V(5) || V(6) || V(7); }
    // The physical-plane stage runs.
    bool physical() const { return V(5) || V(6) || V(7); }
};

// The spectra of one call, sized from NUMBER_X and NADV at the call; arrays
// that the selection does not need stay unallocated.
struct Spectra {
    int NX = 0;      // NUMBER_X
    int NADV = 0;    // transform length
    int MODES = 0;   // stored modes, NPLANES/2 + 1
    CVec U_G, V_G, W_G, PR_G;
    std::array<CVec, 9> GRAD;
    CVec VORT_X_G, VORT_Y_G, VORT_Z_G;
    CVec SR_G, LAMBDA2_G, USRFN_G;
};

// ---- bricks (8 x (N-1)^2 NELEM NPLANES_TEC) ----------------------------------------
// The run closes the span on itself: an axisymmetric run whose span is 2 pi.
bool span_is_closed();
// The bricks of every element's node grid between neighbouring planes, cell
// (E, P, Q, R) in column R + NPLANES_TEC((Q-1) + (N-1)((P-1) + (N-1)(E-1))),
// the last slab joined back to plane 0 when ISCIRCLE; ANNOUNCE prints the
// progress line.
void build_bricks(int NPLANES_TEC, bool ISCIRCLE, core::Array<int, 2>& NODECONNECTIVITY,
                  int& NFEELEM, bool ANNOUNCE = true);

// ---- spectra ----------------------------------------------------------------------
// Allocates the arrays the selection needs (zero) and gathers the newest
// velocity modes (and, for the user function, the pressure modes) onto the
// geometry nodes with their conjugate partners.
void gather_modes(const Selection& s, Spectra& w);
// The mode loop: z-derivatives, mass-averaged in-plane derivatives,
// completion of the gradient spectra and, when V(3), the modal vorticity.
void mode_loop(const Selection& s, Spectra& w);
// Mode I's in-plane derivatives of u, v and w (columns I of the six in-plane
// gradient arrays), joined over the elements by the mass-weighted mean.
void inplane_derivatives(Spectra& w, int I);
// Strain rate, lambda2 and the user function (handle USRFN_HANDLE, released
// here) on the NADV transform planes, returned as spectra.  False (with the
// refusal printed) when a value of the user function is not finite.
bool physical_plane_quantities(const Selection& s, Spectra& w, int USRFN_HANDLE);

// ---- output planes ------------------------------------------------------------------
// The wavenumber of each transform column, 0, 1, .., then the negative ones.
void wavenumber_table(int NADV, core::Array<double, 1>& WAVENUMBERS);
// The weights of plane K with the mode selection (MODE_NUM < 0 all, 0 the
// mean, m the pair of mode m) and the removal of the mean.
void plane_weights(int K, int NPLANES_TEC, int MODE_NUM, bool KEEP_ZERO_MODE,
                   const core::Array<double, 1>& WAVENUMBERS, core::Array<double, 1>& COS_OMEGAS,
                   core::Array<double, 1>& SIN_OMEGAS);

// The plot: planes, nodes, bricks and the output vectors (entry
// K*NUMBER_X + j for geometry node j on plane K); only the selected
// quantities' vectors are allocated.
struct Plot {
    int NPLANES_TEC = 0;
    bool ISCIRCLE = false;
    int START_INDX = 0;
    int NTEC_NODES = 0;
    core::Array<int, 2> NODECONNECTIVITY;
    int NFEELEM = 0;
    FVec TEC_X, TEC_Y, TEC_Z, TEC_U, TEC_V, TEC_W, TEC_P, TEC_VORT_X, TEC_VORT_Y, TEC_VORT_Z;
    std::array<FVec, 9> TEC_GRAD;
    FVec TEC_SR, TEC_LAMBDA2, TEC_S, TEC_USRFN;
};

// Allocates the output vectors of the selection (and the scalar's when the
// run has one) for the plot's nodes.
void allocate_outputs(const Selection& s, Plot& plot);

// The file's variables in file order: names for the run (cylindrical
// velocity names when AXISYMMETRIC and CYLINDRICAL_OUT, cylindrical
// vorticity and gradient names whenever AXISYMMETRIC) and their vectors.
struct FileVariable {
    std::string name;
    const FVec* values;
};
std::vector<FileVariable> file_variables(const Selection& s, bool CYLINDRICAL_OUT, const Plot& plot);

// Every output plane: weight tables (with the zero-mode line per plane when
// the mean is removed) and the evaluation of every selected quantity.
void synthesise_planes(const Selection& s, Spectra& w, int MODE_NUM, bool KEEP_ZERO_MODE,
                       Plot& plot);
// Coordinates of every plane; in axisymmetric runs Cartesian coordinates
// and, unless CYLINDRICAL_OUT, Cartesian velocity components.
void coordinates(const Selection& s, bool CYLINDRICAL_OUT, Plot& plot);

} // namespace tec_out::fourier
