/*
 * Advances particles in a velocity field given by spectral elements in a plane and Fourier modes
 * along the span. TRACK_STEP_SEF checks the storage, updates the modal history, passes the gate
 * shared with the plain step, and then fills the modal stage rates before advancing the particles.
 * The modes are summed at the particle's own position during the advance, so no values on spanwise
 * planes are formed. The third coordinate is a physical position and takes no part in the test for
 * leaving an element.
 */
#include "particles/ptcl_step_sef.hpp"

#include <cmath>
#include <complex>
#include <string>

#include "core/console.hpp"
#include "core/parameters.hpp"
#include "core/runtime.hpp"
#include "mesh/elem_num.hpp"
#include "mesh/geometry.hpp"
#include "mesh/gll.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "operators/domain_interp.hpp"
#include "operators/element.hpp"
#include "particles/ptcl_state.hpp"
#include "particles/ptcl_step.hpp"
#include "particles/ptcl_vel_storage.hpp"
#include "particles/ptcl_walk.hpp"
#include "particles/ptcl_weights.hpp"
#include "timeint/se_fourier.hpp"

namespace ptcl_tracking {
namespace {

using cplx = std::complex<double>;
using namespace ptcl_tracking_data;

// A real field needs just the modes from 0 up, the negative ones being conjugates: 16 planes give
// 9 stored modes. Column k holds mode k - 1.
long stored_modes() { return parameters::NPLANES / 2 + 1; }

// The allocation test comes first so that the extents of an unallocated array are never asked for.
bool shaped(const ModalLevel& a, long rows, long cols) {
    return a.is_allocated() && a.extent(1) == rows && a.extent(2) == cols;
}

// Whether the history and stage arrays have the shapes of the run in force.
// Tracking set up before FOURIER changed the plane count (or before the run
// became a Fourier run) leaves them otherwise.
bool storage_fits() {
    const long M = stored_modes();
    // History levels are numbered by global unknowns, whose number may differ between components,
    // while the stage arrays checked below have one row per element node.
    const long rows[3] = {se_fourier_data::UF_G3.extent(1), se_fourier_data::VF_G3.extent(1),
                          se_fourier_data::WF_G3.extent(1)};
    const ModalLevel* levels[3][4] = {{&UF_FIELD, &UF_FIELD_OLD, &UF_FIELD_OLDER, &UF_FIELD_OLDEST},
                                      {&VF_FIELD, &VF_FIELD_OLD, &VF_FIELD_OLDER, &VF_FIELD_OLDEST},
                                      {&WF_FIELD, &WF_FIELD_OLD, &WF_FIELD_OLDER, &WF_FIELD_OLDEST}};
    for (int c = 0; c < 3; ++c)
        for (const ModalLevel* a : levels[c])
            if (!shaped(*a, rows[c], M)) return false;
    for (const ModalLevel* a : {&UF_XI1_N1, &UF_XI2_N1, &UF_XI3_N1, &UF_XI1_N2, &UF_XI2_N2, &UF_XI3_N2,
                                &UF_XI1_N3, &UF_XI2_N3, &UF_XI3_N3})
        if (!shaped(*a, mesh::NEL_NODES, M)) return false;
    return PTCL_TIME_WEIGHTS_HALF.size() == 4 && PTCL_TIME_WEIGHTS_FULL.size() == 4;
}

// Copies the newest modal velocity into the newest history level, the
// rows and modes both hold.
void copy_newest(ModalLevel& level, const ModalLevel& g3) {
    const long rows = level.extent(1) < g3.extent(1) ? level.extent(1) : g3.extent(1);
    const long cols = level.extent(2) < g3.extent(2) ? level.extent(2) : g3.extent(2);
    for (long k = 1; k <= cols; ++k)
        for (long i = 1; i <= rows; ++i) level(i, k) = g3(i, k);
}

// Column k of a modal array, as 0-based storage.
inline const cplx* column(const ModalLevel& a, long k) { return a.data() + (k - 1) * a.extent(1); }
// The first index runs fastest: with 100 rows, column 3 starts at offset 200. Writing through this
// pointer relies on k staying within the allocated modes.
inline cplx* column(ModalLevel& a, long k) { return a.data() + (k - 1) * a.extent(1); }

} // namespace

// The metric is real and the same for all modes, so the modes do not mix and can be treated one
// column at a time. The spanwise rate stays the plain velocity w, because the third coordinate is
// physical; the division by the radius waits until the particle's position is known.
void STAGE_FIELDS_SEF() {
    const long M = stored_modes();
    const long npe = mesh::NPEREL;
    const int nel = mesh::NELEM;
    if (nel < 1 || npe < 1) return;
    // Oldest to newest, as the weights are ordered; index 3 is therefore the current field.
    const ModalLevel* ul[4] = {&UF_FIELD_OLDEST, &UF_FIELD_OLDER, &UF_FIELD_OLD, &UF_FIELD};
    const ModalLevel* vl[4] = {&VF_FIELD_OLDEST, &VF_FIELD_OLDER, &VF_FIELD_OLD, &VF_FIELD};
    const ModalLevel* wl[4] = {&WF_FIELD_OLDEST, &WF_FIELD_OLDER, &WF_FIELD_OLD, &WF_FIELD};
    double wh[4], wf[4];
    for (int i = 0; i < 4; ++i) {
        wh[i] = PTCL_TIME_WEIGHTS_HALF(i + 1);
        wf[i] = PTCL_TIME_WEIGHTS_FULL(i + 1);
    }
    const double* z11 = mesh::Z1D1.data();
    const double* z12 = mesh::Z1D2.data();
    const double* z21 = mesh::Z2D1.data();
    const double* z22 = mesh::Z2D2.data();
    for (long k = 1; k <= M; ++k) {
        const cplx *u[4], *v[4], *w[4];
        for (int i = 0; i < 4; ++i) {
            u[i] = column(*ul[i], k);
            v[i] = column(*vl[i], k);
            w[i] = column(*wl[i], k);
        }
        cplx* a1 = column(UF_XI1_N1, k);
        cplx* b1 = column(UF_XI2_N1, k);
        cplx* c1 = column(UF_XI3_N1, k);
        cplx* a2 = column(UF_XI1_N2, k);
        cplx* b2 = column(UF_XI2_N2, k);
        cplx* c2 = column(UF_XI3_N2, k);
        cplx* a3 = column(UF_XI1_N3, k);
        cplx* b3 = column(UF_XI2_N3, k);
        cplx* c3 = column(UF_XI3_N3, k);
        for (int e = 1; e <= nel; ++e) {
            const long base = static_cast<long>(e - 1) * npe;
            for (long j = 1; j <= npe; ++j) {
                const long r = base + j - 1;
                // The global numbers count from 1 and the column pointers from 0. The components
                // are looked up separately because their numberings need not agree.
                const long gu = mesh::GLOBAL_NUMBER_U(j, e) - 1;
                const long gv = mesh::GLOBAL_NUMBER_V(j, e) - 1;
                const long gw = mesh::GLOBAL_NUMBER_W(j, e) - 1;
                cplx a[4], b[4], c[4];
                for (int i = 0; i < 4; ++i) {
                    // Same pairing as in STAGE_ONE_FIELDS: the Z2 terms give the xi1 rate, the Z1
                    // terms the xi2 rate.
                    a[i] = z21[r] * u[i][gu] + z22[r] * v[i][gv];
                    b[i] = z11[r] * u[i][gu] + z12[r] * v[i][gv];
                    c[i] = w[i][gw];
                }
                // The first stage sits at the start of the interval, so it takes the newest level
                // as it is, without time weights.
                a1[r] = a[3];
                b1[r] = b[3];
                c1[r] = c[3];
                cplx sa(0.0, 0.0), sb(0.0, 0.0), sc(0.0, 0.0);
                for (int i = 0; i < 4; ++i) {
                    sa = sa + wh[i] * a[i];
                    sb = sb + wh[i] * b[i];
                    sc = sc + wh[i] * c[i];
                }
                a2[r] = sa;
                b2[r] = sb;
                c2[r] = sc;
                sa = sb = sc = cplx(0.0, 0.0);
                for (int i = 0; i < 4; ++i) {
                    sa = sa + wf[i] * a[i];
                    sb = sb + wf[i] * b[i];
                    sc = sc + wf[i] * c[i];
                }
                a3[r] = sa;
                b3[r] = sb;
                c3[r] = sc;
            }
        }
    }
}

// The same Runge-Kutta scheme as TRACK_ADVANCE_SE, with the interpolation written out here so that
// one set of node weights and mode phases serves all three rates at a stage point. As there, the
// first point outside the starting element goes to the search.
void TRACK_ADVANCE_SEF(std::vector<unsigned char>& KEEP) {
    const int n = NUM_PTCLS;
    if (n < 1) return;
    const int nq = parameters::N;
    const long npe = mesh::NPEREL;
    const long M = stored_modes();
    // One row count is used for all nine stage arrays; the shape check in TRACK_STEP_SEF
    // guarantees that they agree.
    const long ld = UF_XI1_N1.extent(1);
    const double DT = parameters::DT;
    const double steps = static_cast<double>(parameters::TRACK_STEPS);
    const double s_half = (0.5 * DT) * steps;
    const double s_full = DT * steps;
    const double s_res = (DT * steps) * 0.3333333333333333;
    const bool axisym = parameters::AXISYMMETRIC;
    const double span = parameters::SEF_SPAN;
    const ModalLevel* N1[3] = {&UF_XI1_N1, &UF_XI2_N1, &UF_XI3_N1};
    const ModalLevel* N2[3] = {&UF_XI1_N2, &UF_XI2_N2, &UF_XI3_N2};
    const ModalLevel* N3[3] = {&UF_XI1_N3, &UF_XI2_N3, &UF_XI3_N3};
    const double* radius = mesh::LOCAL_Y.data();
    // The Lagrange basis of the element grid, the same for every particle:
    // the reciprocal denominators and the local node of each tensor pair.
    std::vector<double> xa(static_cast<size_t>(nq)), inv_den(static_cast<size_t>(nq));
    // Maps the tensor pair (p, q) to the 0-based local node, so that weights can be stored in the
    // same node order as the rows of the stage arrays.
    std::vector<int> node_of(static_cast<size_t>(nq) * static_cast<size_t>(nq));
    for (int p = 0; p < nq; ++p) {
        xa[static_cast<size_t>(p)] = mesh::XI(p + 1);
        for (int q = 0; q < nq; ++q)
            node_of[static_cast<size_t>(p + q * nq)] = mesh::ELEM_NUM_MAP(p + 1, q + 1, 1) - 1;
    }
    // Product of the distances from node p to the others, which must be distinct. For nodes -1, 0,
    // 1 the denominators are 2, -1 and 2.
    for (int p = 0; p < nq; ++p) {
        double d = 1.0;
        for (int m = 0; m < nq; ++m)
            if (m != p) d = d * (xa[static_cast<size_t>(p)] - xa[static_cast<size_t>(m)]);
        inv_den[static_cast<size_t>(p)] = 1.0 / d;
    }
    // Each particle's stages read one element's rows of every stored mode.
    const int team = core::team_for(static_cast<long>(n) * npe * M);
#pragma omp parallel default(shared) num_threads(team)
    {
        // Scratch of this thread for the whole region: the basis values
        // along xi1 and xi2, the weight of every element node at a stage
        // point, and the cosines and sines of the modes there.
        std::vector<double> lx(static_cast<size_t>(nq)), ly(static_cast<size_t>(nq));
        std::vector<double> wts(static_cast<size_t>(npe));
        std::vector<double> cs(static_cast<size_t>(M)), sn(static_cast<size_t>(M));
        // Multiplies the product of the factors left of p by that of the factors right of p, so
        // nothing is divided by x - xa[p] and x may coincide with a node. For nodes -1, 0, 1 and x
        // = 0.5 the values are -0.125, 0.75 and 0.375, which sum to 1.
        auto basis = [&](double x, std::vector<double>& L) {
            double pre = 1.0;
            for (int p = 0; p < nq; ++p) {
                L[static_cast<size_t>(p)] = pre;
                pre = pre * (x - xa[static_cast<size_t>(p)]);
            }
            double suf = 1.0;
            for (int p = nq - 1; p >= 0; --p) {
                L[static_cast<size_t>(p)] = (L[static_cast<size_t>(p)] * suf) * inv_den[static_cast<size_t>(p)];
                suf = suf * (x - xa[static_cast<size_t>(p)]);
            }
        };
        // Interpolation weights and mode phases at the point q.
        auto prepare = [&](const double* q) {
            basis(q[0], lx);
            basis(q[1], ly);
            for (int b = 0; b < nq; ++b)
                for (int a = 0; a < nq; ++a)
                    wts[static_cast<size_t>(node_of[static_cast<size_t>(a + b * nq)])] =
                        lx[static_cast<size_t>(a)] * ly[static_cast<size_t>(b)];
            // Starts at 2 because mode 0 has no phase; the first entries of cs and sn are never
            // used.
            for (long k = 2; k <= M; ++k) {
                // Measuring from the far end of the span reverses the sign of the sine wherever
                // omega times span is a whole number of turns. That is why value adds the sine
                // part, where the usual real form of a mode subtracts it.
                const double theta = element::SEF_Z_OMEGAS(k) * (span - q[2]);
                cs[static_cast<size_t>(k - 1)] = std::cos(theta);
                sn[static_cast<size_t>(k - 1)] = std::sin(theta);
            }
        };
        // The real field of one stage array at the prepared point: the
        // interpolant of mode 0 plus twice the cosine and sine parts of the
        // others, read in place from the element's rows of each column.
        auto value = [&](const ModalLevel& A, long base) {
            // Needs prepare to have been called for the same point, since the weights and phases
            // come from the thread's scratch.
            const double* w = wts.data();
            double result = 0.0;
            for (long k = 1; k <= M; ++k) {
                const cplx* c = A.data() + (k - 1) * ld + base;
                double re0 = 0.0, im0 = 0.0, re1 = 0.0, im1 = 0.0;
                long j = 0;
                // Takes the nodes in pairs with separate sums that are joined afterwards; the
                // grouping can affect the last digits of the result.
                for (; j + 1 < npe; j += 2) {
                    re0 = re0 + w[j] * c[j].real();
                    im0 = im0 + w[j] * c[j].imag();
                    re1 = re1 + w[j + 1] * c[j + 1].real();
                    im1 = im1 + w[j + 1] * c[j + 1].imag();
                }
                // The node left over when npe is odd: with 25 nodes the pairs cover 24.
                if (j < npe) {
                    re0 = re0 + w[j] * c[j].real();
                    im0 = im0 + w[j] * c[j].imag();
                }
                const double re = re0 + re1, im = im0 + im1;
                // Assigning here starts the sum over modes; the imaginary part of mode 0 is not
                // used.
                if (k == 1)
                    result = re;
                else
                    result = (result + (re + re) * cs[static_cast<size_t>(k - 1)]) +
                             (im + im) * sn[static_cast<size_t>(k - 1)];
            }
            return result;
        };
#pragma omp for schedule(static) nowait
        for (int ip = 1; ip <= n; ++ip) {
            const int e = PTCL_ELEM(ip);
            const long base = static_cast<long>(e - 1) * npe;
            // The three rates of one stage at q; in axisymmetric runs the
            // radius of q turns w into an angular rate.
            auto stage = [&](const ModalLevel* const* A, const double* q, double* k, double& f) {
                prepare(q);
                for (int d = 0; d < 3; ++d) k[d] = value(*A[d], base);
                if (axisym) {
                    // The radius is interpolated with the weights just prepared, so it belongs to
                    // the same stage point as the velocity.
                    double r = 0.0;
                    for (long j = 0; j < npe; ++j) r = r + wts[static_cast<size_t>(j)] * radius[base + j];
                    // Gives no angular motion at or inside AXIS_RADIUS instead of dividing by a
                    // vanishing radius. Elsewhere w = 2 at r = 0.5 becomes 4 radians per unit
                    // time.
                    f = r > mesh::AXIS_RADIUS ? 1.0 / r : 0.0;
                }
            };
            const double p[3] = {PTCL_XI1(ip), PTCL_XI2(ip), PTCL_XI3(ip)};
            double q[3] = {p[0], p[1], p[2]};
            double k1[3], k2[3], k3[3], k4[3];
            // In runs that are not axisymmetric stage leaves these at 1, so the spanwise rate
            // passes through unchanged.
            double f1 = 1.0, f2 = 1.0, f3 = 1.0, f4 = 1.0;
            // Steps from the start point p and not from the previous stage point, as the scheme
            // requires, and reports whether the new point has left the element. q[2] is not
            // tested, since elements have no sides along the span.
            auto to = [&](double H, const double* k, double f) {
                q[0] = p[0] + H * k[0];
                q[1] = p[1] + H * k[1];
                q[2] = p[2] + (H * k[2]) * f;
                return domain_interp::IS_BNDRY_INTERSECT(q[0], q[1]);
            };
            bool out = false;
            stage(N1, q, k1, f1);
            out = to(s_half, k1, f1);
            if (!out) {
                stage(N2, q, k2, f2);
                out = to(s_half, k2, f2);
            }
            if (!out) {
                stage(N2, q, k3, f3);
                out = to(s_full, k3, f3);
            }
            if (!out) {
                stage(N3, q, k4, f4);
                // Every stage's spanwise rate with the radial factor of its
                // own stage point.
                q[0] = p[0] + s_res * (0.5 * (k1[0] + k4[0]) + (k2[0] + k3[0]));
                q[1] = p[1] + s_res * (0.5 * (k1[1] + k4[1]) + (k2[1] + k3[1]));
                q[2] = p[2] + s_res * (0.5 * (k1[2] * f1 + k4[2] * f4) + (k2[2] * f2 + k3[2] * f3));
                out = domain_interp::IS_BNDRY_INTERSECT(q[0], q[1]);
            }
            int e_new = e;
            if (out) {
                GUIDED_SEARCH_SEF(ip, e_new, q[0], q[1], q[2]);
                // Element 0 means that the search found no element to hold the particle. Its
                // entries are still written below and go when REMOVE_LOST_PARTICLES compacts the
                // arrays.
                if (e_new == 0) KEEP[static_cast<size_t>(ip - 1)] = 0;
            }
            PTCL_ELEM(ip) = e_new;
            PTCL_XI1(ip) = q[0];
            PTCL_XI2(ip) = q[1];
            // Applied once, when the position is stored. During the stages q[2] may run past
            // either end of the span, as it enters there only through sines and cosines.
            PTCL_XI3(ip) = wrap_span(q[2], span);
        }
    }
}

// Follows the order of TRACK_STEP_SE, except that the storage is checked first and no random walk
// is applied on this path.
void TRACK_STEP_SEF() {
    if (!storage_fits()) {
        // Storage of another run shape: start it afresh, with the warm-up.
        DEALLOCATE_VEL_FIELD_STORAGE();
        ALLOCATE_VEL_FIELD_STORAGE_SEF();
        BUILD_TEMPORAL_INTERP_COEFFS();
        // The new arrays hold no earlier velocities, so the gate must count to three again;
        // particles stay put for three steps and may move in the fourth.
        NUM_STORED_VEL_FIELDS = 0;
    }
    // Frees the newest level before the copies fill it; in the other order the previous field
    // would be overwritten before it was kept.
    ROTATE_VEL_HISTORY();
    copy_newest(UF_FIELD, se_fourier_data::UF_G3);
    copy_newest(VF_FIELD, se_fourier_data::VF_G3);
    copy_newest(WF_FIELD, se_fourier_data::WF_G3);
    if (!particles_may_advance()) return;
    core::out_line("     Calculating updated positions of " + std::to_string(NUM_PTCLS) +
                   " particles in an SE/Fourier computation...");
    // Made after the gate, because an injection there raises NUM_PTCLS and the advance needs one
    // entry per particle.
    std::vector<unsigned char> KEEP(static_cast<size_t>(NUM_PTCLS > 0 ? NUM_PTCLS : 0), 1);
    STAGE_FIELDS_SEF();
    TRACK_ADVANCE_SEF(KEEP);
    REMOVE_LOST_PARTICLES(KEEP);
}

} // namespace ptcl_tracking
