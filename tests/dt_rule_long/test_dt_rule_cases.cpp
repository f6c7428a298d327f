// The README's time-step rule on the cases of docs/time_step.md (written by
// tools/make_dt_cases.py): at every order the estimate runs the stated
// length without diverging, and at order 3 a step beyond the top of the
// range the README gives for the true limit diverges. The estimate is the
// one the README's one-liner prints for an element of the case's side h,
// with the spanwise term of the spectral-element/Fourier cases.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "support/dt_rule.hpp"
#include "support/e2e.hpp"

namespace fs = std::filesystem;

namespace {

std::string read_text(const fs::path& p) { return e2e::file_text(p.string()); }

// The README's text with every run of blanks and line ends made one blank.
std::string readme_flat() {
    return std::regex_replace(read_text(fs::path(TARNO_SOURCE_DIR) / "README.md"), std::regex(R"(\s+)"), " ");
}

double readme_number(const std::string& text, const std::string& pattern, int group = 1) {
    return e2e::number_in(text, pattern, group);
}

struct Case {
    const char* name;
    double h;      // the element side along the fast flow
    double u_max;  // the largest in-plane speed
    double rkv;
    double t_run;     // the length of a stable run
    bool rkv_given;   // the case written with this RKV, not its own
    // Spectral-element/Fourier cases: the largest spanwise speed (angular
    // speed in an axisymmetric run), the modes and the span; 0 otherwise.
    double w_max = 0.0;
    int modes = 0;
    double span = 0.0;
    double speed = 0.0;  // the whole speed of the order-1 viscous bound (u_max when 0)
    int orders = 7;      // bit k - 1 set: run at order k
};

// The estimate the README's one-liner prints for one square element of side h.
double one_liner_estimate(const Case& k, int n, double c) {
    e2e::CaseDir dir;
    const std::string h = dt_rule::full_digits(k.h);
    dir.write("square.msh", "# one square of side " + h + "\n4\n0 0 1\n" + h + " 0 2\n" + h + " " + h + " 3\n0 " +
                                h + " 4\n1\n1 1 2 3 4 1 1 1 1 1\n");
    std::map<std::string, double> settings = {{"N", n}, {"U", k.u_max}, {"C", c}};
    if (k.modes > 0) settings.insert({{"W", k.w_max}, {"M", k.modes}, {"S", k.span}});
    return dt_rule::estimate(dt_rule::with_settings(dt_rule::readme_one_liner(), settings), dir.path(), "square.msh");
}

// Steps the case at dt for max(1000, t_run / dt) steps: the exit status and
// whether the divergence check stopped it.
std::pair<int, bool> run_case(const fs::path& cases, const Case& c, double dt) {
    e2e::CaseDir dir;
    for (const auto& entry : fs::directory_iterator(cases / c.name))
        dir.write(entry.path().filename().string(), read_text(entry.path()));
    dir.write("tarno.cfg", read_text(cases / c.name / "tarno.cfg") + "gvar_dt " + std::to_string(dt) + "\n");
    const long steps = std::max(1000L, std::lround(std::ceil(c.t_run / dt)));
    const auto r = dir.run(read_text(cases / c.name / "pre.mac") + "init\nstep " + std::to_string(steps) + "\nexit\n",
                           2, 900);
    return {r.status, r.out.find("Divergence detected") != std::string::npos};
}

TEST(TimeStepRuleCases, TheEstimateRunsAtEveryOrderAndAStepBeyondTheStatedRangeDiverges) {
    const std::string text = readme_flat();
    const double c3 = readme_number(text, R"(Take C = ([0-9.]+) at order 3)");
    const double c2 = readme_number(text, R"(and ([0-9.]+) at order 2)");
    const double c1 = readme_number(text, R"(order 1 take C = ([0-9.]+))");
    const double viscous = readme_number(text, R"(keep `DT` below ([0-9.]+) / \(RKV U_max\^2\))");
    const double upper = readme_number(text, R"(the true limit lies ([0-9.]+) to ([0-9.]+) times above it)", 2);
    ASSERT_GT(c1 * c2 * c3 * viscous, 0.0);
    ASSERT_GT(upper, 1.0);

    ASSERT_FALSE(dt_rule::readme_one_liner().empty()) << "no one-liner in the README's time-step section";
    const Case cases[] = {
        {"annulus", 2.0 * std::sin(M_PI / 16.0), 1.0, 100.0, 20.0, false},
        {"pipe_axi", 0.5, 1.0, 100.0, 12.0, false},
        {"channel_planar", 0.5, 1.0, 100.0, 12.0, false},
        {"cube", 1.0 / 3.0, 1.0, 100.0, 10.0, false},
        {"graded_channel", 1.0, 1.0, 100.0, 12.0, false},
        {"rotating_lid", 0.25, 0.147, 1000.0, 60.0, false},
        // Where the limit has fallen near its least, at orders 2 and 3.
        {"channel_planar", 0.5, 1.0, 4000.0, 12.0, true},
        // A spanwise flow w = 1 - y^2 over 8 modes of span 0.5 (the
        // in-plane estimate alone is 2.9 times its limit), and the lid's
        // swirl (angular speed 1) over 8 azimuthal modes; order 2 is left
        // out (six thousand steps), the lid at order 1 too.
        {"fourier_channel", 1.0, 1.0, 100.0, 12.0, false, 1.0, 8, 0.5, std::sqrt(2.0), 0b101},
        {"fourier_lid", 0.25, 0.147, 1000.0, 60.0, false, 1.0, 8, 2.0 * M_PI, 0.0, 0b100},
    };
    e2e::CaseDir made;
    for (int order = 3; order >= 1; --order) {
        const double c = order == 3 ? c3 : order == 2 ? c2 : c1;
        for (const Case& k : cases) {
            if (order == 1 && k.rkv_given) continue;  // tens of thousands of steps
            if ((k.orders & (1 << (order - 1))) == 0) continue;
            SCOPED_TRACE(std::string(k.name) + " at order " + std::to_string(order) + ", RKV " +
                         std::to_string(k.rkv));
            const std::string rkv = k.rkv_given ? std::to_string(std::lround(k.rkv)) : "own";
            const fs::path folder = made.path() / ("order" + std::to_string(order) + "_rkv_" + rkv);
            if (!fs::exists(folder)) {
                const std::string command = "python3 '" +
                                            (fs::path(TARNO_SOURCE_DIR) / "tools" / "make_dt_cases.py").string() +
                                            "' --modes 8 --span 0.5 --order " + std::to_string(order) +
                                            (k.rkv_given ? " --rkv " + rkv : std::string()) + " '" +
                                            folder.string() + "'";
                ASSERT_EQ(std::system(command.c_str()), 0) << command;
            }
            double dt = one_liner_estimate(k, 8, c);
            ASSERT_GT(dt, 0.0);
            const double speed = k.speed > 0.0 ? k.speed : k.u_max;
            if (order == 1) dt = std::min(dt, viscous / (k.rkv * speed * speed));
            const auto ok = run_case(folder, k, dt);
            EXPECT_EQ(ok.first, 0) << "dt " << dt;
            EXPECT_FALSE(ok.second) << "dt " << dt;
            if (order == 3) {
                const auto bad = run_case(folder, k, 1.1 * upper * dt);
                EXPECT_TRUE(bad.second) << "dt " << 1.1 * upper * dt;
            }
        }
    }
}

} // namespace
