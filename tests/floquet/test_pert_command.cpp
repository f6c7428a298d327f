// PERT and FLOQ: the refusals, the field table and the shape of the field set
// the command builds.
#include "floquet/floquet_support.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "app/cmd_init.hpp"
#include "app/cmd_pert.hpp"
#include "core/text.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"

namespace {

using floquet_test::run;
using floquet_test::split_lines;
using init2d_test::Square;
using namespace floquet;

class PertCommand : public floquet_test::SquareRun {};

TEST_F(PertCommand, TableColumnsAndWavelengths) {
    Square sq;
    const auto lines = split_lines(run(cmd_interface::command_pert, "pert 1 2 0"));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "     Perturbation field:              Wavenumber:              Wavelength:");
    const char* want[] = {"1", "2", "3"};
    const char* waves[] = {"6.283185307179586", "3.141592653589793", "Infinity"};
    const char* modes[] = {"1", "2", "0.0"};
    for (int k = 0; k < 3; ++k) {
        const std::string& l = lines[static_cast<size_t>(k + 1)];
        ASSERT_EQ(l.size(), 74u) << l;
        EXPECT_EQ(l.substr(0, 24), std::string(23, ' ') + want[k]);
        EXPECT_EQ(core::trim(l.substr(24, 25)), modes[k]);
        EXPECT_EQ(core::trim(l.substr(49, 25)), waves[k]);
    }
    EXPECT_EQ(parameters::NPERT, 3);
    EXPECT_TRUE(parameters::PERT_ACTIVE);
    EXPECT_EQ(parameters::FLOQ_MODES(2), 2.0);
}

TEST_F(PertCommand, RefusalsChangeNothing) {
    Square sq;
    run(cmd_interface::command_pert, "pert 0.5");
    UP_G3(1, 1) = 7.0;
    parameters::IS_INITIALISED = true;

    EXPECT_EQ(run(cmd_interface::command_pert, "pert"),
              "     Error: No spanwise/azimuthal perturbation field wavenumbers specified. No fields "
              "established (see \"HELP PERT\").\n");
    parameters::FOURIER_ACTIVE = true;
    EXPECT_EQ(run(cmd_interface::command_pert, "pert 3"),
              "     Error: Cannot call PERT if an SE/Fourier computation is initialized (do not call FOURIER "
              "if using PERT).\n");
    parameters::FOURIER_ACTIVE = false;
    mesh::NDIM = 3;
    EXPECT_EQ(run(cmd_interface::command_pert, "pert"),
              "     Error: Perturbation fields cannot be established in three-dimensional computations.\n");
    mesh::NDIM = 2;
    const auto floq = split_lines(run(cmd_interface::command_floq, "floq"));
    ASSERT_EQ(floq.size(), 4u);
    EXPECT_EQ(floq[0], "     #");
    EXPECT_EQ(floq[1], "     ##### Note: The command \"FLOQ\" has been renamed \"PERT\" (for PERTurbation field) #####");
    EXPECT_EQ(floq[2], "     #");
    EXPECT_EQ(floq[3].substr(0, 17), "     Error: No sp");

    EXPECT_EQ(parameters::NPERT, 1);
    EXPECT_EQ(parameters::FLOQ_MODES(1), 0.5);
    EXPECT_EQ(UP_G3(1, 1), 7.0);
    EXPECT_TRUE(parameters::IS_INITIALISED);

    const auto again = split_lines(run(cmd_interface::command_pert, "pert 4"));
    EXPECT_EQ(again.at(0), "     Warning: Solution must be re-initialized (use \"INIT\") prior to time stepping.");
    EXPECT_FALSE(parameters::IS_INITIALISED);
}

// Wavenumbers and frames whose operator terms would overflow on the mesh are
// refused, and the fields and frame in force stay as they were; values of
// any everyday size pass.
TEST_F(PertCommand, OverflowingWavenumbersAndFramesAreRefusedUnchanged) {
    Square sq;
    run(cmd_interface::command_pert, "pert 0.5 2");
    UP_G3(1, 2) = 7.0;
    run(cmd_interface::command_rotate, "rotate 0.25 0.5 3");
    ASSERT_TRUE(parameters::ROTATE_ACTIVE);
    const struct {
        const char* line;
        std::string message;
    } cases[] = {
        {"pert 1e200", "     Error! Wavenumber 1e+200 of perturbation field 1 would make its operators overflow on "
                       "this mesh. No fields established.\n"},
        {"pert 1 -1e160 2", "     Error! Wavenumber -1e+160 of perturbation field 2 would make its operators overflow "
                            "on this mesh. No fields established.\n"},
        {"rotate 0 0 1e300", "     Error! Angular velocity 1e+300 about (0, 0) would make the rotating-frame terms "
                             "overflow on this mesh. Rotating reference frame not established.\n"},
        {"rotate 1e308 -1e308 1", "     Error! Angular velocity 1 about (1e+308, -1e+308) would make the "
                                  "rotating-frame terms overflow on this mesh. Rotating reference frame not "
                                  "established.\n"},
        {"rotate 1e200 0 1e200", "     Error! Angular velocity 1e+200 about (1e+200, 0) would make the "
                                 "rotating-frame terms overflow on this mesh. Rotating reference frame not "
                                 "established.\n"},
    };
    for (const auto& c : cases) {
        const bool pert = std::string(c.line).rfind("pert", 0) == 0;
        EXPECT_EQ(run(pert ? cmd_interface::command_pert : cmd_interface::command_rotate, c.line), c.message)
            << c.line;
        EXPECT_EQ(parameters::NPERT, 2) << c.line;
        EXPECT_EQ(parameters::FLOQ_MODES(2), 2.0) << c.line;
        EXPECT_EQ(UP_G3(1, 2), 7.0) << c.line;
        EXPECT_TRUE(parameters::ROTATE_ACTIVE) << c.line;
        EXPECT_EQ(parameters::ROTATE_X0, 0.25) << c.line;
        EXPECT_EQ(parameters::ROTATE_OMEGA, 3.0) << c.line;
    }
    for (double k : {0.0, -3.0, 1e-300, 1e6, 1e100})
        EXPECT_TRUE(WAVENUMBER_IS_USABLE(k)) << k;
    for (double k : {1e160, std::numeric_limits<double>::infinity(), std::nan("")})
        EXPECT_FALSE(WAVENUMBER_IS_USABLE(k)) << k;
    EXPECT_TRUE(ROTATION_IS_USABLE(-100.0, 50.0, 1e6));
    EXPECT_TRUE(ROTATION_IS_USABLE(0.0, 0.0, 1e100));
    EXPECT_FALSE(ROTATION_IS_USABLE(0.0, 0.0, std::nan("")));
    EXPECT_FALSE(ROTATION_IS_USABLE(std::numeric_limits<double>::infinity(), 0.0, 1.0));
    parameters::ROTATE_ACTIVE = false;
    parameters::ROTATE_X0 = parameters::ROTATE_Y0 = parameters::ROTATE_OMEGA = 0.0;
}

TEST_F(PertCommand, ShapesFollowWvelAndScalarAtPert) {
    using namespace mesh;
    struct Case { bool wvel, scalar; };
    for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
        SCOPED_TRACE(testing::Message() << "wvel " << c.wvel << " scalar " << c.scalar);
        floquet_test::reset_perturbation_state();
        Square sq(c.scalar ? init2d_test::square_cfg("gvar_scalar_diff 1\n")
                           : init2d_test::square_cfg());
        ASSERT_EQ(parameters::SCALAR_ACTIVE, c.scalar);
        parameters::WVEL_ACTIVE = c.wvel;
        run(cmd_interface::command_pert, "pert 1 2");
        const long full[] = {NUMBER_U, NUMBER_V, NUMBER_W, NUMBER_P, NUMBER_S};
        const long comp[] = {c.wvel ? NUMBER_U : 0, c.wvel ? NUMBER_V : 0, c.wvel ? NUMBER_W : 0,
                             c.wvel ? NUMBER_P : 0, c.wvel ? NUMBER_S : 0};
        core::Array<double, 2>* const real_parts[] = {&UP_G0, &VP_G1, &WP_IMAG_G2, &PP_G, &SP_G3};
        core::Array<double, 2>* const comp_parts[] = {&UP_IMAG_G0, &VP_IMAG_G1, &WP_G2, &PP_IMAG_G, &SP_IMAG_G3};
        for (int v = 0; v < 5; ++v) {
            EXPECT_EQ(real_parts[v]->extent(1), full[v]) << v;
            EXPECT_EQ(real_parts[v]->extent(2), 2) << v;
            EXPECT_EQ(comp_parts[v]->extent(1), comp[v]) << v;
            EXPECT_EQ(comp_parts[v]->extent(2), 2) << v;
        }
        EXPECT_EQ(NUMBER_S_IMAG, comp[4]);
        EXPECT_EQ(NUMBER_U_IMAG, comp[0]);
        EXPECT_EQ(parameters::ISFLOQSCALARLOADED.is_allocated(), c.scalar);
        parameters::WVEL_ACTIVE = false;
    }
}

TEST_F(PertCommand, SecondPertResetsValuesAndFlags) {
    Square sq;
    run(cmd_interface::command_pert, "pert 1 2 3");
    parameters::ISFLOQLOADED(2) = true;
    parameters::ISFLOQFIELDFINISHED(3) = true;
    parameters::ISFIRSTCALL = false;
    run(cmd_interface::command_pert, "pert 5 6");
    EXPECT_EQ(parameters::NPERT, 2);
    EXPECT_EQ(UP_G3.extent(2), 2);
    EXPECT_EQ(parameters::ISFLOQLOADED.extent(1), 2);
    for (int k = 1; k <= 2; ++k) {
        EXPECT_FALSE(parameters::ISFLOQLOADED(k));
        EXPECT_FALSE(parameters::ISFLOQFIELDFINISHED(k));
    }
    EXPECT_TRUE(parameters::ISFIRSTCALL);
    // WVEL switched on afterwards leaves the set as it was built.
    parameters::WVEL_ACTIVE = true;
    EXPECT_EQ(UP_IMAG_G3.extent(1), 0);
    EXPECT_FALSE(FIELD_SET_FITS_WVEL());
    parameters::WVEL_ACTIVE = false;
    EXPECT_TRUE(FIELD_SET_FITS_WVEL());
}

} // namespace

namespace {

TEST_F(PertCommand, InitRefusesFieldsBuiltBeforeWvel) {
    Square sq;
    run(cmd_interface::command_pert, "pert 1");
    parameters::WVEL_ACTIVE = true;
    EXPECT_EQ(run(cmd_interface::command_init, "init"),
              "     Error: WVEL was changed after PERT - repeat PERT before INIT.\n");
    EXPECT_FALSE(parameters::IS_INITIALISED);
    parameters::WVEL_ACTIVE = false;
}

} // namespace

namespace {

TEST_F(PertCommand, InitAcceptsScalarFieldsUnderWvel) {
    Square sq(init2d_test::square_cfg("gvar_scalar_diff 1\n"));
    ASSERT_TRUE(parameters::SCALAR_ACTIVE);
    parameters::WVEL_ACTIVE = true;
    run(cmd_interface::command_pert, "pert 1 2");
    const std::string out = run(cmd_interface::command_init, "init");
    EXPECT_EQ(out.find("Error"), std::string::npos) << out;
    EXPECT_NE(out.find("   Initialization completed in "), std::string::npos) << out;
    EXPECT_TRUE(parameters::IS_INITIALISED);
    parameters::IS_INITIALISED = false;
    parameters::WVEL_ACTIVE = false;
}

} // namespace
