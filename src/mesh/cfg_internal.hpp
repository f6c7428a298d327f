// The statements of the configuration file and the state that lives only
// while the configuration is read.
#pragma once

#include <string>
#include <vector>

#include "core/array.hpp"

namespace mesh::cfg {

// Boundary 1..NUM_BNDRYS has been given a condition by a btag statement.
extern core::Array<bool, 1> ISBNDRYDEFINED;
// Element and vertex of every kink read so far, in statement order.
extern std::vector<int> KINK_ELEMS_READ;
extern std::vector<int> KINK_VERTICES_READ;
// A gvar_solve3d statement of a 2D case has been warned of (once a case).
extern bool SOLVE3D_WARNED;

// Whether the file that start-up was to read was opened (OPENED, this
// rank's outcome) on every rank: in one process OPENED; across processes
// false where rank 0 could not open it, and a rank other than 0 that could
// not ends start-up on every rank with one line that names the rank and
// the file (`what` names it in a sentence, "mesh file").
bool opened_on_every_rank(bool opened, const std::string& what, const std::string& name);

// Ends start-up: the statement on the line the reader holds cannot be used,
// for the reason given (one sentence naming the fault).
[[noreturn]] void refuse_statement(const std::string& reason);
// Ends start-up: an expression no longer fits in an expression text once
// the user variables are inserted.
[[noreturn]] void refuse_too_long();
// Compiles a configuration expression into handle; a text that does not
// compile ends start-up after the compiler's error box.
void compile_value(const std::string& text, int& handle);

// One statement each; entered with the keyword read, the next item is item 2.
void statement_dt();
void statement_rkv();
void statement_n();
void statement_solve3d();
void statement_outflow_gradient();
void statement_ptol();
void statement_vtol();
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
