// Degrees of freedom of the numberings of an in-process case: their counts,
// element-node numberings and positions.
#pragma once

#include "core/array.hpp"

namespace test_support {

// Numbering of a variable ('u', 'v', 'w', 'p', 's') over the element nodes.
const core::Array<int, 2>& numbering(char var);

// Number of degrees of freedom of a variable.
int number(char var);

// Position of degree of freedom g of a variable, found through the element
// nodes that carry it.
struct Point {
    double x = 0.0, y = 0.0;
};
Point dof_position(char var, int g);

} // namespace test_support
