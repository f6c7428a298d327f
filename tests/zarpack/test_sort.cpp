// Sorting of complex values and the split into wanted values and shifts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stability/zarpack.hpp"

namespace {

using arpack::cplx;
using V = std::vector<cplx>;

struct SortCase {
    const char* which;
    V x, y;
    V x_out, y_out;
};

// y entries stand for the labels p, q, r, s.
const cplx p(100, 0), q(200, 0), r(300, 0), s(400, 0);

TEST(ComplexSort, OrdersByEachCriterionAndCarriesTheCompanion) {
    const std::vector<SortCase> cases = {
        {"LM", {{3, 4}, 1}, {p, q}, {1, {3, 4}}, {q, p}},
        {"SM", {1, {3, 4}}, {p, q}, {{3, 4}, 1}, {q, p}},
        // Signed imaginary parts, not absolute values.
        {"LI", {{2, -3}, {1, 1}}, {p, q}, {{2, -3}, {1, 1}}, {p, q}},
        {"SI", {{2, -3}, {1, 1}}, {p, q}, {{1, 1}, {2, -3}}, {q, p}},
        // Equal keys exchanged across the gap of 2 come out reversed.
        {"LR", {{1, 1}, 5, 0, {1, 2}}, {p, q, r, s}, {0, {1, 2}, {1, 1}, 5}, {r, s, p, q}},
        {"SR", {{1, 1}, 5, 0, {-2, 2}}, {p, q, r, s}, {5, {1, 1}, 0, {-2, 2}}, {q, p, r, s}},
        // Unknown keys change nothing.
        {"lm", {1, {3, 4}}, {p, q}, {1, {3, 4}}, {p, q}},
        {"  ", {{3, 4}, 1}, {p, q}, {{3, 4}, 1}, {p, q}},
        {"XY", {{3, 4}, 1}, {p, q}, {{3, 4}, 1}, {p, q}},
        // One value or none: nothing to compare.
        {"LM", {{3, 4}}, {p}, {{3, 4}}, {p}},
        {"LM", {}, {}, {}, {}},
    };
    for (const auto& c : cases) {
        V x = c.x, y = c.y;
        arpack::ZSORTC(c.which, true, static_cast<int>(x.size()), x.data(), y.data());
        EXPECT_EQ(x, c.x_out) << c.which;
        EXPECT_EQ(y, c.y_out) << c.which;
    }
}

TEST(ComplexSort, CompanionStaysWhenNotApplied) {
    V x = {{3, 4}, 1}, y = {p, q};
    arpack::ZSORTC("LM", false, 2, x.data(), y.data());
    EXPECT_EQ(x, (V{1, {3, 4}}));
    EXPECT_EQ(y, (V{p, q}));
}

TEST(ComplexShiftSelection, WantedValuesLastAndExactShiftsByDecreasingBound) {
    struct Case {
        int ishift;
        V ritz, bounds;
    };
    const std::vector<Case> cases = {
        {0, {1, 2, 3, 4}, {0.1, 0.2, 0.3, 0.4}},
        {2, {1, 2, 3, 4}, {0.1, 0.2, 0.3, 0.4}},
        {1, {2, 1, 3, 4}, {0.2, 0.1, 0.3, 0.4}},
    };
    for (const auto& c : cases) {
        V ritz = {4, 1, 3, 2}, bounds = {0.4, 0.1, 0.3, 0.2};
        arpack::ZNGETS(c.ishift, "LM", 2, 2, ritz.data(), bounds.data());
        EXPECT_EQ(ritz, c.ritz) << c.ishift;
        EXPECT_EQ(bounds, c.bounds) << c.ishift;
    }
}

TEST(ComplexShiftSelection, WithoutWantedValuesEveryEntryIsAShift) {
    V ritz = {4, 1, 3, 2}, bounds = {0.4, 0.1, 0.3, 0.2};
    arpack::ZNGETS(1, "SM", 0, 4, ritz.data(), bounds.data());
    // Sorted by "SM" (4, 3, 2, 1), then by decreasing bound.
    EXPECT_EQ(ritz, (V{4, 3, 2, 1}));
    EXPECT_EQ(bounds, (V{0.4, 0.3, 0.2, 0.1}));
}

} // namespace
