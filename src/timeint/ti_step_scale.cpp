// The scales of a case that the divergence guard measures the flow against:
// what the boundary values, the start, the forcing and the mesh let a sound
// velocity and scalar reach.
#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <limits>
#include <vector>

#include "core/flow_model_state.hpp"
#include "core/parameters.hpp"
#include "platform/mpi_processes.hpp"
#include "input/math_parser.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/geometry.hpp"
#include "mesh/geometry3d.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "timeint/neumann_sets.hpp"
#include "timeint/se_fourier.hpp"
#include "timeint/ti_step.hpp"
#include "timeint/ti_vect.hpp"

namespace ti_step {

namespace {

using cplx = std::complex<double>;
using Vars = std::array<double, 7>;  // t x y z p rkv sr

double evaluate(int handle, const Vars& vars) {
    if (handle == 0) return 0.0;
    double result = 0.0;
    math_parser::S_EVALUATEFN_REAL(handle, vars, result);
    return std::isfinite(result) ? result : 0.0;
}

// The largest |x(i)| for i = FIRST..LAST (the Dirichlet block of a
// numbering: its dofs NMH + 1 .. NBNDRY).
double largest_of_rows(const core::Array<double, 1>& x, int first, int last) {
    if (!x.is_allocated()) return 0.0;
    last = std::min<long>(last, x.size());
    double largest = 0.0;
    for (int i = std::max(first, 1); i <= last; ++i) largest = std::max(largest, std::fabs(x(i)));
    return largest;
}

// The same for modal rows: |c_0| + 2 sum |c_k| of a row bounds the values of
// its dof on every plane.
double largest_of_modal_rows(const se_fourier_data::ModalArray& a, int first, int last) {
    if (!a.is_allocated()) return 0.0;
    last = std::min<long>(last, a.extent(1));
    const long modes = a.extent(2);
    double largest = 0.0;
    for (int i = std::max(first, 1); i <= last; ++i) {
        double bound = std::abs(a(i, 1));
        for (long m = 2; m <= modes; ++m) bound += 2.0 * std::abs(a(i, m));
        largest = std::max(largest, bound);
    }
    return largest;
}

// The largest |gradient| that the prescribed-gradient set of KIND gives at
// the current time (HANDLES by boundary tag).
double largest_gradient(ti_initialization::BC_SET_KIND kind, const core::Array<int, 1>& HANDLES) {
    const ti_initialization::BC_NODE_SET& set = ti_initialization::BC_SET(kind);
    const int count = set.count();
    if (count < 1 || !set.PART_START.is_allocated() || !set.INDX_EL.is_allocated()) return 0.0;
    double largest = 0.0;
    for (int J = 1; J <= count; ++J) {
        const long m = set.INDX_EL(J);
        const double z = mesh::NDIM == 3 && mesh::LOCAL_Z.is_allocated() ? mesh::LOCAL_Z(m) : 0.0;
        const Vars vars = {parameters::TIME, mesh::LOCAL_X(m), mesh::LOCAL_Y(m), z, 0.0, parameters::RKV, 0.0};
        for (int c = set.PART_START(J); c < set.PART_START(J + 1); ++c) {
            const int tag = set.PART_BNDRYNUM(c);
            if (tag < 1 || tag > HANDLES.size()) continue;
            largest = std::max(largest, std::fabs(evaluate(HANDLES(tag), vars)));
        }
    }
    return largest;
}

// The largest |Lorenz force| over the u dofs at the current time.
double largest_lorenz_force() {
    if (!parameters::LORENZ_ACTIVE || !mesh::INDX_U_TO_X.is_allocated()) return 0.0;
    double largest = 0.0;
    Vars vars = {parameters::TIME, 0.0, 0.0, 0.0, 0.0, parameters::RKV, 0.0};
    for (long k = 1; k <= mesh::INDX_U_TO_X.size(); ++k) {
        const int n = mesh::INDX_U_TO_X(k);
        vars[1] = mesh::GLOBAL_X(n);
        vars[2] = mesh::GLOBAL_Y(n);
        if (mesh::NDIM == 3) vars[3] = mesh::GLOBAL_Z(n);
        largest = std::max(largest, std::hypot(evaluate(mesh::LORENZ_FN_NUM_X, vars),
                                                evaluate(mesh::LORENZ_FN_NUM_Y, vars)));
    }
    return largest;
}

// The speed of the moving frame at the current time.
double frame_speed() {
    if (!parameters::MOVREF_ACTIVE) return 0.0;
    const Vars vars = {parameters::TIME, 0.0, 0.0, 0.0, 0.0, parameters::RKV, 0.0};
    const double u = evaluate(mesh::MOVREF_FN_NUM_U, vars), v = evaluate(mesh::MOVREF_FN_NUM_V, vars),
                 w = evaluate(mesh::MOVREF_FN_NUM_W, vars);
    return std::sqrt(u * u + v * v + w * w);
}

// The largest values at the Dirichlet dofs of the newest level: the
// boundary values at the current time.
double boundary_velocity() {
    using namespace mesh;
    const bool w = NDIM == 3 || parameters::WVEL_ACTIVE;
    if (parameters::FOURIER_ACTIVE) {
        using namespace se_fourier_data;
        return std::max({largest_of_modal_rows(UF_G3, NMH_U + 1, NBNDRY_U),
                         largest_of_modal_rows(VF_G3, NMH_V + 1, NBNDRY_V),
                         largest_of_modal_rows(WF_G3, NMH_W + 1, NBNDRY_W)});
    }
    using namespace ti_vect;
    return std::max({largest_of_rows(U_G3, NMH_U + 1, NBNDRY_U), largest_of_rows(V_G3, NMH_V + 1, NBNDRY_V),
                     w ? largest_of_rows(W_G3, NMH_W + 1, NBNDRY_W) : 0.0});
}

double boundary_scalar() {
    if (!parameters::SCALAR_ACTIVE) return 0.0;
    if (parameters::FOURIER_ACTIVE)
        return largest_of_modal_rows(se_fourier_data::SF_G3, mesh::NMH_S + 1, mesh::NBNDRY_S);
    return largest_of_rows(ti_vect::S_G3, mesh::NMH_S + 1, mesh::NBNDRY_S);
}

} // namespace

MeshExtents mesh_extents() {
    MeshExtents e;
    double smallest = 0.0;
    for (const core::Array<double, 1>* x : {&mesh::GLOBAL_X, &mesh::GLOBAL_Y, &mesh::GLOBAL_Z}) {
        if (!x->is_allocated() || x->size() == 0) continue;
        if (x == &mesh::GLOBAL_Z && mesh::NDIM != 3) continue;
        const auto [lo, hi] = std::minmax_element(x->data(), x->data() + x->size());
        const double extent = *hi - *lo;
        if (!(extent > 0.0)) continue;
        e.largest = std::max(e.largest, extent);
        smallest = smallest > 0.0 ? std::min(smallest, extent) : extent;
    }
    e.smallest = smallest > 0.0 ? smallest : e.largest;
    return e;
}

double CaseScales::velocity() const {
    const double v = std::max({start_velocity, boundary_velocity, forced_velocity});
    return v > 0.0 ? v : 1.0;
}

double CaseScales::scalar() const {
    const double s = std::max({start_scalar, boundary_scalar, forced_scalar});
    return s > 0.0 ? s : 1.0;
}

void case_scales_now(CaseScales& S, const MeshExtents& L, double elapsed) {
    using namespace parameters;
    using ti_initialization::BC_SET_KIND;
    const double length = L.largest > 0.0 ? L.largest : 1.0;
    const double thinnest = L.smallest > 0.0 ? L.smallest : length;
    S.boundary_velocity = boundary_velocity();
    S.boundary_scalar = boundary_scalar();

    // A prescribed gradient q sets up a difference q L across the mesh and,
    // through a diffusivity D, feeds the field at about q D / L per unit
    // time (the heat a wall lets in, spread over the layer).
    double forced_s = 0.0;
    if (SCALAR_ACTIVE) {
        const double q = largest_gradient(BC_SET_KIND::GRADIENT_S, mesh::USR_DEF_NUM_S);
        forced_s = q * (length + 2.0 * std::fabs(SCALAR_DIFF) * elapsed / thinnest);
    }
    S.forced_scalar = forced_s;

    // A body force f drives at most the Stokes flow f L^2 RKV of its
    // walls, or, where none holds it, the flow f t it accelerates from
    // rest: the larger of the two.  The buoyancy's force is its coefficient
    // times the scalar's scale.
    double force = std::sqrt(PGRAD_X * PGRAD_X + PGRAD_Y * PGRAD_Y + PGRAD_Z * PGRAD_Z);
    if (BOUSS_ACTIVE && SCALAR_ACTIVE)
        force += std::fabs(cmd_interface::BOUSS_SIGN * cmd_interface::BOUSS_FN_NUM) * S.scalar();
    force += largest_lorenz_force();
    const double q_u = std::max({largest_gradient(BC_SET_KIND::GRADIENT_U, mesh::USR_DEF_NUM_U),
                                 largest_gradient(BC_SET_KIND::GRADIENT_V, mesh::USR_DEF_NUM_V),
                                 largest_gradient(BC_SET_KIND::GRADIENT_W, mesh::USR_DEF_NUM_W)});
    const double rkv = std::fabs(RKV);
    S.forced_velocity = force * std::max(length * length * rkv, elapsed) + frame_speed() +
                        q_u * (length + (rkv > 0.0 ? 2.0 * elapsed / (rkv * thinnest) : 0.0));
    S.crossing_velocity = DO_ADVECTION && DT > 0.0 ? length / DT : 0.0;
}

double physical_peak(const se_fourier_data::ModalArray& a, bool& non_finite) {
    if (!a.is_allocated() || a.extent(1) == 0) return 0.0;
    const int nadv = parameters::NADV;
    const long modes = a.extent(2);
    if (nadv < 1 || !se_fourier_data::DFT_DESC_SINGLE.is_ready()) return 0.0;
    std::vector<cplx> planes(static_cast<size_t>(nadv));
    double largest = 0.0;
    // Across processes each rank takes its share of the dofs, whose every
    // mode it holds (the whole level, or its rows after
    // se_fourier_processes::newest_level_to_rows), and the ranks then join
    // their answers.
    long first = 1, last = a.extent(1);
    if (processes::several()) processes::share_of(a.extent(1), processes::rank(), first, last);
    for (long d = first; d <= last; ++d) {
        std::fill(planes.begin(), planes.end(), cplx(0.0, 0.0));
        for (long m = 1; m <= modes && m <= nadv; ++m) {
            planes[static_cast<size_t>(m - 1)] = a(d, m);
            const long mirror = nadv - (m - 1);
            if (m > 1 && mirror > m - 1 && mirror < nadv) planes[static_cast<size_t>(mirror)] = std::conj(a(d, m));
        }
        se_fourier_data::DFT_DESC_SINGLE.backward(planes.data());
        for (const cplx& z : planes) {
            const double v = std::fabs(z.real());
            if (!(v <= std::numeric_limits<double>::max())) non_finite = true;
            else largest = std::max(largest, v);
        }
    }
    if (processes::several()) {
        non_finite = processes::any_rank(non_finite);
        largest = processes::largest_of_ranks(largest);
    }
    return largest;
}

} // namespace ti_step
