// Shared set-up of the 2D stepping tests: rectangular meshes, a case started
// up and initialised in-process from configuration text, run settings back
// to program start, and the largest errors of the fields against exact ones.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/parameters.hpp"
#include "config/config_support.hpp"
#include "core/runtime.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/geometry.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "timeint/monitors.hpp"
#include "timeint/ti_step.hpp"
#include "timeint/ti_vect.hpp"
#include "timeint/time_int.hpp"

namespace step2d_test {

// Boundary tags of the four sides of a rectangle (0: none).
struct SideTags {
    int bottom, right, top, left;
};

// An nx x ny mesh of equal rectangles on [x0,x1] x [y0,y1], vertices listed
// counter-clockwise from the lower left.
inline std::string rect_mesh(int nx, int ny, double x0, double x1, double y0, double y1,
                             SideTags tags) {
    std::ostringstream m;
    m.precision(17);
    m << (nx + 1) * (ny + 1) << "\n";
    auto vid = [&](int i, int j) { return j * (nx + 1) + i + 1; };
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i)
            m << x0 + (x1 - x0) * i / nx << " " << y0 + (y1 - y0) * j / ny << " " << vid(i, j) << "\n";
    m << nx * ny << "\n";
    int e = 0;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i)
            m << ++e << " " << vid(i, j) << " " << vid(i + 1, j) << " " << vid(i + 1, j + 1) << " "
              << vid(i, j + 1) << " " << (j == 0 ? tags.bottom : 0) << " "
              << (i == nx - 1 ? tags.right : 0) << " " << (j == ny - 1 ? tags.top : 0) << " "
              << (i == 0 ? tags.left : 0) << " 1\n";
    return m.str();
}

// Run settings and run state as at program start (those the step loop and
// INIT read), with the monitor table empty and no flow vectors.
inline void reset_run_state() {
    using namespace parameters;
    cfgtest::reset_start_up_state();
    time_int::CLOSE_MONITOR_FILES();
    NUM_MONITORS = 0;
    for (int i = 1; i <= time_int::MAX_MONITORS; ++i) {
        time_int::MONITOR_FILE_UNIT(i) = 0;
        time_int::MONITOR_ELEM(i) = time_int::MONITOR_NODE(i) = 0;
    }
    FIELDS_LOADED = false;
    PERT_ACTIVE = false;
    NPERT = 0;
    NPLANES = 1;
    NUM_PTCLS = 0;
    INJECTION_ACTIVE = false;
    PARALLEL_ELEMENT_LOOPS = true;
    ORDER_VELOCITY = 3;
    ORDER_PRESSURE = 2;
    ORDER_SCALAR = 3;
    ORDER_RAMP_UP = true;
    DO_ADVECTION = DO_PRESSURE = DO_DIFFUSION = true;
    ADVECTION_FORM = 3;
    HIGH_ORDER_PBC = true;
    STOPCRIT = -1.0;
    KEEP_STEPPING = true;
    ITERATE_MAX = 1;
    ITERATE_TOL = 1e-20;
    DEBUG_MODE = false;
    FREEZE_BASE = false;
    PGRAD_X = PGRAD_Y = PGRAD_Z = 0.0;
    RECON_VEL_ACTIVE = false;
    SYMMETRY_BC_ACTIVE = false;
    NUM_THREADS = 1;
    using namespace ti_vect;
    for (auto* a : {&U_G3, &U_G2, &U_G1, &U_G0, &V_G3, &V_G2, &V_G1, &V_G0, &W_G3, &W_G2, &W_G1,
                    &W_G0, &S_G3, &S_G2, &S_G1, &S_G0, &P_G, &DUDX_EL3, &DUDY_EL3, &DVDX_EL3,
                    &DVDY_EL3, &DWDX_EL3, &DWDY_EL3, &ADV_U_RHS, &ADV_V_RHS, &ADV_W_RHS})
        a->deallocate();
    ti_step::WALL_CLOCK = core::wall_time;
}

// A case in a temporary working folder: the mesh and "tarno.cfg" written,
// start-up run in-process; settings that INIT reads may be changed before
// init() is called.  The console output of each phase is kept.
class Case {
public:
    Case(const std::string& mesh, const std::string& cfg) {
        reset_run_state();
        dir_.write("case.msh", mesh);
        dir_.write("tarno.cfg", "mesh_file case.msh\n" + cfg);
        testing::internal::CaptureStdout();
        mesh::GET_CFG_INFO();
        start_up_output = testing::internal::GetCapturedStdout();
    }
    ~Case() {
        time_int::CLOSE_MONITOR_FILES();
        parameters::NUM_MONITORS = 0;
        ti_step::WALL_CLOCK = core::wall_time;
    }
    Case(const Case&) = delete;
    Case& operator=(const Case&) = delete;

    void init() {
        testing::internal::CaptureStdout();
        ti_initialization::INIT_FOR_STEPPING();
        init_output = testing::internal::GetCapturedStdout();
        parameters::IS_INITIALISED = true;
        parameters::KEEP_STEPPING = true;
    }
    // TIME_STEP_2D with its console output returned.
    std::string step(int n, bool forward = true) {
        testing::internal::CaptureStdout();
        ti_step::TIME_STEP_2D(n, forward);
        return testing::internal::GetCapturedStdout();
    }

    std::string start_up_output, init_output;

private:
    cfgtest::WorkDir dir_;
};

using Field2 = std::function<double(double x, double y)>;

// Largest |X(d) - f(x, y)| over the dofs d of a numbering with its map to
// the geometry nodes.
inline double max_error(const core::Array<double, 1>& X, const core::Array<int, 1>& to_x,
                        const Field2& f) {
    double e = 0.0;
    for (long d = 1; d <= X.size(); ++d) {
        const int g = to_x(d);
        e = std::max(e, std::fabs(X(d) - f(mesh::GLOBAL_X(g), mesh::GLOBAL_Y(g))));
        if (std::isnan(X(d))) return NAN;
    }
    return e;
}
inline double u_error(const Field2& f) { return max_error(ti_vect::U_G3, mesh::INDX_U_TO_X, f); }
inline double v_error(const Field2& f) { return max_error(ti_vect::V_G3, mesh::INDX_V_TO_X, f); }
inline double p_error(const Field2& f) { return max_error(ti_vect::P_G, mesh::INDX_P_TO_X, f); }

// The lines of a captured output.
inline std::vector<std::string> lines_of(const std::string& out) { return cfgtest::split_lines(out); }

} // namespace step2d_test
