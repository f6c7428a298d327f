/*
 * Looks up degrees of freedom in the global tables of the mesh module, which must be filled for
 * the current case first. A position comes from searching the numbering for the first element node
 * that carries the number.
 */
#include "support/dofs.hpp"

#include <gtest/gtest.h>

#include "mesh/geometry.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"

namespace test_support {

const core::Array<int, 2>& numbering(char var) {
    switch (var) {
    case 'u': return mesh::GLOBAL_NUMBER_U;
    case 'v': return mesh::GLOBAL_NUMBER_V;
    case 'w': return mesh::GLOBAL_NUMBER_W;
    case 'p': return mesh::GLOBAL_NUMBER_P;
    // Every letter other than u, v, w and p lands here, not just 's'.
    default: return mesh::GLOBAL_NUMBER_S;
    }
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

Point dof_position(char var, int g) {
    const auto& num = numbering(var);
    for (int e = 1; e <= mesh::NELEM; ++e)
        for (int j = 1; j <= mesh::NPEREL; ++j)
            if (num(j, e) == g) {
                // Node coordinates run element after element from 1: with 36 nodes per element,
                // node 1 of element 2 is entry 37.
                const long m = static_cast<long>(e - 1) * mesh::NPEREL + j;
                return {mesh::LOCAL_X(m), mesh::LOCAL_Y(m)};
            }
    // The failure doesn't stop the test, which goes on with the point (0, 0).
    ADD_FAILURE() << "no node carries dof " << g << " of " << var;
    return {};
}

} // namespace test_support
