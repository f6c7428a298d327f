// Sorting of Ritz values and the split into wanted values and shifts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "stability/arpack.hpp"

namespace {

// Checks the in-place sort of parallel arrays in arpack::DSORTC, the split that arpack::DNGETS
// makes, and the counter reset in arpack::DSTATN. A sort case holds the input arrays and the
// expected arrays after the call. Sorting places the wanted end of the spectrum last, so DNGETS
// can take the first np entries as shifts and keep the last kev.
struct SortCase {
    const char* which;
    // Decides whether y is moved along with xr and xi; when false, y has to come back unchanged.
    bool apply;
    std::vector<double> xr, xi, y;
    std::vector<double> want_xr, want_xi, want_y;
};

} // namespace

TEST(ArpackSort, DsortcCases) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // For the equal keys {2, 1, 1, 0} the first gap is 4 / 2 = 2: it swaps positions 1 and 3, then
    // 2 and 4, giving {1, 0, 2, 1}. Gap 1 finishes with {0, 1, 1, 2}, and the two ones have
    // changed places, seen as 20 before 10 in xi. "LI" and "SI" order by the absolute imaginary
    // part, so -3 counts as the largest. A comparison with NaN is false, so nothing moves past it.
    const std::vector<SortCase> cases = {
        {"LM", true, {1, 3, -2, 0.5}, {0, 0, 0, 0}, {10, 30, 20, 5}, {0.5, 1, -2, 3}, {0, 0, 0, 0}, {5, 10, 20, 30}},
        // Equal keys: the exact permutation of the halving Shell sort.
        {"LR", true, {2, 1, 1, 0}, {0, 10, 20, 0}, {1, 2, 3, 4}, {0, 1, 1, 2}, {0, 20, 10, 0}, {4, 3, 2, 1}},
        {"LR", false, {2, 1, 1, 0}, {0, 10, 20, 0}, {1, 2, 3, 4}, {0, 1, 1, 2}, {0, 20, 10, 0}, {1, 2, 3, 4}},
        {"LI", true, {1, 2, 3, 4}, {-3, 1, -0.5, 2}, {0, 0, 0, 0}, {3, 2, 4, 1}, {-0.5, 1, 2, -3}, {0, 0, 0, 0}},
        {"SI", true, {1, 2, 3, 4}, {-3, 1, -0.5, 2}, {0, 0, 0, 0}, {1, 4, 2, 3}, {-3, 2, 1, -0.5}, {0, 0, 0, 0}},
        {"SM", true, {1, -3, 2}, {0, 0, 0}, {1, 2, 3}, {-3, 2, 1}, {0, 0, 0}, {2, 3, 1}},
        {"SR", true, {1, -3, 2}, {0, 0, 0}, {1, 2, 3}, {2, 1, -3}, {0, 0, 0}, {3, 1, 2}},
        // A NaN stops an insertion step.
        {"LR", true, {1, nan, 0}, {0, 0, 0}, {1, 2, 3}, {1, nan, 0}, {0, 0, 0}, {1, 2, 3}},
        // Unknown keys and short arrays change nothing.
        {"lm", true, {3, 1}, {0, 0}, {1, 2}, {3, 1}, {0, 0}, {1, 2}},
        {"XX", true, {3, 1}, {0, 0}, {1, 2}, {3, 1}, {0, 0}, {1, 2}},
        {"LR", true, {3}, {0}, {1}, {3}, {0}, {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.which) + (c.apply ? " carried" : " not carried"));
        // The sort works in place, so each case is copied first.
        auto xr = c.xr, xi = c.xi, y = c.y;
        arpack::DSORTC(c.which, c.apply, static_cast<int>(xr.size()), xr.data(), xi.data(), y.data());
        for (size_t k = 0; k < xr.size(); ++k) {
            if (std::isnan(c.want_xr[k]))
                EXPECT_TRUE(std::isnan(xr[k]));
            else
                EXPECT_EQ(xr[k], c.want_xr[k]) << k;
            EXPECT_EQ(xi[k], c.want_xi[k]) << k;
            EXPECT_EQ(y[k], c.want_y[k]) << k;
        }
    }
    // Zero entries: nothing is touched.
    arpack::DSORTC("LM", true, 0, nullptr, nullptr, nullptr);
}

TEST(ArpackSort, DngetsKeepsPairTogether) {
    for (int ishift : {1, 0}) {
        SCOPED_TRACE("ISHIFT " + std::to_string(ishift));
        std::vector<double> rr = {2, 0.5, 1, 1, -3, 0.1};
        std::vector<double> ri = {0, 0, 2, -2, 0, 0};
        std::vector<double> bd = {0.001, 0.1, 0.00001, 0.00001, 0.00000001, 0.01};
        int kev = 2, np = 4;
        arpack::DNGETS(ishift, "LM", kev, np, rr.data(), ri.data(), bd.data());
        // By modulus the order is 0.1, 0.5, 2, the pair 1 +- 2i at about 2.24, then -3. Keeping
        // two would cut the pair, so kev rises to 3 and np drops to 3.
        EXPECT_EQ(kev, 3);
        EXPECT_EQ(np, 3);
        if (ishift == 1) {
            // With ISHIFT 1 the shifts are sorted again by their estimates, largest first: 0.1,
            // 0.01, 0.001. With 0 they stay in order of modulus.
            EXPECT_EQ(rr, (std::vector<double>{0.5, 0.1, 2, 1, 1, -3}));
            EXPECT_EQ(ri, (std::vector<double>{0, 0, 0, -2, 2, 0}));
            EXPECT_EQ(bd, (std::vector<double>{0.1, 0.01, 0.001, 0.00001, 0.00001, 0.00000001}));
        } else {
            EXPECT_EQ(rr[0], 0.1);
            EXPECT_EQ(rr[1], 0.5);
            EXPECT_EQ(rr[2], 2);
        }
    }
    // Two equal real values across the boundary also move it.
    std::vector<double> rr = {1, 2, 2, 3}, ri = {0, 0, 0, 0}, bd = {1, 2, 3, 4};
    // The cut falls between the two 2s. Their real parts agree and their imaginary parts sum to
    // zero, just as in a conjugate pair.
    int kev = 2, np = 2;
    arpack::DNGETS(0, "LR", kev, np, rr.data(), ri.data(), bd.data());
    EXPECT_EQ(kev, 3);
    EXPECT_EQ(np, 1);
}

TEST(ArpackSort, DstatnClearsCounters) {
    // Non-zero values are stored first, since counters that were already zero would prove nothing.
    arpack::ARPACK_VARS_STATN = {1, 2, 3, 4};
    arpack::DSTATN();
    EXPECT_EQ(arpack::ARPACK_VARS_STATN.NOPX, 0);
    EXPECT_EQ(arpack::ARPACK_VARS_STATN.NBX, 0);
    EXPECT_EQ(arpack::ARPACK_VARS_STATN.NRORTH, 0);
    EXPECT_EQ(arpack::ARPACK_VARS_STATN.NRSTRT, 0);
}
