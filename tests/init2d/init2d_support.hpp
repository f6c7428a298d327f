// Shared set-up of the initialisation tests: the unit square of 2x2 elements,
// an in-process start-up from configuration text, the flow vector set and
// monitor table back to program start, and INIT with its output captured.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/parameters.hpp"
#include "config/config_support.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/geometry.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "timeint/monitors.hpp"
#include "timeint/ti_vect.hpp"
#include "timeint/time_int.hpp"

namespace init2d_test {

using cfgtest::Lines;
using cfgtest::split_lines;

// The unit square in 2x2 elements; tags 1 bottom, 2 right, 3 top, 4 left.
inline std::string square_mesh() {
    return "9\n"
           "0 0 1\n0.5 0 2\n1 0 3\n"
           "0 0.5 4\n0.5 0.5 5\n1 0.5 6\n"
           "0 1 7\n0.5 1 8\n1 1 9\n"
           "4\n"
           "1 1 2 5 4 1 0 0 4 1\n"
           "2 2 3 6 5 1 2 0 0 1\n"
           "3 4 5 8 7 0 0 3 4 1\n"
           "4 5 6 9 8 0 2 3 0 1\n";
}

// Walls at the bottom and top, u = 1 at the left, an outlet at the right
// with p = 0 there.
inline std::string square_cfg(const std::string& extra = "") {
    return "mesh_file sq.msh\n"
           "btag 1 vel 1 0.0 0.0\n"
           "btag 3 vel 1 0.0 0.0\n"
           "btag 4 vel 1 '1.0' 0.0\n"
           "btag 2 vel 3\n"
           "btag 2 p 1 0.0\n" +
           extra;
}

// Every flow vector without storage, as at program start.
inline void release_flow_vectors() {
    using namespace ti_vect;
    for (auto* a : {&U_G3, &U_G2, &U_G1, &U_G0, &V_G3, &V_G2, &V_G1, &V_G0, &W_G3, &W_G2, &W_G1,
                    &W_G0, &S_G3, &S_G2, &S_G1, &S_G0, &P_G, &DUDX_EL3, &DUDY_EL3, &DVDX_EL3,
                    &DVDY_EL3, &DWDX_EL3, &DWDY_EL3, &ADV_U_RHS, &ADV_V_RHS, &ADV_W_RHS})
        a->deallocate();
}

// The run state that commands change, and the monitor table, as at program
// start.
inline void reset_run_state() {
    cfgtest::reset_start_up_state();
    time_int::CLOSE_MONITOR_FILES();
    parameters::NUM_MONITORS = 0;
    for (int i = 1; i <= time_int::MAX_MONITORS; ++i) {
        time_int::MONITOR_FILE_UNIT(i) = 0;
        time_int::MONITOR_ELEM(i) = time_int::MONITOR_NODE(i) = 0;
        time_int::MONITOR_GLOBAL_NODE_U(i) = time_int::MONITOR_GLOBAL_NODE_V(i) = 0;
        time_int::MONITOR_GLOBAL_NODE_W(i) = time_int::MONITOR_GLOBAL_NODE_P(i) = 0;
        time_int::MONITOR_GLOBAL_NODE_S(i) = 0;
    }
    parameters::FIELDS_LOADED = false;
    parameters::PERT_ACTIVE = false;
    parameters::NPERT = 0;
    parameters::NPLANES = 1;
    parameters::NUM_PTCLS = 0;
    parameters::INJECTION_ACTIVE = false;
    parameters::PARALLEL_ELEMENT_LOOPS = true;
    release_flow_vectors();
}

// A working folder holding the unit square and the configuration cfg, with
// the start-up run in-process (its output dropped).
class Square {
public:
    explicit Square(const std::string& cfg = square_cfg()) {
        reset_run_state();
        dir_.write("sq.msh", square_mesh());
        dir_.write("tarno.cfg", cfg);
        testing::internal::CaptureStdout();
        mesh::GET_CFG_INFO();
        start_up_output = testing::internal::GetCapturedStdout();
    }
    ~Square() {
        time_int::CLOSE_MONITOR_FILES();
        parameters::NUM_MONITORS = 0;
    }
    const cfgtest::WorkDir& dir() const { return dir_; }
    std::string start_up_output;

private:
    cfgtest::WorkDir dir_;
};

// INIT_FOR_STEPPING with its output lines.
inline Lines init_lines() {
    testing::internal::CaptureStdout();
    ti_initialization::INIT_FOR_STEPPING();
    return split_lines(testing::internal::GetCapturedStdout());
}

// Geometry node of dof d of u, v, w, p or s.
inline int node_of_u(int d) { return mesh::INDX_U_TO_X(d); }

} // namespace init2d_test
