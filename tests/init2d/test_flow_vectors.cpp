// The flow vector set: which members exist for which run, created once and
// zero-filled, never re-created.
#include <string>
#include <vector>

#include "init2d_support.hpp"

namespace {

using Vec = core::Array<double, 1>;

// Gives every count its own value, so a vector sized from the wrong numbering is caught: 11 for u,
// 12 for v, 13 for w, 7 for p, 9 for s and 20 element nodes. No mesh is read; the allocation takes
// its lengths from these process-wide values, so they must be set before it is called.
void set_sizes(int ndim) {
    mesh::NDIM = ndim;
    mesh::NUMBER_U = 11;
    mesh::NUMBER_V = 12;
    mesh::NUMBER_W = 13;
    mesh::NUMBER_P = 7;
    mesh::NUMBER_S = 9;
    mesh::NEL_NODES = 20;
}

struct Present {
    bool w, s, uv_gradients, w_gradients;
};

// Looks at one member of each group only, and the size checks in the test cover the rest of the
// group.
Present present() {
    using namespace ti_vect;
    return {W_G0.is_allocated(), S_G0.is_allocated(), DUDX_EL3.is_allocated(),
            DWDX_EL3.is_allocated()};
}

} // namespace

TEST(FlowVectors, MembersFollowTheRun) {
    struct Case {
        const char* name;
        int ndim;
        bool wvel, pert, fourier, scalar;
        Present expect;
    };
    // The w levels come with a third velocity component, a perturbation or a 3D mesh. The u and v
    // gradients exist only in plain 2D runs, and the w gradients also need wvel: "2D pert" has w
    // but no w gradients.
    const Case cases[] = {
        {"2D", 2, false, false, false, false, {false, false, true, false}},
        {"2D scalar", 2, false, false, false, true, {false, true, true, false}},
        {"2D wvel", 2, true, false, false, false, {true, false, true, true}},
        {"2D pert", 2, false, true, false, false, {true, false, true, false}},
        {"2D Fourier", 2, false, false, true, false, {false, false, false, false}},
        {"2D Fourier wvel", 2, true, false, true, false, {true, false, false, false}},
        {"3D", 3, false, false, false, false, {true, false, false, false}},
        {"3D scalar wvel", 3, true, false, false, true, {true, true, false, false}},
    };
    for (const Case& c : cases) {
        // The reset has to come first in each case: it frees the vectors, which the allocation
        // would otherwise keep from the case before, and it clears PERT_ACTIVE, which is set
        // below.
        init2d_test::reset_run_state();
        set_sizes(c.ndim);
        parameters::WVEL_ACTIVE = c.wvel;
        parameters::PERT_ACTIVE = c.pert;
        parameters::FOURIER_ACTIVE = c.fourier;
        parameters::SCALAR_ACTIVE = c.scalar;
        ti_vect::ALLOC_FLOW_VECTORS();
        const Present p = present();
        EXPECT_EQ(p.w, c.expect.w) << c.name;
        EXPECT_EQ(p.s, c.expect.s) << c.name;
        EXPECT_EQ(p.uv_gradients, c.expect.uv_gradients) << c.name;
        EXPECT_EQ(p.w_gradients, c.expect.w_gradients) << c.name;
        using namespace ti_vect;
        for (Vec* a : {&U_G3, &U_G2, &U_G1, &U_G0}) EXPECT_EQ(a->size(), 11) << c.name;
        for (Vec* a : {&V_G3, &V_G2, &V_G1, &V_G0}) EXPECT_EQ(a->size(), 12) << c.name;
        EXPECT_EQ(P_G.size(), 7) << c.name;
        // The condition is what was found, not what was expected, so a wrong presence is reported
        // above and the sizes are still checked for what exists.
        if (p.w) {
            for (Vec* a : {&W_G3, &W_G2, &W_G1, &W_G0}) EXPECT_EQ(a->size(), 13) << c.name;
        }
        if (p.s) {
            for (Vec* a : {&S_G3, &S_G2, &S_G1, &S_G0}) EXPECT_EQ(a->size(), 9) << c.name;
        }
        if (p.uv_gradients) {
            for (Vec* a : {&DUDX_EL3, &DUDY_EL3, &DVDX_EL3, &DVDY_EL3}) EXPECT_EQ(a->size(), 20);
        }
        if (p.w_gradients) { EXPECT_EQ(DWDY_EL3.size(), 20); }
        EXPECT_FALSE(ADV_U_RHS.is_allocated()) << c.name;  // only INIT makes them
        for (Vec* a : {&U_G3, &U_G0, &P_G, &DUDX_EL3})
            for (long i = 1; i <= a->size(); ++i) ASSERT_EQ((*a)(i), 0.0) << c.name;
    }
    // The flags are process-wide, and the last case leaves wvel and the scalar switched on for
    // whatever test runs next.
    parameters::WVEL_ACTIVE = parameters::PERT_ACTIVE = parameters::FOURIER_ACTIVE = false;
    parameters::SCALAR_ACTIVE = false;
}

TEST(FlowVectors, ExistingStorageIsNeverTouched) {
    init2d_test::reset_run_state();
    set_sizes(2);
    ti_vect::ALLOC_FLOW_VECTORS();
    using namespace ti_vect;
    U_G3(4) = 2.5;
    P_G(7) = -1.0;
    const double* u3 = U_G3.data();
    // A level exchanged with another keeps its storage; a member given other
    // storage (another length) keeps it; a member of length 0 counts as present.
    U_G3.swap(U_G1);
    V_G2.deallocate();
    V_G2.allocate(3);
    V_G2.fill(9.0);
    S_G1.allocate(0);
    // Changed after the first allocation: a member created anew for u would now have 40 entries,
    // while the old ones keep 11.
    mesh::NUMBER_U = 40;
    parameters::WVEL_ACTIVE = true;
    parameters::SCALAR_ACTIVE = true;
    // Fills the gaps only: w, its gradients and the scalar levels other than S_G1 are new here.
    ti_vect::ALLOC_FLOW_VECTORS();
    // The same address shows that the storage itself moved with the swap, not a copy of its
    // values.
    EXPECT_EQ(U_G1.data(), u3);
    EXPECT_EQ(U_G1(4), 2.5);
    EXPECT_EQ(U_G3.size(), 11);
    EXPECT_EQ(P_G(7), -1.0);
    EXPECT_EQ(V_G2.size(), 3);
    EXPECT_EQ(V_G2(3), 9.0);
    EXPECT_EQ(S_G1.size(), 0);
    EXPECT_EQ(S_G3.size(), 9);
    EXPECT_EQ(W_G0.size(), 13);
    EXPECT_EQ(DWDX_EL3.size(), 20);

    Vec negative;
    // A negative length gives an allocated member of size 0.
    ti_vect::CHECK_ASSOC_AND_ZERO_PTR(negative, -5);
    EXPECT_TRUE(negative.is_allocated());
    EXPECT_EQ(negative.size(), 0);
    parameters::WVEL_ACTIVE = parameters::SCALAR_ACTIVE = false;
}
