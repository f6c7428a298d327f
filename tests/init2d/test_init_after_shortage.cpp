// What an INIT that ran out of memory leaves: its operators released, and
// the next INIT builds them again as the first one did.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "init2d_support.hpp"
#include "operators/element.hpp"
#include "operators/element_setup.hpp"

namespace {

// Copies the entries out, since the storage they come from is freed before the comparison.
template <class A>
std::vector<double> values(const A& a) {
    return std::vector<double>(a.begin(), a.end());
}

TEST(InitAfterShortage, ReleasedOperatorsAreBuiltAgainByTheNextInit) {
    init2d_test::Square sq;
    init2d_test::init_lines();
    const std::vector<double> inverse = values(element::INVHE_I_FIELDS_U);
    const std::vector<double> recovery = values(element::INVLI_LCT_FIELDS_P);
    // Without this check two empty lists would compare equal below and the test would show
    // nothing.
    ASSERT_FALSE(inverse.empty());
    ASSERT_TRUE(element::HANDLE_LHH_FIELDS_P.is_allocated());

    // Called directly; no shortage of memory is provoked.
    element::release_operator_blocks();
    EXPECT_FALSE(element::INVHE_I_FIELDS_U.is_allocated());
    EXPECT_FALSE(element::LC_INVHI_FIELDS_U.is_allocated());
    EXPECT_FALSE(element::HHH_FIELDS_U.is_allocated());
    EXPECT_FALSE(element::HANDLE_LHH_FIELDS_P.is_allocated());

    const auto lines = init2d_test::init_lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "     Matrix factorisation phase complete."), lines.end());
    // Compared without a tolerance: the same mesh and settings have to give identical numbers.
    EXPECT_EQ(values(element::INVHE_I_FIELDS_U), inverse);
    EXPECT_EQ(values(element::INVLI_LCT_FIELDS_P), recovery);
    ASSERT_TRUE(element::HANDLE_LHH_FIELDS_P.is_allocated());
    // The array of handles can exist while its entries are still empty, so the first entry's own
    // table is checked as well.
    EXPECT_TRUE(element::HANDLE_LHH_FIELDS_P(0).IPARM.is_allocated());
}

} // namespace
