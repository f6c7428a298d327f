// INIT in-process on the unit square: the printed sequence, TIME and DT, the
// starting fields on their levels with the Dirichlet values, loaded fields,
// the scalar, the storage of the flow vectors and the parallel-loop switch.
#include <algorithm>
#include <cmath>
#include <string>

#include "init2d_support.hpp"
#include "operators/element.hpp"
#include "timeint/time_int_scalar.hpp"

namespace {

using init2d_test::Lines;
using init2d_test::Square;
using init2d_test::init_lines;
using Vec = core::Array<double, 1>;

const std::string INTERIOR_LINE =
    "     Interior flow field initialized to zero and Dirichlet boundaries imposed...";
const std::string RESET_LINE = "     Invalid time step reset to dt = 0.005";
const std::string LOADED_LINE = "     Using loaded global velocity vectors...";

long position(const Lines& lines, const std::string& line) {
    auto it = std::find(lines.begin(), lines.end(), line);
    return it == lines.end() ? -1 : it - lines.begin();
}

// The lines that report the boundary node sets.
Lines count_lines(const Lines& lines) {
    Lines c;
    for (const auto& l : lines)
        if (l.rfind("     Number of ", 0) == 0) c.push_back(l);
    return c;
}

struct Where {
    double x, y;
};
Where at_u(int d) {
    const int n = mesh::INDX_U_TO_X(d);
    return {mesh::GLOBAL_X(n), mesh::GLOBAL_Y(n)};
}
Where at_v(int d) {
    const int n = mesh::INDX_V_TO_X(d);
    return {mesh::GLOBAL_X(n), mesh::GLOBAL_Y(n)};
}
Where at_p(int d) {
    const int n = mesh::INDX_P_TO_X(d);
    return {mesh::GLOBAL_X(n), mesh::GLOBAL_Y(n)};
}
Where at_s(int d) {
    const int n = mesh::INDX_S_TO_X(d);
    return {mesh::GLOBAL_X(n), mesh::GLOBAL_Y(n)};
}
bool dirichlet(int d, int nmh, int nbndry) { return d > nmh && d <= nbndry; }

// The square with a time-dependent inflow u = y + 10 t, a time-dependent
// outlet pressure p = 3 t + y and initial fields in every variable.
std::string field_cfg(const std::string& extra) {
    return "mesh_file sq.msh\n"
           "btag 1 vel 1 0.0 0.0\n"
           "btag 3 vel 1 0.0 0.0\n"
           "btag 4 vel 1 'y+10*t' 0.0\n"
           "btag 2 vel 3\n"
           "btag 2 p 1 '3*t+y'\n"
           "gvar_rkv 50\n"
           "gvar_init_field 't' 'x*y+z+p+sr' 'rkv' 'x-2*y+t'\n" +
           extra;
}

} // namespace

TEST(InitFields, SequenceLevelsAndDirichletValues) {
    Square sq(field_cfg(""));
    // The configuration refuses a time step of 0; INIT still replaces one
    // that reaches it.
    parameters::DT = 0.0;
    parameters::TIME = 4.0;
    const Lines lines = init_lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "   Initializing solver for time integration:");
    EXPECT_EQ(count_lines(lines),
              (Lines{"     Number of high-order Neumann pressure boundary condition nodes =   36",
                     "     Number of Neumann u-velocity outlet boundary condition nodes =     7",
                     "     Number of Neumann v-velocity outlet boundary condition nodes =     7",
                     "     Number of Neumann w-velocity outlet boundary condition nodes =     7"}));
    const long k = position(lines, INTERIOR_LINE);
    ASSERT_GT(k, 0);
    ASSERT_LT(k + 1, static_cast<long>(lines.size()));
    EXPECT_EQ(lines[static_cast<size_t>(k + 1)], RESET_LINE);
    EXPECT_EQ(position(lines, LOADED_LINE), -1);
    EXPECT_EQ(parameters::DT, 0.005);
    EXPECT_EQ(parameters::TIME, 0.0);
    // The operators were built with the replaced time step: 11/6 RKV / DT.
    EXPECT_EQ(parameters::ORDER_VELOCITY, 3);
    EXPECT_EQ(parameters::RKV, 50.0);
    EXPECT_EQ(element::LAMBDA, 18333.333333333332);

    using namespace ti_vect;
    const double t1 = -0.005, t2 = -(0.005 + 0.005);
    int free_u = 0, inflow = 0;
    for (int d = 1; d <= mesh::NUMBER_U; ++d) {
        const Where w = at_u(d);
        EXPECT_EQ(U_G0(d), 0.0);
        if (!dirichlet(d, mesh::NMH_U, mesh::NBNDRY_U)) {
            ++free_u;
            EXPECT_EQ(U_G3(d), 0.0);
            EXPECT_EQ(U_G2(d), t1);
            EXPECT_EQ(U_G1(d), t2);
        } else if (w.x == 0.0 && w.y > 0.0 && w.y < 1.0) {
            ++inflow;
            EXPECT_DOUBLE_EQ(U_G3(d), w.y);
            EXPECT_DOUBLE_EQ(U_G2(d), w.y + 10 * t1);
            EXPECT_DOUBLE_EQ(U_G1(d), w.y + 10 * t2);
        } else if (w.x > 0.0) {
            EXPECT_EQ(U_G3(d), 0.0);
            EXPECT_EQ(U_G2(d), 0.0);
            EXPECT_EQ(U_G1(d), 0.0);
        }
    }
    EXPECT_EQ(free_u, 81 - 9 - 9 - 7);  // all but the walls and the inflow
    EXPECT_EQ(inflow, 7);
    for (int d = 1; d <= mesh::NUMBER_V; ++d) {
        const Where w = at_v(d);
        const double expect = dirichlet(d, mesh::NMH_V, mesh::NBNDRY_V) ? 0.0 : w.x * w.y;
        EXPECT_DOUBLE_EQ(V_G3(d), expect);
        EXPECT_DOUBLE_EQ(V_G2(d), expect);
        EXPECT_DOUBLE_EQ(V_G1(d), expect);
        EXPECT_EQ(V_G0(d), 0.0);
    }
    int outlet_p = 0;
    for (int d = 1; d <= mesh::NUMBER_P; ++d) {
        const Where w = at_p(d);
        if (dirichlet(d, mesh::NMH_P, mesh::NBNDRY_P)) {
            ++outlet_p;
            EXPECT_EQ(w.x, 1.0);
            EXPECT_DOUBLE_EQ(P_G(d), w.y);
        } else {
            EXPECT_DOUBLE_EQ(P_G(d), w.x - 2 * w.y);
        }
    }
    EXPECT_EQ(outlet_p, 9);
    EXPECT_FALSE(W_G3.is_allocated());
    EXPECT_EQ(ADV_U_RHS.size(), mesh::NUMBER_U);
    EXPECT_EQ(ADV_V_RHS.size(), mesh::NUMBER_V);
    EXPECT_FALSE(ADV_W_RHS.is_allocated());
}

TEST(InitFields, ThirdComponentStartsFromItsExpressionOnceSwitchedOn) {
    Square sq(field_cfg(""));
    init_lines();
    // The w expression is "rkv": the current RKV, 50, away from the walls.
    parameters::WVEL_ACTIVE = true;
    init_lines();
    parameters::WVEL_ACTIVE = false;
    using namespace ti_vect;
    for (int d = 1; d <= mesh::NUMBER_W; ++d) {
        if (dirichlet(d, mesh::NMH_W, mesh::NBNDRY_W)) {
            EXPECT_EQ(W_G3(d), 0.0);
        } else {
            EXPECT_EQ(W_G3(d), 50.0);
            EXPECT_EQ(W_G1(d), 50.0);
        }
        EXPECT_EQ(W_G0(d), 0.0);
    }
    EXPECT_EQ(DWDX_EL3.size(), mesh::NEL_NODES);
    EXPECT_EQ(DWDY_EL3.size(), mesh::NEL_NODES);
    EXPECT_EQ(ADV_W_RHS.size(), mesh::NUMBER_W);
}

TEST(InitFields, LoadedFieldsKeepTheirLevelsAndTime) {
    Square sq(field_cfg(""));
    init_lines();
    using namespace ti_vect;
    for (Vec* a : {&U_G3, &U_G2, &U_G1, &U_G0, &V_G3, &V_G2, &V_G1, &V_G0, &P_G}) a->fill(5.0);
    parameters::FIELDS_LOADED = true;
    parameters::TIME = 0.3;
    const double dt = parameters::DT;
    const Lines lines = init_lines();
    EXPECT_NE(position(lines, LOADED_LINE), -1);
    EXPECT_EQ(position(lines, INTERIOR_LINE), -1);
    EXPECT_EQ(parameters::TIME, 0.3);
    for (int d = 1; d <= mesh::NUMBER_U; ++d) {
        const Where w = at_u(d);
        EXPECT_EQ(U_G0(d), 0.0);
        if (!dirichlet(d, mesh::NMH_U, mesh::NBNDRY_U)) {
            EXPECT_EQ(U_G3(d), 5.0);
            EXPECT_EQ(U_G1(d), 5.0);
        } else if (w.x == 0.0 && w.y > 0.0 && w.y < 1.0) {
            EXPECT_DOUBLE_EQ(U_G3(d), w.y + 10 * 0.3);
            EXPECT_DOUBLE_EQ(U_G2(d), w.y + 10 * (0.3 - dt));
            EXPECT_DOUBLE_EQ(U_G1(d), w.y + 10 * (0.3 - (dt + dt)));
        } else if (w.x > 0.0) {
            EXPECT_EQ(U_G2(d), 0.0);
        }
    }
    for (int d = 1; d <= mesh::NUMBER_P; ++d)
        EXPECT_DOUBLE_EQ(P_G(d), dirichlet(d, mesh::NMH_P, mesh::NBNDRY_P) ? 3 * 0.3 + at_p(d).y : 5.0);
    parameters::FIELDS_LOADED = false;
}

TEST(InitFields, ScalarStartsFromItsExpressionAndKeepsItsOldestLevel) {
    Square sq(field_cfg("gvar_scalar_diff 0.1\n"
                        "btag 1 s 1 '2+t'\n"
                        "btag 3 s 1 '4.0'\n"
                        "gvar_init_scalar_field 't+x+z+p+sr'\n"));
    ASSERT_TRUE(parameters::SCALAR_ACTIVE);
    using namespace ti_vect;
    S_G0.fill(7.0);
    const Lines lines = init_lines();
    EXPECT_EQ(position(lines, RESET_LINE), -1);  // the default DT is positive
    EXPECT_FALSE(parameters::PARALLEL_ELEMENT_LOOPS);
    const double dt = parameters::DT;
    int bottom = 0, top = 0;
    for (int d = 1; d <= mesh::NUMBER_S; ++d) {
        const Where w = at_s(d);
        EXPECT_EQ(S_G0(d), 7.0);
        if (!dirichlet(d, mesh::NMH_S, mesh::NBNDRY_S)) {
            EXPECT_EQ(S_G3(d), 0.0 + w.x);
            EXPECT_EQ(S_G2(d), (0.0 - dt) + w.x);
            EXPECT_EQ(S_G1(d), (0.0 - (dt + dt)) + w.x);
        } else if (w.y == 0.0 && w.x > 0.0 && w.x < 1.0) {
            ++bottom;
            EXPECT_EQ(S_G3(d), 2.0);
            EXPECT_EQ(S_G2(d), 2.0 - dt);
            EXPECT_EQ(S_G1(d), 2.0 - (dt + dt));
        } else if (w.y == 1.0 && w.x > 0.0 && w.x < 1.0) {
            ++top;
            EXPECT_EQ(S_G3(d), 4.0);
            EXPECT_EQ(S_G2(d), 4.0);
            EXPECT_EQ(S_G1(d), 4.0);
        }
    }
    EXPECT_EQ(bottom, 7);
    EXPECT_EQ(top, 7);

    // A loaded scalar keeps its values away from the Dirichlet dofs.
    parameters::SCALAR_LOADED = true;
    for (Vec* a : {&S_G3, &S_G2, &S_G1}) a->fill(-3.0);
    parameters::TIME = 1.0;
    scalar::INIT_SCALAR_VECTORS();
    for (int d = 1; d <= mesh::NUMBER_S; ++d) {
        const Where w = at_s(d);
        if (!dirichlet(d, mesh::NMH_S, mesh::NBNDRY_S)) {
            EXPECT_EQ(S_G2(d), -3.0);
        } else if (w.y == 0.0 && w.x > 0.0 && w.x < 1.0) {
            EXPECT_EQ(S_G3(d), 3.0);
            EXPECT_EQ(S_G1(d), 2.0 + (1.0 - (dt + dt)));
        }
    }
    parameters::SCALAR_LOADED = false;
}

TEST(InitFields, RepeatedInitKeepsStorageAndAddsOnlyWhatIsMissing) {
    Square sq;
    using namespace ti_vect;
    // Start-up has made the vectors of a planar run, zero-filled.
    for (Vec* a : {&U_G3, &U_G0, &V_G3, &V_G0, &P_G, &DUDX_EL3, &DVDY_EL3}) {
        ASSERT_TRUE(a->is_allocated());
        for (long i = 1; i <= a->size(); ++i) ASSERT_EQ((*a)(i), 0.0);
    }
    EXPECT_EQ(U_G1.size(), mesh::NUMBER_U);
    EXPECT_EQ(P_G.size(), mesh::NUMBER_P);
    EXPECT_EQ(DUDY_EL3.size(), mesh::NEL_NODES);
    for (Vec* a : {&W_G3, &S_G3, &DWDX_EL3, &ADV_U_RHS}) EXPECT_FALSE(a->is_allocated());
    init_lines();
    const double* const before[] = {U_G3.data(), U_G0.data(), V_G1.data(), P_G.data(),
                                    DUDX_EL3.data(), ADV_U_RHS.data()};
    const Lines again = init_lines();
    const double* const after[] = {U_G3.data(), U_G0.data(), V_G1.data(), P_G.data(),
                                   DUDX_EL3.data(), ADV_U_RHS.data()};
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(before[i], after[i]) << i;
    EXPECT_FALSE(W_G3.is_allocated());
    EXPECT_FALSE(DWDX_EL3.is_allocated());

    // The third component added to loaded fields: u, v and p keep their values.
    parameters::FIELDS_LOADED = true;
    for (Vec* a : {&U_G3, &V_G2, &P_G}) a->fill(1.25);
    parameters::WVEL_ACTIVE = true;
    init_lines();
    parameters::WVEL_ACTIVE = false;
    parameters::FIELDS_LOADED = false;
    for (int d = 1; d <= mesh::NUMBER_U; ++d)
        if (!dirichlet(d, mesh::NMH_U, mesh::NBNDRY_U)) { ASSERT_EQ(U_G3(d), 1.25); }
    for (int d = 1; d <= mesh::NUMBER_V; ++d)
        if (!dirichlet(d, mesh::NMH_V, mesh::NBNDRY_V)) { ASSERT_EQ(V_G2(d), 1.25); }
    for (int d = 1; d <= mesh::NUMBER_P; ++d)
        if (!dirichlet(d, mesh::NMH_P, mesh::NBNDRY_P)) { ASSERT_EQ(P_G(d), 1.25); }
    for (Vec* a : {&W_G3, &W_G2, &W_G1, &W_G0, &ADV_W_RHS}) {
        ASSERT_EQ(a->size(), mesh::NUMBER_W);
        for (long i = 1; i <= a->size(); ++i) ASSERT_EQ((*a)(i), 0.0);
    }
    for (Vec* a : {&DWDX_EL3, &DWDY_EL3}) {
        ASSERT_EQ(a->size(), mesh::NEL_NODES);
        for (long i = 1; i <= a->size(); ++i) ASSERT_EQ((*a)(i), 0.0);
    }
    EXPECT_EQ(U_G3.data(), before[0]);
}

TEST(InitFields, ParallelElementLoopsAfterInit) {
    struct Case {
        const char* name;
        bool scalar;
        int npert, nplanes;
        bool expect;
    };
    const Case cases[] = {
        {"2D", false, 0, 1, true},
        {"2D scalar", true, 0, 1, false},
        {"2D one perturbation field", false, 1, 1, true},
        {"2D scalar and a perturbation field", true, 1, 1, true},
        {"2D four Fourier planes", false, 0, 4, false},
    };
    for (const Case& c : cases) {
        Square sq(c.scalar ? init2d_test::square_cfg("gvar_scalar_diff 1\n") : init2d_test::square_cfg());
        parameters::NPERT = c.npert;
        parameters::NPLANES = c.nplanes;
        parameters::PARALLEL_ELEMENT_LOOPS = !c.expect;
        const Lines lines = init_lines();
        EXPECT_EQ(parameters::PARALLEL_ELEMENT_LOOPS, c.expect) << c.name;
        const bool fourier = c.nplanes >= 2;
        EXPECT_EQ(position(lines, "     3D Fourier expansion: initializing 3D flow vectors...done!") != -1,
                  fourier)
            << c.name;
        // A Fourier run gets its modal fields instead: no right-hand sides.
        EXPECT_EQ(ti_vect::ADV_U_RHS.is_allocated(), !fourier) << c.name;
    }
    parameters::NPERT = 0;
    parameters::NPLANES = 1;
    parameters::SCALAR_ACTIVE = false;
}

TEST(InitFields, OperatorsAreBuiltWithAPositiveTimeStep) {
    // The configuration and the commands refuse a time step that is not
    // positive; INIT replaces one that reaches it all the same.
    struct Case {
        double given;
        double dt;
        bool reset;
    };
    for (const Case& c : {Case{0.0, 0.005, true}, Case{-0.01, 0.005, true}, Case{1e-9, 1e-9, false}}) {
        Square sq(init2d_test::square_cfg(""));
        parameters::DT = c.given;
        const Lines lines = init_lines();
        EXPECT_EQ(parameters::DT, c.dt) << c.given;
        EXPECT_EQ(position(lines, RESET_LINE) != -1, c.reset) << c.given;
        EXPECT_EQ(element::LAMBDA, parameters::TIGAMMA0(3) * 100.0 / c.dt) << c.given;
        if (c.reset) { EXPECT_EQ(element::LAMBDA, 36666.666666666664); }
    }
}
