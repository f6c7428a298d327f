// The iterative solves of hexahedral runs.
#include "operators/hex_solve.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "core/console.hpp"
#include "core/memory.hpp"
#include "core/parameters.hpp"
#include "core/program_end.hpp"
#include "core/runtime.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "operators/element.hpp"
#include "operators/element_orders.hpp"
#include "operators/element_setup.hpp"
#include "operators/element_outlet.hpp"
#include "operators/hex_fdm.hpp"
#include "operators/hex_operator.hpp"
#include "operators/hex_pmg.hpp"
#include "operators/hex_schwarz.hpp"
#include "operators/hex_ranks.hpp"
#include "operators/level_parts.hpp"
#include "operators/symmetry_rows.hpp"
#include "platform/amg.hpp"
#include "platform/krylov.hpp"
#include "platform/mpi_processes.hpp"

namespace hex_solve {

bool BUILD_ITERATIVE = false;
PressurePreconditioner PRESSURE_PRECONDITIONER = PressurePreconditioner::pmg;
HelmholtzPreconditioner HELMHOLTZ_PRECONDITIONER = HelmholtzPreconditioner::automatic;
bool RHS_ROUNDING_BOUND = true;
int& PRESSURE_ITERATION_LIMIT = parameters::PRESSURE_ITERATION_LIMIT;
int& HELMHOLTZ_ITERATION_LIMIT = parameters::VISCOUS_ITERATION_LIMIT;

namespace {

// The solves stop at the relative residuals of gvar_ptol and gvar_vtol
// (parameters::PRESSURE_TOL, VISCOUS_TOL).  At 2e-11 (pressure) and 1e-14
// (Helmholtz) the fields agree with the direct path's to about 1e-10 of
// their size: the pressure's error reaches every velocity component
// through its gradient, so it is held below what the largest component
// alone would need (a small component, the w of a cavity started from
// rest, a hundredth of the lid speed, stays within 1e-9 of its own size
// too).  Measured on the box of 8^3 elements at N 6 after 20 steps: a
// pressure tolerance of 1e-9 moves the pressure by 2.5e-9 of its size, a
// Helmholtz tolerance of 1e-12 by 4e-8.
// The pressure starts from the projection onto its last solutions, a
// window that moves on with every step: on the box of 8^3 elements at N 6
// its iterations fall to about 6 a step with 8 vectors (12 with 4; emptying
// a full set of 4 gave 12-24, the most on each step after it).  The
// Helmholtz systems start from the step's extrapolated estimate, which
// their projections did not better (the same iterations on the box at N 6)
// for the 2 + 2 max vectors of every system they cost.  On the box of 16^3
// elements at N 8 (RKV 100, one thread) a window of 4 took the velocity
// from 7.4 to 7.1 iterations a solve (8^3: 4.7 to 4.3, 4.2 with 8) at 1.13
// times the time a step and 335 MB more: the extrapolated start's residual
// is already some 2e-4 of the right-hand side at both sizes; what grows
// with the mesh is the iterations a decade (0.75 at 8^3, 1.2 at 16^3).
constexpr int PRESSURE_PROJECTIONS = 8;
constexpr int HELMHOLTZ_PROJECTIONS = 0;
// The rounding bound of a solve, in units of eps N ||diag .* x||.  On a
// layer of hexahedra 0.001 thick at N 8 the true residuals stagnate at about
// 0.05 of that (the pressure at 3.3e-9 of its right-hand side, the velocity
// at 7e-12): a quarter leaves a margin of five.
constexpr double ROUNDING_FACTOR = 0.25;
// The right-hand side's rounding bound, in units of eps ||m|| (m the
// magnitudes that formed each entry, bounds of them from each element's
// largest values).  eps ||m|| is the rounding at its worst, every term's
// at its largest and of one sign.  Where the right-hand side is all
// rounding (plane Couette flow on rows 2 x H x 1, N 6, whose exact pressure
// is zero) it measures 0.44 of eps ||m|| at H 1 and 0.014 at H 0.002, where
// the true residual itself stalls at 0.009: a thirty-second lies above the
// stall and near the smallest rounding measured.
constexpr double RHS_ROUNDING_FACTOR = 1.0 / 32.0;
// HelmholtzPreconditioner::automatic takes Schwarz where h L^2 lies below
// this, L the elements' mean largest side (where diffusion across the
// elements outweighs the mass on their scale), and the element blocks
// elsewhere.  Measured on the unit cube of n^3 elements at N 8 with held
// walls (tests/hexop/test_helmholtz_precond.cpp), iterations a solve from
// zero, blocks against Schwarz: h L^2 = 470 (h 30000, 8^3) 7 / 10, 47
// (h 3000) 15 / 15, 19 (h 300, 4^3) 23 / 16, 4.7 (h 300, 8^3) 40 / 18;
// a Schwarz iteration costs 3.2 to 4.8 of the blocks' (a box of N + 2
// nodes a side against N, and the coarse solve).  In the x-periodic unit
// cube (walls at y = 0 and 1, symmetry planes in z, DT 0.005) at RKV 1
// (h 300), N 8, one thread, the velocity's
// first 13 steps: on 8^3 elements (h L^2 4.7) 15.5 iterations a solve
// against 33.1 and the same time (52.8 s against 53.0 s); on 16^3 (1.2)
// 20 against 90 and 0.85 of the time of the first 3 steps.  At RKV 100
// (h 30000: 470 and 117) the box, like the cubic cavity, keeps the
// blocks: there Schwarz took 5.3 and 7.9 iterations a solve against 4.7 and
// 7.4 (with the vertex level the coarse correction overshoots where the
// mass dominates; the blocks with the vertex level took 4.7 to 5.8 on 8^3
// as its weight fell from 3/4 to 1/10, 7.6 on 16^3).
constexpr double SCHWARZ_BELOW_H_L2 = 4.0;
// The most nodes a side of elements whose pressure takes the Schwarz
// preconditioner (see schwarz_pressure).
constexpr int SCHWARZ_MOST_NODES = 8;

// gvar_solve3d auto takes the iterative path, where its factors fit too,
// from ITERATIVE_FROM_ELEMENTS elements at N 6, and at another N from that
// count times (6 / N)^ITERATIVE_EXPONENT: 200 at N 6, 36 at N 8, 10 at
// N 10, 4 at N 12, 2,279 at N 4.  Measured on one thread, time per step,
// the x-periodic box of 2^3 to 12^3 elements at N 4 to 10 (pgrad, step 3,
// step 10 at the default tolerances; two rounds near the crossings;
// docs/performance.md): the iterative path over the direct one falls with
// the elements and far faster with N (the direct path's condensed element
// blocks grow with N^6 an element, its factors' fill with the elements;
// the iterative path's work with N^4 and its iterations): at N 6 1.02 at
// 8^3, 0.90 at 10^3, 0.72 at 12^3; at N 8 1.15 at 4^3, 0.81 at 5^3, 1.07
// at 6^3; at N 10 0.91 at 2^3, 0.95 at 3^3; at N 4 1.6 at 8^3, 1.01 at
// 10^3, 1.37 at 12^3.  With the pressure's p-multigrid (two rounds, the
// machine quiet) the crossings moved down: at N 6 1.0 at 4^3 and 6^3, 0.81
// at 8^3; at N 8 0.97 at 3^3, 0.90 at 4^3, 0.77 at 5^3, 0.64 at 6^3; at
// N 10 0.85 at 2^3, 0.66 at 3^3; at N 4 1.28 at 10^3.  Crossings near 200
// elements at N 6, 30 at N 8 and below 8 at N 10 fit the sixth power of N.
constexpr double ITERATIVE_FROM_ELEMENTS = 200.0;
constexpr int ITERATIVE_EXPONENT = 6;

// A preconditioner that counts the time spent in it.
// (Velocity components of one numbering and constant share theirs.)
class Timed final : public krylov::Preconditioner {
public:
    Timed(std::shared_ptr<krylov::Preconditioner> inner, double* seconds) : inner_(std::move(inner)), seconds_(seconds) {}
    void apply(const double* r, double* z) const override {
        const double t0 = core::wall_time();
        inner_->apply(r, z);
        *seconds_ += core::wall_time() - t0;
    }

private:
    std::shared_ptr<krylov::Preconditioner> inner_;
    double* seconds_;
};

// One variable's system.
struct System {
    // The numbering with the rows held fixed, shared by the velocity
    // components where both are the same (one process).
    explicit System(std::shared_ptr<hex_operator::HexNumbering> numbering)
        : shared_num(std::move(numbering)), num(*shared_num) {}
    std::shared_ptr<hex_operator::HexNumbering> shared_num;
    hex_operator::HexNumbering& num;
    std::vector<double> outlet;  // per dof: the outlet diagonal at constant outlet_h (empty: none)
    double outlet_h = 0.0;
    std::unique_ptr<hex_operator::HexSystem> op;
    std::unique_ptr<krylov::Preconditioner> pre;
    std::shared_ptr<krylov::Preconditioner> helmholtz_pre;  // the velocity's or scalar's, inside pre
    std::unique_ptr<krylov::Projection> proj;
    std::vector<double> row_scale;  // per dof the operator's diagonal: the rounding bound of a solve
    double pre_h = -1.0;  // the constant the preconditioner was made for
    int kind = 0;  // 0 pressure, 1 velocity, 2 scalar
    bool bordered = false;
    // A pressure of a mesh of loose parts (level_parts.hpp; null
    // otherwise): per row its part (0 for the fixed-level one), per part
    // (0 first) the row that takes its level and its free boundary rows.
    std::shared_ptr<const mat_ops::LEVEL_PARTS> levels;
    std::vector<int> row_part;
    std::vector<long> part_pin, part_rows;
    std::vector<double> part_sums, part_work;
    bool multigrid = false;
    // Across processes: this process's share of the system (null: one process).
    std::unique_ptr<hex_ranks::RankPart> part;
};

// The dof of the whole numbering at row d of a system.
long whole_row(const System& s, long d) { return s.part ? s.part->global_of[static_cast<std::size_t>(d)] : d; }

// The systems are solved one at a time: they share the element values of
// their products, the vectors of a solve and the iteration's work vectors,
// each sized for the largest system.
struct State {
    bool active = false;
    hex_operator::HexFactors factors;
    std::unique_ptr<System> sys[5];  // p, u, v, w, s
    std::vector<double> element_values;
    std::vector<double> b, x, xd, ad;
    krylov::PcgWorkspace workspace;
    // Across processes: the pressure's trilinear matrix over the whole
    // numbering, whole in this process's own rows, until they are taken.
    krylov::CsrMatrix whole_pressure_lor;
    SolveCounts counts[3];
    double largest_side_squared = -1.0;  // mean_largest_side_squared of the factors (-1: not yet)
};

State& state() {
    static State s;
    return s;
}

const char* kind_name(int var) {
    static const char* names[5] = {"pressure", "u-velocity", "v-velocity", "w-velocity", "scalar"};
    return names[var];
}

// The outlet diagonal of the velocity operators at constant h.
void make_outlet_terms(System& s, double h) {
    s.outlet.assign(static_cast<std::size_t>(s.num.number), 0.0);
    const int nb = mesh::NB;
    const long m = state().factors.nodes_per_element();
    const std::vector<int>& local_of = state().factors.local_of;
    for (int e = 1; e <= state().factors.nelem; ++e)
        for (long t = 0; t < m; ++t) {
            const int row = local_of[static_cast<std::size_t>(t)];
            if (row > nb) continue;
            const int d = s.num.dof[static_cast<std::size_t>((e - 1) * m + t)];
            s.outlet[static_cast<std::size_t>(d - 1)] += element::outlet_term(h, row, hex_ranks::MESH_ELEMENT(e));
        }
    s.outlet_h = h;
}

void make_jacobi(System& s, int kind) {
    std::vector<double> diag = s.op->diagonal();
    std::unique_ptr<krylov::Preconditioner> j = krylov::make_jacobi(diag.data(), s.num.number);
    s.pre = j ? std::make_unique<Timed>(std::move(j), &state().counts[kind].precond_seconds) : nullptr;
    s.multigrid = false;
    s.row_scale = std::move(diag);
}

// The mean over the elements of the square of each one's largest side
// (from the means of its factors: G_aa = J / s_a^2 w_i w_j w_k, side 2 s_a).
double mean_largest_side_squared(const hex_operator::HexFactors& f) {
    const long m = f.nodes_per_element();
    if (f.nelem < 1 || m < 1) return 0.0;
    std::vector<double> scratch(static_cast<std::size_t>(7 * m));
    double sum = 0.0;
    for (int e = 1; e <= f.nelem; ++e) {
        const double* geo = f.element(e, scratch.data());
        double g[4] = {0.0, 0.0, 0.0, 0.0};
        for (long t = 0; t < m; ++t) {
            g[0] += geo[t];
            g[1] += geo[3 * m + t];
            g[2] += geo[5 * m + t];
            g[3] += geo[6 * m + t];
        }
        double largest = 0.0;
        for (int a = 0; a < 3; ++a)
            if (g[a] > 0.0) largest = std::max(largest, 4.0 * g[3] / g[a]);
        sum += largest;
    }
    return sum / f.nelem;
}

// The kind a system at constant h takes.
HelmholtzPreconditioner helmholtz_kind(double h) {
    State& st = state();
    if (st.largest_side_squared < 0.0) st.largest_side_squared = mean_largest_side_squared(st.factors);
    return helmholtz_choice(h, st.largest_side_squared);
}

// The Helmholtz systems: the preconditioner HELMHOLTZ_PRECONDITIONER asks
// for, the element blocks where it cannot be had or the system is spread
// across processes, point Jacobi where neither can.  A velocity component
// whose numbering and constant are those of an earlier one takes its
// preconditioner.
void make_helmholtz_preconditioner(System& s, int kind) {
    const double h = s.op->constant();
    const HelmholtzPreconditioner asked = helmholtz_kind(h);
    s.helmholtz_pre.reset();
    s.pre.reset();
    std::shared_ptr<krylov::Preconditioner> pre;
    if (!s.part) {
        for (int v = 1; v <= 3 && !pre; ++v) {
            const System* other = state().sys[v].get();
            if (other != nullptr && other != &s && other->helmholtz_pre && &other->num == &s.num && other->pre_h == h &&
                other->kind == s.kind)
                pre = other->helmholtz_pre;
        }
        if (!pre && asked != HelmholtzPreconditioner::blocks) {
            hex_operator::SchwarzOptions options;
            options.coarse = asked != HelmholtzPreconditioner::schwarz_local;
            options.extend = asked != HelmholtzPreconditioner::blocks_coarse;
            pre = hex_operator::make_schwarz(state().factors, s.num, h, &state().element_values, options);
        }
    }
    if (!pre) pre = hex_operator::make_fdm_blocks(state().factors, s.num, h, &state().element_values);
    // Across processes every rank takes the same kind (the blocks' sums meet
    // those of the neighbours).
    if (s.part && processes::any_rank(!pre)) pre.reset();
    if (!pre) {
        make_jacobi(s, kind);
        return;
    }
    s.helmholtz_pre = pre;
    s.pre = std::make_unique<Timed>(std::move(pre), &state().counts[kind].precond_seconds);
    s.multigrid = false;
    s.row_scale = s.op->diagonal();
}

// Holds fixed the rows in `held` beside the Dirichlet block of the
// numbering (null or unallocated: none).
void hold_rows(hex_operator::HexNumbering& num, const core::Array<int, 1>* held) {
    if (held == nullptr || !held->is_allocated()) return;
    for (long k = 1; k <= held->size(); ++k) {
        const int d = (*held)(k);
        if (d >= 1 && d <= num.number) num.fixed[static_cast<std::size_t>(d - 1)] = 1;
    }
}

// An earlier velocity system's numbering whose dofs and fixed rows are
// those of `num` (null: none).
std::shared_ptr<hex_operator::HexNumbering> same_numbering(int var, const hex_operator::HexNumbering& num) {
    for (int v = 1; v < var && v <= 3; ++v) {
        const System* other = state().sys[v].get();
        if (other == nullptr || other->part) continue;
        const hex_operator::HexNumbering& o = other->num;
        if (o.number == num.number && o.nmh == num.nmh && o.nbndry == num.nbndry && o.m == num.m &&
            o.dof == num.dof && o.fixed == num.fixed)
            return other->shared_num;
    }
    return nullptr;
}

std::unique_ptr<System> make_system(int var, const core::Array<int, 2>& numbering, long number, int nmh, int nbndry,
                                    const core::Array<int, 1>* held, double h) {
    State& st = state();
    std::unique_ptr<System> s;
    if (hex_ranks::SPREAD()) {
        auto part = std::make_unique<hex_ranks::RankPart>(st.factors, numbering.data(), number, nmh, nbndry, held);
        s = std::make_unique<System>(std::make_shared<hex_operator::HexNumbering>(std::move(part->numbering)));
        s->part = std::move(part);
        number = s->num.number;
        // The step's assemblies through this numbering finish on this part.
        hex_ranks::SET_PART(numbering, s->part.get());
    } else {
        auto num = std::make_shared<hex_operator::HexNumbering>(
            hex_operator::make_hex_numbering(st.factors, numbering.data(), number, nmh, nbndry));
        hold_rows(*num, held);
        // u, v and w of most runs share their numbering and fixed rows: one
        // copy (its element dofs, flags and scatter plans) serves them all.
        if (var >= 2 && var <= 3)
            if (std::shared_ptr<hex_operator::HexNumbering> same = same_numbering(var, *num)) num = std::move(same);
        s = std::make_unique<System>(std::move(num));
    }
    s->kind = var == 0 ? 0 : var == 4 ? 2 : 1;
    bool outlet = var >= 1 && var <= 3 && element::OUTLET_FIELD(0);
    if (outlet) {
        make_outlet_terms(*s, h);
        // A mesh without outlets: the term is zero at every constant.
        if (std::all_of(s->outlet.begin(), s->outlet.end(), [](double t) { return t == 0.0; })) {
            std::vector<double>().swap(s->outlet);
            outlet = false;
        }
    }
    s->op = std::make_unique<hex_operator::HexSystem>(st.factors, s->num, h, outlet ? &s->outlet : nullptr,
                                                      &st.element_values);
    const std::size_t n = static_cast<std::size_t>(number);
    for (std::vector<double>* v : {&st.b, &st.x, &st.xd, &st.ad})
        if (v->size() < n) v->assign(n, 0.0);
    if (st.workspace.size() < number) st.workspace.resize(number);
    const int projections = var == 0 ? PRESSURE_PROJECTIONS : HELMHOLTZ_PROJECTIONS;
    if (projections > 0) s->proj = std::make_unique<krylov::Projection>(number, projections);
    return s;
}

// Schwarz takes the pressure where it is asked for and the elements have at
// most SCHWARZ_MOST_NODES nodes a side: its one-node overlap narrows as
// the nodes near an element's faces crowd, and its iterations grow with N
// (on 4^3 elements from 16 a solve at 4 nodes a side to 28 at 10, where
// the multigrid takes 24).
// (Where p-multigrid is asked for and cannot be had, Schwarz follows on
// such elements.)
bool schwarz_pressure() {
    return (PRESSURE_PRECONDITIONER == PressurePreconditioner::schwarz ||
            PRESSURE_PRECONDITIONER == PressurePreconditioner::pmg) &&
           parameters::N <= SCHWARZ_MOST_NODES;
}

// p-multigrid takes the pressure where it is asked for (the default) and
// the elements have a middle order, 4 nodes a side or more.  On the
// x-periodic box (one thread, against two-level Schwarz) the iterations a
// solve fell from 10.4-16.5 to 3.9-5.5 on 8^3 to 16^3 elements at N 6 and
// 8, the time a step to 0.81-0.93; at N 10 (against the multigrid) from
// 14.4-15.6 to 5.1-5.5 in 0.68-0.72 of the time (docs/performance.md).
bool pmg_pressure() { return PRESSURE_PRECONDITIONER == PressurePreconditioner::pmg && parameters::N >= 4; }

// The pressure by two-level overlapping Schwarz (hex_schwarz.hpp).  False,
// with the reason, where it cannot be had.
// The loose parts of the pressure (the same on every process: from the
// whole mesh's numbering), and each row's part.
void find_loose_parts(System& s) {
    s.levels.reset();
    if (!mesh::BMAP_P.is_allocated()) return;
    s.levels = level_parts::FIND_LEVEL_PARTS(std::span<const int>(mesh::BMAP_P.data(), mesh::BMAP_P.size()),
                                             mesh::NELEM, mesh::NB, mesh::NMH_P, mesh::NBNDRY_P, s.bordered);
    if (!s.levels) return;
    const mat_ops::LEVEL_PARTS& l = *s.levels;
    const std::size_t parts = l.PIN.size() + 1;
    s.part_pin.assign(parts, -1);
    s.part_rows.assign(parts, 0);
    if (s.bordered) {
        s.part_pin[0] = mesh::NMH_P - 1;
        s.part_rows[0] = mesh::NMH_P;
    }
    for (std::size_t k = 1; k < parts; ++k) {
        s.part_pin[k] = l.PIN[k - 1] - 1;
        s.part_rows[k] = l.ROWS[k - 1];
        s.part_rows[0] -= l.ROWS[k - 1];
    }
    s.part_sums.assign(parts, 0.0);
    const long n = s.num.number;
    s.row_part.assign(static_cast<std::size_t>(n), 0);
    s.part_work.assign(s.part ? static_cast<std::size_t>(n) : 0, 0.0);
    for (long d = 0; d < n; ++d) {
        const long g = whole_row(s, d);
        int k = 0;
        if (g < mesh::NMH_P) k = l.PART[static_cast<std::size_t>(g)];
        else if (g >= mesh::NBNDRY_P && mesh::NI > 0) {
            const long e = (g - mesh::NBNDRY_P) / mesh::NI;
            if (e < static_cast<long>(l.ELEMENT.size())) k = l.ELEMENT[static_cast<std::size_t>(e)];
        }
        s.row_part[static_cast<std::size_t>(d)] = k;
    }
}

// The element-based pressure preconditioners need one coarse level over
// the whole mesh: closed parts that share no node refuse them.
bool refused_for_closed_parts(const System& s, std::string& why) {
    if (!s.levels) return false;
    why = "the mesh has closed parts that share no node";
    return true;
}

// Installs PRE as the pressure's preconditioner, timed, and prints LINE.
void take_pressure_preconditioner(System& s, std::unique_ptr<krylov::Preconditioner> pre, const char* line) {
    s.pre = std::make_unique<Timed>(std::move(pre), &state().counts[0].precond_seconds);
    s.multigrid = false;
    core::out_line(line);
}

bool make_pressure_schwarz(System& s, double t0, std::string& why) {
    if (refused_for_closed_parts(s, why)) return false;
    hex_operator::SchwarzOptions options;
    std::unique_ptr<krylov::Preconditioner> pre =
        hex_operator::make_schwarz(state().factors, s.num, 0.0, &state().element_values, options, &why);
    if (!pre) return false;
    char line[160];
    std::snprintf(line, sizeof line,
                  "     Pressure: overlapping Schwarz on the extended elements with a vertex-level coarse solve (%.2f s).",
                  core::wall_time() - t0);
    take_pressure_preconditioner(s, std::move(pre), line);
    return true;
}

// The pressure by p-multigrid (hex_pmg.hpp).  False, with the reason,
// where it cannot be had.
bool make_pressure_pmg(System& s, double t0, std::string& why) {
    if (refused_for_closed_parts(s, why)) return false;
    hex_operator::PmgOptions options;
    std::unique_ptr<krylov::Preconditioner> pre =
        hex_operator::make_pmg(state().factors, s.num, 0.0, *s.op, &state().element_values, options, &why);
    if (!pre) return false;
    char line[200];
    std::snprintf(line, sizeof line,
                  "     Pressure: p-multigrid over N %d, %d and the vertex level, smoothed by overlapping Schwarz (%.2f s).",
                  parameters::N, parameters::N / 2 + 1, core::wall_time() - t0);
    take_pressure_preconditioner(s, std::move(pre), line);
    return true;
}

void make_pressure_preconditioner(System& s) {
    const double t0 = core::wall_time();
    s.row_scale = s.op->diagonal();
    std::string why;
    if (pmg_pressure() && !s.part) {
        if (make_pressure_pmg(s, t0, why)) return;
        core::out_line("     Pressure: p-multigrid not set up (" + why + ").");
    }
    if (schwarz_pressure() && !s.part) {
        if (make_pressure_schwarz(s, t0, why)) return;
        core::out_line("     Pressure: multigrid on the trilinear sub-grid matrix (Schwarz not set up: " + why + ").");
    }
    {
        // Across processes each takes its own rows of the whole mesh's matrix.
        // Loose parts: each part's level row shifted in the whole matrix
        // (the same rows on every process).
        auto pin_parts = [&](krylov::CsrMatrix& whole) {
            for (std::size_t k = 0; k < s.part_pin.size(); ++k) {
                long r = s.part_pin[k];
                if (k == 0 && s.bordered && s.levels->PART[0] == 0) r = 0;
                if (r < 0 || r >= whole.n) continue;
                for (long q = whole.row_start[r]; q < whole.row_start[r + 1]; ++q)
                    if (whole.column[static_cast<std::size_t>(q)] == r) whole.value[static_cast<std::size_t>(q)] *= 2.0;
            }
        };
        if (s.levels && s.part) pin_parts(state().whole_pressure_lor);
        krylov::CsrMatrix lor = s.part ? s.part->owned_rows(state().whole_pressure_lor)
                                       : hex_operator::lor_matrix(state().factors, s.num, 0.0);
        state().whole_pressure_lor = krylov::CsrMatrix{};
        if (s.levels && !s.part) pin_parts(lor);
        // A pressure without a fixed level: its trilinear matrix is singular
        // as well; a small shift on one row makes it definite for the set-up
        // (made on the matrix itself, which serves nothing else; across
        // processes the first row of all, on the first process).
        if (s.bordered && !s.levels && lor.n > 0 && (!s.part || s.part->first_row() == 0))
            for (long k = lor.row_start[0]; k < lor.row_start[1]; ++k)
                if (lor.column[static_cast<std::size_t>(k)] == 0) lor.value[static_cast<std::size_t>(k)] *= 2.0;
        const krylov::CsrMatrix* a = &lor;
        // Three entries a row of interpolation instead of four: the same
        // iterations on boxes at N 6 from 6^3 to 12^3 elements, a hierarchy
        // of operator complexity 2.95 instead of 3.49 and a tenth fewer
        // instructions in its cycles.
        // The cycle on the team smooths by Chebyshev polynomials of degree
        // 2: on the 12^3 box at N 6, 24 iterations a solve against 22 at
        // degree 3, in two thirds of the matrix passes of a cycle.
        krylov::AmgOptions options;
        options.interp_max_elements = 3;
        options.smoother_degree = 2;
        options.rows_per_thread = core::VECTOR_ENTRIES_PER_UNIT * std::max(core::MIN_WORK_PER_THREAD, 1L);
        krylov::AmgBuild amg = s.part ? krylov::make_boomeramg_across(*a, s.part->first_row(), mesh::NUMBER_P, options)
                                      : krylov::make_boomeramg(*a, options);
        if (s.part) amg.preconditioner = hex_ranks::owned_rows_preconditioner(std::move(amg.preconditioner), *s.part);
        if (amg.preconditioner) {
            s.pre = std::make_unique<Timed>(std::move(amg.preconditioner), &state().counts[0].precond_seconds);
            s.multigrid = true;
            char line[160];
            std::snprintf(line, sizeof line,
                          "     Pressure: multigrid on the trilinear sub-grid matrix, %d levels, operator complexity %.2f (%.2f s).",
                          amg.levels, amg.operator_complexity, core::wall_time() - t0);
            core::out_line(line);
            if (!amg.team_cycle)
                core::out_line("     Pressure: the multigrid cycle runs on one thread (" + amg.cycle_note + ").");
            return;
        }
        why = amg.error;
    }
    make_jacobi(s, 0);
    core::out_line("     Pressure: point Jacobi (multigrid not set up: " + why + ").");
}

}  // namespace

bool ACTIVE() { return state().active; }

long iterative_from_elements(int n) {
    if (n < 1) return LONG_MAX;
    const double e = std::ceil(ITERATIVE_FROM_ELEMENTS * std::pow(6.0 / n, ITERATIVE_EXPONENT) - 1e-9);
    return e >= 1e15 ? LONG_MAX : std::max(1L, static_cast<long>(e));
}

HelmholtzPreconditioner helmholtz_choice(double h, double side_squared) {
    if (HELMHOLTZ_PRECONDITIONER != HelmholtzPreconditioner::automatic) return HELMHOLTZ_PRECONDITIONER;
    return h * side_squared < SCHWARZ_BELOW_H_L2 ? HelmholtzPreconditioner::schwarz : HelmholtzPreconditioner::blocks;
}

PathChoice choose_path(double direct_bytes, double available_bytes) {
    PathChoice c;
    c.direct_bytes = direct_bytes;
    if (mesh::NDIM != 3 || parameters::FOURIER_ACTIVE || parameters::PERT_ACTIVE) return c;
    c.iterative_bytes = iterative_memory_need();
    const std::string d = core::bytes_text(direct_bytes), it = core::bytes_text(c.iterative_bytes);
    const long nodes = mesh::NUMBER_X;
    const std::string from = std::to_string(iterative_from_elements(parameters::N)) + " elements at N " +
                             std::to_string(parameters::N);
    if (parameters::SOLVE3D == 1) {
        c.line = "     3D solves: direct (gvar_solve3d direct); factors about " + d + ", iterative path about " + it + ".";
    } else if (parameters::SOLVE3D == 2) {
        c.iterative = true;
        c.line = "     3D solves: iterative (gvar_solve3d iterative); about " + it + ", direct factors about " + d + ".";
    } else if (processes::several()) {
        // The direct path's factors are those of one process.
        c.iterative = true;
        c.line = "     3D solves: iterative, as " + std::to_string(processes::count()) +
                 " processes share the elements; about " + it + ".";
    } else if (direct_bytes > available_bytes && c.iterative_bytes > available_bytes) {
        // Neither fits: the refusal names the direct path's need, and this
        // line the iterative path's.
        c.line = "     3D solves: neither path fits: direct factors about " + d + ", iterative path about " + it +
                 ", " + core::bytes_text(available_bytes) + " available.";
    } else if (direct_bytes > available_bytes) {
        c.iterative = true;
        c.line = "     3D solves: iterative, as the direct factors (about " + d + ") exceed the " +
                 core::bytes_text(available_bytes) + " available; about " + it + ".";
    } else if (mesh::NELEM >= iterative_from_elements(parameters::N)) {
        c.iterative = true;
        c.line = "     3D solves: iterative, as fast per step as the direct path from " + from + " (" +
                 std::to_string(mesh::NELEM) + " elements); about " + it + ", direct factors about " + d + ".";
    } else {
        c.line = "     3D solves: direct, its factors (about " + d + ") fit in the " + core::bytes_text(available_bytes) +
                 " available and are the faster at " + std::to_string(nodes) + " nodes (the iterative path from " + from +
                 ").";
    }
    return c;
}

double iterative_memory_need() {
    const double nel_nodes = static_cast<double>(mesh::NELEM) * mesh::NPEREL;
    const int systems = 4 + (parameters::SCALAR_ACTIVE ? 1 : 0);
    double dofs = static_cast<double>(mesh::NUMBER_P) + mesh::NUMBER_U + mesh::NUMBER_V + mesh::NUMBER_W;
    if (parameters::SCALAR_ACTIVE) dofs += mesh::NUMBER_S;
    // Factors (7 doubles a node on curved elements, a parallelepiped keeps
    // seven for the whole element), per system its numbering (a dof a node);
    // per dof of each system its fixed flag and Jacobi or outlet diagonal;
    // the vectors of a solve and of the iteration (nine, shared, of the
    // largest system) and the pressure's projections; per dof also the
    // rounding scale and the element blocks' weights.
    const double per_element_node = 7.0 * 8 + systems * 4.0;
    const double per_dof = 1.0 + 4.0 * 8;
    const double largest = std::max({mesh::NUMBER_P, mesh::NUMBER_U, mesh::NUMBER_V, mesh::NUMBER_W, 0});
    const double shared = 9.0 * 8 * largest + (2.0 * PRESSURE_PROJECTIONS + 2.0) * 8 * std::max(mesh::NUMBER_P, 0);
    const long np = std::max(mesh::NUMBER_P, 0);
    double pressure = 0.0;
    if (pmg_pressure()) {
        pressure = hex_operator::pmg_bytes_estimate(mesh::NELEM, parameters::N, np);
    } else if (schwarz_pressure() && parameters::N >= 3) {
        pressure = hex_operator::schwarz_bytes_estimate(mesh::NELEM, parameters::N, np);
    } else {
        pressure = static_cast<double>(hex_operator::lor_matrix_bytes(np)) +
                   static_cast<double>(krylov::boomeramg_bytes_estimate(np, 27L * np));
    }
    return nel_nodes * per_element_node + dofs * per_dof + shared + pressure;
}

void RELEASE() {
    State& st = state();
    hex_ranks::FORGET_PARTS();
    for (auto& s : st.sys) s.reset();
    for (std::vector<double>* v : {&st.element_values, &st.b, &st.x, &st.xd, &st.ad}) std::vector<double>().swap(*v);
    st.workspace = krylov::PcgWorkspace{};
    st.factors = hex_operator::HexFactors{};
    st.whole_pressure_lor = krylov::CsrMatrix{};
    st.largest_side_squared = -1.0;
    st.active = false;
}

void BUILD() {
    RELEASE();
    State& st = state();
    const double t0 = core::wall_time();
    core::out_line("     Building matrix-free hexahedral operators...");
    st.factors = hex_operator::make_hex_factors();
    if (hex_ranks::SPREAD()) {
        // Each process keeps the factors of its own elements.  The rows of
        // the pressure's trilinear matrix it owns come from the elements
        // that hold their dofs (its own and their neighbours), over the
        // whole numbering.
        const std::vector<int> near = hex_ranks::elements_of_own_rows(mesh::GLOBAL_NUMBER_P.data(), mesh::NUMBER_P);
        hex_operator::HexFactors near_f;
        near_f.n = st.factors.n;
        near_f.local_of = st.factors.local_of;
        near_f.nelem = static_cast<int>(near.size());
        const std::size_t nperel = static_cast<std::size_t>(mesh::NPEREL);
        std::vector<int> near_number(near.size() * nperel);
        for (std::size_t k = 0; k < near.size(); ++k)
            std::copy_n(&mesh::GLOBAL_NUMBER_P(1, near[k]), nperel, near_number.data() + k * nperel);
        const hex_operator::HexNumbering near_p = hex_operator::make_hex_numbering(
            near_f, near_number.data(), mesh::NUMBER_P, mesh::NMH_P, mesh::NBNDRY_P);
        std::vector<int>().swap(near_number);
        st.whole_pressure_lor = hex_operator::lor_matrix(near_f, near_p, 0.0, true, &near);
        const std::vector<double> line_weights = st.factors.line_weights;
        st.factors = hex_ranks::own_factors(st.factors);
        hex_operator::set_line_tables(st.factors, line_weights.data());
    }
    const double lambda = element::LAMBDA;
    st.sys[0] = make_system(0, mesh::GLOBAL_NUMBER_P, mesh::NUMBER_P, mesh::NMH_P, mesh::NBNDRY_P, nullptr, 0.0);
    st.sys[0]->bordered = mesh::NMD_P == 0;
    find_loose_parts(*st.sys[0]);
    // The pressure's multigrid is set up before the other systems are made:
    // its set-up is the build's peak of memory.
    make_pressure_preconditioner(*st.sys[0]);
    st.sys[1] = make_system(1, mesh::GLOBAL_NUMBER_U, mesh::NUMBER_U, mesh::NMH_U, mesh::NBNDRY_U, &symmetry_rows::HELD_U,
                            lambda);
    st.sys[2] = make_system(2, mesh::GLOBAL_NUMBER_V, mesh::NUMBER_V, mesh::NMH_V, mesh::NBNDRY_V, &symmetry_rows::HELD_V,
                            lambda);
    st.sys[3] = make_system(3, mesh::GLOBAL_NUMBER_W, mesh::NUMBER_W, mesh::NMH_W, mesh::NBNDRY_W, &symmetry_rows::HELD_W,
                            lambda);
    if (parameters::SCALAR_ACTIVE)
        st.sys[4] = make_system(4, mesh::GLOBAL_NUMBER_S, mesh::NUMBER_S, mesh::NMH_S, mesh::NBNDRY_S, nullptr,
                                element::LAMBDA_S);
    for (int v = 1; v <= 4; ++v)
        if (st.sys[v]) {
            make_helmholtz_preconditioner(*st.sys[v], st.sys[v]->kind);
            st.sys[v]->pre_h = st.sys[v]->op->constant();
        }
    // Oblique symmetry faces are corrected after the viscous substep.
    if (symmetry_rows::NUM_OBLIQUE > 0) symmetry_rows::CORRECT_AFTER_SOLVES = true;
    st.active = true;
    reset_counts();
    char line[160];
    std::snprintf(line, sizeof line,
                  "     Iterative solves to relative residuals %.3g (pressure, gvar_ptol), %.3g (velocity and scalar, gvar_vtol).",
                  parameters::PRESSURE_TOL, parameters::VISCOUS_TOL);
    core::out_line(line);
    std::snprintf(line, sizeof line, "     Matrix-free operators built in %.2f s (geometric factors %s).",
                  core::wall_time() - t0, core::bytes_text(static_cast<double>(st.factors.bytes())).c_str());
    core::out_line(line);
}

void UPDATE_CONSTANTS() {
    State& st = state();
    if (!st.active) return;
    for (int v = 1; v <= 4; ++v) {
        System* s = st.sys[v].get();
        if (!s) continue;
        const double h = v == 4 ? element::LAMBDA_S : element::LAMBDA;
        s->op->set_constant(h);
        if (!s->outlet.empty()) make_outlet_terms(*s, h);
        make_helmholtz_preconditioner(*s, s->kind);
        s->pre_h = h;
        if (s->proj) s->proj->clear();
    }
}

namespace {

// The rounding bound of a solve: the residual of an iterate x is computed
// to about eps times the sum of |A_ij x_j| over a row, which the diagonal's
// ||diag .* x|| times the terms of a row bounds on every element shape
// (thin elements have rows large against the solution, and there the bound
// lies above tight tolerances).  The pressure's right-hand side has a bound
// of its own (SOLVE_PRESSURE, RHS_ROUNDING_FACTOR).
void set_rounding_bound(const System& s, krylov::PcgOptions& options) {
    if (s.row_scale.size() != static_cast<std::size_t>(s.num.number)) return;
    options.rounding_scale = s.row_scale.data();
    options.rounding_factor = ROUNDING_FACTOR * state().factors.n;
}

// body(lo, hi) over blocks [lo, hi) of n entries, on a team where the
// vector is long enough to pay for one (entry-wise work only: no sums).
template <class Body>
void on_entries(long n, Body&& body) {
    const int team = parameters::PARALLEL_ELEMENT_LOOPS ? core::team_for(n / core::VECTOR_ENTRIES_PER_UNIT) : 1;
    core::on_team(team, [&](int t, int nt) {
        long lo = 0, hi = 0;
        core::block_of(n, t, nt, lo, hi);
        body(lo, hi);
    });
}

// Ends a solve: counts, and the warning of one that did not converge.
void note(int var, const krylov::SolveReport& r, double seconds) {
    SolveCounts& c = state().counts[var == 0 ? 0 : var == 4 ? 2 : 1];
    ++c.solves;
    c.iterations += r.iterations;
    c.largest = std::max<long>(c.largest, r.iterations);
    c.seconds += seconds;
    if (!r.converged) {
        ++c.failures;
        core::note_unconverged_solve();
        char line[200];
        std::snprintf(line, sizeof line,
                      "     WARNING: the %s solve did not converge (%s) after %d iterations: residual %.3E of its right-hand side.",
                      kind_name(var), krylov::status_text(r.status), r.iterations, r.relative_residual);
        core::out_line(line);
    }
}

}  // namespace

void SOLVE_PRESSURE(core::View1<const double> RHS, core::View1<double> P, core::View1<const double> RHS_SIZE) {
    State& st = state();
    System& s = *st.sys[0];
    double *b = st.b.data(), *x = st.x.data(), *xd = st.xd.data(), *ad = st.ad.data();
    const double t0 = core::wall_time();
    const long n = s.num.number;
    const int nmh = s.num.nmh;
    const unsigned char* fixed = s.num.fixed.data();
    // b = f - A x_D on the free rows, 0 on the fixed ones (rows of the whole
    // numbering through whole_row: the same row in one process).
    on_entries(n, [&](long lo, long hi) {
        for (long d = lo; d < hi; ++d) xd[d] = fixed[d] ? P(whole_row(s, d) + 1) : 0.0;
    });
    s.op->apply_full(xd, ad);
    on_entries(n, [&](long lo, long hi) {
        for (long d = lo; d < hi; ++d) {
            const long g = whole_row(s, d);
            b[d] = fixed[d] ? 0.0 : RHS(g + 1) - ad[d];
            x[d] = fixed[d] ? 0.0 : P(g + 1);
        }
    });
    double level = 0.0;
    krylov::PcgOptions options;
    options.workspace = &st.workspace;
    set_rounding_bound(s, options);
    if (RHS_ROUNDING_BOUND && RHS_SIZE.size() == RHS.size() && RHS.size() > 0) {
        // The magnitudes that formed the free rows' entries, in ad (its
        // product is spent).  A x_D's are not counted: a bound that leaves
        // terms out only ends a solve later.
        on_entries(n, [&](long lo, long hi) {
            for (long d = lo; d < hi; ++d) ad[d] = fixed[d] ? 0.0 : RHS_SIZE(whole_row(s, d) + 1);
        });
        options.rhs_scale = ad;
        options.rhs_factor = RHS_ROUNDING_FACTOR;
    }
    if (s.levels) {
        // Loose parts: each part's right-hand side loses its own level (the
        // sum over the part by its free boundary rows), as the whole mesh's
        // does below.
        const std::size_t parts = s.part_pin.size();
        std::fill(s.part_sums.begin(), s.part_sums.end(), 0.0);
        if (s.part) {
            for (std::size_t k = 0; k < parts; ++k) {
                for (long d = 0; d < n; ++d)
                    s.part_work[static_cast<std::size_t>(d)] =
                        s.row_part[static_cast<std::size_t>(d)] == static_cast<int>(k) ? b[d] : 0.0;
                s.part_sums[k] = s.part->owned_sum(s.part_work.data());
            }
        } else {
            for (long d = 0; d < n; ++d) s.part_sums[static_cast<std::size_t>(s.row_part[static_cast<std::size_t>(d)])] += b[d];
        }
        for (std::size_t k = 0; k < parts; ++k)
            s.part_sums[k] = s.part_pin[k] >= 0 ? s.part_sums[k] / static_cast<double>(s.part_rows[k]) : 0.0;
        for (long d = 0; d < n; ++d)
            if (whole_row(s, d) < nmh) b[d] -= s.part_sums[static_cast<std::size_t>(s.row_part[static_cast<std::size_t>(d)])];
        options.remove_mean = s.bordered;
    } else if (s.bordered && nmh > 0) {
        // The bordered system of the direct path: the mean of the right-hand
        // side over the free boundary rows comes out as its extra unknown,
        // and the last free boundary dof takes minus that value.
        double sum = 0.0;
        if (s.part) sum = s.part->owned_sum(b);
        else for (long d = 0; d < n; ++d) sum += b[static_cast<std::size_t>(d)];
        level = sum / nmh;
        for (long d = 0; d < n; ++d)
            if (whole_row(s, d) < nmh) b[static_cast<std::size_t>(d)] -= level;
        options.remove_mean = true;
    }
    const krylov::SpreadScope spread(s.part ? s.part->spread() : nullptr);
    const krylov::SolveReport r = krylov::pcg(*s.op, s.pre.get(), b, x, parameters::PRESSURE_TOL,
                                              PRESSURE_ITERATION_LIMIT, s.proj.get(), options);
    double shift = 0.0;
    if (s.levels) {
        // Each part's level row takes minus its level.
        for (std::size_t k = 0; k < s.part_pin.size(); ++k) {
            const long r = s.part_pin[k];
            if (r < 0) {
                s.part_sums[k] = 0.0;
                continue;
            }
            s.part_sums[k] = (0.0 - s.part_sums[k]) - (s.part ? s.part->value_at(x, r) : x[static_cast<std::size_t>(r)]);
        }
        const double* part_shift = s.part_sums.data();
        const int* row_part = s.row_part.data();
        on_entries(n, [&](long lo, long hi) {
            for (long d = lo; d < hi; ++d)
                if (!fixed[d]) P(whole_row(s, d) + 1) = x[d] + part_shift[row_part[d]];
        });
    } else {
        if (s.bordered && nmh > 0)
            shift = (0.0 - level) - (s.part ? s.part->value_at(x, nmh - 1) : x[static_cast<std::size_t>(nmh - 1)]);
        on_entries(n, [&](long lo, long hi) {
            for (long d = lo; d < hi; ++d)
                if (!fixed[d]) P(whole_row(s, d) + 1) = x[d] + shift;
        });
    }
    // Across processes every one takes the whole pressure: its own rows from
    // their owners.
    if (s.part) {
        for (long d = 0; d < s.part->owned; ++d) xd[static_cast<std::size_t>(d)] = P(whole_row(s, d) + 1);
        s.part->spread_owned(xd, P);
    }
    const double took = core::wall_time() - t0;
    parameters::ADD_TIME(parameters::TIME_SOLVE_PRESSURE, took);
    note(0, r, took);
}

void SOLVE_HELMHOLTZ(int VAR, const double* RHS, core::View1<double> X, int ORDER) {
    State& st = state();
    System& s = *st.sys[VAR];
    double *b = st.b.data(), *x = st.x.data(), *xd = st.xd.data(), *ad = st.ad.data();
    const double t0 = core::wall_time();
    const int full = VAR == 4 ? parameters::ORDER_SCALAR : parameters::ORDER_VELOCITY;
    double h = VAR == 4 ? element::LAMBDA_S : element::LAMBDA;
    if (ORDER >= 1 && ORDER < full) h = VAR == 4 ? element::scalar_lambda(ORDER) : element::velocity_lambda(ORDER);
    if (h != s.op->constant()) {
        // A step of another order: the operator takes that order's constant
        // (and its outlet term); the preconditioner and projection follow.
        s.op->set_constant(h);
        if (!s.outlet.empty()) make_outlet_terms(s, h);
        make_helmholtz_preconditioner(s, s.kind);
        s.pre_h = h;
        if (s.proj) s.proj->clear();
    }
    const long n = s.num.number;
    const long nmh = s.num.nmh, nbndry = s.num.nbndry;
    const unsigned char* fixed = s.num.fixed.data();
    // Dirichlet rows are those of the whole numbering's block NMH+1..NBNDRY.
    auto dirichlet = [&](long g) { return g >= nmh && g < nbndry; };
    on_entries(n, [&](long lo, long hi) {
        for (long d = lo; d < hi; ++d) {
            const long g = whole_row(s, d);
            xd[d] = dirichlet(g) ? X(g + 1) : 0.0;
        }
    });
    s.op->apply_full(xd, ad);
    on_entries(n, [&](long lo, long hi) {
        for (long d = lo; d < hi; ++d) {
            const long g = whole_row(s, d);
            b[d] = fixed[d] ? 0.0 : RHS[g + 1] - ad[d];
            x[d] = fixed[d] ? 0.0 : X(g + 1);
        }
    });
    krylov::PcgOptions options;
    options.workspace = &st.workspace;
    set_rounding_bound(s, options);
    const krylov::SpreadScope spread(s.part ? s.part->spread() : nullptr);
    const krylov::SolveReport r = krylov::pcg(*s.op, s.pre.get(), b, x, parameters::VISCOUS_TOL,
                                              HELMHOLTZ_ITERATION_LIMIT, s.proj.get(), options);
    on_entries(n, [&](long lo, long hi) {
        for (long d = lo; d < hi; ++d) {
            const long g = whole_row(s, d);
            if (!dirichlet(g)) X(g + 1) = fixed[d] ? 0.0 : x[d];
        }
    });
    if (s.part) {
        for (long d = 0; d < s.part->owned; ++d) xd[static_cast<std::size_t>(d)] = X(whole_row(s, d) + 1);
        s.part->spread_owned(xd, X);
    }
    const double took = core::wall_time() - t0;
    if (VAR != 4) parameters::ADD_TIME(parameters::TIME_SOLVE_DIFFUSION, took);
    note(VAR, r, took);
}

const SolveCounts& counts(int kind) { return state().counts[std::clamp(kind, 0, 2)]; }

int velocity_numberings() {
    const State& st = state();
    if (!st.active) return 0;
    std::vector<const hex_operator::HexNumbering*> seen;
    for (int v = 1; v <= 3; ++v)
        if (st.sys[v] && std::find(seen.begin(), seen.end(), &st.sys[v]->num) == seen.end())
            seen.push_back(&st.sys[v]->num);
    return static_cast<int>(seen.size());
}

void reset_counts() {
    for (SolveCounts& c : state().counts) c = SolveCounts{};
}

std::size_t held_bytes() {
    const State& st = state();
    if (!st.active) return 0;
    auto of = [](const auto& v) { return v.capacity() * sizeof(v[0]); };
    std::size_t b = of(st.element_values) + of(st.b) + of(st.x) + of(st.xd) + of(st.ad) + hex_ranks::gather_buffer_bytes();
    for (const std::vector<double>* v : {&st.workspace.r, &st.workspace.z, &st.workspace.p, &st.workspace.q,
                                         &st.workspace.b, &st.workspace.partial})
        b += of(*v);
    std::vector<const hex_operator::HexNumbering*> seen;
    for (const auto& s : st.sys) {
        if (!s) continue;
        if (s->part) b += s->part->bytes();
        else if (std::find(seen.begin(), seen.end(), &s->num) == seen.end()) {
            seen.push_back(&s->num);
            b += s->num.bytes();
        }
        if (s->proj) b += s->proj->bytes();
        b += of(s->outlet) + of(s->row_scale) + of(s->row_part) + of(s->part_pin) + of(s->part_rows) +
             of(s->part_sums) + of(s->part_work);
    }
    return b;
}

std::vector<std::string> timing_lines() {
    std::vector<std::string> lines;
    if (!ACTIVE()) return lines;
    static const char* names[3] = {"pressure", "velocity", "scalar"};
    for (int k = 0; k < 3; ++k) {
        const SolveCounts& c = state().counts[k];
        if (c.solves == 0) continue;
        char line[220];
        const double share = c.seconds > 0.0 ? 100.0 * c.precond_seconds / c.seconds : 0.0;
        std::snprintf(line, sizeof line,
                      "     Iterative %s solves: %ld, iterations mean %.1f, largest %ld; preconditioner %.0f%% of %.3f s%s",
                      names[k], c.solves, static_cast<double>(c.iterations) / static_cast<double>(c.solves), c.largest,
                      share, c.seconds, c.failures > 0 ? "" : ".");
        std::string text = line;
        if (c.failures > 0) text += "; " + std::to_string(c.failures) + " not converged.";
        lines.push_back(text);
    }
    if (state().sys[0] && state().sys[0]->part) {
        const double held = static_cast<double>(held_bytes());
        const double most = processes::largest_of_ranks(held), all = halo::sum_over_ranks(held);
        lines.push_back("     Iterative solves' data held per process: " + core::bytes_text(most) + " at most, " +
                        core::bytes_text(all) + " over all.");
    }
    return lines;
}

}  // namespace hex_solve
