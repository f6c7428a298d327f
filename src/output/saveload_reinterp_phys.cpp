// Fields carried from a stored mesh onto the element nodes of the current
// one: the stored mesh's mapping rebuilt from its node coordinates, every
// current node located in it, and the stored element's interpolant taken
// there.
#include <cmath>
#include <algorithm>
#include <cstdint>

#include "core/console.hpp"
#include "mesh/elem_num.hpp"
#include "mesh/gll.hpp"
#include "mesh/element_mapping.hpp"
#include "mesh/mesh.hpp"
#include "operators/domain_interp.hpp"
#include "output/saveload.hpp"

namespace saveload {

bool MAKE_PHYS_REINTERP_PLAN(PHYS_REINTERP_PLAN& PLAN, int NUM_DIMS, core::View1<const double> OLD_X,
                             core::View1<const double> OLD_Y, core::View1<const double> OLD_Z,
                             core::View1<const double> NEW_X, core::View1<const double> NEW_Y,
                             core::View1<const double> NEW_Z, int OLD_NUM_ELEMS, int NEW_NUM_ELEMS, int OLD_N,
                             int NEW_NPERELEM) {
    PLAN = PHYS_REINTERP_PLAN{};
    const int ndim = NUM_DIMS == 2 ? 2 : 3;
    PLAN.NUM_DIMS = ndim;
    if (OLD_NUM_ELEMS < 1 || OLD_N < 2 || OLD_N > mesh::MAX_NODES_PER_SIDE || NEW_NUM_ELEMS < 0 || NEW_NPERELEM < 0)
        return false;
    long npe = 1;
    for (int d = 0; d < ndim; ++d) npe *= OLD_N;
    std::int64_t old_nodes = 0;
    if (__builtin_mul_overflow(static_cast<std::int64_t>(OLD_NUM_ELEMS), static_cast<std::int64_t>(npe), &old_nodes))
        return false;
    const std::int64_t new_nodes = static_cast<std::int64_t>(NEW_NUM_ELEMS) * NEW_NPERELEM;
    const core::View1<const double> old_c[3] = {OLD_X, OLD_Y, OLD_Z};
    const core::View1<const double> new_c[3] = {NEW_X, NEW_Y, NEW_Z};
    for (int d = 0; d < ndim; ++d) {
        if (old_c[d].size() < old_nodes || new_c[d].size() < new_nodes) return false;
        for (std::int64_t i = 0; i < old_nodes; ++i)
            if (!std::isfinite(old_c[d](old_c[d].lbound() + i))) return false;
    }
    // Views from 1 over exactly the stored nodes.
    auto from_one = [&](core::View1<const double> v) {
        return core::View1<const double>(v.data(), static_cast<long>(old_nodes), v.stride());
    };
    const core::View1<const double> X = from_one(OLD_X), Y = from_one(OLD_Y);
    const core::View1<const double> Z = ndim == 3 ? from_one(OLD_Z) : core::View1<const double>();

    PLAN.OLD_N = OLD_N;
    PLAN.OLD_NPERELEM = npe;
    mesh::MAKE_ELEM_NUM_MAP(PLAN.OLD_ELEM_NUM_MAP, ndim, OLD_N);
    PLAN.OLD_XI.allocate(OLD_N);
    core::Array<double, 1> OLD_WI(OLD_N);
    core::Array<double, 2> OLD_DIJ(OLD_N, OLD_N);
    gll::GET_GLL_PTS(PLAN.OLD_XI, OLD_WI, OLD_DIJ);

    // The stored mesh's mapping and its inverse.
    const long L = static_cast<long>(old_nodes);
    core::Array<double, 1> D[3][3], ZD[3][3], JAC(L);
    for (int a = 0; a < ndim; ++a)
        for (int b = 0; b < ndim; ++b) {
            D[a][b].allocate(L);
            ZD[a][b].allocate(L);
        }
    if (ndim == 2) {
        mesh::MAKE_PHYS_PARA_MAPPINGS_2D(OLD_NUM_ELEMS, OLD_N, OLD_DIJ, PLAN.OLD_ELEM_NUM_MAP, X, Y, D[0][0].view(),
                                         D[0][1].view(), D[1][0].view(), D[1][1].view());
        mesh::MAKE_JAC_PARA_PHYS_2D(D[0][0].view(), D[0][1].view(), D[1][0].view(), D[1][1].view(), JAC.view(),
                                    ZD[0][0].view(), ZD[0][1].view(), ZD[1][0].view(), ZD[1][1].view());
    } else {
        mesh::MAKE_PHYS_PARA_MAPPINGS_3D(OLD_NUM_ELEMS, OLD_N, OLD_DIJ, PLAN.OLD_ELEM_NUM_MAP, X, Y, Z,
                                         D[0][0].view(), D[0][1].view(), D[0][2].view(), D[1][0].view(),
                                         D[1][1].view(), D[1][2].view(), D[2][0].view(), D[2][1].view(),
                                         D[2][2].view());
        mesh::MAKE_JAC_PARA_PHYS_3D(D[0][0].view(), D[0][1].view(), D[0][2].view(), D[1][0].view(),
                                    D[1][1].view(), D[1][2].view(), D[2][0].view(), D[2][1].view(),
                                    D[2][2].view(), JAC.view(), ZD[0][0].view(), ZD[0][1].view(),
                                    ZD[0][2].view(), ZD[1][0].view(), ZD[1][1].view(), ZD[1][2].view(),
                                    ZD[2][0].view(), ZD[2][1].view(), ZD[2][2].view());
    }
    // The stored elements pass the check start-up gives a mesh: a collapsed,
    // folded or non-finite element would send the search astray.
    for (int e = 1; e <= OLD_NUM_ELEMS; ++e)
        if (mesh::classify_element_mapping(X, Y, Z, JAC.view(), static_cast<long>(e - 1) * npe + 1,
                                           static_cast<int>(npe)) != mesh::ElementMapping::SOUND)
            return false;
    for (int a = 0; a < ndim; ++a)
        for (int b = 0; b < ndim; ++b)
            for (long i = 1; i <= L; ++i)
                if (!std::isfinite(ZD[a][b](i))) return false;

    auto z = [&](int a, int b) { return a < ndim && b < ndim ? ZD[a][b].view() : core::View1<const double>(); };
    domain_interp::POINT_LOCATOR locator(OLD_NUM_ELEMS, static_cast<int>(npe), PLAN.OLD_ELEM_NUM_MAP,
                                         PLAN.OLD_XI.view(), z(0, 0), z(0, 1), z(0, 2), z(1, 0), z(1, 1),
                                         z(1, 2), z(2, 0), z(2, 1), z(2, 2), X, Y, Z);
    // Nodes on a curved wall of the current mesh may lie just outside the
    // polynomial sides of the stored elements; they take the stored field
    // extrapolated that little way instead of 0.
    locator.ACCEPT_NEAR_WALLS(domain_interp::NEAR_WALL_TOL);
    PLAN.ELEM.assign(static_cast<size_t>(new_nodes), 0);
    PLAN.PARA.assign(static_cast<size_t>(new_nodes * ndim), 0.0);
    double P[3] = {0.0, 0.0, 0.0};
    for (std::int64_t k = 0; k < new_nodes; ++k) {
        for (int d = 0; d < ndim; ++d) P[d] = new_c[d](new_c[d].lbound() + k);
        int e = 0;
        locator.LOCATE(core::View1<const double>(P, ndim),
                       core::View1<double>(&PLAN.PARA[static_cast<size_t>(k * ndim)], ndim), e, PLAN.WARNINGS);
        PLAN.ELEM[static_cast<size_t>(k)] = e;
    }
    return true;
}

void APPLY_PHYS_REINTERP(const PHYS_REINTERP_PLAN& PLAN, core::View1<const double> OLD_VECT,
                         core::View1<double> NEW_VECT) {
    const int ndim = PLAN.NUM_DIMS;
    core::out_line(ndim == 2 ? "       Reinterpolating 2D data onto new physical mesh..."
                             : "       Reinterpolating 3D data onto new physical mesh...");
    for (long k = 0; k < PLAN.WARNINGS; ++k)
        core::out_line("     Warning: Divergence detected in physical to parametric coordinate conversion routine.");
    const long npe = PLAN.OLD_NPERELEM;
    for (size_t k = 0; k < PLAN.ELEM.size(); ++k) {
        const int e = PLAN.ELEM[k];
        double v = 0.0;
        if (e != 0) {
            const core::View1<const double> vals(&OLD_VECT(OLD_VECT.lbound() + (e - 1) * npe), npe,
                                                 OLD_VECT.stride());
            const core::View1<const double> para(&PLAN.PARA[k * static_cast<size_t>(ndim)], ndim);
            domain_interp::GEN_ELEMENTAL_INTERP(PLAN.OLD_N, PLAN.OLD_ELEM_NUM_MAP, PLAN.OLD_XI.view(), para, vals, v);
        }
        NEW_VECT(NEW_VECT.lbound() + static_cast<long>(k)) = v;
    }
}

void REINTERP_PHYS_VECT(int NUM_DIMS, core::View1<const double> OLD_X, core::View1<const double> OLD_Y,
                        core::View1<const double> OLD_Z, core::View1<const double> NEW_X,
                        core::View1<const double> NEW_Y, core::View1<const double> NEW_Z,
                        core::View1<const double> OLD_VECT, core::View1<double> NEW_VECT, int OLD_NUM_ELEMS,
                        int NEW_NUM_ELEMS, int OLD_N, int NEW_NPERELEM) {
    PHYS_REINTERP_PLAN plan;
    if (MAKE_PHYS_REINTERP_PLAN(plan, NUM_DIMS, OLD_X, OLD_Y, OLD_Z, NEW_X, NEW_Y, NEW_Z, OLD_NUM_ELEMS,
                                NEW_NUM_ELEMS, OLD_N, NEW_NPERELEM)) {
        APPLY_PHYS_REINTERP(plan, OLD_VECT, NEW_VECT);
        return;
    }
    core::out_line(NUM_DIMS == 2 ? "       Reinterpolating 2D data onto new physical mesh..."
                                 : "       Reinterpolating 3D data onto new physical mesh...");
    const long n = static_cast<long>(NEW_NUM_ELEMS) * std::max(NEW_NPERELEM, 0);
    for (long k = 0; k < n; ++k) NEW_VECT(NEW_VECT.lbound() + k) = 0.0;
}

} // namespace saveload
