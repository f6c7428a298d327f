// Element derivatives: the sparse, dense and sum-factorised methods per
// element derivative on curved meshes of quadrilaterals (N = 5 to 16) and
// hexahedra (N = 5, 8), one thread; both derivatives of one field at once
// against two single calls; the eight derivatives of the planar advection
// term in one call against five; the sum-factorised kernel against its
// one-DGEMV-per-line form; and the method that the timed choice picks.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "../tests/derivs/derivs_fixture.hpp"
#include "core/runtime.hpp"
#include "platform/blas_lapack.hpp"

using namespace derivs_test;
using namespace spatial_derivs;

namespace {

// Elements per mesh: enough that the operators do not all stay in cache, few
// enough that the dense copies of the 3D N = 8 mesh stay small.
int elements_for(int ndim, int n) {
    if (ndim == 2) return 64;
    return n <= 5 ? 27 : 8;
}

// The mesh in place for the per-element benchmarks (0: none).
int built_ndim = 0, built_n = 0;
bool built_boxes = false;

// Builds the mesh (curved elements, or rectangles and boxes aligned with the
// axes), its operators and a test field unless the same mesh is already in
// place.
void use_mesh(int ndim, int n, std::vector<double>& field, bool boxes = false) {
    core::init_runtime();
    if (built_ndim != ndim || built_n != n || built_boxes != boxes) {
        set_sizes(ndim, n, elements_for(ndim, n));
        set_geometry(boxes ? ElementMap(box) : ElementMap(curved));
        build_operators();
        built_ndim = ndim;
        built_n = n;
        built_boxes = boxes;
    }
    field.resize(static_cast<std::size_t>(mesh::NEL_NODES));
    for (long i = 1; i <= mesh::NEL_NODES; ++i) {
        double v = std::sin(1.5 * mesh::LOCAL_X(i)) + 2.5 * mesh::LOCAL_Y(i);
        if (ndim == 3) v += 3.5 * mesh::LOCAL_Z(i);
        field[static_cast<std::size_t>(i - 1)] = v;
    }
}

// d/dx and d/dy of one field per iteration, cycling through the elements,
// by gradient_real (pair 1) or by DDX_REAL and DDY_REAL (pair 0) with the
// sum-factorised method; args: pair, N, rect (0: curved quadrilaterals, 1:
// rectangles aligned with the axes, where each derivative takes one
// parametric derivative).
void BM_ElementGradient(benchmark::State& state) {
    const bool pair = state.range(0) != 0;
    std::vector<double> field;
    use_mesh(2, static_cast<int>(state.range(1)), field, state.range(2) != 0);
    parameters::DERIV_METHOD = 3;
    const int nperel = mesh::NPEREL, nelem = mesh::NELEM;
    std::vector<double> dx(field.size()), dy(field.size());
    int e = 1;
    for (auto _ : state) {
        const auto b = static_cast<std::size_t>(e - 1) * nperel;
        const auto in = std::span<const double>(field).subspan(b, nperel);
        if (pair) {
            gradient_real(e, in, std::span(dx).subspan(b, nperel), std::span(dy).subspan(b, nperel));
        } else {
            DDX_REAL(e, in, std::span(dx).subspan(b, nperel));
            DDY_REAL(e, in, std::span(dy).subspan(b, nperel));
        }
        benchmark::DoNotOptimize(dx.data());
        benchmark::DoNotOptimize(dy.data());
        benchmark::ClobberMemory();
        e = e == nelem ? 1 : e + 1;
    }
    parameters::DERIV_METHOD = 1;
}
BENCHMARK(BM_ElementGradient)->ArgNames({"pair", "N", "rect"})->ArgsProduct({{0, 1}, {5, 9, 13}, {0, 1}});

// The derivatives of the planar skew-symmetric advection term of one
// element per iteration: the gradients of u and v and the derivatives of
// their products (d(uu)/dx, both of uv, d(vv)/dy), eight in all, in one
// derivatives_2d call (fused 1) or as the five calls the products formed
// node by node once took (fused 0); args: fused, N, rect.
void BM_ElementSkewFields(benchmark::State& state) {
    const bool fused = state.range(0) != 0;
    std::vector<double> field;
    use_mesh(2, static_cast<int>(state.range(1)), field, state.range(2) != 0);
    parameters::DERIV_METHOD = 3;
    find_vanishing_metric_terms();
    const int nperel = mesh::NPEREL, nelem = mesh::NELEM;
    const auto np = static_cast<std::size_t>(nperel);
    std::vector<double> second(field.size());
    for (std::size_t k = 0; k < field.size(); ++k) second[k] = 0.5 - 0.25 * field[k];
    std::vector<std::vector<double>> d(8, std::vector<double>(np));
    std::vector<double> uu(np), uv(np), vv(np);
    int e = 1;
    for (auto _ : state) {
        const auto b = static_cast<std::size_t>(e - 1) * np;
        const auto u = std::span<const double>(field).subspan(b, np);
        const auto v = std::span<const double>(second).subspan(b, np);
        if (fused) {
            const PlanarField fields[5] = {{u, {}, d[0], d[1]}, {v, {}, d[2], d[3]}, {u, u, d[4], {}},
                                           {u, v, d[5], d[6]},  {v, v, {}, d[7]}};
            derivatives_2d(e, fields);
        } else {
            for (std::size_t k = 0; k < np; ++k) {
                uu[k] = u[k] * u[k];
                uv[k] = u[k] * v[k];
                vv[k] = v[k] * v[k];
            }
            gradient_real(e, u, d[0], d[1]);
            gradient_real(e, v, d[2], d[3]);
            DDX_REAL(e, uu, d[4]);
            gradient_real(e, uv, d[5], d[6]);
            DDY_REAL(e, vv, d[7]);
        }
        benchmark::DoNotOptimize(d[7].data());
        benchmark::ClobberMemory();
        e = e == nelem ? 1 : e + 1;
    }
    parameters::DERIV_METHOD = 1;
}
BENCHMARK(BM_ElementSkewFields)->ArgNames({"fused", "N", "rect"})->ArgsProduct({{0, 1}, {5, 9, 13}, {0, 1}});

// One d/dx per iteration, cycling through the elements; args: method, NDIM, N.
void BM_ElementDerivative(benchmark::State& state) {
    const int method = static_cast<int>(state.range(0));
    std::vector<double> field;
    use_mesh(static_cast<int>(state.range(1)), static_cast<int>(state.range(2)), field);
    parameters::DERIV_METHOD = method;
    const int nperel = mesh::NPEREL, nelem = mesh::NELEM;
    std::vector<double> out(field.size());
    int e = 1;
    for (auto _ : state) {
        const auto b = static_cast<std::size_t>(e - 1) * nperel;
        DDX_REAL(e, std::span<const double>(field).subspan(b, nperel), std::span(out).subspan(b, nperel));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        e = e == nelem ? 1 : e + 1;
    }
    parameters::DERIV_METHOD = 1;
    state.counters["NPEREL"] = nperel;
}
BENCHMARK(BM_ElementDerivative)
    ->ArgNames({"method", "ndim", "N"})
    ->ArgsProduct({{1, 2, 3}, {2}, {5, 7, 9, 11, 13, 16}})
    ->ArgsProduct({{1, 2, 3}, {3}, {5, 8}});

// The complex d/dx (two real kernel calls) per iteration; args: method, N (2D).
void BM_ComplexDerivative(benchmark::State& state) {
    const int method = static_cast<int>(state.range(0));
    std::vector<double> field;
    use_mesh(2, static_cast<int>(state.range(1)), field);
    parameters::DERIV_METHOD = method;
    const int nperel = mesh::NPEREL, nelem = mesh::NELEM;
    std::vector<core::cplx> in(field.size()), out(field.size());
    for (std::size_t k = 0; k < field.size(); ++k) in[k] = {field[k], 1.0 - field[k]};
    int e = 1;
    for (auto _ : state) {
        const auto b = static_cast<std::size_t>(e - 1) * nperel;
        DDX_CMPLX(e, std::span<const core::cplx>(in).subspan(b, nperel), std::span(out).subspan(b, nperel));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        e = e == nelem ? 1 : e + 1;
    }
    parameters::DERIV_METHOD = 1;
}
BENCHMARK(BM_ComplexDerivative)->ArgNames({"method", "N"})->ArgsProduct({{1, 2, 3}, {5, 8}});

// The sum-factorised d/dx written as one BLAS DGEMV per line of nodes (the
// reference form the inline line loops replace); args: NDIM, N.
void BM_SumFactorisedByDgemvLines(benchmark::State& state) {
    const int ndim = static_cast<int>(state.range(0)), n = static_cast<int>(state.range(1));
    std::vector<double> field;
    use_mesh(ndim, n, field);
    const int nperel = mesh::NPEREL, nelem = mesh::NELEM;
    std::vector<double> out(field.size()), vin(static_cast<std::size_t>(n)), vout(vin.size());
    std::vector<double> dxi1(static_cast<std::size_t>(nperel)), dxi2(dxi1.size()), dxi3(dxi1.size());
    const blas_int nn = n, one = 1;
    const double alpha = 1.0, beta = 0.0;
    int e = 1;
    for (auto _ : state) {
        const double* A = field.data() + static_cast<std::size_t>(e - 1) * nperel;
        auto pass = [&](std::vector<double>& target, int dir, int i1, int i2) {
            for (int j = 1; j <= n; ++j) {
                const int k = dir == 1 ? mesh::ELEM_NUM_MAP(i1, j, i2)
                              : dir == 2 ? mesh::ELEM_NUM_MAP(j, i1, i2)
                                         : mesh::ELEM_NUM_MAP(i1, i2, j);
                vin[static_cast<std::size_t>(j - 1)] = A[k - 1];
            }
            dgemv_("N", &nn, &nn, &alpha, mesh::DIJ.data(), &nn, vin.data(), &one, &beta, vout.data(), &one, 1);
            for (int j = 1; j <= n; ++j) {
                const int k = dir == 1 ? mesh::ELEM_NUM_MAP(i1, j, i2)
                              : dir == 2 ? mesh::ELEM_NUM_MAP(j, i1, i2)
                                         : mesh::ELEM_NUM_MAP(i1, i2, j);
                target[static_cast<std::size_t>(k - 1)] = vout[static_cast<std::size_t>(j - 1)];
            }
        };
        for (int r = 1; r <= mesh::N_R; ++r)
            for (int p = 1; p <= n; ++p) pass(dxi1, 1, p, r);
        for (int r = 1; r <= mesh::N_R; ++r)
            for (int q = 1; q <= n; ++q) pass(dxi2, 2, q, r);
        if (ndim == 3)
            for (int p = 1; p <= n; ++p)
                for (int q = 1; q <= n; ++q) pass(dxi3, 3, p, q);
        const long b = static_cast<long>(e - 1) * nperel;
        double* res = out.data() + b;
        for (int k = 0; k < nperel; ++k) {
            double s = dxi1[static_cast<std::size_t>(k)] * mesh::Z1D1(b + k + 1) +
                       dxi2[static_cast<std::size_t>(k)] * mesh::Z2D1(b + k + 1);
            if (ndim == 3) s += dxi3[static_cast<std::size_t>(k)] * mesh::Z3D1(b + k + 1);
            res[k] = s;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        e = e == nelem ? 1 : e + 1;
    }
}
BENCHMARK(BM_SumFactorisedByDgemvLines)->ArgNames({"ndim", "N"})->Args({2, 5})->Args({2, 8})->Args({3, 5})->Args({3, 8});

// The whole assembly with its timed choice on the 3D meshes; the chosen
// method is reported as a counter (the console report goes to the bench's
// standard output).
void BM_AssemblyChoice3D(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    core::init_runtime();
    set_sizes(3, n, elements_for(3, n));
    set_geometry(curved);
    built_ndim = 0;
    int dense_choices = 0, runs = 0;
    for (auto _ : state) {
        MAKE_SPATIAL_DERIVS();
        dense_choices += parameters::DERIV_METHOD == 2;
        ++runs;
        state.counters["method"] = parameters::DERIV_METHOD;
    }
    state.counters["dense_choices"] = dense_choices;
    std::fflush(stdout);
}
BENCHMARK(BM_AssemblyChoice3D)->ArgNames({"N"})->Arg(5)->Arg(8)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
