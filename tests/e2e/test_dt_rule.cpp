// The README's time-step rule, applied as a newcomer would: the estimate
// C dx_min / U_max for two examples runs, and a time step beyond the range
// the README gives for the true limit diverges.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/e2e.hpp"

namespace fs = std::filesystem;

namespace {

std::string read_text(const fs::path& p) {
    std::ifstream f(p);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The number of the first match of `pattern` (its first group) in the README.
double readme_number(const std::string& pattern, int group = 1) {
    const std::string text = read_text(fs::path(TARNO_SOURCE_DIR) / "README.md");
    std::smatch m;
    const std::regex re(pattern);
    if (!std::regex_search(text, m, re)) {
        ADD_FAILURE() << "the README holds no \"" << pattern << "\"";
        return 0.0;
    }
    return std::stod(m[group].str());
}

// The shortest element side of a 2D mesh file.
double shortest_side(const fs::path& mesh) {
    std::ifstream f(mesh);
    int nv = 0;
    f >> nv;
    std::map<int, std::pair<double, double>> xy;
    for (int i = 0; i < nv; ++i) {
        double x, y;
        int n;
        f >> x >> y >> n;
        xy[n] = {x, y};
    }
    int ne = 0;
    f >> ne;
    double h = 1e300;
    for (int e = 0; e < ne; ++e) {
        int items[10];
        for (int& v : items) f >> v;
        for (int s = 0; s < 4; ++s) {
            const auto a = xy[items[1 + s]], b = xy[items[1 + (s + 1) % 4]];
            h = std::min(h, std::hypot(a.first - b.first, a.second - b.second));
        }
    }
    return h;
}

struct Outcome {
    int status;
    double largest;  // largest |u|, |v| the monitor saw (1e300 for a non-number)
};

// Steps the example from its initial field to t = t_end at the time step dt.
Outcome run_example(const std::string& example, double dt, double t_end, const std::string& point) {
    e2e::CaseDir dir;
    const fs::path src = fs::path(TARNO_SOURCE_DIR) / "examples" / example;
    for (const auto& entry : fs::directory_iterator(src))
        if (entry.path().extension() == ".msh") fs::copy_file(entry.path(), dir.path() / entry.path().filename());
    std::string cfg = read_text(src / "tarno.cfg");
    cfg = std::regex_replace(cfg, std::regex("gvar_dt [^\n]*"), "gvar_dt " + std::to_string(dt));
    dir.write("tarno.cfg", cfg);
    const int steps = static_cast<int>(t_end / dt);
    const auto r = dir.run("monitor m.dat " + point + "\ninit\nstep " + std::to_string(steps) + "\nexit\n", 2, 600);
    std::istringstream in(dir.exists("m.dat") ? dir.read("m.dat") : "");
    std::string line;
    std::getline(in, line);  // titles
    double largest = 0.0;
    while (std::getline(in, line)) {
        std::istringstream items(line);
        std::string t, u, v;
        items >> t >> u >> v;
        for (const std::string& s : {u, v}) {
            const double x = std::strtod(s.c_str(), nullptr);
            largest = std::isfinite(x) ? std::max(largest, std::fabs(x)) : 1e300;
        }
    }
    return {r.status, largest};
}

TEST(TimeStepRule, TheEstimateRunsAndAStepBeyondTheStatedRangeDiverges) {
    // The README's factor at order 3 and the range it gives for the limit.
    const double C = readme_number(R"(Take C = ([0-9.]+) at order 3)");
    const double upper = readme_number(R"(the true limit lies ([0-9.]+) to ([0-9.]+) times above it)", 2);
    ASSERT_GT(C, 0.0);
    ASSERT_GT(upper, 1.0);
    struct Case {
        const char* example;
        int n;          // gvar_n of the example
        double u_max;   // the speed a user takes: free stream, peak inflow
        double t_end;
        const char* point;
        double beyond;  // a multiple of the estimate that must diverge
    };
    // The cylinder's limit lies close to the estimate: twice it diverges.
    for (const Case c : {Case{"cylinder", 7, 1.0, 10.0, "3.0 0.0", 2.0},
                         Case{"kovasznay", 9, 1.0 + std::exp(0.96374054419576893 / 2), 10.0, "0.5 0.5", upper * 1.1}}) {
        SCOPED_TRACE(c.example);
        const double h = shortest_side(fs::path(TARNO_SOURCE_DIR) / "examples" / c.example /
                                       (std::string(c.example) + ".msh"));
        const double dx = h * (1.0 - std::cos(M_PI / (c.n - 1))) / 2.0;
        const double dt = C * dx / c.u_max;
        const Outcome ok = run_example(c.example, dt, c.t_end, c.point);
        EXPECT_EQ(ok.status, 0) << "dt " << dt;
        EXPECT_LT(ok.largest, 3.0 * c.u_max) << "dt " << dt;
        const Outcome bad = run_example(c.example, c.beyond * dt, c.t_end, c.point);
        EXPECT_TRUE(bad.status != 0 || bad.largest > 10.0 * c.u_max) << "dt " << c.beyond * dt;
    }
}

} // namespace
