// Start-up with many user variables: every definition and every later
// expression is substituted in one pass over its text, so the work grows in
// proportion to the number of variables (20,000 of them once took most of a
// minute).  Timed by the processor time of the program, with wide margins.
#include <sys/resource.h>

#include <string>

#include "support/e2e.hpp"

namespace {

// A configuration with n user variables, each defined from the one before,
// and an inflow that names the last.
std::string many_variables_cfg(int n) {
    std::string cfg = "mesh_file channel.msh\n";
    for (int k = 0; k < n; ++k)
        cfg += "gvar_usrvar v" + std::to_string(k) + (k == 0 ? " 0.5\n" : " 'v" + std::to_string(k - 1) + "*1'\n");
    cfg += "btag 1 vel 1 '4*y*(1-y)*v" + std::to_string(n - 1) + "' 0.0\nbtag 2 vel 1 0.0 0.0\nbtag 3 p 1 0.0\n";
    return cfg;
}

double children_cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// Processor seconds of a start-up with n user variables (the program ends at
// the first prompt).
double start_up_seconds(int n) {
    e2e::CaseDir dir;
    dir.write_default_case();
    dir.write("tarno.cfg", many_variables_cfg(n));
    const double before = children_cpu_seconds();
    const auto r = dir.run("exit\n", 1, 600);
    const double seconds = children_cpu_seconds() - before;
    EXPECT_EQ(r.status, 0) << r.out.substr(r.out.size() > 4000 ? r.out.size() - 4000 : 0);
    const std::string last = "v" + std::to_string(n - 1);
    EXPECT_NE(r.out.find("     User-specified variable \"" + last + " = 0.5\" created."), std::string::npos);
    EXPECT_NE(r.out.find("     Bndry 1: Dirichlet u,v,(w)-velocity, fns = 4*y*(1-y)*0.5 0.0 0.0"), std::string::npos);
    return seconds;
}

} // namespace

TEST(StartUp, ManyUserVariablesTakeTimeInProportionToTheirNumber) {
    const double quarter = start_up_seconds(5000);
    const double full = start_up_seconds(20000);
    // Linear work gives a ratio near 4 (less with the fixed start-up cost),
    // work that grows with the square of the count 16.
    EXPECT_LT(full, 8.0 * quarter + 0.5) << "5,000 variables: " << quarter << " s, 20,000: " << full << " s";
    EXPECT_LT(full, 15.0) << "20,000 variables: " << full << " s";
}
