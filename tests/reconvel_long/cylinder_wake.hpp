// The flow past the circular cylinder of examples/cylinder, for Floquet runs
// about its periodic wake: the mesh, the configuration and the times of the
// shedding cycles seen at a monitor point.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace cylinder_wake {

inline std::string cylinder_mesh() {
    std::ifstream f(std::string(TARNO_SOURCE_DIR) + "/examples/cylinder/cylinder.msh");
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// N 8 at Reynolds number RE and time step DT, with a swirl about the
// cylinder at the start so that shedding begins early.
inline std::string cfg(int re, const std::string& dt) {
    return "mesh_file cylinder.msh\ngvar_n 8\ngvar_rkv " + std::to_string(re) + "\ngvar_dt " + dt +
           "\ngvar_curve 4\n"
           "btag 1 vel 1 1.0 0.0\nbtag 2 vel 1 1.0 0.0\nbtag 3 vel 2 0.0 0.0\nbtag 3 p 1 0.0\n"
           "btag 4 vel 1 0.0 0.0\n"
           "gvar_init_field '1+0.3*y*exp(-x*x-y*y)' '-0.3*x*exp(-x*x-y*y)'\n";
}

// The times at which the cross-stream velocity of a monitor file (columns
// t, u, v, p) crosses zero upwards.
inline std::vector<double> upward_crossings(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);
    std::vector<double> crossings;
    double t0 = 0.0, v0 = 0.0;
    bool first = true;
    while (std::getline(in, line)) {
        std::istringstream row(line);
        double t = 0.0, u = 0.0, v = 0.0;
        if (!(row >> t >> u >> v)) continue;
        if (!first && v0 < 0.0 && v >= 0.0) crossings.push_back(t0 + (t - t0) * (-v0) / (v - v0));
        t0 = t;
        v0 = v;
        first = false;
    }
    return crossings;
}

} // namespace cylinder_wake
