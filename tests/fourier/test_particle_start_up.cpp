// The particle tracker's start-up at INIT: one empty line before the
// completion line, the velocity history of the run's kind at zero (plain and
// Fourier), a repeated INIT zeroing it again, the injection counter armed,
// and CHREF moving the history with the flow while particles exist.
#include <complex>
#include <string>
#include <vector>

#include "app/cmd_init.hpp"
#include "core/console.hpp"
#include "fourier_support.hpp"
#include "particles/ptcl_state.hpp"
#include "particles/ptcl_vel_storage.hpp"

namespace {

using namespace ptcl_tracking_data;
using Vec = core::Array<double, 1>;

void one_particle() {
    NUM_PTCLS = 1;
    for (auto* a : {&PTCL_ELEM, &PTCL_ID}) {
        a->deallocate();
        a->allocate(1);
        (*a)(1) = 1;
    }
    for (auto* a : {&PTCL_XI1, &PTCL_XI2, &PTCL_XI3}) {
        a->deallocate();
        a->allocate(1);
    }
}

init2d_test::Lines init() {
    testing::internal::CaptureStdout();
    cmd_interface::command_init();
    core::out_flush();
    return init2d_test::split_lines(testing::internal::GetCapturedStdout());
}

bool zero(const Vec& a) {
    for (double x : a)
        if (x != 0.0) return false;
    return true;
}

// The last two lines of INIT's output.
std::vector<std::string> tail(const init2d_test::Lines& l) {
    return l.size() < 2 ? l : std::vector<std::string>(l.end() - 2, l.end());
}

} // namespace

TEST(ParticleStartUp, InitPreparesThePlainHistoryEachTime) {
    init2d_test::Square sq;
    parameters::WVEL_ACTIVE = true;
    // No particles and no injection: nothing of the tracker is made.
    for (Vec* a : {&U_FIELD, &V_FIELD}) a->deallocate();
    auto lines = init();
    EXPECT_EQ(lines.back().rfind("   Initialization completed in ", 0), 0u);
    EXPECT_NE(lines[lines.size() - 2], "");
    EXPECT_FALSE(U_FIELD.is_allocated());

    one_particle();
    NUM_STORED_VEL_FIELDS = 2;
    for (int round = 0; round < 2; ++round) {
        lines = init();
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(tail(lines)[0], "");
        EXPECT_EQ(tail(lines)[1].rfind("   Initialization completed in ", 0), 0u);
        EXPECT_TRUE(parameters::IS_INITIALISED);
        for (const Vec* a : {&U_FIELD, &U_FIELD_OLD, &U_FIELD_OLDER, &U_FIELD_OLDEST}) {
            EXPECT_EQ(a->size(), mesh::NUMBER_U);
            EXPECT_TRUE(zero(*a));
        }
        EXPECT_EQ(V_FIELD_OLDEST.size(), mesh::NUMBER_V);
        // The third component has no history on quadrilaterals.
        EXPECT_FALSE(W_FIELD.is_allocated());
        EXPECT_EQ(U_XI3_N2.size(), mesh::NEL_NODES);
        EXPECT_EQ(NUM_STORED_VEL_FIELDS, 0);
        EXPECT_EQ(ADJACENT_BNDRYS.extent(1), mesh::NELEM);
        U_FIELD_OLDER.fill(5.0);  // zeroed again by the next INIT
        NUM_STORED_VEL_FIELDS = 3;
    }
    // Injection on, without particles: the counter is armed.
    NUM_PTCLS = 0;
    parameters::INJECTION_ACTIVE = true;
    parameters::INJECT_STEP_COUNTER = 1;
    INJECT_STEPS = 4;
    lines = init();
    EXPECT_EQ(tail(lines)[0], "");
    EXPECT_EQ(parameters::INJECT_STEP_COUNTER, 4);
    parameters::INJECTION_ACTIVE = false;
    INJECT_STEPS = 5;
    parameters::WVEL_ACTIVE = false;
}

TEST(ParticleStartUp, FourierRunGetsComplexHistoryAndKeepsTheRealStages) {
    fourier_test::FourierSquare sq;
    one_particle();
    init();
    ASSERT_EQ(U_XI1_N1.size(), mesh::NEL_NODES);
    U_XI1_N1.fill(2.5);
    for (int k : {4, 2}) {
        fourier_test::command("fourier -k " + std::to_string(k));
        ASSERT_TRUE(parameters::FOURIER_ACTIVE);
        const long m = parameters::NPLANES / 2 + 1;
        const auto lines = init();
        EXPECT_EQ(tail(lines)[0], "") << k;
        EXPECT_FALSE(U_FIELD.is_allocated());
        for (const ModalLevel* a : {&UF_FIELD, &VF_FIELD_OLD, &WF_FIELD_OLDEST}) {
            EXPECT_EQ(a->extent(2), m) << k;
            for (const auto& x : *a) ASSERT_EQ(x, std::complex<double>(0.0, 0.0));
        }
        EXPECT_EQ(UF_FIELD.extent(1), mesh::NUMBER_U);
        EXPECT_EQ(WF_FIELD.extent(1), mesh::NUMBER_W);
        EXPECT_EQ(UF_XI2_N3.extent(1), mesh::NEL_NODES);
        ASSERT_EQ(U_XI1_N1.size(), mesh::NEL_NODES);
        EXPECT_EQ(U_XI1_N1(1), 2.5);
    }
    NUM_PTCLS = 0;
}

TEST(ParticleStartUp, ChrefShiftsTheHistoryWhileParticlesExist) {
    init2d_test::Square sq;
    one_particle();
    init();
    Vec* const lv[4] = {&U_FIELD, &U_FIELD_OLD, &U_FIELD_OLDER, &U_FIELD_OLDEST};
    for (int k = 0; k < 4; ++k)
        for (long i = 1; i <= lv[k]->size(); ++i) (*lv[k])(i) = 10.0 * k + 0.01 * static_cast<double>(i);
    std::vector<Vec> before(4);
    for (int k = 0; k < 4; ++k) before[static_cast<size_t>(k)].copy_from(*lv[k]);
    Vec g3;
    g3.copy_from(ti_vect::U_G3);
    cfgtest::run_command("chref -1");
    int moved = 0;
    for (int k = 0; k < 4; ++k)
        for (long i = 1; i <= lv[k]->size(); ++i) {
            // The same entries as the flow's newest level, by the same amount.
            const double flow_shift = ti_vect::U_G3(i) - g3(i);
            EXPECT_EQ((*lv[k])(i), before[static_cast<size_t>(k)](i) + flow_shift) << k << " " << i;
            moved += flow_shift != 0.0;
        }
    EXPECT_GT(moved, 0);
    for (double x : V_FIELD) EXPECT_EQ(x, 0.0);

    // Without particles the history stays as it is.
    NUM_PTCLS = 0;
    before[0].copy_from(U_FIELD);
    cfgtest::run_command("chref -1");
    for (long i = 1; i <= U_FIELD.size(); ++i) EXPECT_EQ(U_FIELD(i), before[0](i));

    // With particles but no history, CHREF changes nothing and refuses.
    NUM_PTCLS = 1;
    U_FIELD_OLDER.deallocate();
    g3.copy_from(ti_vect::U_G3);
    EXPECT_FALSE(ti_initialization::CHANGE_REFERENCE(1.0, 0.0, 0.0));
    for (long i = 1; i <= g3.size(); ++i) EXPECT_EQ(ti_vect::U_G3(i), g3(i));
    NUM_PTCLS = 0;
}
