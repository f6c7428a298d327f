// The help texts against the running system: the defaults and behaviours that
// the texts state are the ones the program shows.
#include <cstdlib>
#include <string>
#include <vector>

#include "core/parameters.hpp"
#include "support/e2e.hpp"

namespace {

using Lines = std::vector<std::string>;

// The lines of one console session from the welcome box on.
Lines run_session(const std::string& input) {
    e2e::CaseDir dir;
    dir.write_default_case();
    auto r = dir.run(input);
    EXPECT_EQ(r.status, 0);
    return e2e::after_welcome(r);
}

// The first line holding the piece, or an empty string.
std::string line_with(const Lines& lines, const std::string& piece) {
    for (const auto& l : lines)
        if (l.find(piece) != std::string::npos) return l;
    ADD_FAILURE() << "no line holds \"" << piece << "\"";
    return {};
}

// The number that follows the piece on its line.
double number_after(const Lines& lines, const std::string& piece) {
    const std::string l = line_with(lines, piece);
    const auto at = l.find(piece);
    if (at == std::string::npos) return -1.0;
    return std::strtod(l.c_str() + at + piece.size(), nullptr);
}

TEST(HelpAgrees, ConfigDefaultsAreTheStartUpValues) {
    // A start-up without gvar_ statements: the old values that SET reports are
    // the defaults in force.
    const auto out = run_session("help config\nSET dt 0.5\nSET RKV 7\n");
    const double help_rkv = number_after(out, "                       default = ");
    const double help_dt = number_after(out, "gvar_dt  --> Time step for time integration (default = ");
    const double help_n = number_after(out, "gvar_N   --> Number of nodes per element side (default = ");
    const double dt = number_after(out, "     Old time step dt = ");
    const double rkv = number_after(out, "     Old reciprocal kinematic viscosity RKV = ");
    EXPECT_EQ(help_rkv, rkv);
    EXPECT_EQ(help_rkv, 100.0);
    EXPECT_EQ(static_cast<float>(help_dt), static_cast<float>(dt));
    EXPECT_EQ(dt, 0.0099999998);
    // The number of nodes per element side before any configuration sets it.
    EXPECT_EQ(help_n, static_cast<double>(parameters::N));
}

TEST(HelpAgrees, IterateWithoutCountKeepsTheMaximum) {
    const auto out = run_session("help iterate\nITERATE\nITERATE -n 4\nITERATE -tol 1e-6\n");
    EXPECT_NE(line_with(out, "invoked without this option, the maximum is left unchanged (1 until set with -n).").size(), 0u);
    std::vector<int> maxima;
    for (const auto& l : out) {
        const std::string piece = "       The maximum number of iterations per time step = ";
        if (l.rfind(piece, 0) == 0) maxima.push_back(std::atoi(l.c_str() + piece.size()));
    }
    EXPECT_EQ(maxima, (std::vector<int>{1, 4, 4}));
}

TEST(HelpAgrees, ScalarDiffusionOfZeroIsAcceptedAndANegativeOneRefused) {
    const auto out = run_session("help scalar\nSCALAR diff 0\n");
    EXPECT_NE(line_with(out, "Zero (pure advection) and positive values are accepted; negative ones are refused.").size(), 0u);
    EXPECT_EQ(number_after(out, "     New scalar diffusion coefficient = "), 0.0);
    e2e::CaseDir dir;
    dir.write_default_case();
    const auto r = dir.run("SCALAR diff -1\n");
    EXPECT_NE(r.out.find("     Error! The scalar diffusion coefficient must be zero or positive: -1 refused, value unchanged."),
              std::string::npos) << r.out;
}

TEST(HelpAgrees, StopcritDefaultIsTheOneAnnounced) {
    const auto out = run_session("help stopcrit\nSTOPCRIT\n");
    EXPECT_NE(line_with(out, "    By default, this function establishes a stopping criterion of 1e-12.").size(), 0u);
    EXPECT_NE(line_with(out, "     Time steps will cease if \"max_du\" falls below 0.1E-11").size(), 0u);
}

} // namespace
