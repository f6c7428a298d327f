#include "advpres/advpres_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "core/parameters.hpp"
#include "config/config_support.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/elem_num.hpp"
#include "mesh/geometry3d.hpp"
#include "mesh/gll.hpp"
#include "mesh/geometry.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "operators/element.hpp"
#include "operators/element_setup.hpp"
#include "operators/mat_ops.hpp"
#include "operators/nml_vect.hpp"
#include "operators/spatial_derivs.hpp"
#include "timeint/neumann_sets.hpp"
#include "timeint/ti_vect.hpp"

namespace advtest {

std::string rect_mesh(const Rect& r) {
    std::ostringstream s;
    s.precision(17);
    auto id = [&](int i, int j) { return 1 + i + (r.nx + 1) * j; };
    s << (r.nx + 1) * (r.ny + 1) << "\n";
    for (int j = 0; j <= r.ny; ++j)
        for (int i = 0; i <= r.nx; ++i) {
            Point p{r.x0 + (r.x1 - r.x0) * i / r.nx, r.y0 + (r.y1 - r.y0) * j / r.ny};
            if (r.move) p = r.move(p);
            s << p.x << " " << p.y << " " << id(i, j) << "\n";
        }
    s << r.nx * r.ny << "\n";
    int e = 0;
    for (int j = 0; j < r.ny; ++j)
        for (int i = 0; i < r.nx; ++i) {
            s << ++e << " " << id(i, j) << " " << id(i + 1, j) << " " << id(i + 1, j + 1) << " "
              << id(i, j + 1) << " " << (j == 0 ? r.tags[0] : 0) << " "
              << (i == r.nx - 1 ? r.tags[1] : 0) << " " << (j == r.ny - 1 ? r.tags[2] : 0) << " "
              << (i == 0 ? r.tags[3] : 0) << " 1\n";
        }
    return s.str();
}

void start_up(const std::string& mesh_text, const std::string& cfg_lines) {
    cfgtest::reset_start_up_state();
    parameters::PARALLEL_ELEMENT_LOOPS = true;
    parameters::ADVECTION_FORM = 3;
    parameters::HIGH_ORDER_PBC = true;
    parameters::ORDER_VELOCITY = 3;
    parameters::ORDER_PRESSURE = 2;
    parameters::PGRAD_X = parameters::PGRAD_Y = parameters::PGRAD_Z = 0.0;
    parameters::PERT_ACTIVE = false;
    parameters::NPERT = 0;
    parameters::NPLANES = 1;
    cfgtest::WorkDir dir;
    dir.write("case.msh", mesh_text);
    dir.write("tarno.cfg", "mesh_file case.msh\n" + cfg_lines);
    testing::internal::CaptureStdout();
    mesh::GET_CFG_INFO();
    testing::internal::GetCapturedStdout();
}

void hex_box(int n, int nx, int ny, int nz, double lx, double ly, double lz,
             const std::function<Point(const Point&)>& move) {
    using namespace mesh;
    cfgtest::reset_start_up_state();
    parameters::SCALAR_ACTIVE = true;
    parameters::MESH_FILE_TYPE = 2;
    parameters::N = n;
    NDIM = 3;
    NELEM = nx * ny * nz;
    NPEREL = n * n * n;
    NI = (n - 2) * (n - 2) * (n - 2);
    NB = NPEREL - NI;
    N_R = n;
    NEL_NODES = NELEM * NPEREL;
    HAS_INNER_NODES = NI > 0;
    auto vid = [&](int i, int j, int k) { return 1 + i + (nx + 1) * (j + (ny + 1) * k); };
    MSH_NODES.deallocate();
    MSH_NODES.allocate((nx + 1) * (ny + 1) * (nz + 1));
    for (int k = 0; k <= nz; ++k)
        for (int j = 0; j <= ny; ++j)
            for (int i = 0; i <= nx; ++i)
                MSH_NODES(vid(i, j, k)) = {lx * i / nx, ly * j / ny, lz * k / nz};
    if (move) {
        for (long v = 1; v <= MSH_NODES.size(); ++v) {
            const Point p = move({MSH_NODES(v).X, MSH_NODES(v).Y, MSH_NODES(v).Z});
            MSH_NODES(v) = {p.x, p.y, p.z};
        }
    }
    MSH_ELEMS.deallocate();
    MSH_ELEMS.allocate(NELEM);
    const int di[8] = {0, 1, 1, 0, 0, 1, 1, 0}, dj[8] = {0, 0, 1, 1, 0, 0, 1, 1},
              dk[8] = {0, 0, 0, 0, 1, 1, 1, 1};
    int e = 0;
    for (int k = 0; k < nz; ++k)
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i) {
                ++e;
                for (int v = 0; v < 8; ++v) MSH_ELEMS(e).N(v + 1) = vid(i + di[v], j + dj[v], k + dk[v]);
            }
    MAKE_ELEM_NUM_MAP(ELEM_NUM_MAP, 3, n);
    MAKE_LOCAL_SORT();
    MAKE_BMAP();
    XI.deallocate();
    WI.deallocate();
    DIJ.deallocate();
    XI.allocate(n);
    WI.allocate(n);
    DIJ.allocate(n, n);
    gll::GET_GLL_PTS(XI, WI, DIJ);
    MAKE_DXIS();

    if (move) {
        MAKE_JACOBIANS_3D();
    } else {
        for (auto* a : {&LOCAL_X, &LOCAL_Y, &LOCAL_Z, &D1Z1, &D1Z2, &D1Z3, &D2Z1, &D2Z2, &D2Z3, &D3Z1,
                        &D3Z2, &D3Z3, &JACOBIANS, &Z1D1, &Z1D2, &Z1D3, &Z2D1, &Z2D2, &Z2D3, &Z3D1,
                        &Z3D2, &Z3D3}) {
            a->deallocate();
            a->allocate(NEL_NODES);
    }
    for (int el = 1; el <= NELEM; ++el) {
        const auto& c = MSH_NODES(MSH_ELEMS(el).N(1));
        for (int j = 1; j <= NPEREL; ++j) {
            const long m = static_cast<long>(el - 1) * NPEREL + j;
            LOCAL_X(m) = c.X + 0.5 * (XI(LOCAL_SORT_Q(j)) + 1.0) * lx / nx;
            LOCAL_Y(m) = c.Y + 0.5 * (XI(LOCAL_SORT_P(j)) + 1.0) * ly / ny;
            LOCAL_Z(m) = c.Z + 0.5 * (XI(LOCAL_SORT_R(j)) + 1.0) * lz / nz;
        }
    }
    MAKE_PHYS_PARA_MAPPINGS_3D(NELEM, n, DIJ, ELEM_NUM_MAP, LOCAL_X.view(), LOCAL_Y.view(),
                               LOCAL_Z.view(), D1Z1.view(), D1Z2.view(), D1Z3.view(), D2Z1.view(),
                               D2Z2.view(), D2Z3.view(), D3Z1.view(), D3Z2.view(), D3Z3.view());
    MAKE_JAC_PARA_PHYS_3D(D1Z1.view(), D1Z2.view(), D1Z3.view(), D2Z1.view(), D2Z2.view(),
                          D2Z3.view(), D3Z1.view(), D3Z2.view(), D3Z3.view(), JACOBIANS.view(),
                          Z1D1.view(), Z1D2.view(), Z1D3.view(), Z2D1.view(), Z2D2.view(),
                          Z2D3.view(), Z3D1.view(), Z3D2.view(), Z3D3.view());
    }

    const std::pair<core::Array<int, 1>*, int*> maps[] = {
        {&BMAP_U, &NBNDRY_U}, {&BMAP_V, &NBNDRY_V}, {&BMAP_W, &NBNDRY_W}, {&BMAP_P, &NBNDRY_P},
        {&BMAP_S, &NBNDRY_S}};
    core::Array<int, 2>* const nums[] = {&GLOBAL_NUMBER_U, &GLOBAL_NUMBER_V, &GLOBAL_NUMBER_W,
                                         &GLOBAL_NUMBER_P, &GLOBAL_NUMBER_S};
    int* const counts[] = {&NUMBER_U, &NUMBER_V, &NUMBER_W, &NUMBER_P, &NUMBER_S};
    int* const nmh[] = {&NMH_U, &NMH_V, &NMH_W, &NMH_P, &NMH_S};
    int* const nmd[] = {&NMD_U, &NMD_V, &NMD_W, &NMD_P, &NMD_S};
    for (int v = 0; v < 5; ++v) {
        maps[v].first->deallocate();
        maps[v].first->allocate(BMAP_X.size());
        maps[v].first->copy_from(BMAP_X);
        *maps[v].second = NBNDRY_X;
        *counts[v] = NELEM * NI + NBNDRY_X;
        *nmh[v] = NBNDRY_X;
        *nmd[v] = 0;
        MAKE_VAR_GLOBAL_NUMBER(*nums[v], NBNDRY_X, maps[v].first->view());
    }
}

namespace {

void flow_vector(core::Array<double, 1>& a, int len) {
    a.deallocate();
    a.allocate(len);
    a.fill(0.0);
}

// The three node sets that the pressure substep reads.
void build_pressure_sets() {
    using namespace ti_initialization;
    using parameters::NUM_PBC_NODES;
    using parameters::NUM_PNBC_NODES;
    using parameters::NUM_POUTLETBC_NODES;
    const auto& p = mesh::GLOBAL_NUMBER_P;
    MAKE_NEUMANN_BC_VECTORS_2D(1, p, NUM_PBC_NODES, mesh::NBNDRY_P, mesh::NMH_P,
                               {.BC_NML_X = &PBC.NML_X, .BC_NML_Y = &PBC.NML_Y,
                                .BC_INDX_U = &PBC.INDX_U, .BC_INDX_V = &PBC.INDX_V,
                                .BC_INDX_P = &PBC.INDX_P, .BC_INDX_EL = &PBC.INDX_EL,
           .BC_SHARE_START = &PBC.SHARE_START, .BC_SHARE_EL = &PBC.SHARE_EL,
           .BC_SHARE_FRAC_X = &PBC.SHARE_FRAC_X, .BC_SHARE_FRAC_Y = &PBC.SHARE_FRAC_Y,
           .BC_SHARE_FRAC_Z = &PBC.SHARE_FRAC_Z});
    MAKE_NEUMANN_BC_VECTORS_2D(5, p, NUM_PNBC_NODES, mesh::NBNDRY_P, mesh::NMH_P,
                               {.BC_NML_MAG = &PNBC.NML_MAG, .BC_NML_BNDRYNUM = &PNBC.NML_BNDRYNUM,
                                .BC_INDX_P = &PNBC.INDX_P, .BC_INDX_EL = &PNBC.INDX_EL,
                                .BC_PART_START = &PNBC.PART_START, .BC_PART_BNDRYNUM = &PNBC.PART_BNDRYNUM,
                                .BC_PART_MAG = &PNBC.PART_MAG});
    MAKE_NEUMANN_BC_VECTORS_2D(10, p, NUM_POUTLETBC_NODES, mesh::NBNDRY_P, mesh::NMH_P,
                               {.BC_NML_X = &POUTLETBC.NML_X, .BC_NML_Y = &POUTLETBC.NML_Y,
                                .BC_INDX_P = &POUTLETBC.INDX_P, .BC_INDX_EL = &POUTLETBC.INDX_EL});
}

} // namespace

void prepare_operators(int deriv_method) {
    testing::internal::CaptureStdout();
    element::MAKE_WE();
    element::assemble_inverse_mass();
    parameters::DERIV_METHOD = 1;
    spatial_derivs::build_sparse_operators();
    if (deriv_method == 2) spatial_derivs::build_dense_copies();
    parameters::DERIV_METHOD = deriv_method;
    element::MAKE_RADIAL_COORDINATE_MATRICES();
    if (mesh::NDIM == 2) {
        nml_vect::MAKE_NORMAL_VECTOR_2D();
        build_pressure_sets();
    }
    testing::internal::GetCapturedStdout();

    using namespace ti_vect;
    for (auto* a : {&U_G0, &U_G1, &U_G2, &U_G3, &ADV_U_RHS}) flow_vector(*a, mesh::NUMBER_U);
    for (auto* a : {&V_G0, &V_G1, &V_G2, &V_G3, &ADV_V_RHS}) flow_vector(*a, mesh::NUMBER_V);
    for (auto* a : {&W_G0, &W_G1, &W_G2, &W_G3, &ADV_W_RHS}) flow_vector(*a, mesh::NUMBER_W);
    flow_vector(P_G, mesh::NUMBER_P);
    for (auto* a : {&DUDX_EL3, &DUDY_EL3, &DVDX_EL3, &DVDY_EL3, &DWDX_EL3, &DWDY_EL3})
        flow_vector(*a, mesh::NEL_NODES);
}

void prepare_pressure_operators() {
    testing::internal::CaptureStdout();
    element::MAKE_INV_MATRICES();
    testing::internal::GetCapturedStdout();
}

int number(char var) {
    switch (var) {
    case 'u': return mesh::NUMBER_U;
    case 'v': return mesh::NUMBER_V;
    case 'w': return mesh::NUMBER_W;
    case 'p': return mesh::NUMBER_P;
    default: return mesh::NUMBER_S;
    }
}

const core::Array<int, 2>& numbering(char var) {
    switch (var) {
    case 'u': return mesh::GLOBAL_NUMBER_U;
    case 'v': return mesh::GLOBAL_NUMBER_V;
    case 'w': return mesh::GLOBAL_NUMBER_W;
    case 'p': return mesh::GLOBAL_NUMBER_P;
    default: return mesh::GLOBAL_NUMBER_S;
    }
}

Point node_position(long i) {
    const bool hex = mesh::NDIM == 3;
    return {mesh::LOCAL_X(i), mesh::LOCAL_Y(i), hex ? mesh::LOCAL_Z(i) : 0.0};
}

Point dof_position(char var, int g) {
    const auto& num = numbering(var);
    for (int e = 1; e <= mesh::NELEM; ++e)
        for (int j = 1; j <= mesh::NPEREL; ++j)
            if (num(j, e) == g) return node_position(static_cast<long>(e - 1) * mesh::NPEREL + j);
    ADD_FAILURE() << "no node carries dof " << g;
    return {};
}

core::Array<double, 1> nodal(char var, const Field& f) {
    const auto& num = numbering(var);
    core::Array<double, 1> a(number(var));
    a.fill(0.0);
    for (int e = 1; e <= mesh::NELEM; ++e)
        for (int j = 1; j <= mesh::NPEREL; ++j)
            a(num(j, e)) = f(node_position(static_cast<long>(e - 1) * mesh::NPEREL + j));
    return a;
}

void set_gradients(const Gradients& g) {
    using namespace ti_vect;
    const std::pair<core::Array<double, 1>*, const Field*> arrays[] = {
        {&DUDX_EL3, &g.ux}, {&DUDY_EL3, &g.uy}, {&DVDX_EL3, &g.vx},
        {&DVDY_EL3, &g.vy}, {&DWDX_EL3, &g.wx}, {&DWDY_EL3, &g.wy}};
    for (const auto& [a, f] : arrays) {
        if (!a->is_allocated()) continue;
        for (long i = 1; i <= a->size(); ++i) (*a)(i) = *f ? (*f)(node_position(i)) : 0.0;
    }
}

std::vector<double> weighted_mean(char var, const std::function<double(int e, int j)>& value) {
    const auto& num = numbering(var);
    std::vector<double> sum(static_cast<size_t>(number(var)) + 1, 0.0), weight(sum.size(), 0.0);
    for (int e = 1; e <= mesh::NELEM; ++e)
        for (int j = 1; j <= mesh::NPEREL; ++j) {
            const double w = element::WE(static_cast<long>(e - 1) * mesh::NPEREL + j);
            sum[num(j, e)] += w * value(e, j);
            weight[num(j, e)] += w;
        }
    for (size_t g = 1; g < sum.size(); ++g) sum[g] /= weight[g];
    return sum;
}

double max_abs_diff(const core::Array<double, 1>& a, const core::Array<double, 1>& b) {
    double m = 0.0;
    for (long i = 1; i <= a.size(); ++i) m = std::max(m, std::fabs(a(i) - b(i)));
    return m;
}

double max_abs(const core::Array<double, 1>& a) {
    double m = 0.0;
    for (long i = 1; i <= a.size(); ++i) m = std::max(m, std::fabs(a(i)));
    return m;
}

} // namespace advtest
