// What INIT keeps for the steps: in planar runs v and w solve with u's
// element blocks (their own equal copies are released), axisymmetric runs
// keep v's own (its radial terms differ); boundary systems solved through a
// Cholesky factor keep only the row starts of their matrices.  The steps
// after it still reach every operator through HELMHOLTZ_AT_ORDER.
#include <cmath>
#include <string>

#include "operators/element_orders.hpp"
#include "operators/element_setup.hpp"
#include "step2d_support.hpp"

namespace {

using namespace step2d_test;

struct StorageCase {
    const char* name;
    bool axisymmetric;
    bool v_shares_u;
};

TEST(InitStorage, VelocityBlocksAreSharedWhereEqualAndFactorisedMatricesKeepTheirRowStarts) {
    const StorageCase cases[] = {{"planar", false, true}, {"axisymmetric", true, false}};
    for (const StorageCase& t : cases) {
        SCOPED_TRACE(t.name);
        Case c(rect_mesh(2, 2, 0.0, 1.0, 0.5, 1.5, {1, 2, 1, 4}),
               "gvar_n 6\ngvar_rkv 30\ngvar_dt 0.01\nbtag 1 vel 1 'y' 0.0\n"
               "btag 2 vel 4\nbtag 2 p 4\nbtag 4 vel 4\nbtag 4 p 4\ngvar_init_field 'y' 0.0\n");
        parameters::AXISYMMETRIC = t.axisymmetric;
        c.init();
        EXPECT_EQ(element::V_SHARES_U_BLOCKS, t.v_shares_u);
        EXPECT_EQ(element::INVHE_I_FIELDS_V.is_allocated(), !t.v_shares_u);
        const element::HelmholtzMembers v = element::HELMHOLTZ_AT_ORDER(2, 0);
        EXPECT_EQ(v.INVHE_I == &element::INVHE_I_FIELDS_U, t.v_shares_u);
        EXPECT_EQ(v.INVHI_LCT == &element::INVHI_LCT_FIELDS_U, t.v_shares_u);
        EXPECT_TRUE(v.INVHE_I->is_allocated());

        // u's system is positive definite: its matrix keeps the row starts
        // (its order and entry count) and nothing else.
        const mat_ops::CSR_MATRIX& hhh = element::HHH_FIELDS_U(0);
        EXPECT_TRUE(hhh.ROWINDEX.is_allocated());
        EXPECT_FALSE(hhh.VAL.is_allocated());
        EXPECT_FALSE(hhh.COL.is_allocated());

        // The steps (the ramp's lower orders included) run on what is kept.
        c.step(4);
        for (long i = 1; i <= ti_vect::U_G3.size(); ++i) ASSERT_TRUE(std::isfinite(ti_vect::U_G3(i)));
        parameters::AXISYMMETRIC = false;
    }
}

} // namespace
