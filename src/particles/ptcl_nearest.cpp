/*
 * Finds the node by brute force over flat arrays: squared distances are filled first, the excluded
 * element is then masked, and one scan picks the minimum, whose flat index is split back into
 * element and node.
 */
#include "particles/ptcl_nearest.hpp"

#include <limits>
#include <vector>

#include "mesh/geometry.hpp"
#include "mesh/geometry3d.hpp"
#include "mesh/mesh.hpp"

namespace ptcl_tracking {

void GET_CLOSEST_EL_COORD_FROM_PHYS(std::span<const double> PHYS_COORDS, int& ELEM, int& NODE,
                                    std::optional<int> EXCLUDE) {
    const long n = mesh::NEL_NODES;
    const double x = PHYS_COORDS[0];
    const double y = PHYS_COORDS[1];
    std::vector<double> DIST(static_cast<size_t>(n > 0 ? n : 0));
    for (long i = 1; i <= n; ++i) {
        const double dx = mesh::LOCAL_X(i) - x;
        const double dy = mesh::LOCAL_Y(i) - y;
        DIST[static_cast<size_t>(i - 1)] = dx * dx + dy * dy;
    }
    if (mesh::NDIM == 3) {
        const double z = PHYS_COORDS[2];
        for (long i = 1; i <= n; ++i) {
            const double dz = mesh::LOCAL_Z(i) - z;
            DIST[static_cast<size_t>(i - 1)] += dz * dz;
        }
    }
    // The mask must follow the z pass, which would otherwise add to it. The largest finite double
    // is still below the infinite starting best, so on a mesh of one excluded element a node is
    // still chosen.
    if (EXCLUDE && *EXCLUDE >= 1 && *EXCLUDE <= mesh::NELEM) {
        const long first = static_cast<long>(*EXCLUDE - 1) * mesh::NPEREL;
        for (long i = first; i < first + mesh::NPEREL; ++i)
            DIST[static_cast<size_t>(i)] = std::numeric_limits<double>::max();
    }
    double best = std::numeric_limits<double>::infinity();
    long best_index = 1;
    for (long i = 1; i <= n; ++i) {
        if (DIST[static_cast<size_t>(i - 1)] < best) {
            best = DIST[static_cast<size_t>(i - 1)];
            best_index = i;
        }
    }
    // With NPEREL 9, best_index 20 gives 19 / 9 + 1 = element 3 and 19 % 9 + 1 = node 2.
    ELEM = static_cast<int>((best_index - 1) / mesh::NPEREL) + 1;
    NODE = static_cast<int>((best_index - 1) % mesh::NPEREL) + 1;
}

} // namespace ptcl_tracking
