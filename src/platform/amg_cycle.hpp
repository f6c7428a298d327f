// The multigrid cycle on the thread team (see amg.hpp): the hierarchy read
// out of the library's set-up, held in compressed rows, and applied row by
// row.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/amg.hpp"

namespace krylov::amg_detail {

// A sparse matrix of rows x cols in compressed rows, 0-based.
struct RowMatrix {
  long rows = 0, cols = 0;
  std::vector<long> start;    // rows + 1 entries
  std::vector<int> column;    // start[rows] entries
  std::vector<double> value;  // start[rows] entries
};

// One level of a hierarchy: its matrix and (but at the coarsest) the
// interpolation from the next coarser level (rows of this level, columns
// of the next).
struct LevelMatrices {
  RowMatrix a, p;
};

// The most levels a team cycle takes, and the most rows of its coarsest
// level (factored dense).
constexpr int TEAM_CYCLE_MAX_LEVELS = 32;
constexpr long TEAM_CYCLE_MAX_COARSEST = 2000;

// Bytes the team cycle takes beyond its level matrices (restrictions, work
// vectors, the coarsest factor), for a hierarchy of `entries` interpolation
// entries and `rows` rows over all levels and `coarsest` rows at the bottom.
double team_cycle_extra_bytes(double entries, double rows, double coarsest);

// The cycle of `levels` (finest first, at least one); null with why in
// `error` when a level's diagonal is not positive and finite or the shape
// is out of the limits above.
std::unique_ptr<Preconditioner> make_team_cycle(std::vector<LevelMatrices> levels, const AmgOptions& options,
                                                std::string& error);

}  // namespace krylov::amg_detail
