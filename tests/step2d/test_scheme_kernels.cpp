// The time scheme's kernels on their own: the explicit history sum and the
// new level without a viscous substep, for every storage (base vectors,
// perturbation columns, modal columns), grouping, radius weight and axis
// rule at orders 1 to 3, on data polynomial in time, for which the
// backward-differentiation step of order J is exact up to degree J; and the
// refusal of a name or index that no row of the table of fields has.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/array.hpp"
#include "core/parameters.hpp"
#include "mesh/mesh.hpp"
#include "timeint/field_table.hpp"
#include "timeint/neumann_sets.hpp"
#include "timeint/ti_step_scheme.hpp"

namespace {

using cplx = std::complex<double>;
using Vec = core::Array<double, 1>;
using Columns = core::Array<double, 2>;
using Modal = core::Array<cplx, 2>;

constexpr double H = 0.25;  // the time step
constexpr double TOL = 1e-12;

// Entry i (0-based, as doubles) of the data: a polynomial of degree DEGREE
// in t with coefficients that differ from entry to entry.
double poly(long i, int degree, double t) {
    const double c[4] = {0.5 + 0.125 * static_cast<double>(i % 7), 1.0 - 0.25 * static_cast<double>(i % 5),
                         0.375 * static_cast<double>(i % 3) - 0.5, 0.0625 * static_cast<double>(i % 4) + 0.25};
    double v = 0.0, p = 1.0;
    for (int d = 0; d <= degree; ++d, p *= t) v += c[d] * p;
    return v;
}
double dpoly(long i, int degree, double t) {
    const double c[4] = {0.5 + 0.125 * static_cast<double>(i % 7), 1.0 - 0.25 * static_cast<double>(i % 5),
                         0.375 * static_cast<double>(i % 3) - 0.5, 0.0625 * static_cast<double>(i % 4) + 0.25};
    double v = 0.0, p = 1.0;
    for (int d = 1; d <= degree; ++d, p *= t) v += static_cast<double>(d) * c[d] * p;
    return v;
}

// The levels at t = 0 (G2, the newest completed), -H (G1), -2H (G0), the
// explicit term du/dt at the new time H and the exact new value, as doubles.
struct Data {
    std::vector<double> g2, g1, g0, adv, exact;
};
Data data_of(long doubles, int degree) {
    Data d;
    for (long i = 0; i < doubles; ++i) {
        d.g2.push_back(poly(i, degree, 0.0));
        d.g1.push_back(poly(i, degree, -H));
        d.g0.push_back(poly(i, degree, -2.0 * H));
        d.adv.push_back(dpoly(i, degree, H));
        d.exact.push_back(poly(i, degree, H));
    }
    return d;
}

// The time step of the tests, and the axis settings, restored afterwards.
class SchemeKernels : public ::testing::Test {
protected:
    void SetUp() override {
        dt = parameters::DT, axisymmetric = parameters::AXISYMMETRIC, ndim = mesh::NDIM;
        parameters::DT = H;
        mesh::NDIM = 2;
    }
    void TearDown() override {
        parameters::DT = dt, parameters::AXISYMMETRIC = axisymmetric, mesh::NDIM = ndim;
    }
    double dt = 0.0;
    bool axisymmetric = false;
    int ndim = 2;
};

enum class Storage { BASE, COLUMN, MODAL };
const char* name_of(Storage s) { return s == Storage::BASE ? "base" : s == Storage::COLUMN ? "column" : "modal"; }

// Storage for one field of N rows: four levels (newest first, as the
// scheme's records hold them), GI and the explicit term, column K = 2 of
// three for the column and modal storages.
struct Field {
    static constexpr int K = 2;
    Storage storage;
    long n;
    Vec real[4], gi, adv;
    Columns cols[4], col_gi;
    Modal modes[4], modal_gi;
    std::vector<double> col_adv;
    std::vector<cplx> modal_adv;

    Field(Storage s, long rows, const Data& d) : storage(s), n(rows) {
        for (int j = 0; j < 4; ++j) {
            real[j] = Vec(rows), cols[j] = Columns(rows, 3), modes[j] = Modal(rows, 3);
            real[j].fill(77.0), cols[j].fill(77.0), modes[j].fill(cplx(77.0, 77.0));
        }
        gi = Vec(rows), adv = Vec(rows), col_gi = Columns(rows, 1), modal_gi = Modal(rows, 1);
        const std::vector<double>* levels[3] = {&d.g2, &d.g1, &d.g0};
        for (long i = 1; i <= rows; ++i) {
            for (int j = 1; j <= 3; ++j) {
                const std::vector<double>& g = *levels[j - 1];
                real[j](i) = g[static_cast<size_t>(i - 1)];
                cols[j](i, K) = g[static_cast<size_t>(i - 1)];
                modes[j](i, K) = cplx(g[static_cast<size_t>(2 * (i - 1))], g[static_cast<size_t>(2 * i - 1)]);
            }
            adv(i) = d.adv[static_cast<size_t>(i - 1)];
            col_adv.push_back(d.adv[static_cast<size_t>(i - 1)]);
            modal_adv.push_back(cplx(d.adv[static_cast<size_t>(2 * (i - 1))], d.adv[static_cast<size_t>(2 * i - 1)]));
        }
    }

    ti_step::HistoryTerms terms() {
        switch (storage) {
        case Storage::BASE: return ti_step::BASE_SUM(gi, real[1], real[2], real[3], adv);
        case Storage::COLUMN:
            return ti_step::COLUMN_SUM(col_gi.col(1), cols[1], cols[2], cols[3], K,
                                       core::View1<const double>(col_adv.data(), static_cast<long>(n)));
        default:
            return ti_step::MODAL_SUM(modal_gi.col(1), modes[1], modes[2], modes[3], K,
                                      core::View1<const cplx>(modal_adv.data(), static_cast<long>(n)));
        }
    }
    int width() const { return storage == Storage::MODAL ? 2 : 1; }
    // Double c of row i (1-based) of GI and of the new level.
    double gi_at(long i, int c) const {
        if (storage == Storage::BASE) return gi(i);
        if (storage == Storage::COLUMN) return col_gi(i, 1);
        return c == 0 ? modal_gi(i, 1).real() : modal_gi(i, 1).imag();
    }
    double new_at(long i, int c) const {
        if (storage == Storage::BASE) return real[0](i);
        if (storage == Storage::COLUMN) return cols[0](i, K);
        return c == 0 ? modes[0](i, K).real() : modes[0](i, K).imag();
    }
};

TEST_F(SchemeKernels, HistorySumsOverTheNewLevelWeightAreExactOnPolynomialsOfTheOrder) {
    const long n = 11;
    Vec radius(n - 3);  // shorter than the field: the last rows are not weighted
    for (long i = 1; i <= radius.size(); ++i) radius(i) = 0.5 + 0.25 * static_cast<double>(i);
    for (Storage storage : {Storage::BASE, Storage::COLUMN, Storage::MODAL})
        for (bool with_radius : {false, true})
            for (int order = 1; order <= 3; ++order) {
                SCOPED_TRACE(std::string(name_of(storage)) + (with_radius ? " with radius" : "") + " order " +
                             std::to_string(order));
                const Data d = data_of(2 * n, order);
                Field f(storage, n, d);
                ti_step::HistoryTerms t = f.terms();
                if (with_radius) t = ti_step::WITH_RADIUS(t, radius);
                ti_step::HISTORY_SUMS({t}, order);
                const double gamma = ti_step::new_level_weight(order);
                for (long i = 1; i <= n; ++i)
                    for (int c = 0; c < f.width(); ++c) {
                        const double r = with_radius && i <= radius.size() ? radius(i) : 1.0;
                        const double exact = d.exact[static_cast<size_t>((i - 1) * f.width() + c)];
                        EXPECT_NEAR(f.gi_at(i, c) / gamma, r * exact, TOL) << "row " << i << " part " << c;
                    }
                // The same entries by blocks on three threads' shares and by
                // ranges have the same bits.
                std::vector<double> whole;
                for (long i = 1; i <= n; ++i)
                    for (int c = 0; c < f.width(); ++c) whole.push_back(f.gi_at(i, c));
                Field g(storage, n, d);
                ti_step::HistoryTerms u = g.terms();
                if (with_radius) u = ti_step::WITH_RADIUS(u, radius);
                for (int b = 0; b < 3; ++b) ti_step::HISTORY_SUM_BLOCK(u, order, b, 3);
                Field h(storage, n, d);
                ti_step::HistoryTerms v = h.terms();
                if (with_radius) v = ti_step::WITH_RADIUS(v, radius);
                ti_step::HISTORY_SUM_RANGE(v, order, 1, 4);
                ti_step::HISTORY_SUM_RANGE(v, order, 5, n + 3);  // clamped to the field
                size_t k = 0;
                for (long i = 1; i <= n; ++i)
                    for (int c = 0; c < f.width(); ++c, ++k) {
                        EXPECT_EQ(g.gi_at(i, c), whole[k]) << "block, row " << i;
                        EXPECT_EQ(h.gi_at(i, c), whole[k]) << "range, row " << i;
                    }
            }
}

// The new level without a viscous substep, planar and axisymmetric: GI
// carries the factor r where the axis rule runs, the axis rows take the
// unweighted history sum, a perturbation field's Dirichlet rows are 0 and a
// base field's keep the new level's values, and a mode's axis rows past its
// free count are 0.
TEST_F(SchemeKernels, NewLevelWithoutViscousSubstepIsExactOffAndOnTheAxis) {
    const long n = 9;
    const int nmh = 3, nbndry = 5;  // Dirichlet rows 4 and 5
    // Rows 1 and 7 on the axis (r = 0); the mode's free count 3 leaves row 7
    // beyond it.
    core::Array<bool, 1> mask(n);
    Vec r(n), one_on_r(n);
    core::Array<int, 1> held(3);
    held.fill(3);
    for (long i = 1; i <= n; ++i) {
        mask(i) = i == 1 || i == 7;
        r(i) = mask(i) ? 0.0 : 0.25 * static_cast<double>(i);
        one_on_r(i) = mask(i) ? 0.0 : 1.0 / r(i);
    }
    field_table::FieldRow row;
    row.LETTER = 'u';
    row.RADIAL_MASK = &mask, row.ONE_ON_R = &one_on_r, row.RADIUS = &r, row.NMH_FIELDS = &held;
    const int number = static_cast<int>(n);
    for (Storage storage : {Storage::BASE, Storage::COLUMN, Storage::MODAL})
        for (bool axis : {false, true})
            for (int order = 1; order <= 3; ++order) {
                SCOPED_TRACE(std::string(name_of(storage)) + (axis ? " axisymmetric" : " planar") + " order " +
                             std::to_string(order));
                parameters::AXISYMMETRIC = axis;
                const Data d = data_of(2 * n, order);
                Field f(storage, n, d);
                ti_step::SchemeField F;
                F.ROW = &row, F.NMH = &nmh, F.NBNDRY = &nbndry, F.NUMBER = &number;
                for (int j = 0; j < 4; ++j) F.REAL[j] = &f.real[j], F.COLUMNS[j] = &f.cols[j], F.MODAL[j] = &f.modes[j];
                ti_step::HistoryTerms t = f.terms();
                // Base and perturbation fields are weighted by r in the sum,
                // a modal field here too (WEIGHTED).
                if (axis) t = ti_step::WITH_RADIUS(t, r);
                ti_step::HISTORY_SUMS({t}, order);
                switch (storage) {
                case Storage::BASE: ti_step::NEW_LEVEL_WITHOUT_VISCOUS_SUBSTEP(F, f.gi, f.adv, order); break;
                case Storage::COLUMN:
                    ti_step::NEW_LEVEL_WITHOUT_VISCOUS_SUBSTEP(
                        F, Field::K, core::View1<const double>(f.col_gi.col(1).data(), n),
                        core::View1<const double>(f.col_adv.data(), n), order);
                    break;
                case Storage::MODAL:
                    ti_step::NEW_LEVEL_WITHOUT_VISCOUS_SUBSTEP(
                        F, Field::K, core::View1<const cplx>(f.modal_gi.col(1).data(), n),
                        core::View1<const cplx>(f.modal_adv.data(), n), nullptr, true, order);
                    break;
                }
                for (long i = 1; i <= n; ++i)
                    for (int c = 0; c < f.width(); ++c) {
                        const double exact = d.exact[static_cast<size_t>((i - 1) * f.width() + c)];
                        double expected = exact;
                        if (i > nmh && i <= nbndry) expected = storage == Storage::COLUMN ? 0.0 : 77.0;
                        else if (axis && storage == Storage::MODAL && mask(i) && i > held(Field::K)) expected = 0.0;
                        EXPECT_NEAR(f.new_at(i, c), expected, TOL) << "row " << i << " part " << c;
                    }
            }
}

// A modal field's projected pressure gradient reaches the axis rows alone:
// there the new level is the history sum less DT times the gradient.
TEST_F(SchemeKernels, AModalFieldsPressureGradientReachesOnlyItsAxisRows) {
    const long n = 6;
    const int nmh = 6, nbndry = 6, number = 6;
    core::Array<bool, 1> mask(n);
    Vec r(n), one_on_r(n);
    core::Array<int, 1> held(3);
    held.fill(static_cast<int>(n));
    for (long i = 1; i <= n; ++i) {
        mask(i) = i <= 2;
        r(i) = mask(i) ? 0.0 : static_cast<double>(i);
        one_on_r(i) = mask(i) ? 0.0 : 1.0 / r(i);
    }
    field_table::FieldRow row;
    row.RADIAL_MASK = &mask, row.ONE_ON_R = &one_on_r, row.RADIUS = &r, row.NMH_FIELDS = &held;
    parameters::AXISYMMETRIC = true;
    for (int order = 1; order <= 3; ++order) {
        const Data d = data_of(2 * n, order);
        Field f(Storage::MODAL, n, d);
        ti_step::SchemeField F;
        F.ROW = &row, F.NMH = &nmh, F.NBNDRY = &nbndry, F.NUMBER = &number;
        for (int j = 0; j < 4; ++j) F.MODAL[j] = &f.modes[j];
        ti_step::HISTORY_SUMS({ti_step::WITH_RADIUS(f.terms(), r)}, order);
        std::vector<cplx> grad(static_cast<size_t>(n), cplx(2.0, -4.0));
        ti_step::NEW_LEVEL_WITHOUT_VISCOUS_SUBSTEP(F, Field::K, core::View1<const cplx>(f.modal_gi.col(1).data(), n),
                                                   core::View1<const cplx>(f.modal_adv.data(), n), grad.data(), true,
                                                   order);
        const double gamma = ti_step::new_level_weight(order);
        for (long i = 1; i <= n; ++i)
            for (int c = 0; c < 2; ++c) {
                const double g = c == 0 ? 2.0 : -4.0;
                const double exact = d.exact[static_cast<size_t>(2 * (i - 1) + c)];
                EXPECT_NEAR(f.new_at(i, c), mask(i) ? exact - H * g / gamma : exact, TOL)
                    << "order " << order << " row " << i;
            }
    }
}

TEST(FieldTable, ANameOrIndexNoRowHasIsAnError) {
    EXPECT_EQ(field_table::ROW_INDEX('q'), -1);
    EXPECT_THROW(field_table::ROW('q'), std::invalid_argument);
    EXPECT_THROW(ti_step::BASE_FIELD('x'), std::invalid_argument);
    EXPECT_THROW(ti_step::MODAL_FIELD(' '), std::invalid_argument);
    EXPECT_THROW(ti_step::PERT_FIELD('p', 0), std::invalid_argument);
    EXPECT_THROW(ti_step::PERT_FIELD('u', 2), std::invalid_argument);
    for (int k : {-1, ti_step::PERT_FIELDS}) EXPECT_THROW(ti_step::PERT_FIELD(k), std::out_of_range);
    EXPECT_THROW(ti_initialization::BC_SET(static_cast<ti_initialization::BC_SET_KIND>(12)), std::out_of_range);
}

// The history counts the scheme alone writes: kept within 1..3, one more
// level a step up to the full history, a frozen base at its newest level, a
// change of DT a fresh start, and the perturbation fields' ramp asked for
// once and taken by the next call.
TEST(HistoryCounts, TheSchemesWritersKeepEachCountWithinTheFullHistory) {
    struct Saved {
        int base = parameters::BASE_HISTORY_LEVELS, scalar = parameters::SCALAR_HISTORY_LEVELS,
            pert = parameters::PERT_HISTORY_LEVELS;
        double dt = parameters::DT, history_dt = parameters::BASE_HISTORY_DT;
        bool ramp = parameters::ORDER_RAMP_UP, symmetry = parameters::SYMMETRY_BC_ACTIVE;
        ~Saved() {
            parameters::BASE_HISTORY_LEVELS = base, parameters::SCALAR_HISTORY_LEVELS = scalar;
            parameters::PERT_HISTORY_LEVELS = pert, parameters::DT = dt, parameters::BASE_HISTORY_DT = history_dt;
            parameters::ORDER_RAMP_UP = ramp, parameters::SYMMETRY_BC_ACTIVE = symmetry;
        }
    } saved;
    parameters::SYMMETRY_BC_ACTIVE = false;
    parameters::DT = 0.02;
    struct Case {
        int velocity, scalar, held_velocity, held_scalar;
    };
    for (const Case& c : {Case{0, 5, 1, 3}, Case{2, 1, 2, 1}, Case{3, 3, 3, 3}, Case{-4, 2, 1, 2}}) {
        ti_step::SET_BASE_HISTORY(c.velocity, c.scalar);
        EXPECT_EQ(parameters::BASE_HISTORY_LEVELS, c.held_velocity) << c.velocity;
        EXPECT_EQ(parameters::SCALAR_HISTORY_LEVELS, c.held_scalar) << c.scalar;
        EXPECT_EQ(parameters::BASE_HISTORY_DT, parameters::DT);
    }
    ti_step::SET_BASE_HISTORY(1, 2);
    const int after[4][2] = {{2, 3}, {3, 3}, {3, 3}, {3, 3}};
    for (const auto& levels : after) {
        ti_step::ADVANCE_BASE_HISTORY(false);
        EXPECT_EQ(parameters::BASE_HISTORY_LEVELS, levels[0]);
        EXPECT_EQ(parameters::SCALAR_HISTORY_LEVELS, levels[1]);
    }
    ti_step::ADVANCE_BASE_HISTORY(true);
    EXPECT_EQ(parameters::BASE_HISTORY_LEVELS, 1);
    EXPECT_EQ(parameters::SCALAR_HISTORY_LEVELS, 1);
    // The same DT keeps the history, another starts it afresh.
    ti_step::SET_BASE_HISTORY(3, 3);
    ti_step::CHECK_BASE_HISTORY_SPACING();
    EXPECT_EQ(parameters::BASE_HISTORY_LEVELS, 3);
    parameters::DT = 0.01;
    ti_step::CHECK_BASE_HISTORY_SPACING();
    EXPECT_EQ(parameters::BASE_HISTORY_LEVELS, 1);
    EXPECT_EQ(parameters::SCALAR_HISTORY_LEVELS, 1);
    EXPECT_EQ(parameters::BASE_HISTORY_DT, 0.01);
    // The perturbation fields: the ramp asked for restarts them at the call's
    // start only, once.
    parameters::PERT_HISTORY_LEVELS = 3;
    ti_step::RAMP_UP_TAKEN();
    ti_step::RAMP_UP_AT_CALL_START();
    EXPECT_EQ(parameters::PERT_HISTORY_LEVELS, 3);
    ti_step::RAMP_UP_NEXT_CALL();
    ti_step::RAMP_UP_AT_CALL_START();
    EXPECT_EQ(parameters::PERT_HISTORY_LEVELS, 1);
    for (int expected : {2, 3, 3}) {
        ti_step::ADVANCE_PERT_HISTORY();
        EXPECT_EQ(parameters::PERT_HISTORY_LEVELS, expected);
    }
    ti_step::RAMP_UP_TAKEN();
    ti_step::RAMP_UP_AT_CALL_START();
    EXPECT_EQ(parameters::PERT_HISTORY_LEVELS, 3);
}

// The pressure condition's du/dt weights: those of the step's velocity
// order, the full order for 0; at order J, applied to the three newest
// completed levels (G2, G1, G0), they give DT du/dt at the new time exactly
// for polynomials of degree J - 1 (order 1 drops the term).
TEST(PressureRateWeights, EachOrderGivesTheRateAtTheNewTimeOfPolynomialsOfOneDegreeLess) {
    const int order = parameters::ORDER_VELOCITY;
    for (int J = 1; J <= 3; ++J) {
        const ti_step::PressureRate w = ti_step::PRESSURE_RATE_WEIGHTS(J);
        // Levels at t = 0, -1, -2 (a unit step), the new time 1: the rate of
        // t^d there is d.
        for (int d = 0; d < J; ++d) {
            auto f = [d](double t) { return std::pow(t, d); };
            const double rate = w.D0 * f(0.0) + w.D1 * f(-1.0) + w.D2 * f(-2.0);
            EXPECT_NEAR(rate, static_cast<double>(d), 1e-14) << "order " << J << " degree " << d;
        }
    }
    const ti_step::PressureRate full = ti_step::PRESSURE_RATE_WEIGHTS(0), top = ti_step::PRESSURE_RATE_WEIGHTS(order);
    EXPECT_EQ(full.D0, top.D0);
    EXPECT_EQ(full.D1, top.D1);
    EXPECT_EQ(full.D2, top.D2);
}

} // namespace
