/*
 * Takes the address of each listed routine under its one- or two-argument signature, so a missing
 * definition stops the link, before the null checks ever run.
 */
#include "input/extrafunc.hpp"

#include <gtest/gtest.h>

TEST(ExtrafuncLink, AllRoutinesLink) {
    using namespace extrafunc;
    double (*one[])(double) = {F_BESJ0, F_BESJ1, F_BESY0, F_BESY1, F_BESI0, F_BESI1, F_BESK0,
                               F_BESK1, F_ERF, F_IERFC, F_IERF, F_GAMMA, F_LGAMMA, F_CBRT,
                               F_FRESC, F_FRESS, F_EXPI, F_LOGI, F_SINI, F_COSI, F_ELLE, F_ELLK};
    double (*two[])(double, double) = {F_BESJN, F_BESYN, F_BESIN, F_BESKN, F_IELLE, F_IELLF};
    for (auto f : one) EXPECT_NE(f, nullptr);
    for (auto f : two) EXPECT_NE(f, nullptr);
}
