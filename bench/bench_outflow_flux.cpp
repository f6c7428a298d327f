// The continuity flux of the outflow of bench/cases/cylinder (152 elements,
// 9 nodes per side) from three history levels at time order 3: the planar
// field's (the u set), a Fourier mode's real and imaginary parts in one
// pass, and, for the ratio, the earlier form that took each field's
// derivatives apart whenever an entry's element differed from the one
// before (argument 1; 0 the current form).
#include "bench_support.hpp"
#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <random>
#include <vector>

#include "core/parameters.hpp"
#include "core/runtime.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "operators/spatial_derivs.hpp"
#include "timeint/boundary_flux.hpp"
#include "timeint/neumann_sets.hpp"
#include "timeint/ti_step.hpp"
#include "timeint/ti_step_scheme.hpp"
#include "timeint/time_int.hpp"

namespace {

using cplx = std::complex<double>;
using bench_support::Quiet;
using ti_initialization::BC_NODE_SET;

// Runs its body once per process. Both benchmarks call it first, because the mesh sizes, the
// numbering and the node set they use exist only after start-up.
void set_up() {
    static bool done = false;
    if (done) return;
    done = true;
    core::init_runtime();
    const auto old = std::filesystem::current_path();
    // The case is read with its own directory current, and the caller's directory is put back
    // afterwards.
    std::filesystem::current_path(std::filesystem::path(TARNO_SOURCE_DIR) / "bench" / "cases" / "cylinder");
    {
        const Quiet quiet;
        parameters::NUM_THREADS = 1;
        mesh::GET_CFG_INFO();
        ti_initialization::INIT_FOR_STEPPING();
    }
    std::filesystem::current_path(old);
    parameters::IS_INITIALISED = true;
}

// Owns the random history levels and the views onto them. L and views point into real and modal,
// so a copy's views would still refer to the original's storage.
struct Levels {
    std::vector<double> real[3][3];
    std::vector<cplx> modal[3][3];
    boundary_flux::ContinuityLevels L;
    core::View1<const cplx> views[3][3];
    Levels() {
        std::mt19937 gen(3);
        std::uniform_real_distribution<double> d(-1.0, 1.0);
        const int sizes[3] = {mesh::NUMBER_U, mesh::NUMBER_V, mesh::NUMBER_W};
        // These point at L's own arrays, so assigning rows[c][q] below fills L.U, L.V or L.W.
        core::View1<const double>* rows[3] = {L.U, L.V, L.W};
        for (int c = 0; c < 3; ++c)
            for (int q = 0; q < 3; ++q) {
                for (int i = 0; i < sizes[c]; ++i) {
                    real[c][q].push_back(d(gen));
                    modal[c][q].emplace_back(d(gen), d(gen));
                }
                // Views are taken only after the vector is full, since push_back may move the
                // storage and leave an earlier pointer dangling.
                rows[c][q] = core::View1<const double>(real[c][q].data(), sizes[c]);
                views[c][q] = core::View1<const cplx>(modal[c][q].data(), sizes[c]);
            }
    }
};

// The earlier form (planar, not axisymmetric).
void field_by_field(const BC_NODE_SET& set, const boundary_flux::ContinuityLevels& L, int ORDER, double* RHS) {
    const int nperel = mesh::NPEREL;
    const double b[3] = {ti_step::estimate_weight(ORDER, 0), ti_step::estimate_weight(ORDER, 1),
                         ti_step::estimate_weight(ORDER, 2)};
    const core::Array<int, 2>* numbering[3] = {&mesh::GLOBAL_NUMBER_U, &mesh::GLOBAL_NUMBER_V, &mesh::GLOBAL_NUMBER_W};
    const core::View1<const double>* levels[3] = {L.U, L.V, L.W};
    // Scratch kept between calls to spare the allocation: seven blocks of nperel, three for
    // component values and four for the in-plane gradients of u and v.
    thread_local std::vector<double> store;
    store.resize(static_cast<size_t>(7 * nperel));
    double* value[3] = {store.data(), store.data() + nperel, store.data() + 2 * nperel};
    double* grad[2][2] = {{store.data() + 3 * nperel, store.data() + 4 * nperel},
                          {store.data() + 5 * nperel, store.data() + 6 * nperel}};
    const auto sp = [nperel](double* a) { return std::span<double>(a, static_cast<size_t>(nperel)); };
    // Elements count from 1, so 0 matches none and the first entry of every call is evaluated
    // afresh from the levels passed in.
    int held = 0;
    for (int J = 1; J <= set.count(); ++J) {
        const double nx = set.NML_X(J), ny = set.NML_Y(J);
        if (nx == 0.0 && ny == 0.0) continue;
        const double mag = std::sqrt(nx * nx + ny * ny);
        // Skips a node whose normal lies noticeably out of the plane: (0.6, 0.7) with NML_MAG 1
        // gives 0.922, below 0.99. The negated test also skips a NaN.
        if (!(mag >= 0.99 * set.NML_MAG(J))) continue;
        const double n[2] = {nx / mag, ny / mag};
        double g = 0.0;
        const int first = set.SHARE_START(J), last = set.SHARE_START(J + 1) - 1;
        for (int c = first; c <= last; ++c) {
            const int me = set.SHARE_EL(c);
            // Splits a 1-based element-node index: with nperel 81, me = 100 gives E = 2 and l =
            // 19.
            const int E = (me - 1) / nperel + 1, l = me - (E - 1) * nperel;
            // Just one element is held, so a sequence 4, 5, 4 evaluates element 4 twice.
            if (E != held) {
                for (int i = 0; i < (L.W_FACTOR != 0.0 ? 3 : 2); ++i) {
                    for (int j = 1; j <= nperel; ++j) {
                        const int q = (*numbering[i])(j, E);
                        double e = b[0] * levels[i][0](q);
                        // A level with zero weight is not read at all.
                        if (b[1] != 0.0) e = e + b[1] * levels[i][1](q);
                        if (b[2] != 0.0) e = e + b[2] * levels[i][2](q);
                        value[i][j - 1] = e;
                    }
                    // The third component enters through its value alone, so it needs no in-plane
                    // derivatives.
                    if (i == 2) break;
                    const std::span<const double> f(value[i], static_cast<size_t>(nperel));
                    spatial_derivs::DDX_REAL(E, f, sp(grad[i][0]));
                    spatial_derivs::DDY_REAL(E, f, sp(grad[i][1]));
                }
                held = E;
            }
            double normal = 0.0, div = 0.0;
            // grad[i][j] is the derivative of component i along direction j. For n = (1, 0),
            // normal is du/dx, and normal - div leaves -dv/dy, less the W_FACTOR term.
            for (int i = 0; i < 2; ++i) {
                div = div + grad[i][i][l - 1];
                for (int j = 0; j < 2; ++j) normal = normal + n[i] * n[j] * grad[i][j][l - 1];
            }
            if (L.W_FACTOR != 0.0) div = div + L.W_FACTOR * value[2][l - 1];
            g = g + (normal - div);
        }
        // Averages over the elements sharing the node; SHARE_START(J + 1) closes the range, so
        // entries 7 to 8 divide by 2.
        g = g / static_cast<double>(last - first + 1);
        // Adds to RHS, so the caller must clear it if it wants a single flux. The factor is the
        // unnormalised normal component, x when VAR is 1 and y otherwise.
        RHS[set.INDX_OWN()(J)] = RHS[set.INDX_OWN()(J)] + (set.VAR() == 1 ? nx : ny) * g;
    }
}

void BM_ContinuityFluxPlanar(benchmark::State& state) {
    set_up();
    // Built on first use, after set_up, because the constructor takes its sizes from the mesh;
    // later runs reuse the same values.
    static const Levels levels;
    const BC_NODE_SET& set = ti_initialization::UNBC;
    std::vector<double> rhs(static_cast<size_t>(mesh::NUMBER_U) + 1, 0.0);
    const bool earlier = state.range(0) != 0;
    for (auto _ : state) {
        if (earlier) field_by_field(set, levels.L, 3, rhs.data());
        else boundary_flux::outflow_continuity_flux(set, levels.L, 3, rhs.data());
        benchmark::DoNotOptimize(rhs.data());
    }
    state.SetLabel(earlier ? "field by field" : "elements once");
}
BENCHMARK(BM_ContinuityFluxPlanar)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_ContinuityFluxMode(benchmark::State& state) {
    set_up();
    static const Levels levels;
    const BC_NODE_SET& set = ti_initialization::UNBC;
    const int n = mesh::NUMBER_U;
    std::vector<cplx> rhs(static_cast<size_t>(n) + 1);
    const core::View1<const cplx>* rows[3] = {levels.views[0], levels.views[1], levels.views[2]};
    const bool earlier = state.range(0) != 0;
    std::vector<double> part(static_cast<size_t>(n) + 1);
    const double beta = 1.0;
    for (auto _ : state) {
        if (earlier) {
            // The real and imaginary parts go through the real-valued routine one after the other.
            for (int imag = 0; imag < 2; ++imag) {
                boundary_flux::ContinuityLevels L;
                core::View1<const double>* parts[3] = {L.U, L.V, L.W};
                // A complex array is read as doubles with stride 2, from offset 0 for real parts
                // and 1 for imaginary parts. The offset is swapped for w, because its spanwise
                // derivative multiplies by i*beta and so exchanges the parts.
                for (int c = 0; c < 3; ++c)
                    for (int q = 0; q < 3; ++q)
                        parts[c][q] = core::View1<const double>(
                            reinterpret_cast<const double*>(rows[c][q].data()) + (c == 2 ? 1 - imag : imag),
                            rows[c][q].size(), 2);
                // With beta = 1 and w = 2 + 3i, i*beta*w is -3 + 2i: the real pass takes -beta
                // times the imaginary part, the imaginary pass beta times the real part.
                L.W_FACTOR = imag == 0 ? -beta : beta;
                // field_by_field accumulates, so without this the imaginary pass would still
                // contain the real one. Clearing the set's own entries is enough, as no others are
                // written.
                for (int J = 1; J <= set.count(); ++J) part[static_cast<size_t>(set.INDX_OWN()(J))] = 0.0;
                field_by_field(set, L, 3, part.data());
                for (int J = 1; J <= set.count(); ++J) {
                    const size_t m = static_cast<size_t>(set.INDX_OWN()(J));
                    rhs[m] += imag == 0 ? cplx(part[m], 0.0) : cplx(0.0, part[m]);
                }
            }
        } else {
            boundary_flux::outflow_continuity_flux_mode(set, rows, beta, 3, rhs.data());
        }
        benchmark::DoNotOptimize(rhs.data());
    }
    state.SetLabel(earlier ? "parts apart, field by field" : "parts together, elements once");
}
BENCHMARK(BM_ContinuityFluxMode)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
