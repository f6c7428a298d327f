// The statements of the configuration file and the state that lives only
// while the configuration is read.
#pragma once

#include <vector>

#include "core/array.hpp"

namespace mesh::cfg {

// Boundary 1..NUM_BNDRYS has been given a condition by a btag statement.
extern core::Array<bool, 1> ISBNDRYDEFINED;
// Element and vertex of every kink read so far, in statement order.
extern std::vector<int> KINK_ELEMS_READ;
extern std::vector<int> KINK_VERTICES_READ;

// One statement each; entered with the keyword read, the next item is item 2.
void statement_dt();
void statement_rkv();
void statement_n();
void statement_curve();
void statement_kink();
void statement_scalar_diff();
void statement_init_field();
void statement_init_scalar_field();
void statement_lorenz();
void statement_movref();
void statement_usrvar();
void statement_btag();

} // namespace mesh::cfg
