// Step helpers: rotation of the history handles, extrapolated estimates,
// largest changes, the progress line and the divergence checks the step
// driver runs.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/parameters.hpp"
#include "core/array.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "timeint/ti_step.hpp"
#include "timeint/ti_step_driver.hpp"
#include "timeint/ti_step_scheme.hpp"
#include "timeint/ti_vect.hpp"

namespace {

using Vec = core::Array<double, 1>;
constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double HUGE_FINITE = std::numeric_limits<double>::max();

Vec filled(int n, double first) {
    Vec v(n);
    for (int k = 1; k <= n; ++k) v(k) = first + 0.125 * k;
    return v;
}


TEST(HistoryRotation, HandlesMoveBackOneLevelWithoutCopyingAndFourRotationsRestoreThem) {
    Vec g3 = filled(7, 3.0), g2 = filled(7, 2.0), g1 = filled(7, 1.0), g0 = filled(7, 0.0);
    const double* p3 = g3.data();
    const double* p2 = g2.data();
    const double* p1 = g1.data();
    const double* p0 = g0.data();
    std::vector<double> old3(g3.begin(), g3.end());

    ti_step::SHIFT_PTRS_BACK_VECT(g3, g2, g1, g0);
    EXPECT_EQ(g3.data(), p0);
    EXPECT_EQ(g2.data(), p3);
    EXPECT_EQ(g1.data(), p2);
    EXPECT_EQ(g0.data(), p1);
    for (int k = 1; k <= 7; ++k) EXPECT_EQ(g2(k), old3[static_cast<size_t>(k - 1)]);

    for (int r = 0; r < 3; ++r) ti_step::SHIFT_PTRS_BACK_VECT(g3, g2, g1, g0);
    EXPECT_EQ(g3.data(), p3);
    EXPECT_EQ(g2.data(), p2);
    EXPECT_EQ(g1.data(), p1);
    EXPECT_EQ(g0.data(), p0);
    for (int k = 1; k <= 7; ++k) EXPECT_EQ(g3(k), old3[static_cast<size_t>(k - 1)]);
}

TEST(HistoryRotation, ExtentsTravelWithTheirBlocks) {
    core::Array<double, 2> a3(4, 3), a2(5, 3), a1(0, 3), a0(2, 1);
    const double* p0 = a0.data();
    ti_step::SHIFT_PTRS_BACK_ARRAY(a3, a2, a1, a0);
    EXPECT_EQ(a3.data(), p0);
    EXPECT_EQ(a3.extent(1), 2);
    EXPECT_EQ(a3.extent(2), 1);
    EXPECT_EQ(a2.extent(1), 4);
    EXPECT_EQ(a1.extent(1), 5);
    EXPECT_EQ(a0.extent(1), 0);
    EXPECT_EQ(a0.extent(2), 3);
}

// Levels of f(t) at t = 1, 0, -1 (G2, G1, G0) and the value at t = 2.
struct Levels {
    Vec g2, g1, g0, at_new;
};
template <typename F>
Levels levels_of(int n, F f) {
    Levels l{Vec(n), Vec(n), Vec(n), Vec(n)};
    for (int k = 1; k <= n; ++k) {
        l.g2(k) = f(k, 1.0);
        l.g1(k) = f(k, 0.0);
        l.g0(k) = f(k, -1.0);
        l.at_new(k) = f(k, 2.0);
    }
    return l;
}

TEST(Extrapolation, EachOrderIsExactForPolynomialsOfOneDegreeLess) {
    const int n = 9;
    auto constant = [](int k, double) { return 0.75 * k - 2.0; };
    auto linear = [](int k, double t) { return 0.5 * k + (k - 4.0) * t; };
    auto quadratic = [](int k, double t) { return 1.0 + k * t - 0.25 * k * t * t; };
    struct Case {
        int order;
        Levels levels;
    };
    std::vector<Case> cases;
    cases.push_back({1, levels_of(n, constant)});
    cases.push_back({2, levels_of(n, constant)});
    cases.push_back({2, levels_of(n, linear)});
    cases.push_back({3, levels_of(n, linear)});
    cases.push_back({3, levels_of(n, quadratic)});
    for (auto& c : cases) {
        Vec est(n);
        est.fill(123.0);
        // No Dirichlet block: NMH = NBNDRY.
        ti_step::EXTRAPOLATE_ESTIMATE(est.view(), c.levels.g2, c.levels.g1, c.levels.g0, c.order, 4, 4);
        for (int k = 1; k <= n; ++k) EXPECT_EQ(est(k), c.levels.at_new(k)) << "order " << c.order << " k " << k;
    }
}

TEST(Extrapolation, OrderOneGivesTheNewestLevelAndUnusedLevelsAreNotRead) {
    const int n = 6;
    Vec g2 = filled(n, 0.1), nan_level(n);
    nan_level.fill(NaN);
    Vec est(n);
    ti_step::EXTRAPOLATE_ESTIMATE(est.view(), g2, nan_level, nan_level, 1, 0, 0);
    for (int k = 1; k <= n; ++k) EXPECT_EQ(est(k), g2(k));
    Vec g1 = filled(n, 0.3);
    ti_step::EXTRAPOLATE_ESTIMATE(est.view(), g2, g1, nan_level, 2, 0, 0);
    for (int k = 1; k <= n; ++k) EXPECT_EQ(est(k), 2.0 * g2(k) - g1(k));
}

TEST(Extrapolation, DirichletBlockIsTheNewestLevelBitForBit) {
    // Older levels that differ from the newest: only the free and interior
    // entries follow the extrapolation.
    const int n = 8, nmh = 2, nbndry = 5;
    Vec g2(n), g1(n), g0(n), est(n);
    for (int k = 1; k <= n; ++k) {
        g2(k) = 0.1 * k + 1.0 / 3.0;
        g1(k) = g2(k) / 7.0;
        g0(k) = std::sqrt(g2(k));
    }
    ti_step::EXTRAPOLATE_ESTIMATE(est.view(), g2, g1, g0, 3, nmh, nbndry);
    for (int k = 1; k <= n; ++k) {
        if (k > nmh && k <= nbndry)
            EXPECT_EQ(est(k), g2(k)) << k;
        else
            EXPECT_NEAR(est(k), 3.0 * g2(k) - 3.0 * g1(k) + g0(k), 1e-14) << k;
    }
}

TEST(Extrapolation, PartsOnATeamGiveTheBitsOfOnePartAtATimeOnOneThread) {
    // Two parts of different lengths whose Dirichlet blocks straddle the
    // threads' blocks of entries; third order, every level read.
    struct Part {
        int n, nmh, nbndry;
    };
    const Part parts[2] = {{37, 5, 20}, {53, 0, 13}};
    Vec g2[2], g1[2], g0[2], team_est[2], alone_est[2];
    for (int p = 0; p < 2; ++p) {
        const int n = parts[p].n;
        g2[p].allocate(n);
        g1[p].allocate(n);
        g0[p].allocate(n);
        team_est[p].allocate(n);
        alone_est[p].allocate(n);
        for (int k = 1; k <= n; ++k) {
            g2[p](k) = std::sin(0.37 * k + p);
            g1[p](k) = g2[p](k) / 3.0 + 0.1;
            g0[p](k) = std::sqrt(static_cast<double>(k));
        }
    }
    const int threads = parameters::NUM_THREADS;
    parameters::NUM_THREADS = 1;
    for (int p = 0; p < 2; ++p)
        ti_step::EXTRAPOLATE_ESTIMATE(alone_est[p].view(), g2[p], g1[p], g0[p], 3, parts[p].nmh, parts[p].nbndry);
    parameters::NUM_THREADS = 4;
    ti_step::EXTRAPOLATE_ESTIMATES({{team_est[0].view(), &g2[0], &g1[0], &g0[0], parts[0].nmh, parts[0].nbndry},
                                    {team_est[1].view(), &g2[1], &g1[1], &g0[1], parts[1].nmh, parts[1].nbndry}},
                                   3);
    parameters::NUM_THREADS = threads;
    for (int p = 0; p < 2; ++p)
        for (int k = 1; k <= parts[p].n; ++k) {
            EXPECT_EQ(team_est[p](k), alone_est[p](k)) << "part " << p << " k " << k;
            if (k > parts[p].nmh && k <= parts[p].nbndry) { EXPECT_EQ(team_est[p](k), g2[p](k)) << k; }
        }
}

// Copies of an estimate have its bits, whichever way they are written: one
// copy (in the estimate's own pass), two, or one that is a level read (which
// then receives the estimate only after it has been read), on one thread
// and on a team; the estimate itself has the bits of one made without
// copies.
TEST(Extrapolation, CopiesHaveTheEstimatesBitsAndLeaveItAsItIs) {
    const int n = 61, nmh = 7, nbndry = 25;
    auto levels = [&](Vec& g2, Vec& g1, Vec& g0) {
        g2.deallocate();
        g1.deallocate();
        g0.deallocate();
        g2.allocate(n);
        g1.allocate(n);
        g0.allocate(n);
        for (int k = 1; k <= n; ++k) {
            g2(k) = std::sin(0.41 * k) + 1.0 / 3.0;
            g1(k) = g2(k) / 7.0 - 0.2;
            g0(k) = std::sqrt(static_cast<double>(k));
        }
    };
    struct Case {
        const char* name;
        int copies;         // 1 or 2
        bool into_level;    // the first copy is the newest level g2
    };
    const Case cases[] = {{"one copy", 1, false}, {"two copies", 2, false}, {"one copy into a level read", 1, true}};
    const int threads = parameters::NUM_THREADS;
    for (int order : {1, 2, 3})
        for (int team : {1, 4})
            for (const Case& c : cases) {
                SCOPED_TRACE(testing::Message() << c.name << ", order " << order << ", " << team << " threads");
                Vec g2, g1, g0, plain(n), est(n), a(n), b(n);
                levels(g2, g1, g0);
                parameters::NUM_THREADS = team;
                ti_step::EXTRAPOLATE_ESTIMATE(plain.view(), g2, g1, g0, order, nmh, nbndry);
                ti_step::Extrapolation part{est.view(), &g2, &g1, &g0, nmh, nbndry};
                part.COPIES[0] = c.into_level ? g2.data() : a.data();
                if (c.copies == 2) part.COPIES[1] = b.data();
                ti_step::EXTRAPOLATE_ESTIMATES({part}, order);
                parameters::NUM_THREADS = threads;
                for (int k = 1; k <= n; ++k) {
                    ASSERT_EQ(est(k), plain(k)) << k;
                    EXPECT_EQ(c.into_level ? g2(k) : a(k), plain(k)) << k;
                    if (c.copies == 2) { EXPECT_EQ(b(k), plain(k)) << k; }
                }
            }
}

// One step of the time scheme for a base velocity whose estimate goes to its
// own storage with copies (one of them the newest level after the rotation)
// and a scalar estimated in place at its own order, with the boundary values
// of the new time: the levels move back by one, the estimates take each
// field's order and the Dirichlet block of the previous level, and TIME moves
// by DT (back when stepping backward).
TEST(SchemeStep, RotatesEstimatesAtEachFieldsOrderAndCopiesIntoTheRotatedLevel) {
    using namespace ti_vect;
    const int n = 6;
    auto value = [](int level, int k) { return 1.0 + 0.5 * k + 0.25 * level * k; };  // linear in time
    auto fill_levels = [&](Vec& g3, Vec& g2, Vec& g1, Vec& g0) {
        Vec* levels[4] = {&g0, &g1, &g2, &g3};
        for (int l = 0; l < 4; ++l) {
            levels[l]->deallocate();
            levels[l]->allocate(n);
            for (int k = 1; k <= n; ++k) (*levels[l])(k) = value(l, k);
        }
    };
    fill_levels(U_G3, U_G2, U_G1, U_G0);
    fill_levels(S_G3, S_G2, S_G1, S_G0);
    const int nmh_u = mesh::NMH_U, nbndry_u = mesh::NBNDRY_U, nmh_s = mesh::NMH_S, nbndry_s = mesh::NBNDRY_S;
    const int transient_u = parameters::NUM_TRANSIENT_DIRICHLET_U, transient_s = parameters::NUM_TRANSIENT_DIRICHLET_S;
    mesh::NMH_U = 1, mesh::NBNDRY_U = 3, mesh::NMH_S = 2, mesh::NBNDRY_S = 4;
    parameters::NUM_TRANSIENT_DIRICHLET_U = parameters::NUM_TRANSIENT_DIRICHLET_S = 0;
    const int levels_v = parameters::BASE_HISTORY_LEVELS, levels_s = parameters::SCALAR_HISTORY_LEVELS;
    const bool scalar = parameters::SCALAR_ACTIVE, pert = parameters::PERT_ACTIVE;
    parameters::BASE_HISTORY_LEVELS = 3;   // the velocity at the full order (linear data: exact)
    parameters::SCALAR_HISTORY_LEVELS = 1; // the scalar at order 1: the newest level
    parameters::SCALAR_ACTIVE = true;
    parameters::PERT_ACTIVE = false;
    const double* storage_g0 = U_G0.data();
    const double* storage_g3 = U_G3.data();
    Vec est(n), copy(n);
    est.fill(-1.0);
    copy.fill(-1.0);
    ti_step::SchemeEntry entries[2] = {{&ti_step::BASE_FIELD('u'), true, true, true, est.view()},
                                       {&ti_step::BASE_FIELD('s'), true, true, true}};
    entries[0].COPY = copy.data();
    entries[0].COPY_INTO_NEW_LEVEL = true;
    parameters::TIME = 2.0;
    const ti_step::SchemeOrders orders = ti_step::SCHEME_STEP(false, {}, entries);
    EXPECT_EQ(parameters::TIME, 2.0 - parameters::DT);
    EXPECT_EQ(orders.SCALAR, parameters::SCALAR_ORDER_WITH(1));
    EXPECT_EQ(U_G3.data(), storage_g0);
    EXPECT_EQ(U_G2.data(), storage_g3);
    for (int k = 1; k <= n; ++k) {
        // The previous levels keep their values; the estimate of the
        // velocity is the linear extrapolation off the Dirichlet block.
        EXPECT_EQ(U_G2(k), value(3, k)) << k;
        EXPECT_EQ(U_G0(k), value(1, k)) << k;
        const bool dirichlet_u = k > 1 && k <= 3;
        EXPECT_NEAR(est(k), dirichlet_u ? value(3, k) : value(4, k), 1e-13) << k;
        EXPECT_EQ(copy(k), est(k)) << k;
        EXPECT_EQ(U_G3(k), est(k)) << k;
        EXPECT_EQ(S_G3(k), value(3, k)) << k;  // order 1 (or the Dirichlet block): the newest level
    }
    mesh::NMH_U = nmh_u, mesh::NBNDRY_U = nbndry_u, mesh::NMH_S = nmh_s, mesh::NBNDRY_S = nbndry_s;
    parameters::NUM_TRANSIENT_DIRICHLET_U = transient_u, parameters::NUM_TRANSIENT_DIRICHLET_S = transient_s;
    parameters::BASE_HISTORY_LEVELS = levels_v, parameters::SCALAR_HISTORY_LEVELS = levels_s;
    parameters::SCALAR_ACTIVE = scalar, parameters::PERT_ACTIVE = pert;
    parameters::TIME = 0.0;
}

TEST(LargestChange, NaNDifferencesAreSkippedAndEmptyOrAllNaNFieldsGiveTheirMarkers) {
    struct Case {
        std::vector<double> a, b;
        double expected;
    };
    const std::vector<Case> cases = {
        {{1.0, 2.0, 3.0}, {1.5, 2.0, 0.0}, 3.0},
        {{-1.0, NaN, 0.25}, {0.0, 1.0, 0.0}, 1.0},
        {{NaN, NaN}, {1.0, 2.0}, -INF},
        {{INF, 0.0}, {1.0, 0.0}, INF},
        {{}, {}, -HUGE_FINITE},
        {{2.0, 2.0}, {2.0, 2.0}, 0.0},
    };
    for (const auto& c : cases) EXPECT_EQ(ti_step::LARGEST_CHANGE(c.a, c.b), c.expected);
}

// Longer fields, taken four at a time: against the plain loop's value (and
// flag) for every length up to three blocks and a tail, with the largest
// change, a NaN, an infinite change (inf - inf a NaN) and signed zeros at
// each place in turn, and a NaN at every place after or before the largest
// change (a NaN a lane took in would lose that lane's largest).
TEST(LargestChange, EveryPlaceOfEveryLengthAgreesWithThePlainLoop) {
    auto plain = [](const std::vector<double>& a, const std::vector<double>& b, bool& nan) {
        double largest = -INF;
        for (size_t k = 0; k < a.size(); ++k) {
            const double d = std::fabs(a[k] - b[k]);
            if (d > largest) largest = d;
            nan |= d != d;
        }
        return a.empty() ? -HUGE_FINITE : largest;
    };
    struct Planted {
        double a, b;
    };
    const Planted planted[] = {{7.5, -1.0}, {NaN, 0.0}, {INF, INF}, {-INF, 2.0}, {-0.0, 0.0}, {1e-300, -1e-300}};
    int checked = 0;
    for (size_t n = 1; n <= 15; ++n)
        for (const Planted& p : planted)
            for (size_t at = 0; at < n; ++at) {
                std::vector<double> a(n), b(n);
                for (size_t k = 0; k < n; ++k) {
                    a[k] = 0.1 * static_cast<double>((k * 7) % 5);
                    b[k] = -0.05 * static_cast<double>((k * 3) % 4);
                }
                a[at] = p.a;
                b[at] = p.b;
                bool nan = false, want_nan = false;
                const double got = ti_step::LARGEST_CHANGE(a, b, &nan);
                const double want = plain(a, b, want_nan);
                EXPECT_TRUE(std::memcmp(&got, &want, sizeof got) == 0) << n << " values, " << p.a << " at " << at;
                EXPECT_EQ(nan, want_nan) << n << " values, " << p.a << " at " << at;
                ++checked;
            }
    // The largest change and a NaN after it in the same lane or any other.
    for (size_t n = 2; n <= 13; ++n)
        for (size_t at = 0; at < n; ++at)
            for (size_t nan_at = 0; nan_at < n; ++nan_at) {
                if (nan_at == at) continue;
                std::vector<double> a(n, 0.5), b(n, 0.25);
                a[at] = 3.0;
                a[nan_at] = NaN;
                bool nan = false;
                EXPECT_EQ(ti_step::LARGEST_CHANGE(a, b, &nan), 2.75) << n << " values, largest at " << at << ", NaN at " << nan_at;
                EXPECT_TRUE(nan);
                ++checked;
            }
    EXPECT_GT(checked, 1000);
}

TEST(ProgressLine, StepTimeAndChangesWithTheLabelOfTheFieldsPresent) {
    EXPECT_EQ(ti_step::PROGRESS_LINE(25, 0.25, 0.00012345, 0, 0, 0, false, false),
              "+  25: t = 0.2500000000 - max change (vel): 0.00012345     ");
    EXPECT_EQ(ti_step::PROGRESS_LINE(3, 1.5, 0.5, 0.25, 0, 0, true, false),
              "+  3: t = 1.5000000000 - max change (vel / scalar): 0.50000000 / 0.25000000     ");
    EXPECT_EQ(ti_step::PROGRESS_LINE(1, 0.01, 0.5, 0, 0.125, 0, false, true),
              "+  1: t = 0.0100000000 - max change (base vel; pert vel): 0.50000000; 0.12500000     ");
    EXPECT_EQ(ti_step::PROGRESS_LINE(1, 0.01, 0.5, 0.25, 0.125, 2.0, true, true),
              "+  1: t = 0.0100000000 - max change (base vel / scalar; pert vel / scalar): "
              "0.50000000 / 0.25000000; 0.12500000 / 2.00000000     ");
    EXPECT_EQ(ti_step::PROGRESS_LINE(7, 0.0, NaN, 0, 0, 0, false, false),
              "+  7: t = 0.0 - max change (vel): NaN     ");
}

TEST(ProgressLine, StepsPerSecondFollowTheChangesWhenTimeHasPassed) {
    struct Case {
        int steps;
        double seconds;
        const char* tail;
    };
    for (const Case c : {Case{812, 1.0, " - 812 steps/s     "}, Case{25, 2.0, " - 12.5 steps/s     "},
                         Case{1, 4.0, " - 0.25 steps/s     "}, Case{3, 0.0, "     "},
                         Case{0, 1.0, "     "}}) {
        const double rate = ti_step::STEP_RATE(c.steps, c.seconds);
        EXPECT_EQ(ti_step::PROGRESS_LINE(25, 0.25, 0.00012345, 0, 0, 0, false, false, rate),
                  std::string("+  25: t = 0.2500000000 - max change (vel): 0.00012345") + c.tail);
    }
}

TEST(LargestChange, ReportsANaNDifferenceItPassedOver) {
    bool nan = false;
    EXPECT_EQ(ti_step::LARGEST_CHANGE(std::vector<double>{1.0, 2.0}, std::vector<double>{1.5, 2.0}, &nan), 0.5);
    EXPECT_FALSE(nan);
    EXPECT_EQ(ti_step::LARGEST_CHANGE(std::vector<double>{NaN, 2.0}, std::vector<double>{1.0, 2.0}, &nan), 0.0);
    EXPECT_TRUE(nan);
    // Set only, never cleared: one flag gathers the fields of a group.
    EXPECT_EQ(ti_step::LARGEST_CHANGE(std::vector<double>{3.0}, std::vector<double>{1.0}, &nan), 2.0);
    EXPECT_TRUE(nan);
}

// The driver's scan of the newest level: every watched field every step,
// whatever its change; the step's own account of its base velocity stands
// for that group.
TEST(CheckWatched, EveryFieldIsScannedAndTheStepsOwnAccountStandsForItsVelocity) {
    using ti_step::WatchedFields;
    const std::vector<double> with_inf = {1.0, INF, 2.0}, huge = {1.0, -HUGE_FINITE}, clean = {0.5, -3.0};
    const std::vector<double> with_nan = {1.0, NaN};
    auto fields = [&](const std::vector<double>& velocity, const std::vector<double>& scalar) {
        WatchedFields F;
        F.add(ti_step::BASE_VELOCITY, clean, clean);
        F.add(ti_step::BASE_VELOCITY, velocity, velocity);
        F.add(ti_step::BASE_SCALAR, scalar, scalar);
        return F;
    };
    // No change at all, or a large one: the scan is the same.
    EXPECT_TRUE(ti_step::CHECK_WATCHED(fields(with_inf, clean)).broken);
    EXPECT_TRUE(ti_step::CHECK_WATCHED(fields(clean, with_nan)).broken);
    const ti_step::NewestLevel sound = ti_step::CHECK_WATCHED(fields(huge, clean));
    EXPECT_FALSE(sound.broken);
    EXPECT_EQ(sound.largest_velocity, HUGE_FINITE);
    EXPECT_EQ(sound.largest_scalar, 3.0);
    // The step's account replaces the scan of the velocity, not the scalar's.
    ti_step::NewestLevel known;
    known.largest_velocity = 7.0;
    const ti_step::NewestLevel r = ti_step::CHECK_WATCHED(fields(with_inf, clean), known);
    EXPECT_FALSE(r.broken);
    EXPECT_EQ(r.largest_velocity, 7.0);
    EXPECT_TRUE(ti_step::CHECK_WATCHED(fields(clean, with_nan), known).broken);
    known.broken = true;
    EXPECT_TRUE(ti_step::CHECK_WATCHED(fields(clean, clean), known).broken);
}

// The scan takes several entries at once: a value that is not finite is
// found at every position of vectors of every length (each lane of the
// blocks and the tail), and the largest finite values pass.
TEST(DivergenceTrigger, ABrokenValueIsFoundWhereverItStands) {
    for (std::size_t n = 1; n <= 21; ++n) {
        std::vector<double> v(n, -1e300);
        for (std::size_t i = 0; i < n; i += 2) v[i] = HUGE_FINITE * (i % 4 == 0 ? 1.0 : -1.0);
        EXPECT_FALSE(ti_step::HAS_NON_FINITE(v)) << n;
        for (std::size_t at = 0; at < n; ++at)
            for (const double bad : {NaN, INF, -INF}) {
                std::vector<double> w = v;
                w[at] = bad;
                EXPECT_TRUE(ti_step::HAS_NON_FINITE(w)) << n << " entries, " << bad << " at " << at;
            }
    }
    EXPECT_FALSE(ti_step::HAS_NON_FINITE(std::vector<double>{}));
}

// The growth check's measure rides on the same scan: the largest magnitude
// at every position of vectors of every length, negative values included,
// and a broken value still found.
TEST(DivergenceTrigger, TheLargestMagnitudeIsFoundWhereverItStandsBesideBrokenValues) {
    for (std::size_t n = 1; n <= 13; ++n) {
        for (std::size_t at = 0; at < n; ++at) {
            std::vector<double> v(n);
            for (std::size_t i = 0; i < n; ++i) v[i] = (i % 2 == 0 ? 1.0 : -1.0) * (1.0 + 0.1 * i);
            v[at] = (at % 3 == 0 ? -1.0 : 1.0) * 1e6;
            bool broken = false;
            EXPECT_EQ(ti_step::largest_magnitude(v, broken), 1e6) << n << " entries, largest at " << at;
            EXPECT_FALSE(broken);
            for (const double bad : {NaN, INF, -INF}) {
                std::vector<double> w = v;
                w[(at + 1) % n] = bad;
                broken = false;
                ti_step::largest_magnitude(w, broken);
                EXPECT_TRUE(broken) << n << " entries, " << bad << " at " << (at + 1) % n;
            }
        }
    }
    bool broken = false;
    EXPECT_EQ(ti_step::largest_magnitude(std::vector<double>{}, broken), 0.0);
    EXPECT_FALSE(broken);
    EXPECT_EQ(ti_step::largest_magnitude(std::vector<double>{-HUGE_FINITE}, broken), HUGE_FINITE);
    EXPECT_FALSE(broken);
}

TEST(DivergenceTrigger, ComplexValuesCountByTheirModulus) {
    using C = std::complex<double>;
    EXPECT_TRUE(ti_step::HAS_NON_FINITE(std::vector<C>{C(1.5e308, 1.5e308)}));
    EXPECT_FALSE(ti_step::HAS_NON_FINITE(std::vector<C>{C(1e308, 0.0), C(-1e308, 1e-300)}));
    EXPECT_TRUE(ti_step::HAS_NON_FINITE(std::vector<C>{C(0.0, NaN)}));
    EXPECT_TRUE(ti_step::HAS_NON_FINITE(std::vector<C>{C(-INF, 0.0)}));
}

// The fields of the 2D check, allocated here.
class DivergenceCheck : public testing::Test {
protected:
    void SetUp() override {
        using namespace ti_vect;
        U_G3.deallocate();
        V_G3.deallocate();
        U_G3.allocate(5);
        V_G3.allocate(4);
        U_G3.fill(1.0);
        V_G3.fill(-2.0);
        parameters::WVEL_ACTIVE = false;
        parameters::SCALAR_ACTIVE = false;
        parameters::PERT_ACTIVE = false;
    }
    // The checks of the planar and of the hexahedral step: the fields each
    // kind advances, as the guard watches them.
    static ti_step::NewestLevel check_2d(ti_step::WatchedFields& F) {
        return ti_step::CHECK_STEP_FIELDS(F, ti_step::STEP_FIELDS(false, parameters::PERT_ACTIVE));
    }
    static ti_step::NewestLevel check_2d() {
        ti_step::WatchedFields F;
        return check_2d(F);
    }
    static ti_step::NewestLevel check_3d(ti_step::WatchedFields& F) {
        const int ndim = mesh::NDIM;
        mesh::NDIM = 3;
        const ti_step::NewestLevel r = ti_step::CHECK_STEP_FIELDS(F, ti_step::STEP_FIELDS(false, false));
        mesh::NDIM = ndim;
        return r;
    }
};

TEST_F(DivergenceCheck, CleanFieldsPassWithTheirLargestVelocity) {
    const ti_step::NewestLevel r = check_2d();
    EXPECT_FALSE(r.broken);
    EXPECT_EQ(r.largest_velocity, 2.0);
}

TEST_F(DivergenceCheck, AValueThatIsNotFiniteIsFoundWhereverItStands) {
    for (const double bad : {INF, NaN, -INF})
        for (int k = 1; k <= 4; ++k) {
            ti_vect::V_G3.fill(-2.0);
            ti_vect::V_G3(k) = bad;
            EXPECT_TRUE(check_2d().broken) << bad << " at " << k;
        }
}

TEST_F(DivergenceCheck, TheScalarGroupIsScannedOnlyWithTheScalar) {
    using namespace ti_vect;
    S_G3.deallocate();
    S_G3.allocate(3);
    S_G3.fill(0.0);
    S_G3(1) = INF;
    EXPECT_FALSE(check_2d().broken);
    parameters::SCALAR_ACTIVE = true;
    ti_step::WatchedFields F;
    EXPECT_TRUE(check_2d(F).broken);
    EXPECT_TRUE(F.has(ti_step::BASE_SCALAR));
    parameters::SCALAR_ACTIVE = false;
}

TEST_F(DivergenceCheck, TheThreeDimensionalCheckScansWToo) {
    using namespace ti_vect;
    W_G3.deallocate();
    W_G3.allocate(3);
    W_G3.fill(0.0);
    ti_step::WatchedFields F;
    EXPECT_FALSE(check_3d(F).broken);
    W_G3(3) = -INF;
    F = {};
    EXPECT_TRUE(check_3d(F).broken);
    EXPECT_FALSE(check_2d().broken);  // w only with WVEL_ACTIVE in 2D
}

} // namespace
