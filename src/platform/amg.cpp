// BoomerAMG as a preconditioner (see amg.hpp).
#include "platform/amg.hpp"

#include "platform/amg_cycle.hpp"

#include "core/memory.hpp"
#include "platform/shared_library.hpp"

#include "platform/mpi_library.hpp"

#include <HYPRE.h>
#include <HYPRE_parcsr_ls.h>
#include <_hypre_parcsr_ls.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace krylov {

namespace {

// The library's entry points that this file calls.  The library is loaded
// on the first hierarchy asked for: runs that never ask (every run on
// quadrilaterals, and hexahedral runs on the direct path) do not map it nor
// the libraries it brings (its distributed direct solver, their C++ run
// time, graph partitioners).
#define TARNO_HYPRE_CALLS(X) \
  X(BoomerAMGCreate) X(BoomerAMGDestroy) X(BoomerAMGSetAggNumLevels) X(BoomerAMGSetCoarsenType) \
  X(BoomerAMGSetCycleNumSweeps) X(BoomerAMGSetCycleRelaxType) X(BoomerAMGSetInterpType) \
  X(BoomerAMGSetMaxCoarseSize) X(BoomerAMGSetMaxIter) X(BoomerAMGSetMaxLevels) X(BoomerAMGSetNumSweeps) \
  X(BoomerAMGSetPMaxElmts) X(BoomerAMGSetPrintLevel) X(BoomerAMGSetRelaxOrder) X(BoomerAMGSetStrongThreshold) \
  X(BoomerAMGSetTol) X(BoomerAMGSetup) X(BoomerAMGSolve) X(CheckError) X(ClearAllErrors) X(Finalize) \
  X(GetError) X(IJMatrixAssemble) X(IJMatrixCreate) X(IJMatrixDestroy) X(IJMatrixGetObject) \
  X(IJMatrixInitialize) X(IJMatrixSetObjectType) X(IJMatrixSetRowSizes) X(IJMatrixSetValues) \
  X(IJVectorAssemble) X(IJVectorCreate) X(IJVectorDestroy) X(IJVectorGetObject) X(IJVectorInitialize) \
  X(IJVectorSetObjectType) X(Init)

struct HypreCalls {
#define TARNO_HYPRE_POINTER(name) decltype(&::HYPRE_##name) name = nullptr;
  TARNO_HYPRE_CALLS(TARNO_HYPRE_POINTER)
#undef TARNO_HYPRE_POINTER
};

HypreCalls hypre_calls;

// Loads the library and its entry points once; false, with why, where it
// or one of them cannot be had (then every later call says the same).
bool load_hypre(std::string& why) {
  static std::once_flag once;
  static bool loaded = false;
  static std::string refusal;
  std::call_once(once, [] {
    // The library runs on MPI, which goes first (its symbols global).
    if (!mpi_library::load(refusal)) return;
    void* handle = shared_library::open(TARNO_HYPRE_SONAME, refusal);
    if (handle == nullptr) return;
    HypreCalls calls;
    bool all = true;
#define TARNO_HYPRE_RESOLVE(name) \
    all = all && shared_library::resolve(handle, "HYPRE_" #name, TARNO_HYPRE_SONAME, refusal, calls.name);
    TARNO_HYPRE_CALLS(TARNO_HYPRE_RESOLVE)
#undef TARNO_HYPRE_RESOLVE
    if (!all) return;
    hypre_calls = calls;
    loaded = true;
  });
  if (!loaded) why = "the multigrid library cannot be used: " + refusal;
  return loaded;
}

// The entry points (the library loaded).
const HypreCalls& hy() { return hypre_calls; }

} // namespace

namespace {

bool mpi_started_here = false;

void end_mpi() {
  int finalized = 0;
  MPI_Finalized(&finalized);
  if (!finalized && mpi_started_here) {
    if (std::string unused; load_hypre(unused)) hy().Finalize();
    MPI_Finalize();
  }
}

// MPI and the library (where it is loaded: load_hypre), started once; false
// when MPI could not be started.
bool start_library() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] {
    int initialized = 0, finalized = 0;
    MPI_Initialized(&initialized);
    MPI_Finalized(&finalized);
    if (finalized) return;
    if (!initialized) {
      int provided = 0;
      if (MPI_Init_thread(nullptr, nullptr, MPI_THREAD_FUNNELED, &provided) != MPI_SUCCESS) return;
      mpi_started_here = true;
      std::atexit(end_mpi);
    }
    std::string unused;
    ok = !load_hypre(unused) || hy().Init() == 0;
  });
  return ok;
}

bool mpi_ended() {
  int finalized = 0;
  MPI_Finalized(&finalized);
  return finalized != 0;
}

// hypre's error flag after a call, cleared; 0 when the call succeeded.
HYPRE_Int take_error(HYPRE_Int code) {
  const HYPRE_Int flag = code != 0 ? code : hy().GetError();
  hy().ClearAllErrors();
  return flag;
}

std::string error_words(const char* what, HYPRE_Int flag) {
  std::string s = std::string(what) + " failed";
  if (hy().CheckError(flag, HYPRE_ERROR_MEMORY)) s += " (out of memory)";
  else if (hy().CheckError(flag, HYPRE_ERROR_ARG)) s += " (bad argument)";
  else if (hy().CheckError(flag, HYPRE_ERROR_CONV)) s += " (no convergence)";
  s += ", hypre error " + std::to_string(static_cast<long>(flag));
  return s;
}

class BoomerAmg final : public Preconditioner {
public:
  ~BoomerAmg() override { release(); }

  void release() {
    if (mpi_ended()) return;  // at program end after MPI: the process frees it all
    if (solver_ != nullptr) hy().BoomerAMGDestroy(solver_);
    if (x_ != nullptr) hy().IJVectorDestroy(x_);
    if (b_ != nullptr) hy().IJVectorDestroy(b_);
    if (a_ != nullptr) hy().IJMatrixDestroy(a_);
    solver_ = nullptr;
    x_ = b_ = nullptr;
    a_ = nullptr;
    hy().ClearAllErrors();
  }

  // One V-cycle from a zero start: z = M^-1 r.
  void apply(const double* r, double* z) const override {
    double* bd = hypre_VectorData(hypre_ParVectorLocalVector(pb_));
    double* xd = hypre_VectorData(hypre_ParVectorLocalVector(px_));
    std::copy(r, r + n_, bd);
    std::fill(xd, xd + n_, 0.0);
    const HYPRE_Int flag = take_error(hy().BoomerAMGSolve(solver_, pa_, pb_, px_));
    if (flag != 0 && !hy().CheckError(flag, HYPRE_ERROR_CONV)) {
      // A cycle that failed gives no direction: the iteration sees NaN and stops.
      std::fill(z, z + n_, std::numeric_limits<double>::quiet_NaN());
      return;
    }
    std::copy(xd, xd + n_, z);
  }

  long n_ = 0;
  HYPRE_IJMatrix a_ = nullptr;
  HYPRE_IJVector b_ = nullptr, x_ = nullptr;
  HYPRE_ParCSRMatrix pa_ = nullptr;
  HYPRE_ParVector pb_ = nullptr, px_ = nullptr;
  HYPRE_Solver solver_ = nullptr;
};

// Fills the matrix and vectors of m from a, the rows first .. first + n - 1
// of a matrix spread over the processes of comm (its columns numbered as
// those rows); empty string or what failed.
std::string load_matrix(BoomerAmg& m, const CsrMatrix& a, MPI_Comm comm = MPI_COMM_SELF, long first_row = 0) {
  const HYPRE_BigInt first = static_cast<HYPRE_BigInt>(first_row);
  const HYPRE_BigInt last = first + static_cast<HYPRE_BigInt>(a.n) - 1;
  if (take_error(hy().IJMatrixCreate(comm, first, last, first, last, &m.a_)) != 0) return "matrix creation failed";
  hy().IJMatrixSetObjectType(m.a_, HYPRE_PARCSR);
  std::vector<HYPRE_Int> sizes(static_cast<std::size_t>(a.n));
  std::vector<HYPRE_BigInt> rows(static_cast<std::size_t>(a.n));
  std::vector<HYPRE_BigInt> cols(a.column.begin(), a.column.end());
  for (long i = 0; i < a.n; ++i) {
    sizes[i] = static_cast<HYPRE_Int>(a.row_start[i + 1] - a.row_start[i]);
    rows[i] = first + i;
  }
  hy().IJMatrixSetRowSizes(m.a_, sizes.data());
  HYPRE_Int flag = take_error(hy().IJMatrixInitialize(m.a_));
  if (flag != 0) return error_words("matrix set-up", flag);
  flag = take_error(hy().IJMatrixSetValues(m.a_, static_cast<HYPRE_Int>(a.n), sizes.data(), rows.data(),
                                            cols.data(), a.value.data()));
  if (flag == 0) flag = take_error(hy().IJMatrixAssemble(m.a_));
  if (flag != 0) return error_words("matrix assembly", flag);
  void* object = nullptr;
  hy().IJMatrixGetObject(m.a_, &object);
  m.pa_ = static_cast<HYPRE_ParCSRMatrix>(object);
  for (HYPRE_IJVector* v : {&m.b_, &m.x_}) {
    flag = take_error(hy().IJVectorCreate(comm, first, last, v));
    if (flag == 0) flag = take_error(hy().IJVectorSetObjectType(*v, HYPRE_PARCSR));
    if (flag == 0) flag = take_error(hy().IJVectorInitialize(*v));
    if (flag == 0) flag = take_error(hy().IJVectorAssemble(*v));
    if (flag != 0) return error_words("vector set-up", flag);
  }
  hy().IJVectorGetObject(m.b_, &object);
  m.pb_ = static_cast<HYPRE_ParVector>(object);
  hy().IJVectorGetObject(m.x_, &object);
  m.px_ = static_cast<HYPRE_ParVector>(object);
  return {};
}

void set_options(HYPRE_Solver s, const AmgOptions& o) {
  hy().BoomerAMGSetPrintLevel(s, 0);
  hy().BoomerAMGSetMaxIter(s, 1);
  hy().BoomerAMGSetTol(s, 0.0);
  hy().BoomerAMGSetCoarsenType(s, o.coarsening);
  hy().BoomerAMGSetInterpType(s, o.interpolation);
  hy().BoomerAMGSetStrongThreshold(s, o.strong_threshold);
  hy().BoomerAMGSetPMaxElmts(s, o.interp_max_elements);
  hy().BoomerAMGSetAggNumLevels(s, o.aggressive_levels);
  hy().BoomerAMGSetMaxLevels(s, o.max_levels);
  hy().BoomerAMGSetMaxCoarseSize(s, o.max_coarse_size);
  hy().BoomerAMGSetNumSweeps(s, o.sweeps);
  hy().BoomerAMGSetCycleRelaxType(s, o.relaxation_down, 1);
  hy().BoomerAMGSetCycleRelaxType(s, o.relaxation_up, 2);
  hy().BoomerAMGSetCycleRelaxType(s, 9, 3);
  hy().BoomerAMGSetCycleNumSweeps(s, 1, 3);
  hy().BoomerAMGSetRelaxOrder(s, 0);
}

void measure(const BoomerAmg& m, AmgBuild& out) {
  auto* data = static_cast<hypre_ParAMGData*>(static_cast<void*>(m.solver_));
  const int levels = hypre_ParAMGDataNumLevels(data);
  hypre_ParCSRMatrix** levels_a = hypre_ParAMGDataAArray(data);
  double rows = 0.0, entries = 0.0, rows0 = 0.0, entries0 = 0.0;
  for (int l = 0; l < levels; ++l) {
    hypre_ParCSRMatrix* a = levels_a[l];
    const double r = static_cast<double>(hypre_ParCSRMatrixGlobalNumRows(a));
    const double e = static_cast<double>(hypre_CSRMatrixNumNonzeros(hypre_ParCSRMatrixDiag(a))) +
                     static_cast<double>(hypre_CSRMatrixNumNonzeros(hypre_ParCSRMatrixOffd(a)));
    if (l == 0) {
      rows0 = r;
      entries0 = e;
    }
    rows += r;
    entries += e;
  }
  out.levels = levels;
  out.grid_complexity = rows0 > 0.0 ? rows / rows0 : 0.0;
  out.operator_complexity = entries0 > 0.0 ? entries / entries0 : 0.0;
}

// One CSR part of the library, copied; false when its indices do not fit.
bool copy_part(hypre_CSRMatrix* m, amg_detail::RowMatrix& out) {
  const HYPRE_Int rows = hypre_CSRMatrixNumRows(m);
  const HYPRE_Int* ia = hypre_CSRMatrixI(m);
  const HYPRE_Int* ja = hypre_CSRMatrixJ(m);
  const double* va = hypre_CSRMatrixData(m);
  out.rows = rows;
  out.cols = hypre_CSRMatrixNumCols(m);
  out.start.assign(static_cast<std::size_t>(rows) + 1, 0);
  if (rows > 0 && ia == nullptr) return false;
  const long nnz = rows > 0 ? static_cast<long>(ia[rows]) : 0;
  if (nnz > 0 && (ja == nullptr || va == nullptr)) return false;
  for (HYPRE_Int i = 0; i <= rows; ++i) out.start[i] = rows > 0 ? ia[i] : 0;
  out.column.assign(ja, ja + nnz);
  out.value.assign(va, va + nnz);
  for (long k = 0; k < nnz; ++k)
    if (out.column[k] < 0 || out.column[k] >= out.cols) return false;
  return true;
}

bool offd_empty(hypre_ParCSRMatrix* a) {
  hypre_CSRMatrix* offd = hypre_ParCSRMatrixOffd(a);
  if (offd == nullptr || hypre_CSRMatrixNumCols(offd) == 0) return true;
  const HYPRE_Int* io = hypre_CSRMatrixI(offd);
  return io == nullptr || io[hypre_CSRMatrixNumRows(offd)] == 0;
}

// The hierarchy's matrices and interpolations, copied out of the library;
// empty string or why they could not be.
std::string read_hierarchy(const BoomerAmg& m, std::vector<amg_detail::LevelMatrices>& levels) {
  auto* data = static_cast<hypre_ParAMGData*>(static_cast<void*>(m.solver_));
  const int nl = hypre_ParAMGDataNumLevels(data);
  if (nl < 1 || nl > amg_detail::TEAM_CYCLE_MAX_LEVELS) return std::to_string(nl) + " levels";
  hypre_ParCSRMatrix** a = hypre_ParAMGDataAArray(data);
  hypre_ParCSRMatrix** p = hypre_ParAMGDataPArray(data);
  levels.resize(static_cast<std::size_t>(nl));
  for (int l = 0; l < nl; ++l) {
    if (a[l] == nullptr || !offd_empty(a[l]) || !copy_part(hypre_ParCSRMatrixDiag(a[l]), levels[l].a))
      return "level " + std::to_string(l + 1) + " not held in one part";
    if (l + 1 < nl && (p == nullptr || p[l] == nullptr || !offd_empty(p[l]) ||
                       !copy_part(hypre_ParCSRMatrixDiag(p[l]), levels[l].p)))
      return "interpolation " + std::to_string(l + 1) + " not held in one part";
  }
  if (levels.back().a.rows > amg_detail::TEAM_CYCLE_MAX_COARSEST)
    return "a coarsest level of " + std::to_string(levels.back().a.rows) + " rows";
  return {};
}

}  // namespace

std::size_t boomeramg_bytes_estimate(long n, long nnz) {
  if (n <= 0) return 0;
  // Per level and over all levels: matrix entries (value, column) at an
  // operator complexity of at most 2.5 with HMIS and extended+i
  // interpolation, interpolation rows of at most 4 entries (plus their
  // transposes' work), some dozen vectors of the rows and the copy of the
  // input while it is loaded; the team's cycle copies the levels and the
  // interpolations (with their transposes) out before the library's are
  // freed.
  const double entry = sizeof(double) + sizeof(HYPRE_Int);
  const double copy = 2.5 * static_cast<double>(nnz) * entry +
                      amg_detail::team_cycle_extra_bytes(2.0 * 2.0 * static_cast<double>(n) * 4.0,
                                                         1.6 * static_cast<double>(n),
                                                         static_cast<double>(std::min<long>(n, amg_detail::TEAM_CYCLE_MAX_COARSEST)));
  const double bytes = 2.5 * static_cast<double>(nnz) * entry + 2.0 * static_cast<double>(nnz) * 16.0 +
                       2.0 * static_cast<double>(n) * 4.0 * entry + 1.6 * static_cast<double>(n) * 12.0 * 8.0 + copy;
  if (bytes >= static_cast<double>(std::numeric_limits<std::size_t>::max())) return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(bytes);
}

AmgBuild make_boomeramg_across(const CsrMatrix& rows, long first_row, long total_rows, const AmgOptions& options) {
  AmgBuild out;
  // The rows' shape; every process must agree before the library's
  // collective set-up.
  std::string bad;
  if (rows.n < 1 || rows.row_start.size() != static_cast<std::size_t>(rows.n) + 1 || rows.row_start[0] != 0)
    bad = "rows of bad shape";
  for (long i = 0; bad.empty() && i < rows.n; ++i)
    if (rows.row_start[i + 1] < rows.row_start[i]) bad = "row starts decrease";
  if (bad.empty() && (rows.column.size() != static_cast<std::size_t>(rows.row_start[rows.n]) ||
                      rows.value.size() != rows.column.size()))
    bad = "entry counts do not match";
  for (std::size_t k = 0; bad.empty() && k < rows.column.size(); ++k)
    if (rows.column[k] < 0 || rows.column[k] >= total_rows) bad = "column out of range";
  if (bad.empty() && (total_rows > static_cast<long>(std::numeric_limits<HYPRE_BigInt>::max()) ||
                      rows.row_start[rows.n] > std::numeric_limits<HYPRE_Int>::max()))
    bad = "matrix too large for the multigrid library's indices";
  const double need = static_cast<double>(boomeramg_bytes_estimate(rows.n, rows.n > 0 ? rows.row_start[rows.n] : 0));
  if (const core::MemoryLimits memory = core::memory_limits(); bad.empty() && need > memory.available())
    bad = "the multigrid hierarchy needs some " + core::bytes_text(need) + ", " + core::bytes_text(memory.available()) +
          " available";
  // A library that cannot be loaded is refused on every process alike.
  if (std::string unloaded; !load_hypre(unloaded) && bad.empty()) bad = unloaded;
  if (!start_library()) {
    out.error = "MPI could not be started";
    return out;
  }
  int failed_here = bad.empty() ? 0 : 1, failed_somewhere = 0;
  MPI_Allreduce(&failed_here, &failed_somewhere, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
  if (failed_somewhere != 0) {
    out.error = bad.empty() ? "another process could not set its rows up" : bad;
    return out;
  }
  try {
    auto m = std::make_unique<BoomerAmg>();
    m->n_ = rows.n;
    std::string failed = load_matrix(*m, rows, MPI_COMM_WORLD, first_row);
    HYPRE_Int flag = 0;
    if (failed.empty()) {
      flag = take_error(hy().BoomerAMGCreate(&m->solver_));
      if (flag != 0) failed = error_words("multigrid creation", flag);
    }
    if (failed.empty()) {
      set_options(m->solver_, options);
      flag = take_error(hy().BoomerAMGSetup(m->solver_, m->pa_, m->pb_, m->px_));
      if (flag != 0) failed = error_words("multigrid set-up", flag);
    }
    if (!failed.empty()) {
      out.error = failed;
      return out;
    }
    measure(*m, out);
    out.cycle_note = "the library's cycle, across the processes";
    out.preconditioner = std::move(m);
  } catch (const std::bad_alloc&) {
    out.error = "out of memory for the multigrid hierarchy";
  }
  return out;
}

AmgBuild make_boomeramg(const CsrMatrix& a, const AmgOptions& options) {
  AmgBuild out;
  const std::string shape = check_csr(a);
  if (!shape.empty()) {
    out.error = "matrix of bad shape: " + shape;
    return out;
  }
  if (a.n == 0) {
    out.error = "matrix of order 0";
    return out;
  }
  if (a.row_start[a.n] > std::numeric_limits<HYPRE_Int>::max() ||
      a.n > static_cast<long>(std::numeric_limits<HYPRE_Int>::max())) {
    out.error = "matrix too large for the multigrid library's indices";
    return out;
  }
  // Refused before the library allocates: it does not recover from memory it
  // cannot have.
  const double need = static_cast<double>(boomeramg_bytes_estimate(a.n, a.row_start[a.n]));
  if (const core::MemoryLimits memory = core::memory_limits(); need > memory.available()) {
    out.error = "the multigrid hierarchy needs some " + core::bytes_text(need) + ", " +
                core::bytes_text(memory.available()) + " available";
    return out;
  }
  if (std::string unloaded; !load_hypre(unloaded)) {
    out.error = unloaded;
    return out;
  }
  if (!start_library()) {
    out.error = "MPI could not be started";
    return out;
  }
  try {
    auto m = std::make_unique<BoomerAmg>();
    m->n_ = a.n;
    std::string failed = load_matrix(*m, a);
    if (!failed.empty()) {
      out.error = failed;
      return out;
    }
    HYPRE_Int flag = take_error(hy().BoomerAMGCreate(&m->solver_));
    if (flag != 0) {
      out.error = error_words("multigrid creation", flag);
      return out;
    }
    set_options(m->solver_, options);
    flag = take_error(hy().BoomerAMGSetup(m->solver_, m->pa_, m->pb_, m->px_));
    if (flag != 0) {
      out.error = error_words("multigrid set-up", flag);
      return out;
    }
    measure(*m, out);
    if (options.cycle == AmgCycle::team) {
      // The hierarchy read out, the library's freed; its own cycle serves
      // where the team's cannot be had.
      std::vector<amg_detail::LevelMatrices> levels;
      std::string why = read_hierarchy(*m, levels);
      std::unique_ptr<Preconditioner> team;
      if (why.empty()) {
        m.reset();
        team = amg_detail::make_team_cycle(std::move(levels), options, why);
      }
      if (team) {
        out.preconditioner = std::move(team);
        out.team_cycle = true;
        return out;
      }
      out.cycle_note = why;
      if (!m) {
        AmgOptions library = options;
        library.cycle = AmgCycle::library;
        AmgBuild again = make_boomeramg(a, library);
        again.cycle_note = why;
        return again;
      }
    }
    out.preconditioner = std::move(m);
  } catch (const std::bad_alloc&) {
    out.error = "out of memory for the multigrid hierarchy";
  }
  return out;
}

}  // namespace krylov
