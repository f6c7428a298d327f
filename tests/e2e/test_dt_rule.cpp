// The README's time-step rule, applied as a newcomer would: the estimate
// C dx_min / U_max for two examples runs, and a time step beyond the range
// the README gives for the true limit diverges.
#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/dt_rule.hpp"
#include "support/e2e.hpp"

namespace fs = std::filesystem;

namespace {

std::string read_text(const fs::path& p) { return e2e::file_text(p.string()); }

// The number of the first match of `pattern` (group `group`) in the README,
// every run of blanks and line ends in it taken as one blank.
double readme_number(const std::string& pattern, int group = 1) {
    static const std::string flat =
        std::regex_replace(read_text(fs::path(TARNO_SOURCE_DIR) / "README.md"), std::regex(R"(\s+)"), " ");
    return e2e::number_in(flat, pattern, group);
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

// A 2D mesh of two elements, 0.5 by 0.25 and 0.5 by 0.75, with comment lines
// before the counts and among the vertex and element lines, blanks before
// items, a tab and commas between items, and a line ended by CR LF.
const char* const COMMENTED_QUADS =
    "# two quadrilaterals, shortest side 0.25\n"
    "6\n"
    "0.0 0.0 1\n"
    "0.5 0.0 2\n"
    "  # the middle row\n"
    "0.0 0.25 3\n"
    "0.5\t0.25 4\n"
    "0.0, 1.0, 5\n"
    "0.5 1.0 6\r\n"
    "# elements\n"
    "2\n"
    "1 1 2 4 3 1 2 0 2 1\n"
    "# the upper one\n"
    "2 3 4 6 5 0 2 3 2 1\n";

// A hexahedral mesh of two bricks 0.5 x 0.4 x 0.3 side by side along x.
const char* const HEXAHEDRA =
    "# two bricks, shortest edge 0.3\n"
    "12\n"
    "0.0 0.0 0.0 1\n0.5 0.0 0.0 2\n1.0 0.0 0.0 3\n"
    "0.0 0.4 0.0 4\n0.5 0.4 0.0 5\n1.0 0.4 0.0 6\n"
    "0.0 0.0 0.3 7\n0.5 0.0 0.3 8\n1.0 0.0 0.3 9\n"
    "0.0 0.4 0.3 10\n0.5 0.4 0.3 11\n1.0 0.4 0.3 12\n"
    "2\n"
    "1 1 2 5 4 7 8 11 10 2 2 0 2 1 2 1\n"
    "2 2 3 6 5 8 9 12 11 2 2 3 2 0 2 1\n";

TEST(TimeStepRule, TheReadmeOneLinerReadsCommentLinesAndHexahedraAndTakesTheSpanwiseTerm) {
    const std::string command = dt_rule::readme_one_liner();
    ASSERT_FALSE(command.empty()) << "no one-liner in the README's time-step section";
    // Its settings: N, U_max and the factor, the README's C at order 3.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(command, m, std::regex(R"(-v N=([0-9]+))"))) << command;
    const int n = std::stoi(m[1].str());
    ASSERT_TRUE(std::regex_search(command, m, std::regex(R"(-v U=([0-9.]+))"))) << command;
    const double u = std::stod(m[1].str());
    const double c = readme_number(R"(Take C = ([0-9.]+) at order 3)");
    if (std::regex_search(command, m, std::regex(R"(-v C=([0-9.]+))"))) { EXPECT_EQ(std::stod(m[1].str()), c); }

    struct Mesh {
        const char* name;
        const char* text;
        int elements;
        double h_min;
    };
    // As printed (no Fourier modes), and with the spanwise term of a
    // spectral-element/Fourier run: spanwise speed W, M modes over span S,
    // k_max = 2 pi (M - 1) / S, the estimate C / (U / dx + W k_max).
    struct Spanwise {
        double w;
        int modes;
        double span;
    };
    for (const Mesh& mesh : {Mesh{"quads.msh", COMMENTED_QUADS, 2, 0.25}, Mesh{"bricks.msh", HEXAHEDRA, 2, 0.3}}) {
        SCOPED_TRACE(mesh.name);
        e2e::CaseDir dir;
        dir.write(mesh.name, mesh.text);
        // The program itself reads the fixture as a mesh.
        dir.write("tarno.cfg", std::string("mesh_file ") + mesh.name + "\ngvar_n 3\n");
        const auto r = dir.run("exit\n");
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("Number of mesh elements = " + std::to_string(mesh.elements)), std::string::npos)
            << r.out;

        const double dx = mesh.h_min * (1.0 - std::cos(M_PI / (n - 1))) / 2.0;
        for (const Spanwise z : {Spanwise{0.0, 0, 0.0}, Spanwise{1.0, 16, 0.5}, Spanwise{0.25, 5, 2.0 * M_PI}}) {
            SCOPED_TRACE("W " + std::to_string(z.w) + ", M " + std::to_string(z.modes) + ", S " +
                         std::to_string(z.span));
            const std::string line =
                z.modes > 0 ? dt_rule::with_settings(command, {{"W", z.w}, {"M", z.modes}, {"S", z.span}}) : command;
            const double dt = dt_rule::estimate(line, dir.path(), mesh.name);
            const double k_max = z.modes > 1 ? 2.0 * M_PI * (z.modes - 1) / z.span : 0.0;
            const double expected = c / (u / dx + z.w * k_max);
            EXPECT_GT(dt, 0.0);
            EXPECT_NEAR(dt, expected, 1e-5 * expected) << line;
        }
    }
}

// The tables of docs/time_step.md: each row's cells by the titles of its
// table's first line.
std::vector<std::map<std::string, std::string>> time_step_table_rows() {
    std::vector<std::map<std::string, std::string>> rows;
    std::istringstream in(read_text(fs::path(TARNO_SOURCE_DIR) / "docs" / "time_step.md"));
    std::vector<std::string> titles;
    const auto cells = [](const std::string& line) {
        std::vector<std::string> v;
        std::string cell;
        std::istringstream items(line.substr(1));
        while (std::getline(items, cell, '|')) {
            const size_t a = cell.find_first_not_of(' '), b = cell.find_last_not_of(' ');
            v.push_back(a == std::string::npos ? "" : cell.substr(a, b - a + 1));
        }
        return v;
    };
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] != '|') {
            titles.clear();
            continue;
        }
        const std::vector<std::string> v = cells(line);
        if (titles.empty()) {
            titles = v;
        } else if (v.empty() || v[0].rfind("---", 0) != 0) {
            std::map<std::string, std::string> row;
            for (size_t k = 0; k < titles.size() && k < v.size(); ++k) row[titles[k]] = v[k];
            rows.push_back(row);
        }
    }
    return rows;
}

TEST(TimeStepRule, EveryMeasuredLimitOfTheTablesLiesInTheRangeTheReadmeStates) {
    const double c[] = {readme_number(R"(order 1 take C = ([0-9.]+))"), readme_number(R"(and ([0-9.]+) at order 2)"),
                        readme_number(R"(Take C = ([0-9.]+) at order 3)")};
    const std::pair<double, double> range[] = {
        {readme_number(R"(at order 1 ([0-9.]+) to ([0-9.]+) times)", 1),
         readme_number(R"(at order 1 ([0-9.]+) to ([0-9.]+) times)", 2)},
        {readme_number(R"(at order 2 ([0-9.]+) to ([0-9.]+) times)", 1),
         readme_number(R"(at order 2 ([0-9.]+) to ([0-9.]+) times)", 2)},
        {readme_number(R"(the true limit lies ([0-9.]+) to ([0-9.]+) times above it)", 1),
         readme_number(R"(the true limit lies ([0-9.]+) to ([0-9.]+) times above it)", 2)}};
    const auto rows = time_step_table_rows();
    std::set<std::string> fourier_cases;  // with a spanwise flow, at order 3
    int measured = 0;
    for (const auto& row : rows) {
        if (!row.count("Measured limit (stable - diverged)") || !row.count("Order")) continue;
        ++measured;
        const std::string what = row.at("Case") + ", " + row.at("Kind") + ", RKV " + row.at("RKV") + ", order " +
                                 row.at("Order") + (row.count("Modes") ? ", modes " + row.at("Modes") : "") +
                                 (row.count("Span") ? ", span " + row.at("Span") : "");
        SCOPED_TRACE(what);
        const int order = std::stoi(row.at("Order"));
        ASSERT_TRUE(order >= 1 && order <= 3);
        const std::vector<double> limits = e2e::numbers(std::regex_replace(row.at("Measured limit (stable - diverged)"),
                                                                           std::regex(" - "), " "));
        ASSERT_EQ(limits.size(), 2u);
        const double rule = std::stod(row.at("Rule `DT`"));
        const double ratio = std::sqrt(limits[0] * limits[1]) / rule;
        EXPECT_NEAR(std::stod(row.at("Limit / rule")), ratio, 0.01 * ratio);
        EXPECT_GE(ratio, range[order - 1].first * 0.95);  // the README gives two digits
        EXPECT_LE(ratio, range[order - 1].second * 1.05);
        // The estimate itself at orders 2 and 3, with the spanwise term
        // where the table gives one.
        double w_k = 0.0;
        if (row.count("W_max")) {
            const double span = row.at("Span") == "2 pi" ? 2.0 * M_PI : std::stod(row.at("Span"));
            const double k_max = 2.0 * M_PI * (std::stod(row.at("Modes")) - 1.0) / span;
            EXPECT_NEAR(std::stod(row.at("k_max")), k_max, 0.005 * k_max);
            w_k = std::stod(row.at("W_max")) * k_max;
            if (order == 3 && w_k > 0.0) fourier_cases.insert(what);
        }
        if (order >= 2) {
            const int n = std::stoi(row.at("N"));
            const double dx = std::stod(row.at("h")) * (1.0 - std::cos(M_PI / (n - 1))) / 2.0;
            const double expected = c[order - 1] / (std::stod(row.at("U_max")) / dx + w_k);
            EXPECT_NEAR(rule, expected, 0.01 * expected);
        }
    }
    EXPECT_GT(measured, 40);
    EXPECT_GE(fourier_cases.size(), 3u) << "spectral-element/Fourier cases with a spanwise flow at order 3";
}

} // namespace
