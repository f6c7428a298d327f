// Mass weights of the element nodes and the inverse assembled mass of every
// numbering.
#include <algorithm>

#include "core/parameters.hpp"
#include "core/console.hpp"
#include "mesh/elem_num.hpp"
#include "mesh/geometry.hpp"
#include "mesh/gll.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "operators/element.hpp"

namespace element {

// Computes the diagonal mass of each element node as quadrature weight times Jacobian, then sums
// these over shared nodes and inverts the sums, giving one reciprocal per global number. MAKE_WE
// has to run before assemble_inverse_mass, which reads WE through build_inverse_mass. Both replace
// their arrays on each call, so they can be run again after the mesh data change.
core::Array<double, 1> WE;
core::Array<double, 1> INV_MG_X, INV_MG_U, INV_MG_V, INV_MG_W, INV_MG_S;

void MAKE_WE() {
    using mesh::ELEM_NUM_MAP;
    using mesh::JACOBIANS;
    using mesh::WI;
    const int n = parameters::N;
    const int nperel = mesh::NPEREL;

    WE.deallocate();
    WE.allocate(std::max(mesh::NEL_NODES, 0));

    if (mesh::NDIM == 2) {
        for (int i = 1; i <= n; ++i)
            for (int j = 1; j <= n; ++j) {
                const int l = ELEM_NUM_MAP(i, j, 1);
                const double wij = WI(i) * WI(j);
                for (int e = 1; e <= mesh::NELEM; ++e) {
                    // Nodes lie element after element, so with nperel = 4, node l = 2 of element 3
                    // lands at p = 2 * 4 + 2 = 10. The cast comes before the product so that it is
                    // formed in long.
                    const long p = static_cast<long>(e - 1) * nperel + l;
                    WE(p) = wij * JACOBIANS(p);
                }
            }
    } else if (mesh::NDIM == 3) {
        for (int k = 1; k <= mesh::N_R; ++k)
            for (int i = 1; i <= n; ++i)
                for (int j = 1; j <= n; ++j) {
                    const int l = ELEM_NUM_MAP(i, j, k);
                    // The third direction reads the same WI, so N_R must stay within its length.
                    const double wijk = (WI(i) * WI(j)) * WI(k);
                    for (int e = 1; e <= mesh::NELEM; ++e) {
                        const long p = static_cast<long>(e - 1) * nperel + l;
                        WE(p) = wijk * JACOBIANS(p);
                    }
                }
    }
    core::out_line("     Elemental mass matrices built.");
}

namespace {

// INV_MG := 1 / (assembled WE) over the numbering G of length count.
void build_inverse_mass(core::Array<double, 1>& INV_MG, const core::Array<int, 2>& G, int count,
                        bool fill) {
    INV_MG.deallocate();
    INV_MG.allocate(std::max(count, 0));
    if (!fill) return;
    INV_MG.fill(0.0);
    const int nperel = mesh::NPEREL;
    for (int e = 1; e <= mesh::NELEM; ++e) {
        const long base = static_cast<long>(e - 1) * nperel;
        // A node shared by two elements with weights 0.25 and 0.5 sums to 0.75 and inverts to
        // 1.333. Each number in 1..count needs a contribution, as a sum left at 0 has no finite
        // inverse.
        for (int l = 1; l <= nperel; ++l) INV_MG(G(l, e)) += WE(base + l);
    }
    for (double& x : INV_MG) x = 1.0 / x;
}

} // namespace

void assemble_inverse_mass() {
    build_inverse_mass(INV_MG_X, mesh::GLOBAL_NUMBER, mesh::NUMBER_X, true);
    build_inverse_mass(INV_MG_U, mesh::GLOBAL_NUMBER_U, mesh::NUMBER_U, true);
    build_inverse_mass(INV_MG_V, mesh::GLOBAL_NUMBER_V, mesh::NUMBER_V, true);
    // Without w unknowns this leaves an allocated array of length 0.
    build_inverse_mass(INV_MG_W, mesh::GLOBAL_NUMBER_W, mesh::NUMBER_W, mesh::NUMBER_W >= 1);
    if (parameters::SCALAR_ACTIVE)
        build_inverse_mass(INV_MG_S, mesh::GLOBAL_NUMBER_S, mesh::NUMBER_S, true);
    core::out_line("     Global inverse mass matrices assembled & inverted.");
}

} // namespace element
