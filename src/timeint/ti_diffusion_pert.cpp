// Viscous and diffusive substeps of the perturbation fields: one condensed
// Helmholtz solve per real array with the operator set of the field's
// wavenumber and no boundary flux.
#include "timeint/ti_diffusion.hpp"

#include <span>
#include <vector>

#include "core/parameters.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "operators/element.hpp"
#include "operators/element_setup.hpp"
#include "operators/static_condensation.hpp"
#include "operators/symmetry_rows.hpp"

namespace ti_diffusion {

namespace {

struct PertComponent {
    int NUMBER, NBNDRY;
    const core::Array<int, 1>& BMAP;
    const core::Array<double, 1>& INV_MG;
    const core::Array<int, 1>& NMH_FIELDS;
    const core::Array<int, 1>& NMD_FIELDS;
    core::Array<mat_ops::SOLVER_HANDLE, 1>& HANDLE_HHH_FIELDS;
    const core::Array<mat_ops::CSR_MATRIX, 1>& HHH_FIELDS;
    const core::Array<mat_ops::CSR_MATRIX, 1>& HHD_FIELDS;
    const core::Array<double, 4>& INVHE_I_FIELDS;
    const core::Array<double, 4>& LC_INVHI_FIELDS;
    const core::Array<double, 4>& INVHI_LCT_FIELDS;
    int VAR;  // 1 u, 2 v (rows held on symmetry sides), otherwise 0
};

// RHS(j) = FIELD(j) * MASS_FACTOR_OVER(j): the caller's grouping of the
// factor is kept, so the velocity and scalar members round as specified.
template <class Rhs>
void pert_solve(const PertComponent& c, core::View1<const double> FIELD, core::View1<double> NEXT, int k,
                Rhs rhs_of) {
    thread_local std::vector<double> rhs;
    if (rhs.size() < static_cast<size_t>(c.NUMBER) + 1) rhs.resize(static_cast<size_t>(c.NUMBER) + 1);
    for (int j = 1; j <= c.NUMBER; ++j) rhs[static_cast<size_t>(j)] = rhs_of(FIELD(j), c.INV_MG(j));
    const int nmh_k = c.NMH_FIELDS(k);
    const long nbmap = static_cast<long>(mesh::NELEM) * mesh::NB;
    static_condensation::STAT_COND_REAL(
        core::View1<const double>(rhs.data() + 1, c.NUMBER), NEXT, c.NUMBER, c.NBNDRY, c.NMD_FIELDS(k), nmh_k,
        mesh::NB, mesh::NI, mesh::NELEM, c.HANDLE_HHH_FIELDS(k), c.HHH_FIELDS(k), c.HHD_FIELDS(k),
        element::field_slice(c.INVHE_I_FIELDS, k), element::field_slice(c.LC_INVHI_FIELDS, k),
        element::field_slice(c.INVHI_LCT_FIELDS, k), std::span<const int>(c.BMAP.data(), static_cast<size_t>(nbmap)),
        parameters::TIME_SOLVE_DIFFUSION);
    // Every operator set holds the in-plane normal components of symmetry
    // sides in its factorised rows; the solve is finished as for the base flow.
    if (c.VAR == 1 || c.VAR == 2)
        symmetry_rows::FINISH_HELD_SOLVE(NEXT, c.VAR, nmh_k, c.NBNDRY, element::field_slice(c.INVHI_LCT_FIELDS, k));
}

void velocity_member(const PertComponent& c, int k, core::View1<const double> VEL, core::View1<double> NEXT) {
    const double rkv_dt = parameters::RKV / parameters::DT;
    pert_solve(c, VEL, NEXT, k, [rkv_dt](double v, double inv_mg) { return (rkv_dt / inv_mg) * v; });
}

} // namespace

void DIFFUSION_STAT_COND_PERT_U(int FIELD_INDEX, core::View1<const double> VEL_GLOBAL,
                                core::View1<double> VEL_NEXT_GLOBAL) {
    using namespace element;
    const PertComponent c{mesh::NUMBER_U,    mesh::NBNDRY_U,    mesh::BMAP_U,       INV_MG_U,
                          NMH_FIELDS_U,      NMD_FIELDS_U,      HANDLE_HHH_FIELDS_U, HHH_FIELDS_U,
                          HHD_FIELDS_U,      INVHE_I_FIELDS_U,  LC_INVHI_FIELDS_U,  INVHI_LCT_FIELDS_U, 1};
    velocity_member(c, FIELD_INDEX, VEL_GLOBAL, VEL_NEXT_GLOBAL);
}

void DIFFUSION_STAT_COND_PERT_V(int FIELD_INDEX, core::View1<const double> VEL_GLOBAL,
                                core::View1<double> VEL_NEXT_GLOBAL) {
    using namespace element;
    const PertComponent c{mesh::NUMBER_V,    mesh::NBNDRY_V,    mesh::BMAP_V,       INV_MG_V,
                          NMH_FIELDS_V,      NMD_FIELDS_V,      HANDLE_HHH_FIELDS_V, HHH_FIELDS_V,
                          HHD_FIELDS_V,      INVHE_I_FIELDS_V,  LC_INVHI_FIELDS_V,  INVHI_LCT_FIELDS_V, 2};
    velocity_member(c, FIELD_INDEX, VEL_GLOBAL, VEL_NEXT_GLOBAL);
}

void DIFFUSION_STAT_COND_PERT_W(int FIELD_INDEX, core::View1<const double> VEL_GLOBAL,
                                core::View1<double> VEL_NEXT_GLOBAL) {
    using namespace element;
    const PertComponent c{mesh::NUMBER_W,    mesh::NBNDRY_W,    mesh::BMAP_W,       INV_MG_W,
                          NMH_FIELDS_W,      NMD_FIELDS_W,      HANDLE_HHH_FIELDS_W, HHH_FIELDS_W,
                          HHD_FIELDS_W,      INVHE_I_FIELDS_W,  LC_INVHI_FIELDS_W,  INVHI_LCT_FIELDS_W, 3};
    velocity_member(c, FIELD_INDEX, VEL_GLOBAL, VEL_NEXT_GLOBAL);
}

void DIFFUSION_STAT_COND_PERT_S(int FIELD_INDEX, core::View1<const double> S_GLOBAL,
                                core::View1<double> S_NEXT_GLOBAL) {
    using namespace element;
    const PertComponent c{mesh::NUMBER_S,    mesh::NBNDRY_S,    mesh::BMAP_S,       INV_MG_S,
                          NMH_FIELDS_S,      NMD_FIELDS_S,      HANDLE_HHH_FIELDS_S, HHH_FIELDS_S,
                          HHD_FIELDS_S,      INVHE_I_FIELDS_S,  LC_INVHI_FIELDS_S,  INVHI_LCT_FIELDS_S, 4};
    const double diff_dt = parameters::SCALAR_DIFF * parameters::DT;
    pert_solve(c, S_GLOBAL, S_NEXT_GLOBAL, FIELD_INDEX,
               [diff_dt](double s, double inv_mg) { return s / (diff_dt * inv_mg); });
}

} // namespace ti_diffusion
