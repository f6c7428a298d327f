// Pressure substep of one perturbation field: the complex Poisson
// right-hand side of the divergence of the intermediate velocity (with the
// out-of-plane term i k w), the condensed solve with the field's pressure
// operator, and the mass-lumped pressure gradient.
#include "timeint/ti_pressure.hpp"

#include <span>
#include <vector>

#include "core/parameters.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "operators/element.hpp"
#include "operators/element_setup.hpp"
#include "operators/spatial_derivs.hpp"
#include "operators/static_condensation.hpp"

namespace ti_pressure {

namespace {

using core::cplx;

// Work storage of one thread, grown when a larger mesh comes by.
struct PertScratch {
    std::vector<cplx> rhs;                 // NUMBER_P
    std::vector<cplx> a, b, da, db;        // NPEREL
};

PertScratch& pert_scratch() {
    thread_local PertScratch s;
    return s;
}

template <typename T>
std::span<T> sized(std::vector<T>& v, long n) {
    if (v.size() < static_cast<size_t>(n)) v.resize(static_cast<size_t>(n));
    return {v.data(), static_cast<size_t>(n)};
}

} // namespace

void PRESSURE_FROM_POISSON_PERT(int IFIELD, core::View1<const cplx> UP, core::View1<const cplx> VP,
                                core::View1<const cplx> WP, core::View1<cplx> PP, core::View1<cplx> PX,
                                core::View1<cplx> PY, core::View1<cplx> PZ, core::View1<const cplx> ADV_U_RHS,
                                core::View1<const cplx> ADV_V_RHS, int NUMBER_P, int NBNDRY_P, int NMD_P,
                                int NMH_P, int NB, int NI, int NELEM, int NPEREL) {
    using namespace mesh;
    (void)ADV_U_RHS;  // read by the high-order boundary condition
    (void)ADV_V_RHS;
    PertScratch& s = pert_scratch();
    const auto rhs = sized(s.rhs, NUMBER_P);
    const auto u = sized(s.a, NPEREL), v = sized(s.b, NPEREL), dudx = sized(s.da, NPEREL),
               dvdy = sized(s.db, NPEREL);
    const auto& WE = element::WE;
    const double k = parameters::FLOQ_MODES(IFIELD);
    const double dt = parameters::DT;

    // Divergence right-hand side: -WE (du/dx + dv/dy + i k w) / DT.
    std::fill(rhs.begin(), rhs.end(), cplx(0.0, 0.0));
    for (int E = 1; E <= NELEM; ++E) {
        for (int j = 1; j <= NPEREL; ++j) u[j - 1] = UP(GLOBAL_NUMBER_U(j, E));
        spatial_derivs::DDX_CMPLX(E, u, dudx);
        for (int j = 1; j <= NPEREL; ++j) v[j - 1] = VP(GLOBAL_NUMBER_V(j, E));
        spatial_derivs::DDY_CMPLX(E, v, dvdy);
        const long base = static_cast<long>(E - 1) * NPEREL;
        for (int j = 1; j <= NPEREL; ++j) {
            const cplx w = WP(GLOBAL_NUMBER_W(j, E));
            const cplx sum = dudx[j - 1] + dvdy[j - 1];
            const double re = sum.real() - k * w.imag();
            const double im = sum.imag() + k * w.real();
            const double m = WE(base + j);
            cplx& r = rhs[static_cast<size_t>(GLOBAL_NUMBER_P(j, E) - 1)];
            r = cplx(r.real() - (m * re) / dt, r.imag() - (m * im) / dt);
        }
    }

    // Solve with the field's condensed pressure operator.
    const long nbmap = static_cast<long>(NELEM) * NB;
    static_condensation::STAT_COND_COMPLEX(
        core::View1<const cplx>(rhs.data(), NUMBER_P), PP, NUMBER_P, NBNDRY_P, NMD_P, NMH_P, NB, NI, NELEM,
        element::HANDLE_LHH_FIELDS_P(IFIELD), element::LHH_FIELDS_P(IFIELD), element::LHD_FIELDS_P(IFIELD),
        element::field_slice(element::INVLE_I_FIELDS_P, IFIELD),
        element::field_slice(element::LC_INVLI_FIELDS_P, IFIELD),
        element::field_slice(element::INVLI_LCT_FIELDS_P, IFIELD),
        std::span<const int>(BMAP_P.data(), static_cast<size_t>(nbmap)), parameters::TIME_SOLVE_PRESSURE);

    // Mass-lumped gradient at the u and v dofs; i k p at the w dofs.
    const auto p = u;
    PX.section(1, NUMBER_U).fill(cplx(0.0, 0.0));
    PY.section(1, NUMBER_V).fill(cplx(0.0, 0.0));
    for (int E = 1; E <= NELEM; ++E) {
        for (int j = 1; j <= NPEREL; ++j) p[j - 1] = PP(GLOBAL_NUMBER_P(j, E));
        const long base = static_cast<long>(E - 1) * NPEREL;
        spatial_derivs::DDX_CMPLX(E, p, dudx);
        for (int j = 1; j <= NPEREL; ++j) {
            cplx& x = PX(GLOBAL_NUMBER_U(j, E));
            x = cplx(x.real() + WE(base + j) * dudx[j - 1].real(), x.imag() + WE(base + j) * dudx[j - 1].imag());
        }
        spatial_derivs::DDY_CMPLX(E, p, dvdy);
        for (int j = 1; j <= NPEREL; ++j) {
            cplx& y = PY(GLOBAL_NUMBER_V(j, E));
            y = cplx(y.real() + WE(base + j) * dvdy[j - 1].real(), y.imag() + WE(base + j) * dvdy[j - 1].imag());
        }
    }
    for (int m = 1; m <= NUMBER_U; ++m)
        PX(m) = cplx(element::INV_MG_U(m) * PX(m).real(), element::INV_MG_U(m) * PX(m).imag());
    for (int m = 1; m <= NUMBER_V; ++m)
        PY(m) = cplx(element::INV_MG_V(m) * PY(m).real(), element::INV_MG_V(m) * PY(m).imag());
    for (int E = 1; E <= NELEM; ++E)
        for (int j = 1; j <= NPEREL; ++j) {
            const cplx pv = PP(GLOBAL_NUMBER_P(j, E));
            PZ(GLOBAL_NUMBER_W(j, E)) = cplx(-k * pv.imag(), k * pv.real());
        }
}

} // namespace ti_pressure
