// Reinterpolation of element-node fields to another element order: exact for
// polynomials the old order represents, in 2D and 3D, and through LOAD of a
// file written at another order.
#include <gtest/gtest.h>

#include <random>

#include "mesh/elem_num.hpp"
#include "mesh/gll.hpp"
#include "restart/restart_support.hpp"

using namespace restart_test;

namespace {

int ipow(int b, int e) {
    int r = 1;
    for (int k = 0; k < e; ++k) r *= b;
    return r;
}

// An element-node vector of nelem elements at n nodes per side whose value
// at node (p, q, r) of element e is g(e, xi1, xi2, xi3), the node standing at
// (XI(q), XI(p), XI(r)) (xi3 = 0 in 2D).
std::vector<double> element_vector(int dim, int n, int nelem,
                                   const std::function<double(int, double, double, double)>& g) {
    core::Array<int, 3> map;
    mesh::MAKE_ELEM_NUM_MAP(map, dim, n);
    core::Array<double, 1> xi(n);
    gll::CALC_GLL_PTS(n, xi.view());
    const int npe = ipow(n, dim), nr = dim == 3 ? n : 1;
    std::vector<double> v(static_cast<size_t>(nelem * npe));
    for (int e = 1; e <= nelem; ++e)
        for (int p = 1; p <= n; ++p)
            for (int q = 1; q <= n; ++q)
                for (int r = 1; r <= nr; ++r)
                    v[static_cast<size_t>((e - 1) * npe + map(p, q, r) - 1)] =
                        g(e, xi(q), xi(p), dim == 3 ? xi(r) : 0.0);
    return v;
}

std::vector<double> reinterpolate(const std::vector<double>& old, int dim, int old_n, int new_n, int nelem,
                                  size_t extra = 0) {
    core::Array<int, 3> map;
    mesh::MAKE_ELEM_NUM_MAP(map, dim, new_n);
    core::Array<double, 1> xi(new_n);
    gll::CALC_GLL_PTS(new_n, xi.view());
    const int npe = ipow(new_n, dim);
    std::vector<double> out(static_cast<size_t>(nelem * npe) + extra, -99.0);
    saveload::REINTERPOLATE_EL_VECT(core::View1<const double>(old.data(), static_cast<long>(old.size())),
                                    core::View1<double>(out.data(), static_cast<long>(out.size())), map,
                                    xi.view(), nelem, dim, old_n, new_n, npe);
    return out;
}

double max_diff(const std::vector<double>& a, const std::vector<double>& b, size_t n) {
    double m = 0.0;
    for (size_t k = 0; k < n; ++k) m = std::max(m, std::fabs(a[k] - b[k]));
    return m;
}

} // namespace

// Per element a different polynomial of degree below both orders in every
// reference direction: refining and coarsening reproduce it at the new nodes,
// in 2D and 3D, and write nothing past the last element.
TEST(Reinterpolation, PolynomialsOfLowDegreeAreReproduced) {
    struct Case {
        int dim, old_n, new_n;
    };
    for (Case c : {Case{2, 4, 7}, Case{2, 7, 4}, Case{2, 2, 5}, Case{3, 3, 5}, Case{3, 5, 4}, Case{3, 4, 2}}) {
        SCOPED_TRACE(std::to_string(c.dim) + "D, " + std::to_string(c.old_n) + " -> " + std::to_string(c.new_n));
        const int deg = std::min(c.old_n, c.new_n) - 1;
        auto g = [deg](int e, double a, double b, double d) {
            return e + std::pow(a, deg) * (0.5 - std::pow(b, deg)) - 0.25 * std::pow(d, deg) * a + a * b - 2.0 * d;
        };
        const int nelem = 3;
        const auto out = reinterpolate(element_vector(c.dim, c.old_n, nelem, g), c.dim, c.old_n, c.new_n, nelem, 5);
        const auto want = element_vector(c.dim, c.new_n, nelem, g);
        EXPECT_LT(max_diff(out, want, want.size()), 1e-13);
        for (size_t k = want.size(); k < out.size(); ++k) EXPECT_EQ(out[k], -99.0);
    }
}

// Refining any field and coarsening it back returns it to rounding.
TEST(Reinterpolation, RefineThenCoarsenReturnsTheField) {
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int dim : {2, 3}) {
        const int nelem = 2, old_n = 4, new_n = 7;
        std::vector<double> v(static_cast<size_t>(nelem * ipow(old_n, dim)));
        for (double& x : v) x = u(gen);
        const auto back = reinterpolate(reinterpolate(v, dim, old_n, new_n, nelem), dim, new_n, old_n, nelem);
        EXPECT_LT(max_diff(back, v, v.size()), 1e-13) << dim << "D";
    }
}

// A base flow saved at N = 6 and loaded at N = 8 (and back) on a
// straight-sided mesh: fields of degree at most 5 in each direction come back
// at the new nodes to 1e-12, after the degree line.
TEST(Reinterpolation, LoadAtAnotherElementOrder) {
    auto poly = [](int var, double x, double y) {
        const double a = x / 3.0, b = y / 2.0;
        return var + std::pow(a, 5) * std::pow(b, 3) - 2.0 * a * a * std::pow(b, 5) + 0.3 * a * b - b * b * b;
    };
    auto fill = [&](int var, core::Array<double, 1>& f, const core::Array<int, 1>& to_el) {
        for (int d = 1; d <= f.size(); ++d) f(d) = poly(var, mesh::LOCAL_X(to_el(d)), mesh::LOCAL_Y(to_el(d)));
    };
    for (auto [from, to] : {std::pair{6, 8}, std::pair{8, 6}}) {
        SCOPED_TRACE(std::to_string(from) + " -> " + std::to_string(to));
        Bytes file;
        {
            Case c(rectangle_mesh(3, 2), rectangle_cfg(from, "gvar_scalar_diff 0.1\n"));
            fill(0, ti_vect::U_G3, mesh::INDX_U_TO_EL);
            fill(1, ti_vect::V_G1, mesh::INDX_V_TO_EL);
            fill(3, ti_vect::P_G, mesh::INDX_P_TO_EL);
            fill(4, ti_vect::S_G2, mesh::INDX_S_TO_EL);
            captured([] { saveload::SAVE_NEW("ff_out.dat", false, 0, false); });
            file = read_file("ff_out.dat");
        }
        Case c(rectangle_mesh(3, 2), rectangle_cfg(to, "gvar_scalar_diff 0.1\n"));
        write_file("ff_in.dat", file);
        const LoadResult r = load("ff_in.dat");
        EXPECT_EQ(r.status, 0);
        // The line names the polynomial degrees (one less than the nodes per
        // side that the file and the run count) and the node counts.
        const std::string line = "       Mismatch in element polynomial degree - data fields will be interpolated "
                                 "from element degree " + std::to_string(from - 1) + " to " +
                                 std::to_string(to - 1) + " (" + std::to_string(from) + " to " +
                                 std::to_string(to) + " nodes per element side).";
        EXPECT_NE(std::find(r.lines.begin(), r.lines.end(), line), r.lines.end());
        struct Check {
            int var;
            const core::Array<double, 1>& f;
            const core::Array<int, 1>& to_el;
        };
        for (const Check& k : {Check{0, ti_vect::U_G3, mesh::INDX_U_TO_EL}, Check{1, ti_vect::V_G1, mesh::INDX_V_TO_EL},
                               Check{3, ti_vect::P_G, mesh::INDX_P_TO_EL}, Check{4, ti_vect::S_G2, mesh::INDX_S_TO_EL}}) {
            ASSERT_EQ(k.f.size(), k.to_el.size());
            double err = 0.0;
            for (int d = 1; d <= k.f.size(); ++d)
                err = std::max(err, std::fabs(k.f(d) - poly(k.var, mesh::LOCAL_X(k.to_el(d)), mesh::LOCAL_Y(k.to_el(d)))));
            EXPECT_LT(err, 1e-12) << "variable " << k.var;
        }
    }
}

// Complex records are carried to the new order part by part.
TEST(Reinterpolation, ComplexPartsAtAnotherElementOrder) {
    auto poly = [](double x, double y) { return x * x * y - 0.5 * y + 1.0; };
    Bytes file;
    int nel_nodes_old = 0;
    {
        Case c(rectangle_mesh(2, 1), rectangle_cfg(4));
        nel_nodes_old = mesh::NEL_NODES;
        std::vector<double> values;
        for (int i = 1; i <= mesh::NEL_NODES; ++i) {
            values.push_back(poly(mesh::LOCAL_X(i), mesh::LOCAL_Y(i)));
            values.push_back(-3.0 * poly(mesh::LOCAL_Y(i), mesh::LOCAL_X(i)));
        }
        TaggedFile f;
        f.records = {param(3, mesh::NELEM), param(4, 4), data(0, 2, 2, 1, values)};
        file = encode(f);
    }
    Case c(rectangle_mesh(2, 1), rectangle_cfg(6));
    ASSERT_NE(mesh::NEL_NODES, nel_nodes_old);
    parameters::WVEL_ACTIVE = true;
    ti_vect::ALLOC_FLOW_VECTORS();
    PertFields pert(1, true);
    write_file("c.dat", file);
    ASSERT_EQ(load("c.dat", 1).status, 0);
    double err = 0.0;
    for (int d = 1; d <= mesh::NUMBER_U; ++d) {
        const int at = mesh::INDX_U_TO_EL(d);
        const double x = mesh::LOCAL_X(at), y = mesh::LOCAL_Y(at);
        err = std::max(err, std::fabs(pert.re[0][2](d, 1) - poly(x, y)));
        err = std::max(err, std::fabs(pert.im[0][2](d, 1) + 3.0 * poly(y, x)));
    }
    EXPECT_LT(err, 1e-13);
}
