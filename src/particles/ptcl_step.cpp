/*
 * Moves the particles of a non-Fourier run through one tracking interval, working in element
 * coordinates rather than physical ones. TRACK_STEP_SE shifts the velocity history, asks
 * particles_may_advance whether to go on, converts nodal velocities to parametric rates, applies
 * the optional random walk, advances and compacts. The rate arrays must be filled before
 * TRACK_ADVANCE_SE, which merely marks lost particles in KEEP, so that no array is resized inside
 * its parallel region. The gate and REMOVE_LOST_PARTICLES also serve the Fourier step.
 */
#include "particles/ptcl_step.hpp"

#include <omp.h>

#include <climits>
#include <cmath>
#include <memory>
#include <string>

#include "core/console.hpp"
#include "core/parameters.hpp"
#include "core/runtime.hpp"
#include "mesh/elem_num.hpp"
#include "mesh/geometry.hpp"
#include "mesh/geometry3d.hpp"
#include "mesh/global_number.hpp"
#include "mesh/gll.hpp"
#include "mesh/mesh.hpp"
#include "operators/domain_interp.hpp"
#include "particles/ptcl_state.hpp"
#include "particles/ptcl_step_sef.hpp"
#include "particles/ptcl_vel_storage.hpp"
#include "particles/ptcl_walk.hpp"
#include "timeint/ti_vect.hpp"

namespace ptcl_tracking {
namespace {

using core::View1;
using namespace ptcl_tracking_data;

// Drawn from serially, so the walk does not depend on the number of threads; kept between steps so
// that successive steps continue one sequence.
std::unique_ptr<std::mt19937> diffusion_stream;

// The element's stretch of an element-node vector.
inline View1<const double> element_part(const core::Array<double, 1>& a, int e) {
    // Elements lie one after another: with 16 nodes per element, element 3 starts at offset 32.
    // The cast comes first so that the product is formed in long, not int.
    return {a.data() + static_cast<long>(e - 1) * mesh::NPEREL, mesh::NPEREL};
}

// Interpolates from the nodes of element e alone, so xi must be given in that element's
// coordinates. With ndim 2 the view ends before xi[2].
inline double interp_at(const double* xi, int ndim, const core::Array<double, 1>& a, int e) {
    double v = 0.0;
    domain_interp::ELEMENTAL_INTERP(View1<const double>(xi, ndim), element_part(a, e), v);
    return v;
}

inline bool outside(const double* p, bool planar) {
    return planar ? domain_interp::IS_BNDRY_INTERSECT(p[0], p[1])
                  : domain_interp::IS_BNDRY_INTERSECT(p[0], p[1], p[2]);
}

// Copies the newest flow velocity into the newest history level.
void copy_newest(core::Array<double, 1>& level, const core::Array<double, 1>& g3) {
    // Bounded by the shorter array, so neither is overrun and the level keeps its own size;
    // entries beyond that length keep their former values.
    const long n = level.size() < g3.size() ? level.size() : g3.size();
    for (long i = 1; i <= n; ++i) level(i) = g3(i);
}

} // namespace

// Builds the enlarged set in local arrays, because the old entries must still be readable while
// they are copied, then moves all five in together and sets the count last. With P = 0 the old
// arrays are never read.
void INJECT_PARTICLES() {
    const int P = NUM_PTCLS;
    const int T = NUM_INJECTORS + P;
    core::Array<double, 1> x1, x2, x3;
    core::Array<int, 1> el, id;
    x1.allocate(T);
    x2.allocate(T);
    el.allocate(T);
    id.allocate(T);
    x3.allocate(T);
    // Lets the first identifier win whatever its value. M is used only when P >= 1, so M + k never
    // starts from INT_MIN.
    int M = INT_MIN;
    for (int i = 1; i <= P; ++i) {
        x1(i) = PTCL_XI1(i);
        x2(i) = PTCL_XI2(i);
        el(i) = PTCL_ELEM(i);
        id(i) = PTCL_ID(i);
        x3(i) = PTCL_XI3(i);
    }
    if (P >= 1)
        for (int i = 1; i <= P; ++i) M = PTCL_ID(i) > M ? PTCL_ID(i) : M;
    for (int k = 1; k <= T - P; ++k) {
        x1(P + k) = INJECT_XI1(k);
        x2(P + k) = INJECT_XI2(k);
        el(P + k) = INJECT_ELEM(k);
        x3(P + k) = INJECT_XI3(k);
        // Numbering goes on from the largest identifier and not from the count, because removals
        // leave gaps: with 2, 9 and 4 held, two injectors give 10 and 11, while counting on from 3
        // would give 4 a second time.
        id(P + k) = P >= 1 ? M + k : k;
    }
    PTCL_XI1 = std::move(x1);
    PTCL_XI2 = std::move(x2);
    PTCL_ELEM = std::move(el);
    PTCL_ID = std::move(id);
    PTCL_XI3 = std::move(x3);
    NUM_PTCLS = T;
}

// Multiplies the nodal velocity by the metric terms Z at the node. Neighbouring elements may read
// the same global velocity value, but the metric belongs to the element, so the rates are stored
// element by element and not by global number.
void STAGE_ONE_FIELDS() {
    const int npe = mesh::NPEREL;
    const bool planar = mesh::NDIM == 2;
    for (int e = 1; e <= mesh::NELEM; ++e) {
        const long base = static_cast<long>(e - 1) * npe;
        for (int j = 1; j <= npe; ++j) {
            const long k = base + j;
            const double u = U_FIELD(mesh::GLOBAL_NUMBER_U(j, e));
            const double v = V_FIELD(mesh::GLOBAL_NUMBER_V(j, e));
            if (planar) {
                // The Z2 terms give the xi1 rate and the Z1 terms the xi2 rate. The crossing is
                // deliberate in effect: the other rate routine, the random walk and the Fourier
                // stage fields pair them the same way, so a change here alone would break the
                // agreement.
                U_XI1_N1(k) = mesh::Z2D1(k) * u + mesh::Z2D2(k) * v;
                U_XI2_N1(k) = mesh::Z1D1(k) * u + mesh::Z1D2(k) * v;
            } else {
                const double w = W_FIELD(mesh::GLOBAL_NUMBER_W(j, e));
                U_XI1_N1(k) = (mesh::Z2D1(k) * u + mesh::Z2D2(k) * v) + mesh::Z2D3(k) * w;
                U_XI2_N1(k) = (mesh::Z1D1(k) * u + mesh::Z1D2(k) * v) + mesh::Z1D3(k) * w;
                U_XI3_N1(k) = (mesh::Z3D1(k) * u + mesh::Z3D2(k) * v) + mesh::Z3D3(k) * w;
            }
        }
    }
}

// Forms the parametric rates of all four history levels at a node once, then sums them with both
// weight sets, so the mid- and end-interval values share the same products. The present metric
// serves all four levels.
void STAGE_TWO_THREE_FIELDS() {
    const int npe = mesh::NPEREL;
    if (mesh::NELEM < 1 || npe < 1) return;
    const bool planar = mesh::NDIM == 2;
    // Oldest first, to match the order of the weights; another order would pair weights with the
    // wrong times.
    const core::Array<double, 1>* ul[4] = {&U_FIELD_OLDEST, &U_FIELD_OLDER, &U_FIELD_OLD, &U_FIELD};
    const core::Array<double, 1>* vl[4] = {&V_FIELD_OLDEST, &V_FIELD_OLDER, &V_FIELD_OLD, &V_FIELD};
    const core::Array<double, 1>* wl[4] = {&W_FIELD_OLDEST, &W_FIELD_OLDER, &W_FIELD_OLD, &W_FIELD};
    double wh[4], wf[4];
    for (int i = 0; i < 4; ++i) {
        wh[i] = PTCL_TIME_WEIGHTS_HALF(i + 1);
        wf[i] = PTCL_TIME_WEIGHTS_FULL(i + 1);
    }
    // Row c follows the xi index of the result, hence Z2 first and Z1 second. On planar meshes the
    // third row and column are addressed here but never read.
    const core::Array<double, 1>* rows[3][3] = {{&mesh::Z2D1, &mesh::Z2D2, &mesh::Z2D3},
                                                 {&mesh::Z1D1, &mesh::Z1D2, &mesh::Z1D3},
                                                 {&mesh::Z3D1, &mesh::Z3D2, &mesh::Z3D3}};
    core::Array<double, 1>* n2[3] = {&U_XI1_N2, &U_XI2_N2, &U_XI3_N2};
    core::Array<double, 1>* n3[3] = {&U_XI1_N3, &U_XI2_N3, &U_XI3_N3};
    const int ncomp = planar ? 2 : 3;
    for (int e = 1; e <= mesh::NELEM; ++e) {
        const long base = static_cast<long>(e - 1) * npe;
        for (int j = 1; j <= npe; ++j) {
            const long k = base + j;
            const int gu = mesh::GLOBAL_NUMBER_U(j, e), gv = mesh::GLOBAL_NUMBER_V(j, e);
            // The 0 is a placeholder, not a valid index; the test on planar below keeps it from
            // being used.
            const int gw = planar ? 0 : mesh::GLOBAL_NUMBER_W(j, e);
            double u[4], v[4], w[4] = {0.0, 0.0, 0.0, 0.0};
            for (int i = 0; i < 4; ++i) {
                u[i] = (*ul[i])(gu);
                v[i] = (*vl[i])(gv);
                if (!planar) w[i] = (*wl[i])(gw);
            }
            for (int c = 0; c < ncomp; ++c) {
                const double a1 = (*rows[c][0])(k), a2 = (*rows[c][1])(k);
                const double a3 = planar ? 0.0 : (*rows[c][2])(k);
                double P[4];
                for (int i = 0; i < 4; ++i)
                    P[i] = planar ? a1 * u[i] + a2 * v[i] : (a1 * u[i] + a2 * v[i]) + a3 * w[i];
                double s = 0.0;
                // With the weights documented in ptcl_state.hpp, a rate of 0, 1, 2, 3 over the
                // levels gives (21 - 70 + 105) / 16 = 3.5 here and 4 - 12 + 12 = 4 in the
                // end-interval sum, the linear continuation.
                for (int i = 0; i < 4; ++i) s = s + P[i] * wh[i];
                (*n2[c])(k) = s;
                s = 0.0;
                for (int i = 0; i < 4; ++i) s = s + P[i] * wf[i];
                (*n3[c])(k) = s;
            }
        }
    }
}

// Classical fourth-order Runge-Kutta with rates at the start, twice at the middle and once at the
// end. All stages interpolate in the starting element, so the first stage point outside it ends
// the sequence, and that point, not a completed step, is handed to GUIDED_SEARCH.
void TRACK_ADVANCE_SE(std::vector<unsigned char>& KEEP) {
    const int n = NUM_PTCLS;
    const int ndim = mesh::NDIM == 2 ? 2 : 3;
    const bool planar = ndim == 2;
    const double DT = parameters::DT;
    const double steps = static_cast<double>(parameters::TRACK_STEPS);
    // The interval spans TRACK_STEPS flow steps: DT = 0.01 and 5 steps give 0.025 for the half and
    // 0.05 for the full interval.
    const double s_half = (0.5 * DT) * steps;
    const double s_full = DT * steps;
    // One third, not one sixth, because the final bracket halves k1 + k4 and takes k2 + k3 whole:
    // its weights 0.5, 1, 1, 0.5 sum to 3.
    const double s_res = (DT * steps) * 0.3333333333333333;
    const core::Array<double, 1>* N1[3] = {&U_XI1_N1, &U_XI2_N1, &U_XI3_N1};
    const core::Array<double, 1>* N2[3] = {&U_XI1_N2, &U_XI2_N2, &U_XI3_N2};
    const core::Array<double, 1>* N3[3] = {&U_XI1_N3, &U_XI2_N3, &U_XI3_N3};
    // Each particle's stages read about one element's worth of nodes.
    const int team = core::team_for(static_cast<long>(n) * mesh::NPEREL);
#pragma omp parallel default(shared) num_threads(team)
    {
#pragma omp for schedule(static) nowait
        // An iteration writes just its own particle's entries, so the loop needs no locking. The
        // barrier dropped by nowait is supplied by the end of the region.
        for (int ip = 1; ip <= n; ++ip) {
            const int e = PTCL_ELEM(ip);
            double xi[3] = {PTCL_XI1(ip), PTCL_XI2(ip), planar ? 0.0 : PTCL_XI3(ip)};
            double k1[3], k2[3], k3[3], k4[3], P[3] = {0.0, 0.0, 0.0};
            bool out = false;
            for (int d = 0; d < ndim; ++d) k1[d] = interp_at(xi, ndim, *N1[d], e);
            for (int d = 0; d < ndim; ++d) P[d] = xi[d] + s_half * k1[d];
            out = outside(P, planar);
            // k2, k3 and k4 start without values; these guards ensure that a rate is read only
            // after its stage has been computed.
            if (!out) {
                for (int d = 0; d < ndim; ++d) k2[d] = interp_at(P, ndim, *N2[d], e);
                for (int d = 0; d < ndim; ++d) P[d] = xi[d] + s_half * k2[d];
                out = outside(P, planar);
            }
            if (!out) {
                for (int d = 0; d < ndim; ++d) k3[d] = interp_at(P, ndim, *N2[d], e);
                for (int d = 0; d < ndim; ++d) P[d] = xi[d] + s_full * k3[d];
                out = outside(P, planar);
            }
            if (!out) {
                for (int d = 0; d < ndim; ++d) k4[d] = interp_at(P, ndim, *N3[d], e);
                for (int d = 0; d < ndim; ++d)
                    P[d] = xi[d] + s_res * (0.5 * (k1[d] + k4[d]) + (k2[d] + k3[d]));
                out = outside(P, planar);
            }
            int e_new = e;
            if (out) {
                GUIDED_SEARCH(ip, e_new, P[0], P[1], planar ? nullptr : &P[2]);
                // KEEP holds bytes and not packed bits, so threads may clear neighbouring entries
                // without disturbing one another.
                if (e_new == 0) KEEP[static_cast<size_t>(ip - 1)] = 0;
            }
            // Stored only now, so that the shared arrays still hold the particle's starting state
            // during the stages and the search.
            PTCL_ELEM(ip) = e_new;
            PTCL_XI1(ip) = P[0];
            PTCL_XI2(ip) = P[1];
            if (!planar) PTCL_XI3(ip) = P[2];
        }
    }
}

// Counts the survivors first so that the new arrays fit exactly. This also trims the unused tail
// left when the random walk drops particles, since that routine lowers the count without resizing.
void REMOVE_LOST_PARTICLES(const std::vector<unsigned char>& KEEP) {
    const int n = NUM_PTCLS > 0 ? NUM_PTCLS : 0;
    int S = 0;
    for (int i = 0; i < n; ++i) S += KEEP[static_cast<size_t>(i)] ? 1 : 0;
    if (S >= 1) {
        core::Array<double, 1> x1, x2, x3;
        core::Array<int, 1> el, id;
        x1.allocate(S);
        x2.allocate(S);
        el.allocate(S);
        id.allocate(S);
        int j = 0;
        // Survivors close up in order: KEEP = 1, 0, 1, 1 sends entries 1, 3, 4 to 1, 2, 3. The
        // later pass for PTCL_XI3 uses the same order, so the five arrays stay matched.
        for (int i = 1; i <= n; ++i)
            if (KEEP[static_cast<size_t>(i - 1)]) {
                ++j;
                x1(j) = PTCL_XI1(i);
                x2(j) = PTCL_XI2(i);
                id(j) = PTCL_ID(i);
                el(j) = PTCL_ELEM(i);
            }
        PTCL_XI1 = std::move(x1);
        PTCL_XI2 = std::move(x2);
        PTCL_ELEM = std::move(el);
        PTCL_ID = std::move(id);
        x3.allocate(S);
        j = 0;
        for (int i = 1; i <= n; ++i)
            if (KEEP[static_cast<size_t>(i - 1)]) x3(++j) = PTCL_XI3(i);
        PTCL_XI3 = std::move(x3);
    }
    // When nobody survives, this count alone marks the set as empty; readers must go by NUM_PTCLS
    // and not by the array sizes.
    NUM_PTCLS = S;
}

// Splits the range into a centre and two tails, each with its own ratio of degree-7 polynomials.
// The end points 0 and 1 are excluded because the tail formula takes the logarithm of the distance
// to them.
double INV_NORMAL(double p) {
    static constexpr double a[8] = {3.3871328727963666080e0,     1.3314166789178437745e+2,
                                    1.9715909503065514427e+3,    1.3731693765509461125e+4,
                                    4.5921953931549871457e+4,    6.7265770927008700853e+4,
                                    3.3430575583588128105e+4,    2.5090809287301226727e+3};
    static constexpr double b[8] = {1.0,                         4.2313330701600911252e+1,
                                    6.8718700749205790830e+2,    5.3941960214247511077e+3,
                                    2.1213794301586595867e+4,    3.9307895800092710610e+4,
                                    2.8729085735721942674e+4,    5.2264952788528545610e+3};
    static constexpr double c[8] = {1.42343711074968357734e0,    4.63033784615654529590e0,
                                    5.76949722146069140550e0,    3.64784832476320460504e0,
                                    1.27045825245236838258e0,    2.41780725177450611770e-1,
                                    2.27238449892691845833e-2,   7.74545014278341407640e-4};
    static constexpr double d[8] = {1.0,                         2.05319162663775882187e0,
                                    1.67638483018380384940e0,    6.89767334985100004550e-1,
                                    1.48103976427480074590e-1,   1.51986665636164571966e-2,
                                    5.47593808499534494600e-4,   1.05075007164441684324e-9};
    static constexpr double e[8] = {6.65790464350110377720e0,    5.46378491116411436990e0,
                                    1.78482653991729133580e0,    2.96560571828504891230e-1,
                                    2.65321895265761230930e-2,   1.24266094738807843860e-3,
                                    2.71155556874348757815e-5,   2.01033439929228813265e-7};
    static constexpr double f[8] = {1.0,                         5.99832206555887937690e-1,
                                    1.36929880922735805310e-1,   1.48753612908506148525e-2,
                                    7.86869131145613259100e-4,   1.84631831751005468180e-5,
                                    1.42151175831644588870e-7,   2.04426310338993978564e-15};
    // Horner evaluation from k[7] down, so the tables must list the constant term first and hold
    // eight entries.
    auto poly = [](const double* k, double r) {
        double s = k[7];
        for (int i = 6; i >= 0; --i) s = s * r + k[i];
        return s;
    };
    const double q = p - 0.5;
    if (std::fabs(q) <= 0.425) {
        // 0.180625 is 0.425 squared, so r falls from that value at p = 0.5 to 0 at the edges p =
        // 0.075 and p = 0.925. The factor q makes the result exactly 0 at p = 0.5.
        const double r = 0.180625 - q * q;
        return q * poly(a, r) / poly(b, r);
    }
    // Both tails use the smaller tail probability, and the sign is restored at the end: p = 0.01
    // and p = 0.99 both work with about 0.01.
    double r = q < 0.0 ? p : 1.0 - p;
    r = std::sqrt(-std::log(r));
    double val;
    // The limit 5 corresponds to a tail probability of exp(-25), about 1.4e-11. GAUSSIAN_DRAWS
    // goes no lower than about 1.2e-10, where r is about 4.78, so its variates stay in this branch
    // or the centre.
    if (r <= 5.0) {
        r -= 1.6;
        val = poly(c, r) / poly(d, r);
    } else {
        r -= 5.0;
        val = poly(e, r) / poly(f, r);
    }
    return q < 0.0 ? -val : val;
}

void GAUSSIAN_DRAWS(std::mt19937& stream, double* out, long n, double mean, double sigma) {
    constexpr double scale = 1.0 / 4294967296.0;
    for (long i = 0; i < n; ++i) {
        const std::uint32_t k = static_cast<std::uint32_t>(stream());
        // The half keeps the argument strictly inside (0, 1): k = 0 gives about 1.2e-10 and the
        // largest k gives 1 minus the same amount. Without it k = 0 would reach the logarithm of
        // zero.
        out[i] = mean + sigma * INV_NORMAL((static_cast<double>(k) + 0.5) * scale);
    }
}

// Ownership stays here; the pointer dangles once the stream is replaced or discarded.
std::mt19937* DIFFUSION_STREAM() { return diffusion_stream.get(); }
void DISCARD_DIFFUSION_STREAM() { diffusion_stream.reset(); }
// The copy includes the engine's position, so a restored walk resumes in mid-sequence. It is made
// before the old stream is released, so passing the current stream itself works.
void SET_DIFFUSION_STREAM(const std::mt19937* STATE) {
    if (STATE)
        diffusion_stream = std::make_unique<std::mt19937>(*STATE);
    else
        diffusion_stream.reset();
}

// Draws the displacements direction by direction before anything moves, so one call consumes 2n or
// 3n engine outputs however many particles leave. Regrouping the draws would change the walk
// obtained from a given seed.
void TRACK_DIFFUSE_SE() {
    const bool planar = mesh::NDIM == 2;
    const int n = NUM_PTCLS >= 1 ? NUM_PTCLS : 0;
    std::vector<double> DIFF_X(static_cast<size_t>(n), 0.0), DIFF_Y(static_cast<size_t>(n), 0.0),
        DIFF_Z(planar ? 0 : static_cast<size_t>(n), 0.0);
    if (!diffusion_stream) diffusion_stream = std::make_unique<std::mt19937>(777u);
    // Variance 2 x time / (RKV x SCHMIDT_NUMBER), so that product must be positive. DT = 0.01, 5
    // steps and a product of 100 give sqrt(0.001), about 0.032.
    const double sigma = std::sqrt(((parameters::DT + parameters::DT) * static_cast<double>(parameters::TRACK_STEPS)) /
                                   (parameters::RKV * SCHMIDT_NUMBER));
    GAUSSIAN_DRAWS(*diffusion_stream, DIFF_X.data(), n, 0.0, sigma);
    GAUSSIAN_DRAWS(*diffusion_stream, DIFF_Y.data(), n, 0.0, sigma);
    if (!planar) GAUSSIAN_DRAWS(*diffusion_stream, DIFF_Z.data(), n, 0.0, sigma);
    const int ndim = planar ? 2 : 3;
    const int P = n;
    int p = 0;
    // pass counts the original particles while p is the slot in hand. A removal steps p back, so
    // the particle shifted into the slot comes next: if slot 2 of 4 is dropped, old particle 3 is
    // treated at p = 2 in pass 2, counting from 0.
    for (int pass = 0; pass < P; ++pass) {
        ++p;
        const int e = PTCL_ELEM(p);
        double xi[3] = {PTCL_XI1(p), PTCL_XI2(p), planar ? 0.0 : PTCL_XI3(p)};
        const double dx = DIFF_X[static_cast<size_t>(p - 1)], dy = DIFF_Y[static_cast<size_t>(p - 1)];
        if (planar) {
            // The metric at the starting point turns the physical displacement into a parametric
            // one, a first-order conversion. It is read from the copy xi, so updating PTCL_XI1
            // does not affect the xi2 update.
            const double z11 = interp_at(xi, ndim, mesh::Z1D1, e), z12 = interp_at(xi, ndim, mesh::Z1D2, e);
            const double z21 = interp_at(xi, ndim, mesh::Z2D1, e), z22 = interp_at(xi, ndim, mesh::Z2D2, e);
            PTCL_XI1(p) = (PTCL_XI1(p) + z21 * dx) + z22 * dy;
            PTCL_XI2(p) = (PTCL_XI2(p) + z11 * dx) + z12 * dy;
        } else {
            const double dz = DIFF_Z[static_cast<size_t>(p - 1)];
            const core::Array<double, 1>* rows[3][3] = {{&mesh::Z1D1, &mesh::Z1D2, &mesh::Z1D3},
                                                         {&mesh::Z2D1, &mesh::Z2D2, &mesh::Z2D3},
                                                         {&mesh::Z3D1, &mesh::Z3D2, &mesh::Z3D3}};
            double c[3][3];
            for (int r = 0; r < 3; ++r)
                for (int s = 0; s < 3; ++s) c[r][s] = interp_at(xi, ndim, *rows[r][s], e);
            PTCL_XI1(p) = ((PTCL_XI1(p) + c[1][0] * dx) + c[1][1] * dy) + c[1][2] * dz;
            PTCL_XI2(p) = ((PTCL_XI2(p) + c[0][0] * dx) + c[0][1] * dy) + c[0][2] * dz;
            PTCL_XI3(p) = ((PTCL_XI3(p) + c[2][0] * dx) + c[2][1] * dy) + c[2][2] * dz;
        }
        const bool out = planar ? domain_interp::IS_BNDRY_INTERSECT(PTCL_XI1(p), PTCL_XI2(p))
                                : domain_interp::IS_BNDRY_INTERSECT(PTCL_XI1(p), PTCL_XI2(p), PTCL_XI3(p));
        if (!out) continue;
        double x[3] = {0.0, 0.0, 0.0};
        if (planar) {
            // The coordinates now lie outside element e, so its mapping is extended beyond its
            // sides to get a physical point, which is then looked up in the whole mesh.
            domain_interp::GET_X_PHYS_FROM_PARA(parameters::N, 2, e, mesh::ELEM_NUM_MAP, mesh::XI.view(),
                                                mesh::LOCAL_X.view(), mesh::LOCAL_Y.view(), PTCL_XI1(p),
                                                PTCL_XI2(p), x[0], x[1]);
        } else {
            domain_interp::GET_X_PHYS_FROM_PARA(parameters::N, 3, e, mesh::ELEM_NUM_MAP, mesh::XI.view(),
                                                mesh::LOCAL_X.view(), mesh::LOCAL_Y.view(), PTCL_XI1(p),
                                                PTCL_XI2(p), x[0], x[1], mesh::LOCAL_Z.view(), PTCL_XI3(p),
                                                &x[2]);
        }
        double para[3] = {0.0, 0.0, 0.0};
        int found = 0;
        domain_interp::FIND_PARA_COORDS(
            mesh::NELEM, mesh::NPEREL, mesh::ELEM_NUM_MAP, mesh::XI.view(), View1<const double>(x, ndim),
            core::View1<double>(para, ndim), found, mesh::Z1D1.view(), mesh::Z1D2.view(),
            planar ? View1<const double>{} : mesh::Z1D3.view(), mesh::Z2D1.view(), mesh::Z2D2.view(),
            planar ? View1<const double>{} : mesh::Z2D3.view(), planar ? View1<const double>{} : mesh::Z3D1.view(),
            planar ? View1<const double>{} : mesh::Z3D2.view(), planar ? View1<const double>{} : mesh::Z3D3.view());
        if (found != 0) {
            PTCL_ELEM(p) = found;
            PTCL_XI1(p) = para[0];
            PTCL_XI2(p) = para[1];
            if (!planar) PTCL_XI3(p) = para[2];
            continue;
        }
        // Closes the gap while keeping the order. The loop stops one short of NUM_PTCLS because it
        // reads i + 1, and the old last entry stays behind as an unused tail.
        for (int i = p; i < NUM_PTCLS; ++i) {
            PTCL_ELEM(i) = PTCL_ELEM(i + 1);
            PTCL_XI1(i) = PTCL_XI1(i + 1);
            PTCL_XI2(i) = PTCL_XI2(i + 1);
            PTCL_XI3(i) = PTCL_XI3(i + 1);
            PTCL_ID(i) = PTCL_ID(i + 1);
        }
        --p;
        --NUM_PTCLS;
    }
}

// The history wait comes first: three calls return false while counting to 3, and the fourth, with
// four levels filled, may advance. The injection counter stands still during that wait.
bool particles_may_advance() {
    if (NUM_STORED_VEL_FIELDS < 3) {
        ++NUM_STORED_VEL_FIELDS;
        core::out_line("     Particle positions not yet advanced as previous velocity fields still being obtained (count " +
                       std::to_string(NUM_STORED_VEL_FIELDS) + "/3)...");
        return false;
    }
    if (INJECTION_ACTIVE) {
        if (INJECT_STEP_COUNTER < INJECT_STEPS) {
            ++INJECT_STEP_COUNTER;
            if (NUM_PTCLS == 0) {
                core::out_line("     Particle positions not advanced as no particles are in the domain yet (count " +
                               std::to_string(INJECT_STEP_COUNTER) + "/" + std::to_string(INJECT_STEPS) + ")...");
                return false;
            }
        } else {
            // Restarts at 1 because the injecting step counts too: with INJECT_STEPS = 5 the
            // counter runs 1 to 5 and the next call injects, a period of five. The new particles
            // are advanced in this same step.
            INJECT_STEP_COUNTER = 1;
            INJECT_PARTICLES();
        }
    }
    return true;
}

void TRACK_STEP_SE() {
    const bool planar = mesh::NDIM == 2;
    // Must precede the copies, which overwrite the newest level. Both happen even when the
    // particles then wait, since that is how the history fills.
    ROTATE_VEL_HISTORY();
    copy_newest(U_FIELD, ti_vect::U_G3);
    copy_newest(V_FIELD, ti_vect::V_G3);
    if (!planar) copy_newest(W_FIELD, ti_vect::W_G3);
    if (!particles_may_advance()) return;
    core::out_line("     Calculating updated positions of " + std::to_string(NUM_PTCLS) + " particles...");
    STAGE_ONE_FIELDS();
    STAGE_TWO_THREE_FIELDS();
    if (PTCL_DIFFUSION) TRACK_DIFFUSE_SE();
    // Sized after the gate and the random walk, both of which can change NUM_PTCLS; the advance
    // indexes it by particle number.
    std::vector<unsigned char> KEEP(static_cast<size_t>(NUM_PTCLS > 0 ? NUM_PTCLS : 0), 1);
    TRACK_ADVANCE_SE(KEEP);
    REMOVE_LOST_PARTICLES(KEEP);
}

// The run type is read at each call, so a switch to a Fourier run between steps takes effect at
// once; TRACK_STEP_SEF then checks that its storage fits.
void TRACK_STEP() {
    if (parameters::FOURIER_ACTIVE)
        TRACK_STEP_SEF();
    else
        TRACK_STEP_SE();
    core::out_line();
}

} // namespace ptcl_tracking
