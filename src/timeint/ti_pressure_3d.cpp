// Pressure substep of runs on hexahedral meshes.
#include "timeint/ti_pressure.hpp"
#include "timeint/ti_pressure_steps.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "core/parameters.hpp"
#include "core/runtime.hpp"
#include "mesh/elem_num.hpp"
#include "mesh/geometry.hpp"
#include "mesh/geometry3d.hpp"
#include "mesh/gll.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "operators/element.hpp"
#include "operators/hex_ranks.hpp"
#include "operators/hex_solve.hpp"
#include "operators/spatial_derivs.hpp"
#include "platform/blas_lapack.hpp"
#include "timeint/neumann_sets.hpp"
#include "timeint/ti_advect_assembly.hpp"
#include "timeint/ti_step_scheme.hpp"
#include "timeint/ti_vect.hpp"

namespace ti_pressure {

namespace {

using core::View1;
using spatial_derivs::FieldDerivatives;
using ti_advection::assembly::Gather;
using ti_advection::assembly::Scatter;

// Work arrays of the substep, kept from call to call on the calling thread.
// The steps come one after the other and each reads its three long vectors
// only while it runs, so they share three buffers: the high-order term's
// lsol_x, lsol_y, lsol_z (NEL_NODES; across processes those of the elements
// its nodes read only), the projection's dpdx, dpdy, dpdz (NUMBER_U,
// NUMBER_V, NUMBER_W).
struct Scratch3 {
    std::vector<double> rhs;                         // NUMBER_P
    std::vector<double> rhs_size;                    // NUMBER_P: the magnitudes that formed each entry
    std::vector<double> node_size;                   // 3 NPEREL: DIJ's row sizes per direction and node
    int node_size_n = 0;                             // the N they were found for
    std::vector<double> element_size;                // per element of the set: its curl term's magnitude
    std::vector<double> step_a, step_b, step_c;      // the running step's three long vectors
    std::vector<double> node_terms;                  // 3 NUM_PBC_NODES: the high-order term per node
    std::vector<int> listed_nodes;                   // the nodes of the set with a normal
    std::vector<int> term_elements;                  // across processes: the elements those nodes read
    std::vector<int> slot_of;                        // NELEM: the element's place among them (-1: none)
    std::vector<double> p_local;                     // NPEREL
};

Scratch3& scratch3() {
    thread_local Scratch3 s;
    return s;
}

std::vector<double>& zeroed(std::vector<double>& v, std::size_t n) {
    if (v.size() < n) v.resize(n);
    std::fill(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(n), 0.0);
    return v;
}

std::vector<double>& sized(std::vector<double>& v, std::size_t n) {
    if (v.size() < n) v.resize(n);
    return v;
}

// Adds to size[j] (j over the element's nodes) s times the magnitude of a
// derivative along x_b (b = 0, 1, 2) of a field of size at most 1 at node j
// of element e: the sum over the reference directions a of |d xi_a / d x_b|
// times the sum of the magnitudes of the node's row of the derivative
// matrix along a (row_size: NPEREL a direction, from derivative_row_sizes).
// The terms of a derivative at a node sum to at most this with s the
// largest magnitude of the field on the element.
void add_derivative_sizes(const spatial_derivs::HexMetric& m, int e, int b, double s, const double* row_size,
                          double* __restrict size) {
    static const core::Array<double, 1>* const metric[3][3] = {{&mesh::Z1D1, &mesh::Z2D1, &mesh::Z3D1},
                                                               {&mesh::Z1D2, &mesh::Z2D2, &mesh::Z3D2},
                                                               {&mesh::Z1D3, &mesh::Z2D3, &mesh::Z3D3}};
    const int n = mesh::NPEREL;
    const long at = static_cast<long>(e - 1) * n;
    for (int a = 0; a < 3; ++a) {
        const double* z = nullptr;
        if (m.found) {
            z = m.z[b][a];
        } else {
            const core::Array<double, 1>& Z = *metric[b][a];
            if (Z.is_allocated() && Z.size() >= at + n) z = Z.data() + at;
        }
        if (z == nullptr) continue;
        const double* __restrict r = row_size + static_cast<std::ptrdiff_t>(a) * n;
        for (int j = 0; j < n; ++j) size[j] += s * (std::fabs(z[j]) * r[j]);
    }
}

// Per reference direction a and element node j (0-based, at a NPEREL + j)
// the sum of the magnitudes of DIJ's row of the node's position along a
// (xi_1 runs along LOCAL_SORT_Q, xi_2 along LOCAL_SORT_P, xi_3 along
// LOCAL_SORT_R) for the run's N, found once for it.
const std::vector<double>& derivative_row_sizes() {
    const int n = parameters::N, nperel = mesh::NPEREL;
    Scratch3& sc = scratch3();
    std::vector<double>& v = sc.node_size;
    if (sc.node_size_n == n && v.size() == 3 * static_cast<std::size_t>(nperel)) return v;
    v.assign(3 * static_cast<std::size_t>(nperel), 0.0);
    sc.node_size_n = n;
    auto row = [n](int i) {
        double sum = 0.0;
        for (int k = 1; k <= n; ++k) sum += std::fabs(mesh::DIJ(i, k));
        return sum;
    };
    for (int j = 1; j <= nperel; ++j) {
        v[static_cast<std::size_t>(j - 1)] = row(mesh::LOCAL_SORT_Q(j));
        v[static_cast<std::size_t>(nperel + j - 1)] = row(mesh::LOCAL_SORT_P(j));
        v[static_cast<std::size_t>(2 * nperel + j - 1)] = row(mesh::LOCAL_SORT_R(j));
    }
    return v;
}

double largest_magnitude(std::span<const double> a) {
    double m = 0.0;
    for (const double x : a) m = std::max(m, std::fabs(x));
    return m;
}

} // namespace

namespace steps {

void poisson_rhs_elements_3d(View1<const double> U, View1<const double> V, View1<const double> W,
                             View1<double> RHS, View1<double> RHS_SIZE) {
    const double dt = parameters::DT;
    // dx(u) goes straight into the element result.
    auto divergence = [dt](int e, const auto& in, const std::span<double> d) {
        const std::size_t n = in[0].size();
        thread_local std::vector<double> g;
        if (g.size() < 2 * n) g.resize(2 * n);
        const std::span<double> gy(g.data(), n), gz(g.data() + n, n);
        const std::span<double> none;
        const FieldDerivatives velocity[3] = {{in[0], d, none, none}, {in[1], none, gy, none},
                                              {in[2], none, none, gz}};
        const spatial_derivs::HexMetric metric = spatial_derivs::hex_metric(e);
        spatial_derivs::derivatives_3d(metric, velocity);
        for (std::size_t j = 0; j < n; ++j) d[j] = 0.0 - ((d[j] + gy[j]) + gz[j]) / dt;
        return metric;
    };
    // Across processes the solve reads only its process's rows.
    if (RHS_SIZE.size() < 1) {
        ti_advection::assembly::assemble<3, 1>(
            {Gather{&mesh::GLOBAL_NUMBER_U, U}, Gather{&mesh::GLOBAL_NUMBER_V, V},
             Gather{&mesh::GLOBAL_NUMBER_W, W}},
            {Scatter{&mesh::GLOBAL_NUMBER_P, RHS, nullptr, mesh::NBNDRY_P, true}},
            parameters::PARALLEL_ELEMENT_LOOPS,
            [&](int e, const auto& in, const auto& out) { divergence(e, in, out[0]); });
        return;
    }
    // With the sizes: per node the magnitudes of the terms of its three
    // derivatives (each bounded by the largest velocity component on the
    // element), over DT.
    const double* row_size = derivative_row_sizes().data();
    ti_advection::assembly::assemble<3, 2>(
        {Gather{&mesh::GLOBAL_NUMBER_U, U}, Gather{&mesh::GLOBAL_NUMBER_V, V},
         Gather{&mesh::GLOBAL_NUMBER_W, W}},
        {Scatter{&mesh::GLOBAL_NUMBER_P, RHS, nullptr, mesh::NBNDRY_P, true},
         Scatter{&mesh::GLOBAL_NUMBER_P, RHS_SIZE, nullptr, mesh::NBNDRY_P, true}},
        parameters::PARALLEL_ELEMENT_LOOPS, [&](int e, const auto& in, const auto& out) {
            const spatial_derivs::HexMetric metric = divergence(e, in, out[0]);
            const double largest[3] = {largest_magnitude(in[0]), largest_magnitude(in[1]), largest_magnitude(in[2])};
            const std::span<double> size = out[1];
            std::fill(size.begin(), size.end(), 0.0);
            for (int b = 0; b < 3; ++b)
                if (largest[b] > 0.0) add_derivative_sizes(metric, e, b, largest[b] / dt, row_size, size.data());
        });
}

// The outlet set's own routine takes the z derivative on hexahedral meshes.
void add_outlet_term_3d(View1<const double> P, View1<double> RHS) { add_outlet_term(P, RHS); }

void add_high_order_term_3d(View1<double> RHS, int ORDER, View1<double> RHS_SIZE) {
    using namespace parameters;
    if (!HIGH_ORDER_PBC) return;
    using namespace ti_vect;
    using namespace ti_initialization;
    const int nperel = mesh::NPEREL;
    const std::size_t n = static_cast<std::size_t>(nperel);

    Scratch3& sc = scratch3();
    const ti_step::PressureEstimate estimate = ti_step::PRESSURE_ESTIMATE_WEIGHTS(ORDER);
    const double rkv = RKV;
    const ti_step::PressureRate rate = ti_step::PRESSURE_RATE_WEIGHTS(ORDER);
    const double c0 = rate.D0, c1 = rate.D1, c2 = rate.D2;
    const double dt = DT;
    // The three terms of every node of the set with a normal, formed on the
    // team (a node inside the mesh has none: its faces' normals cancel, and
    // the right-hand side keeps its value there).
    // Across processes a process forms the terms of the nodes whose pressure
    // dof its elements hold (the solve reads no other row), from the
    // elements of the set that those nodes read, its neighbours' among them;
    // the element vectors hold those elements only, each at its slot.
    const hex_ranks::RankPart* part = hex_ranks::PART_OF(mesh::GLOBAL_NUMBER_P);
    std::vector<int>& listed = sc.listed_nodes;
    listed.clear();
    for (int i = 1; i <= NUM_PBC_NODES; ++i)
        if ((PBC.NML_X(i) != 0.0 || PBC.NML_Y(i) != 0.0 || PBC.NML_Z(i) != 0.0) &&
            (part == nullptr || part->holds(PBC.INDX_P(i) - 1)))
            listed.push_back(i);
    const int nodes = static_cast<int>(listed.size());
    std::vector<int>& term_elements = sc.term_elements;
    std::vector<int>& slot_of = sc.slot_of;
    std::size_t nel_nodes = static_cast<std::size_t>(mesh::NEL_NODES);
    if (part != nullptr) {
        // The elements of the set first; an element read outside it keeps
        // zeros, as in one process.
        constexpr int read = -2;
        slot_of.assign(static_cast<std::size_t>(mesh::NELEM), -1);
        for (const int i : listed)
            for (int c = PBC.SHARE_START(i); c < PBC.SHARE_START(i + 1); ++c)
                slot_of[static_cast<std::size_t>((PBC.SHARE_EL(c) - 1) / nperel)] = read;
        term_elements.clear();
        for (int k = 1; k <= NUM_ELEMS_WITH_PBC; ++k) {
            const int e = ELEMS_WITH_PBC(k);
            if (slot_of[static_cast<std::size_t>(e - 1)] != read) continue;
            slot_of[static_cast<std::size_t>(e - 1)] = static_cast<int>(term_elements.size());
            term_elements.push_back(e);
        }
        std::size_t slots = term_elements.size();
        for (int& slot : slot_of)
            if (slot == read) slot = static_cast<int>(slots++);
        nel_nodes = slots * n;
    }
    std::vector<double>& lsol_x = sized(sc.step_a, nel_nodes);
    std::vector<double>& lsol_y = sized(sc.step_b, nel_nodes);
    std::vector<double>& lsol_z = sized(sc.step_c, nel_nodes);
    // The element-node vectors read at element node k (0-based, of the whole
    // mesh): across processes at the element's slot.
    struct AtSlots {
        const std::vector<double>& v;
        const std::vector<int>* slots;
        std::size_t n;
        double operator[](std::size_t k) const {
            if (slots == nullptr) return v[k];
            return v[static_cast<std::size_t>((*slots)[k / n]) * n + k % n];
        }
    };
    const std::vector<int>* slots = part != nullptr ? &slot_of : nullptr;
    const AtSlots at_x{lsol_x, slots, n}, at_y{lsol_y, slots, n}, at_z{lsol_z, slots, n};
    std::vector<double>& node_terms = sized(sc.node_terms, 3 * static_cast<std::size_t>(std::max(nodes, 0)));
    // Every element writes only its own entries of the three vectors.
    const int nelems = part != nullptr ? static_cast<int>(term_elements.size()) : NUM_ELEMS_WITH_PBC;
    // With the sizes: per element (three at its slot) the magnitudes of the
    // terms that formed the components of its curl of the vorticity, zero
    // for the elements it does not form.
    const bool sizes = RHS_SIZE.size() >= 1;
    std::vector<double>& element_size = sc.element_size;
    if (sizes) element_size.assign(3 * (nel_nodes / std::max<std::size_t>(n, 1)), 0.0);
    const double* row_size = sizes ? derivative_row_sizes().data() : nullptr;
    const int team = PARALLEL_ELEMENT_LOOPS ? core::team_for(static_cast<long>(nelems) * nperel) : 1;
#pragma omp parallel num_threads(team) if (team > 1)
    {
        // The vectors from zero (the node means read the elements of the
        // set only, which write their entries below).
#pragma omp for schedule(static)
        for (std::size_t m = 0; m < nel_nodes; ++m) {
            lsol_x[m] = 0.0;
            lsol_y[m] = 0.0;
            lsol_z[m] = 0.0;
        }
        thread_local std::vector<double> work;
        sized(work, 19 * n);
        auto arr = [&](int k) { return std::span<double>(work.data() + k * n, n); };
        const auto u2 = arr(0), v2 = arr(1), w2 = arr(2), ca = arr(3), cb = arr(4), cc = arr(5);
        const auto dady = arr(6), dadz = arr(7), dbdx = arr(8), dbdz = arr(9), dcdx = arr(10),
                   dcdy = arr(11), t1 = arr(12), t2 = arr(13);
        const auto node_sizes = arr(18);
        // Elements in turn as threads come free: curved ones cost more, and each
        // writes only its own entries (the same bits in any order).
#pragma omp for schedule(dynamic)
        for (int k = 1; k <= nelems; ++k) {
            const int e = part != nullptr ? term_elements[static_cast<std::size_t>(k - 1)] : ELEMS_WITH_PBC(k);
            ti_step::PRESSURE_ESTIMATE_AT_NODES(estimate, nperel, &mesh::GLOBAL_NUMBER_U(1, e), U_G2.view(),
                                                U_G1.view(), u2.data());
            ti_step::PRESSURE_ESTIMATE_AT_NODES(estimate, nperel, &mesh::GLOBAL_NUMBER_V(1, e), V_G2.view(),
                                                V_G1.view(), v2.data());
            ti_step::PRESSURE_ESTIMATE_AT_NODES(estimate, nperel, &mesh::GLOBAL_NUMBER_W(1, e), W_G2.view(),
                                                W_G1.view(), w2.data());
            // The vorticity of the extrapolated velocity, from the six
            // off-diagonal entries of its gradient (taken together, with
            // the element's metric terms found once for both passes).
            const spatial_derivs::HexMetric metric = spatial_derivs::hex_metric(e);
            const std::span<double> none;
            const auto dudy = arr(14), dudz = arr(15), dvdx = arr(16), dvdz = arr(17);
            const FieldDerivatives velocity[3] = {
                {u2, none, dudy, dudz}, {v2, dvdx, none, dvdz}, {w2, t1, t2, none}};
            spatial_derivs::derivatives_3d(metric, velocity);
            for (std::size_t j = 0; j < n; ++j) cc[j] = dvdx[j] - dudy[j];
            for (std::size_t j = 0; j < n; ++j) cb[j] = dudz[j] - t1[j];
            for (std::size_t j = 0; j < n; ++j) ca[j] = t2[j] - dvdz[j];
            // Its curl.
            const FieldDerivatives vorticity[3] = {
                {cc, dcdx, dcdy, none}, {cb, dbdx, none, dbdz}, {ca, none, dady, dadz}};
            spatial_derivs::derivatives_3d(metric, vorticity);
            const std::size_t slot = static_cast<std::size_t>(part != nullptr ? k - 1 : e - 1);
            const std::size_t base = slot * n;
            if (sizes) {
                // The terms of a derivative along x_b sum to at most g_b
                // times the largest value on the element: the vorticity's
                // components to sums of two such, and each component of its
                // curl, with the vorticity's own rounding carried through
                // the second derivative, to g times those, over RKV.
                double g[3] = {};
                for (int b = 0; b < 3; ++b) {
                    std::fill(node_sizes.begin(), node_sizes.end(), 0.0);
                    add_derivative_sizes(metric, e, b, 1.0, row_size, node_sizes.data());
                    g[b] = largest_magnitude(node_sizes);
                }
                const double su = largest_magnitude(u2), sv = largest_magnitude(v2), sw = largest_magnitude(w2);
                const double sa = g[1] * sw + g[2] * sv, sb = g[2] * su + g[0] * sw, sc = g[0] * sv + g[1] * su;
                double* const size = element_size.data() + 3 * slot;
                size[0] = (g[1] * sc + g[2] * sb) / rkv;
                size[1] = (g[2] * sa + g[0] * sc) / rkv;
                size[2] = (g[0] * sb + g[1] * sa) / rkv;
            }
            for (std::size_t j = 0; j < n; ++j) {
                lsol_x[base + j] = 0.0 - (dcdy[j] - dbdz[j]) / rkv;
                lsol_y[base + j] = 0.0 - (dadz[j] - dcdx[j]) / rkv;
                lsol_z[base + j] = 0.0 - (dbdx[j] - dady[j]) / rkv;
            }
        }
        // The implicit barrier above: every element's entries are written.
        // Per node of the set the three components of the condition's
        // vector, each node by one thread.
#pragma omp for schedule(static)
        for (int j = 1; j <= nodes; ++j) {
            const int i = listed[static_cast<std::size_t>(j - 1)];
            const int pu = PBC.INDX_U(i), pv = PBC.INDX_V(i), pw = PBC.INDX_W(i);
            // The curl of the vorticity differs between the elements that
            // hold the node: their mean, each by its own boundary faces'
            // share of the node's weight (not formed where the normal's
            // component is zero, as at nodes inside the mesh).
            const double mx = PBC.NML_X(i) != 0.0 ? ti_initialization::pbc_node_mean(at_x, i, 1) : 0.0;
            const double my = PBC.NML_Y(i) != 0.0 ? ti_initialization::pbc_node_mean(at_y, i, 2) : 0.0;
            const double mz = PBC.NML_Z(i) != 0.0 ? ti_initialization::pbc_node_mean(at_z, i, 3) : 0.0;
            double* const terms = node_terms.data() + 3 * static_cast<std::size_t>(j - 1);
            terms[0] = (ADV_U_RHS(pu) + mx) - ((c0 * U_G2(pu) + c1 * U_G1(pu)) + c2 * U_G0(pu)) / dt;
            terms[1] = (ADV_V_RHS(pv) + my) - ((c0 * V_G2(pv) + c1 * V_G1(pv)) + c2 * V_G0(pv)) / dt;
            terms[2] = (ADV_W_RHS(pw) + mz) - ((c0 * W_G2(pw) + c1 * W_G1(pw)) + c2 * W_G0(pw)) / dt;
        }
    }
    // Their normal part into the right-hand side, node after node (a
    // pressure dof may stand for several nodes of the set).
    for (int j = 1; j <= nodes; ++j) {
        const int i = listed[static_cast<std::size_t>(j - 1)];
        const double* const terms = node_terms.data() + 3 * static_cast<std::size_t>(j - 1);
        double& entry = RHS(PBC.INDX_P(i));
        entry = ((entry + PBC.NML_X(i) * terms[0]) + PBC.NML_Y(i) * terms[1]) + PBC.NML_Z(i) * terms[2];
        if (!sizes) continue;
        // The magnitudes of the terms of each component: the advection
        // term, the curl's (the largest of the node's elements) and the
        // time derivative's.
        double curl[3] = {};
        for (int c = PBC.SHARE_START(i); c < PBC.SHARE_START(i + 1); ++c) {
            const std::size_t el = static_cast<std::size_t>((PBC.SHARE_EL(c) - 1) / nperel);
            if (part != nullptr && slot_of[el] < 0) continue;
            const std::size_t slot = part != nullptr ? static_cast<std::size_t>(slot_of[el]) : el;
            if (3 * slot + 2 >= element_size.size()) continue;
            for (int d = 0; d < 3; ++d) curl[d] = std::max(curl[d], element_size[3 * slot + static_cast<std::size_t>(d)]);
        }
        const int pu = PBC.INDX_U(i), pv = PBC.INDX_V(i), pw = PBC.INDX_W(i);
        auto rate = [&](const auto& X2, const auto& X1, const auto& X0, int d) {
            return ((std::fabs(c0 * X2(d)) + std::fabs(c1 * X1(d))) + std::fabs(c2 * X0(d))) / dt;
        };
        const double size_x =
            std::fabs(PBC.NML_X(i)) * ((std::fabs(ADV_U_RHS(pu)) + curl[0]) + rate(U_G2, U_G1, U_G0, pu));
        const double size_y =
            std::fabs(PBC.NML_Y(i)) * ((std::fabs(ADV_V_RHS(pv)) + curl[1]) + rate(V_G2, V_G1, V_G0, pv));
        const double size_z =
            std::fabs(PBC.NML_Z(i)) * ((std::fabs(ADV_W_RHS(pw)) + curl[2]) + rate(W_G2, W_G1, W_G0, pw));
        RHS_SIZE(PBC.INDX_P(i)) += (size_x + size_y) + size_z;
    }
}

void project_velocity_3d(View1<const double> P, View1<double> U, View1<double> V, View1<double> W) {
    const int number_u = mesh::NUMBER_U, number_v = mesh::NUMBER_V, number_w = mesh::NUMBER_W;
    Scratch3& sc = scratch3();
    std::vector<double>& dpdx = sized(sc.step_a, static_cast<std::size_t>(std::max(number_u, 1)));
    std::vector<double>& dpdy = sized(sc.step_b, static_cast<std::size_t>(std::max(number_v, 1)));
    std::vector<double>& dpdz = sized(sc.step_c, static_cast<std::size_t>(std::max(number_w, 1)));
    // Every node of an element adds its own contribution, also where the
    // element carries one degree of freedom at two of its nodes, as the
    // inverse masses count them; the team scales each entry by its inverse
    // mass where it finishes the entry.  Across processes the viscous solves
    // read the projected velocity only at their own process's dofs; without
    // them the new level takes it whole.
    const bool local = parameters::DO_DIFFUSION;
    ti_advection::assembly::assemble<1, 3>(
        {Gather{&mesh::GLOBAL_NUMBER_P, P}},
        {Scatter{&mesh::GLOBAL_NUMBER_U, View1<double>(dpdx.data(), number_u), &element::INV_MG_U, mesh::NBNDRY_U, local},
         Scatter{&mesh::GLOBAL_NUMBER_V, View1<double>(dpdy.data(), number_v), &element::INV_MG_V, mesh::NBNDRY_V, local},
         Scatter{&mesh::GLOBAL_NUMBER_W, View1<double>(dpdz.data(), number_w), &element::INV_MG_W, mesh::NBNDRY_W, local}},
        parameters::PARALLEL_ELEMENT_LOOPS, [](int e, const auto& in, const auto& out) {
            spatial_derivs::gradient_real_3d(e, in[0], out[0], out[1], out[2]);
        });

    // The velocity moves by -DT times the gradient, through the library's
    // axpy on the calling thread (whose rounding a loop of our own does
    // not reproduce).
    const double alpha = 0.0 - parameters::DT;
    auto project = [&](const std::vector<double>& grad, View1<double> vel, int count) {
        if (count < 1) return;
        const blas_int nn = count, one = 1, incy = static_cast<blas_int>(vel.stride());
        daxpy_(&nn, &alpha, grad.data(), &one, &vel(1), &incy);
    };
    project(dpdx, U.section(1, number_u), number_u);
    project(dpdy, V.section(1, number_v), number_v);
    project(dpdz, W.section(1, number_w), number_w);
}

} // namespace steps

void PRESSURE_FROM_POISSON_3D(View1<double> U_GLOBAL, View1<double> V_GLOBAL, View1<double> W_GLOBAL,
                              View1<double> P_GLOBAL, int ORDER) {
    const View1<double> u = U_GLOBAL.section(1, mesh::NUMBER_U);
    const View1<double> v = V_GLOBAL.section(1, mesh::NUMBER_V);
    const View1<double> w = W_GLOBAL.section(1, mesh::NUMBER_W);
    const View1<double> p = P_GLOBAL.section(1, mesh::NUMBER_P);
    std::vector<double>& poisson_rhs_glbl =
        zeroed(scratch3().rhs, static_cast<std::size_t>(std::max(mesh::NUMBER_P, 1)));
    const View1<double> rhs(poisson_rhs_glbl.data(), mesh::NUMBER_P);

    // The iterative solve also takes the magnitudes of the terms that formed
    // each entry (the divergence's and the high-order condition's): the
    // right-hand side's own rounding, below which it need not go.
    View1<double> rhs_size;
    if (hex_solve::ACTIVE()) {
        std::vector<double>& sizes = zeroed(scratch3().rhs_size, static_cast<std::size_t>(std::max(mesh::NUMBER_P, 1)));
        rhs_size = View1<double>(sizes.data(), mesh::NUMBER_P);
    }
    steps::poisson_rhs_elements_3d(u, v, w, rhs, rhs_size);
    steps::add_outlet_term_3d(p, rhs);
    steps::add_high_order_term_3d(rhs, ORDER, rhs_size);
    steps::add_prescribed_gradient_term(rhs);
    if (hex_solve::ACTIVE()) hex_solve::SOLVE_PRESSURE(rhs, p, rhs_size);
    else steps::solve_pressure(rhs, p);
    steps::project_velocity_3d(p, u, v, w);
}

} // namespace ti_pressure
