// The flow-field file: values against closed-form fields, derived
// quantities, variable lists, both layouts and the file naming.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "tecplot/flow_support.hpp"

namespace {

using namespace tec_test;

double sq(double a) { return a * a; }

// The Poiseuille channel [0, 2] x [-1, 1]: u = 1 - y^2, p = -2x.
class Poiseuille : public testing::Test {
protected:
    void SetUp() override {
        build_flow_mesh(rectangle(2, 2, 0.0, 2.0, -1.0, 1.0), 4);
        set_base_flow([](double, double y) { return 1.0 - y * y; }, [](double, double) { return 0.0; },
                      [](double x, double) { return -2.0 * x; });
    }
    TempDir tmp;
};

TEST_F(Poiseuille, DefaultSelectionOnFivePointsPerSide) {
    const std::string path = tmp.path("tec_out.plt");
    const auto lines = split_lines(write_flow(path, 5));
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "     Creating Tecplot data file:",
                         "     Writing Tecplot flow field data to file \"" + path + "\"...",
                         "       Included variables:  vel p vort"}));
    const TecFile t = read_binary(path);
    EXPECT_EQ(t.title, "Tarno 2D flow field data");
    EXPECT_EQ(t.names, (std::vector<std::string>{"X", "Y", "U", "V", "P", "vort_xy_plane"}));
    EXPECT_EQ(t.zone_type, 3);
    // 2x2 elements of 5x5 points, shared points once: 9 x 9.
    EXPECT_EQ(t.npoints, 81);
    EXPECT_EQ(t.ncells, 4 * 16);
    std::set<std::pair<float, float>> distinct;
    for (int i = 0; i < t.npoints; ++i) {
        const double x = t.blocks[0][i], y = t.blocks[1][i];
        distinct.insert({t.blocks[0][i], t.blocks[1][i]});
        EXPECT_NEAR(t.blocks[2][i], 1.0 - y * y, 2e-7);
        EXPECT_NEAR(t.blocks[3][i], 0.0, 1e-12);
        EXPECT_NEAR(t.blocks[4][i], -2.0 * x, 1e-6);
        EXPECT_NEAR(t.blocks[5][i], 2.0 * y, 2e-6);
    }
    EXPECT_EQ(static_cast<int>(distinct.size()), t.npoints);
    std::set<int> used;
    for (const auto& c : t.cells)
        for (int k : c) {
            ASSERT_GE(k, 1);
            ASSERT_LE(k, t.npoints);
            used.insert(k);
        }
    EXPECT_EQ(static_cast<int>(used.size()), t.npoints);
}

TEST_F(Poiseuille, GradientsStrainRateAndLambda2InBothLayouts) {
    Vars v{};
    v[3] = v[4] = v[5] = true;
    write_flow(tmp.path("g.plt"), 5, v);
    write_flow(tmp.path("g.plt"), 5, v, true);
    const TecFile b = read_binary(tmp.path("g.plt"));
    const TecFile t = read_text(tmp.path("g.dat"));
    EXPECT_EQ(b.names, (std::vector<std::string>{"X", "Y", "du/dx", "du/dy", "dv/dx", "dv/dy",
                                                 "x_strain_rate", "y_strain_rate", "strain_rate_mag",
                                                 "lambda_2"}));
    EXPECT_EQ(t.names, b.names);
    EXPECT_EQ(t.blocks, b.blocks);
    EXPECT_EQ(t.cells, b.cells);
    for (int i = 0; i < b.npoints; ++i) {
        const double y = b.blocks[1][i];
        EXPECT_NEAR(b.blocks[var(b, "du/dy")][i], -2.0 * y, 2e-6);
        EXPECT_NEAR(b.blocks[var(b, "du/dx")][i], 0.0, 2e-6);
        EXPECT_NEAR(b.blocks[var(b, "strain_rate_mag")][i], std::fabs(y), 2e-6);
        EXPECT_NEAR(b.blocks[var(b, "lambda_2")][i], 0.0, 1e-6);
    }
    // On the element nodes the strain vector is |y| along the principal
    // direction: (1, -1)/sqrt(2) above the centre line, (1, 1)/sqrt(2) below,
    // up to its sign.
    write_flow(tmp.path("own.plt"), -1, v);
    const TecFile o = read_binary(tmp.path("own.plt"));
    for (int i = 0; i < o.npoints; ++i) {
        const double y = o.blocks[1][i];
        const double sx = o.blocks[var(o, "x_strain_rate")][i], sy = o.blocks[var(o, "y_strain_rate")][i];
        EXPECT_NEAR(std::hypot(sx, sy), std::fabs(y), 2e-6);
        EXPECT_NEAR(y > 0 ? sx + sy : sx - sy, 0.0, 2e-6) << y;
    }
}

TEST_F(Poiseuille, StreamfunctionAndNamingOptions) {
    Vars v{};
    v[7] = true;
    const std::string out = write_flow(tmp.path("tec_out.plt"), 5, v, true, 0, "", true);
    EXPECT_NE(out.find("       Included variables:  streamfunction"), std::string::npos);
    const TecFile t = read_text(tmp.path("tec_out_0001.dat"));
    EXPECT_EQ(t.names, (std::vector<std::string>{"X", "Y", "psi"}));
    for (int i = 0; i < t.npoints; ++i) {
        const double y = t.blocks[1][i];
        EXPECT_NEAR(t.blocks[2][i], y - y * y * y / 3.0 + 2.0 / 3.0, 1e-6);
    }
    // A mesh without tagged sides takes psi = 0 at the first node of element
    // 1, the corner (0, -1): exactly there, and to rounding along the lower
    // wall, which is one streamline.
    write_flow(tmp.path("tec_out.plt"), -1, v, true, 0, "", true);
    const TecFile o = read_text(tmp.path("tec_out_0002.dat"));
    int corners = 0;
    for (int i = 0; i < o.npoints; ++i) {
        if (o.blocks[1][i] != -1.0f) continue;
        EXPECT_NEAR(o.blocks[2][i], 0.0f, 1e-14) << "x = " << o.blocks[0][i];
        if (o.blocks[0][i] == 0.0f) {
            EXPECT_EQ(o.blocks[2][i], 0.0f);
            ++corners;
        }
    }
    EXPECT_EQ(corners, 1);
}

TEST_F(Poiseuille, OwnNodesWhenNoCountIsGiven) {
    write_flow(tmp.path("own.plt"), -1);
    const TecFile t = read_binary(tmp.path("own.plt"));
    // 2x2 elements of 4x4 nodes: 7 x 7 points, each at its geometry node.
    EXPECT_EQ(t.npoints, 49);
    EXPECT_EQ(t.ncells, 4 * 9);
    std::set<std::pair<float, float>> nodes, pts;
    for (int g = 1; g <= mesh::NUMBER_X; ++g)
        nodes.insert({static_cast<float>(mesh::GLOBAL_X(g)), static_cast<float>(mesh::GLOBAL_Y(g))});
    for (int i = 0; i < t.npoints; ++i) pts.insert({t.blocks[0][i], t.blocks[1][i]});
    EXPECT_EQ(nodes, pts);
}

struct LinearCase {
    const char* what;
    Field u, v;
    double vort, strain, lambda2;
};

TEST(LinearFlows, VorticityStrainRateAndLambda2) {
    const double q = 0.75, a = -1.25;
    const LinearCase cases[] = {
        {"solid-body rotation", [q](double, double y) { return -q * y; }, [q](double x, double) { return q * x; },
         2 * q, 0.0, -q * q},
        {"pure strain", [a](double x, double) { return a * x; }, [a](double, double y) { return -a * y; }, 0.0,
         std::fabs(a), a * a},
    };
    TempDir tmp;
    for (const LinearCase& c : cases) {
        build_flow_mesh(rectangle(2, 1, -1.0, 1.0, 0.0, 1.0), 3);
        set_base_flow(c.u, c.v, [](double, double) { return 0.0; });
        Vars v{};
        v[2] = v[4] = v[5] = true;
        write_flow(tmp.path("lin.plt"), 4, v);
        const TecFile t = read_binary(tmp.path("lin.plt"));
        for (int i = 0; i < t.npoints; ++i) {
            EXPECT_NEAR(t.blocks[var(t, "vort_xy_plane")][i], c.vort, 1e-6) << c.what;
            EXPECT_NEAR(t.blocks[var(t, "strain_rate_mag")][i], c.strain, 1e-6) << c.what;
            EXPECT_NEAR(t.blocks[var(t, "lambda_2")][i], c.lambda2, 1e-6) << c.what;
        }
    }
}

TEST(VariableLists, ScalarParticlesAndUserFunctionInOrder) {
    build_flow_mesh(rectangle(1, 1, 0.0, 1.0, 0.0, 1.0), 3, {.scalar = true});
    set_base_flow([](double x, double y) { return x + y; }, [](double x, double) { return 2 * x; },
                  [](double, double) { return 1.0; }, nullptr, [](double x, double y) { return 3 * x - y; });
    namespace pt = ptcl_tracking_data;
    pt::NUM_PTCLS = 1;
    pt::PTCL_ELEM.deallocate(); pt::PTCL_ELEM.allocate(1); pt::PTCL_ELEM(1) = 1;
    for (auto* a : {&pt::PTCL_XI1, &pt::PTCL_XI2, &pt::PTCL_XI3}) { a->deallocate(); a->allocate(1); (*a)(1) = 0.0; }
    pt::PTCL_ID.deallocate(); pt::PTCL_ID.allocate(1); pt::PTCL_ID(1) = 1;
    TempDir tmp;
    Vars v{};
    v[3] = v[5] = v[6] = true;
    const std::string out = write_flow(tmp.path("s.plt"), -1, v, false, 0, "u*u+v*v");
    EXPECT_NE(out.find("       Parsed function \"u*u+v*v\" for plotting."), std::string::npos) << out;
    EXPECT_NE(out.find("       Included variables:  ddx lambda2 particles scalar user-specified"), std::string::npos) << out;
    const TecFile t = read_binary(tmp.path("s.plt"));
    EXPECT_EQ(t.names, (std::vector<std::string>{"X", "Y", "du/dx", "du/dy", "dv/dx", "dv/dy", "lambda_2",
                                                 "particles", "scalar", "ds/dx", "ds/dy", "user_specified"}));
    for (int i = 0; i < t.npoints; ++i) {
        const double x = t.blocks[0][i], y = t.blocks[1][i];
        EXPECT_NEAR(t.blocks[var(t, "user_specified")][i], sq(x + y) + sq(2 * x), 1e-5);
        EXPECT_NEAR(t.blocks[var(t, "scalar")][i], 3 * x - y, 1e-6);
        EXPECT_NEAR(t.blocks[var(t, "ds/dx")][i], 3.0, 1e-5);
        EXPECT_NEAR(t.blocks[var(t, "ds/dy")][i], -1.0, 1e-5);
        EXPECT_GT(t.blocks[var(t, "particles")][i], 0.0f);
    }
    pt::NUM_PTCLS = 0;
    parameters::SCALAR_ACTIVE = false;
}

TEST(VariableLists, UserVariablesAreSubstitutedLastFirst) {
    build_flow_mesh(rectangle(1, 1, 0.0, 1.0, 0.0, 1.0), 3);
    set_base_flow([](double, double y) { return y; }, [](double, double) { return 0.0; },
                  [](double, double) { return 0.0; });
    user_vars::NUM_USRVARS = 2;
    user_vars::USRVAR_NAMES.deallocate(); user_vars::USRVAR_NAMES.allocate(2);
    user_vars::USRVAR_FN.deallocate(); user_vars::USRVAR_FN.allocate(2);
    user_vars::USRVAR_NAMES(1) = "a"; user_vars::USRVAR_FN(1) = "2*u";
    user_vars::USRVAR_NAMES(2) = "b"; user_vars::USRVAR_FN(2) = "a+1";
    TempDir tmp;
    Vars v{};
    v[6] = true;
    const std::string out = write_flow(tmp.path("u.plt"), -1, v, false, 0, "b");
    EXPECT_NE(out.find("       Parsed function \"((2*u)+1)\" for plotting."), std::string::npos) << out;
    const TecFile t = read_binary(tmp.path("u.plt"));
    EXPECT_EQ(t.names, (std::vector<std::string>{"X", "Y", "user_specified"}));
    for (int i = 0; i < t.npoints; ++i) EXPECT_NEAR(t.blocks[2][i], 2.0 * t.blocks[1][i] + 1.0, 1e-6);
    user_vars::NUM_USRVARS = 0;
}

TEST(ThreeComponents, BaseFlowWithSwirlComponent) {
    build_flow_mesh(rectangle(2, 1, 0.0, 2.0, 0.0, 1.0), 3, {.wvel = true});
    const double c = 0.5;
    set_base_flow([](double, double) { return 1.0; }, [](double, double) { return 0.0; },
                  [](double, double) { return 0.0; }, [c](double x, double y) { return c * x + 2 * c * y; });
    TempDir tmp;
    Vars v = DEFAULT_VARS;
    v[7] = true;  // no streamfunction with three components
    const std::string out = write_flow(tmp.path("w.plt"), -1, v);
    EXPECT_NE(out.find("       Included variables:  vel p vort\n"), std::string::npos) << out;
    const TecFile t = read_binary(tmp.path("w.plt"));
    EXPECT_EQ(t.title, "Tarno 3D flow field data");
    EXPECT_EQ(t.names, (std::vector<std::string>{"X", "Y", "Z", "U", "V", "W", "P", "vort_yz_plane",
                                                 "vort_xz_plane", "vort_xy_plane"}));
    EXPECT_EQ(t.zone_type, 3);
    for (int i = 0; i < t.npoints; ++i) {
        EXPECT_EQ(t.blocks[2][i], 0.0f);
        // vort_x = dw/dy, vort_y = -dw/dx.
        EXPECT_NEAR(t.blocks[7][i], 2 * c, 1e-6);
        EXPECT_NEAR(t.blocks[8][i], -c, 1e-6);
    }
}

TEST(ThreeComponents, AxisymmetricSolidBodySwirl) {
    // The meridional plane [0, 2] x [0, 1] touching the axis, w = c r.
    build_flow_mesh(rectangle(2, 2, 0.0, 2.0, 0.0, 1.0), 4, {.wvel = true, .axisymmetric = true});
    const double c = 1.5;
    set_base_flow([](double, double) { return 0.0; }, [](double, double) { return 0.0; },
                  [](double, double) { return 0.0; }, [c](double, double r) { return c * r; });
    TempDir tmp;
    Vars v{};
    v[2] = v[3] = true;
    write_flow(tmp.path("axi.plt"), -1, v);
    const TecFile t = read_binary(tmp.path("axi.plt"));
    EXPECT_EQ(t.names, (std::vector<std::string>{"X", "Y", "Z", "vort_r_theta_plane", "vort_z_theta_plane",
                                                 "vort_zr_plane", "d(u_z)/dz", "d(u_z)/dr", "d(u_z)/d(theta)",
                                                 "d(u_r)/dz", "d(u_r)/dr", "d(u_r)/d(theta)", "d(u_theta)/dz",
                                                 "d(u_theta)/dr", "d(u_theta)/d(theta)"}));
    int on_axis = 0;
    for (int i = 0; i < t.npoints; ++i) {
        EXPECT_NEAR(t.blocks[3][i], 2 * c, 1e-5) << "r = " << t.blocks[1][i];
        on_axis += t.blocks[1][i] == 0.0f;
    }
    EXPECT_GT(on_axis, 0);
}

TEST(ThreeComponents, AxisymmetricTwoComponentNames) {
    build_flow_mesh(rectangle(1, 1, 0.0, 1.0, 0.5, 1.0), 3, {.axisymmetric = true});
    set_base_flow([](double, double) { return 1.0; }, [](double, double) { return 0.0; },
                  [](double, double) { return 0.0; });
    TempDir tmp;
    Vars v{};
    v[2] = v[3] = true;
    write_flow(tmp.path("a.plt"), -1, v);
    EXPECT_EQ(read_binary(tmp.path("a.plt")).names,
              (std::vector<std::string>{"X", "Y", "vort_zr_plane", "d(u_z)/dz", "d(u_z)/dr", "d(u_r)/dz",
                                        "d(u_r)/dr"}));
}

TEST(ThreeComponents, PerturbationFieldWithoutThirdRealComponent) {
    build_flow_mesh(rectangle(2, 1, 0.0, 2.0, 0.0, 1.0), 3);
    set_base_flow([](double, double) { return 1.0; }, [](double, double) { return 0.0; },
                  [](double, double) { return 0.0; });
    parameters::PERT_ACTIVE = true;
    parameters::NPERT = 2;
    parameters::FLOQ_MODES.deallocate();
    parameters::FLOQ_MODES.allocate(2);
    parameters::FLOQ_MODES(1) = 1.0;
    parameters::FLOQ_MODES(2) = 2.5;
    const int nx = mesh::NUMBER_X;
    for (auto* a : {&floquet::UP_G3, &floquet::VP_G3, &floquet::PP_G, &floquet::WP_IMAG_G3}) {
        a->deallocate();
        a->allocate(nx, 2);
    }
    for (int g = 1; g <= nx; ++g) {
        const double x = mesh::GLOBAL_X(g), y = mesh::GLOBAL_Y(g);
        for (int K = 1; K <= 2; ++K) {
            floquet::UP_G3(g, K) = K * y;
            floquet::VP_G3(g, K) = 0.0;
            floquet::PP_G(g, K) = x;
            floquet::WP_IMAG_G3(g, K) = K + x * y;
        }
    }
    TempDir tmp;
    Vars v = DEFAULT_VARS;
    v[3] = true;
    // Field 3 is lowered to field 2.
    write_flow(tmp.path("p.plt"), -1, v, false, 3);
    const TecFile t = read_binary(tmp.path("p.plt"));
    EXPECT_EQ(t.title, "Tarno 3D flow field data");
    EXPECT_EQ(t.names[3], "U");
    EXPECT_EQ(t.names[5], "W_imaginary");
    for (int i = 0; i < t.npoints; ++i) {
        const double x = t.blocks[0][i], y = t.blocks[1][i];
        EXPECT_NEAR(t.blocks[var(t, "U")][i], 2 * y, 1e-6);
        EXPECT_NEAR(t.blocks[var(t, "W_imaginary")][i], 2 + x * y, 1e-6);
        EXPECT_NEAR(t.blocks[var(t, "dw/dz")][i], 2.5 * (2 + x * y), 1e-5);
        EXPECT_NEAR(t.blocks[var(t, "du/dz")][i], 0.0, 1e-12);
    }
    parameters::PERT_ACTIVE = false;
    parameters::NPERT = 0;
}

TEST(Naming, CountersPerFieldGrowWithTheFieldCount) {
    build_flow_mesh(rectangle(1, 1, 0.0, 1.0, 0.0, 1.0), 2);
    set_base_flow([](double, double) { return 1.0; }, [](double, double) { return 0.0; },
                  [](double, double) { return 0.0; });
    tec_out::FILE_SEQ_NUM_TECP.deallocate();
    TempDir tmp;
    const std::string base = tmp.path("f.plt");
    write_flow(base, -1, DEFAULT_VARS, false, 0, "", true);   // field 0: 1
    write_flow(base, -1, DEFAULT_VARS, false, -3, "", true);  // negative: the base flow's counter
    EXPECT_TRUE(std::filesystem::exists(tmp.path("f_0001.plt")));
    EXPECT_TRUE(std::filesystem::exists(tmp.path("f_0002.plt")));
    // More fields than when the table was made: field 2 gets its own counter,
    // which passes over the numbers its name already has in the folder.
    parameters::NPERT = 2;
    write_flow(base, -1, DEFAULT_VARS, false, 2, "", true);
    EXPECT_EQ(tec_out::FILE_SEQ_NUM_TECP.ubound(1), 2);
    EXPECT_EQ(tec_out::FILE_SEQ_NUM_TECP(0), 3);
    EXPECT_EQ(tec_out::FILE_SEQ_NUM_TECP(2), 4);
    EXPECT_TRUE(std::filesystem::exists(tmp.path("f_0003.plt")));
    parameters::NPERT = 0;
}

} // namespace
