// The operators' set-up gives the operators of a run of many fields (the
// modes of a spectral-element/Fourier run) one eigenbasis of the elements'
// interiors and each operator and field its diagonal in it; the condensed
// solves through it agree with those through the stored blocks and with the
// uncondensed system, and runs of one or two operators keep their blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include "condense_support.hpp"
#include "core/parameters.hpp"
#include "mesh/mesh.hpp"
#include "operators/element.hpp"
#include "operators/element_orders.hpp"
#include "operators/element_setup.hpp"
#include "operators/interior_eigen.hpp"
#include "operators/static_condensation.hpp"
#include "setup_support.hpp"

using namespace setup_test;
namespace el = element;

namespace {

std::vector<double> wavy(int n, double phase) {
    std::vector<double> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) v[static_cast<size_t>(i)] = std::sin(phase + 0.37 * i) + 0.1 * (i % 7);
    return v;
}

class EigenSetup : public testing::Test {
protected:
    void SetUp() override {
        saved_threads_ = parameters::NUM_THREADS;
        saved_allowed_ = static_condensation::eigen_form_allowed;
        static_condensation::eigen_form_allowed = true;
    }
    void TearDown() override {
        static_condensation::eigen_form_allowed = saved_allowed_;
        parameters::NUM_THREADS = saved_threads_;
        reset_run();
    }

private:
    int saved_threads_ = 1;
    bool saved_allowed_ = false;
};

// The disc of four curved elements round a square core at N 9 (49 interior
// nodes), walls round it and a pressure condition on half of it.
const std::string DISC_CASE = "gvar_n 9\ngvar_curve 1\ngvar_curve 2\nbtag 1 vel 1 0.0 0.0\nbtag 2 vel 1 0.0 0.0\n"
                              "btag 2 p 1 0.0\n";

void start_fourier_disc(int nplanes) {
    start_up(disc_mesh(), DISC_CASE);
    parameters::ORDER_VELOCITY = 1;
    parameters::ORDER_PRESSURE = 0;
    parameters::RKV = 3.0;
    parameters::DT = 1.0;
    parameters::FOURIER_ACTIVE = true;
    parameters::NPLANES = nplanes;
    parameters::SEF_SPAN = 4.0;
    parameters::NUM_THREADS = 1;
}

// The complex solve of every field's p, u and w with right-hand sides and
// Dirichlet values of the field's own, real and imaginary parts flat.
std::vector<std::vector<double>> field_solutions() {
    std::vector<std::vector<double>> out;
    for (int k = el::FIELDS_STARTINDEX; k <= el::NFIELDS_REDUCED; ++k)
        for (char var : {'p', 'u', 'w'}) {
            const OperatorSet s = operator_set(var, k);
            const auto re = wavy(s.NUMBER, 0.2 * k + var), im = wavy(s.NUMBER, 1.0 + k);
            std::vector<core::cplx> rhs(static_cast<size_t>(s.NUMBER)), soln(rhs.size(), core::cplx(1e30, 1e30));
            for (size_t i = 0; i < rhs.size(); ++i) rhs[i] = {re[i], im[i]};
            for (int j = 1; j <= s.NMD; ++j) soln[static_cast<size_t>(s.NMH + j - 1)] = {0.5 * re[j], -im[j]};
            solve_complex(var, k, rhs, soln);
            std::vector<double> flat;
            for (const auto& z : soln) {
                flat.push_back(z.real());
                flat.push_back(z.imag());
            }
            out.push_back(flat);
        }
    return out;
}

TEST_F(EigenSetup, FourierModesSolveThroughOneBasisAsThroughTheirBlocks) {
    start_fourier_disc(8);
    static_condensation::eigen_form_allowed = false;
    run_setup();
    ASSERT_EQ(mesh::NI, 49);
    EXPECT_EQ(el::INVLE_I_FIELDS_P.eigenbasis(), nullptr);
    const auto stored = field_solutions();

    start_fourier_disc(8);
    static_condensation::eigen_form_allowed = true;
    run_setup();
    const auto* basis = el::INVLE_I_FIELDS_P.eigenbasis();
    ASSERT_NE(basis, nullptr);
    ASSERT_GE(el::NFIELDS_REDUCED - el::FIELDS_STARTINDEX + 1, 4);
    for (char var : {'p', 'u', 'w'})
        for (int k = el::FIELDS_STARTINDEX; k <= el::NFIELDS_REDUCED; ++k) {
            const OperatorSet s = operator_set(var, k);
            const auto blocks = el::field_slice(*s.inv, k);
            EXPECT_EQ(blocks.EIGEN, basis) << var << " field " << k << ": one basis for every operator";
            EXPECT_EQ(static_cast<long>(blocks.DIAGONAL.size()), static_cast<long>(mesh::NI) * mesh::NELEM);
        }
    // The blocks that the basis replaces are gone.
    using Blocks = core::Array<double, 4>;
    EXPECT_EQ(el::INVLE_I_FIELDS_P.size(), 0);
    for (int e = 1; e <= mesh::NELEM; ++e) EXPECT_EQ(el::INVLE_I_FIELDS_P.block(e, el::FIELDS_STARTINDEX), nullptr);
    for (const Blocks* a : std::initializer_list<const Blocks*>{&el::INVLI_LCT_FIELDS_P, &el::LC_INVLI_FIELDS_P})
        EXPECT_EQ(a->size(), 0);
    const auto eigen = field_solutions();
    ASSERT_EQ(eigen.size(), stored.size());
    for (size_t q = 0; q < eigen.size(); ++q) {
        EXPECT_LT(cx::max_abs_diff(eigen[q], stored[q]) / cx::max_abs(stored[q]), 1e-12) << "system " << q;
        EXPECT_NE(eigen[q], stored[q]) << "system " << q << " took the stored blocks";
    }
}

// Operators of other mass terms than the first operator's (the order ramp's
// Helmholtz operators) get diagonals of their own in the same basis, and
// runs of one field keep their stored blocks.
TEST_F(EigenSetup, OnlyRunsOfManyOperatorBlocksTakeTheBasis) {
    start_up(disc_mesh(), DISC_CASE);
    parameters::ORDER_VELOCITY = 1;
    parameters::RKV = 3.0;
    parameters::DT = 1.0;
    run_setup();
    EXPECT_EQ(el::INVLE_I_FIELDS_P.eigenbasis(), nullptr);
    EXPECT_EQ(el::INVHE_I_FIELDS_U.eigenbasis(), nullptr);
    reset_run();
    start_fourier_disc(8);
    run_setup();
    const auto* basis = el::INVLE_I_FIELDS_P.eigenbasis();
    ASSERT_NE(basis, nullptr);
    EXPECT_EQ(el::INVHE_I_FIELDS_U.eigenbasis(), basis);
    // The diagonals of p and u in one field differ by u's mass term.
    const int k = el::FIELDS_STARTINDEX;
    const auto dp = el::INVLE_I_FIELDS_P.eigen_diagonal(k), du = el::INVHE_I_FIELDS_U.eigen_diagonal(k);
    ASSERT_EQ(dp.size(), du.size());
    for (size_t i = 0; i < dp.size(); i += 7)
        EXPECT_NEAR(1.0 / du[i] - 1.0 / dp[i], parameters::RKV / parameters::DT, 1e-9 * (1.0 / du[i])) << i;
}

// The velocity operators of the lower time orders, built apart from INIT's,
// get the same basis with the diagonals of their own mass terms: the
// reciprocals of their diagonals and of INIT's differ by the difference of
// the Helmholtz constants in every field.
TEST_F(EigenSetup, LowerOrderOperatorsShareTheBasisWithTheirOwnMassTerms) {
    start_up(disc_mesh(), DISC_CASE);
    parameters::ORDER_VELOCITY = 3;
    parameters::ORDER_PRESSURE = 0;
    parameters::RKV = 3.0;
    parameters::DT = 0.5;
    parameters::PERT_ACTIVE = true;
    parameters::NPERT = 3;
    parameters::FLOQ_MODES.deallocate();
    parameters::FLOQ_MODES.allocate(3);
    parameters::FLOQ_MODES(1) = 0.5;
    parameters::FLOQ_MODES(2) = 1.0;
    parameters::FLOQ_MODES(3) = 2.0;
    run_setup();
    const auto* basis = el::INVLE_I_FIELDS_P.eigenbasis();
    ASSERT_NE(basis, nullptr);
    ASSERT_EQ(el::INVHE_I_FIELDS_U.eigenbasis(), basis);
    for (int order : {1, 2}) {
        SCOPED_TRACE("order " + std::to_string(order));
        el::HelmholtzBuild b;
        cx::captured_lines([&] {
            el::BUILD_HELMHOLTZ_OPERATORS(order, 0, el::FIELDS_STARTINDEX, el::NFIELDS_REDUCED, b);
        });
        EXPECT_EQ(b.U.INVHE_I.eigenbasis(), basis);
        const double shift = el::velocity_lambda(order) - el::full_order_velocity_lambda();
        for (int k = el::FIELDS_STARTINDEX; k <= el::NFIELDS_REDUCED; ++k) {
            const auto d = b.U.INVHE_I.eigen_diagonal(k), full = el::INVHE_I_FIELDS_U.eigen_diagonal(k);
            ASSERT_EQ(d.size(), full.size()) << "field " << k;
            ASSERT_FALSE(d.empty()) << "field " << k;
            for (size_t i = 0; i < d.size(); i += 5)
                EXPECT_NEAR(1.0 / d[i] - 1.0 / full[i], shift, 1e-9 * (1.0 / full[i])) << "field " << k << " " << i;
        }
        el::RELEASE_HELMHOLTZ_BUILD(b);
        EXPECT_EQ(b.U.INVHE_I.eigenbasis(), nullptr);
    }
}

} // namespace
