// The starting state of the perturbation fields at INIT, and the velocity of
// the rotating reference frame.
#include "stability/floquet.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/console.hpp"
#include "core/constants.hpp"
#include "core/parameters.hpp"
#include "core/random.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/geometry.hpp"
#include "mesh/gll.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"

namespace floquet {

core::Array<double, 1> ROTATE_U, ROTATE_V;

namespace {

using Field = core::Array<double, 2>;

std::optional<std::uint64_t> fixed_seed;

// A uniform number strictly between 0 and 1.
double draw_open_unit() {
    double r = core::uniform_random();
    while (r == 0.0) r = core::uniform_random();
    return r;
}

// Column K of G3 gets fresh noise in (-0.5, 0.5), copied into G2 and G1.
void draw_levels(Field& g3, Field& g2, Field& g1, int K) {
    const long n = g3.extent(1);
    for (long i = 1; i <= n; ++i) g3(i, K) = draw_open_unit();
    for (long i = 1; i <= n; ++i) g3(i, K) -= 0.5;
    for (long i = 1; i <= n; ++i) g2(i, K) = g3(i, K);
    for (long i = 1; i <= n; ++i) g1(i, K) = g3(i, K);
}

// Entries first..last of column K set to zero (nothing when last < first).
void zero_rows(Field& a, int K, int first, int last) {
    if (last > a.extent(1)) last = static_cast<int>(a.extent(1));
    for (int i = first; i <= last; ++i) a(i, K) = 0.0;
}

void zero_column(Field& a, int K) { zero_rows(a, K, 1, static_cast<int>(a.extent(1))); }

void draw_velocity(int K, bool wvel) {
    // The three parts are drawn one after another before any copy is made.
    Field* const re3[] = {&UP_G3, &VP_G3, &WP_IMAG_G3};
    Field* const re2[] = {&UP_G2, &VP_G2, &WP_IMAG_G2};
    Field* const re1[] = {&UP_G1, &VP_G1, &WP_IMAG_G1};
    Field* const im3[] = {&UP_IMAG_G3, &VP_IMAG_G3, &WP_G3};
    Field* const im2[] = {&UP_IMAG_G2, &VP_IMAG_G2, &WP_G2};
    Field* const im1[] = {&UP_IMAG_G1, &VP_IMAG_G1, &WP_G1};
    auto draw_set = [K](Field* const* g3, Field* const* g2, Field* const* g1) {
        for (int v = 0; v < 3; ++v)
            for (long i = 1; i <= g3[v]->extent(1); ++i) (*g3[v])(i, K) = draw_open_unit();
        for (int v = 0; v < 3; ++v)
            for (long i = 1; i <= g3[v]->extent(1); ++i) (*g3[v])(i, K) -= 0.5;
        for (int v = 0; v < 3; ++v)
            for (long i = 1; i <= g3[v]->extent(1); ++i) (*g2[v])(i, K) = (*g3[v])(i, K);
        for (int v = 0; v < 3; ++v)
            for (long i = 1; i <= g3[v]->extent(1); ++i) (*g1[v])(i, K) = (*g3[v])(i, K);
    };
    draw_set(re3, re2, re1);
    if (wvel) draw_set(im3, im2, im1);
}

void zero_dirichlet(int K, bool wvel, bool scalar) {
    using namespace mesh;
    const struct { Field* a; int nmh, nb; } always[] = {
        {&UP_G3, NMH_U, NBNDRY_U}, {&VP_G3, NMH_V, NBNDRY_V}, {&WP_IMAG_G3, NMH_W, NBNDRY_W},
        {&UP_G2, NMH_U, NBNDRY_U}, {&VP_G2, NMH_V, NBNDRY_V}, {&WP_IMAG_G2, NMH_W, NBNDRY_W},
        {&UP_G1, NMH_U, NBNDRY_U}, {&VP_G1, NMH_V, NBNDRY_V}, {&WP_IMAG_G1, NMH_W, NBNDRY_W}};
    const struct { Field* a; int nmh, nb; } complementary[] = {
        {&UP_IMAG_G3, NMH_U, NBNDRY_U}, {&VP_IMAG_G3, NMH_V, NBNDRY_V}, {&WP_G3, NMH_W, NBNDRY_W},
        {&UP_IMAG_G2, NMH_U, NBNDRY_U}, {&VP_IMAG_G2, NMH_V, NBNDRY_V}, {&WP_G2, NMH_W, NBNDRY_W},
        {&UP_IMAG_G1, NMH_U, NBNDRY_U}, {&VP_IMAG_G1, NMH_V, NBNDRY_V}, {&WP_G1, NMH_W, NBNDRY_W}};
    for (const auto& s : always) zero_rows(*s.a, K, s.nmh + 1, s.nb);
    if (wvel)
        for (const auto& s : complementary) zero_rows(*s.a, K, s.nmh + 1, s.nb);
    if (scalar)
        for (Field* a : {&SP_G3, &SP_G2, &SP_G1}) zero_rows(*a, K, NMH_S + 1, NBNDRY_S);
    if (scalar && wvel)
        for (Field* a : {&SP_IMAG_G3, &SP_IMAG_G2, &SP_IMAG_G1}) zero_rows(*a, K, NMH_S + 1, NBNDRY_S);
}

void zero_axis(Field& g3, Field& g2, Field& g1, int K) {
    using namespace mesh;
    for (int e = 1; e <= NELEM; ++e)
        for (int j = 1; j <= NPEREL; ++j)
            if (LOCAL_Y(static_cast<long>(e - 1) * NPEREL + j) <= AXIS_RADIUS) {
                const int d = GLOBAL_NUMBER_U(j, e);
                g3(d, K) = 0.0;
                g2(d, K) = 0.0;
                g1(d, K) = 0.0;
            }
}

} // namespace

// Headroom for the sums of element terms in assembly and condensation and
// for the products of a step's explicit terms.
constexpr double OPERATOR_MARGIN = 1e10;

bool WAVENUMBER_IS_USABLE(double K) {
    using namespace mesh;
    if (!std::isfinite(K)) return false;
    // Largest GLL weight product, Jacobian and inverse radius of the nodes.
    double w = 1.0;
    for (long i = 1; i <= WI.size(); ++i) w = std::max(w, WI(i) * WI(i));
    double jac = 1.0, inv_r = 1.0;
    for (long p = 1; p <= JACOBIANS.size(); ++p)
        if (std::isfinite(JACOBIANS(p))) jac = std::max(jac, std::fabs(JACOBIANS(p)));
    for (long p = 1; p <= LOCAL_Y.size(); ++p)
        inv_r = std::max(inv_r, 1.0 / std::max(std::fabs(LOCAL_Y(p)), AXIS_RADIUS));
    return std::isfinite(K * K * w * jac * inv_r * OPERATOR_MARGIN);
}

bool ROTATION_IS_USABLE(double X0, double Y0, double OMEGA) {
    using namespace mesh;
    if (!std::isfinite(X0) || !std::isfinite(Y0) || !std::isfinite(OMEGA)) return false;
    double reach = 1.0;
    const long n = std::min(LOCAL_X.size(), LOCAL_Y.size());
    for (long p = 1; p <= n; ++p) reach = std::max(reach, std::fabs(LOCAL_X(p) - X0) + std::fabs(LOCAL_Y(p) - Y0));
    // The frame velocity enters the advection both as a velocity and through
    // the gradients of the fields that carry it: its square must fit.
    const double frame = 2.0 * std::fabs(OMEGA) * reach;
    return std::isfinite(frame * frame * OPERATOR_MARGIN);
}

void set_noise_seed(std::optional<std::uint64_t> seed) { fixed_seed = seed; }

void INIT_FLOQ_VECTORS() {
    if (fixed_seed)
        core::reseed_random(*fixed_seed);
    else
        core::reseed_random_from_clock();

    // Complementary parts take part only when they have their rows.
    const bool wvel = parameters::WVEL_ACTIVE && FIELD_SET_FITS_WVEL();
    const bool scalar = parameters::SCALAR_ACTIVE;
    for (int K = 1; K <= parameters::NPERT; ++K) {
        const std::string k = std::to_string(K);
        if (parameters::ISFLOQLOADED(K)) {
            core::out_line("     Using loaded perturbation field " + k);
        } else {
            draw_velocity(K, wvel);
            core::out_line("     Using random initialization of perturbation field " + k);
        }
        if (scalar) {
            if (parameters::ISFLOQSCALARLOADED(K)) {
                core::out_line("     Using loaded scalar perturbation field " + k);
            } else {
                draw_levels(SP_G3, SP_G2, SP_G1, K);
                if (wvel) draw_levels(SP_IMAG_G3, SP_IMAG_G2, SP_IMAG_G1, K);
                core::out_line("     Using random initialization of scalar perturbation field " + k);
            }
        }

        zero_dirichlet(K, wvel, scalar);

        // A field of zero wavenumber starts without out-of-plane velocity; a
        // loaded field keeps the w it was saved with.
        if (std::fabs(parameters::FLOQ_MODES(K)) < core::SP_1EM11 && !parameters::ISFLOQLOADED(K)) {
            for (Field* a : {&WP_IMAG_G3, &WP_IMAG_G2, &WP_IMAG_G1}) zero_column(*a, K);
            if (wvel)
                for (Field* a : {&WP_G3, &WP_G2, &WP_G1}) zero_column(*a, K);
        }

        if (parameters::AXISYMMETRIC) {
            zero_axis(UP_G3, UP_G2, UP_G1, K);
            if (wvel) zero_axis(UP_IMAG_G3, UP_IMAG_G2, UP_IMAG_G1, K);
        }

        const double NEW_NORM = CALC_FLOQ_NORM(K);
        if (NEW_NORM > 0.0 && std::isfinite(NEW_NORM))
            SCALE_FLOQ_VECTORS(K, REFERENCE_AMPLITUDE, NEW_NORM);
        else
            core::out_line("     Warning: Perturbation field " + k + " has zero amplitude - not rescaled.");
    }

    PP_G.fill(0.0);
    if (parameters::WVEL_ACTIVE) PP_IMAG_G.fill(0.0);
}

void CALC_ROTATION_VECTORS() {
    using namespace mesh;
    // Perturbation runs build the (zero-rate) vectors too; only a frame set
    // by ROTATE is worth a line.
    const bool report = parameters::ROTATE_ACTIVE;
    if (report) core::out_text("     Building vectors for rotational reference frame calculations...");
    ROTATE_U.deallocate();
    ROTATE_V.deallocate();
    ROTATE_U.allocate(NUMBER_U > 0 ? NUMBER_U : 0);
    ROTATE_V.allocate(NUMBER_V > 0 ? NUMBER_V : 0);
    core::Array<double, 1> R_Y(NUMBER_U > 0 ? NUMBER_U : 0), R_X(NUMBER_V > 0 ? NUMBER_V : 0);
    for (int e = 1; e <= NELEM; ++e) {
        const long base = static_cast<long>(e - 1) * NPEREL;
        for (int j = 1; j <= NPEREL; ++j) R_Y(GLOBAL_NUMBER_U(j, e)) = LOCAL_Y(base + j) - parameters::ROTATE_Y0;
        for (int j = 1; j <= NPEREL; ++j) R_X(GLOBAL_NUMBER_V(j, e)) = LOCAL_X(base + j) - parameters::ROTATE_X0;
    }
    for (int i = 1; i <= NUMBER_U; ++i) ROTATE_U(i) = -(parameters::ROTATE_OMEGA * R_Y(i));
    for (int i = 1; i <= NUMBER_V; ++i) ROTATE_V(i) = parameters::ROTATE_OMEGA * R_X(i);
    if (report) core::out_line("done!");
}

} // namespace floquet
