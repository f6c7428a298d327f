// Helpers of the start-up input tests: the module state back to program
// start, input files in a temporary folder, statements and command lines run
// in-process with their console output captured.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/cmd_interface.hpp"
#include "core/parameters.hpp"
#include "core/units.hpp"
#include "input/io.hpp"
#include "input/user_vars.hpp"
#include "mesh/mesh.hpp"
#include "support/e2e.hpp"

namespace cfgtest {

using Lines = std::vector<std::string>;

inline Lines split_lines(const std::string& out) {
    Lines v;
    std::string cur;
    for (char c : out) {
        if (c == '\n') { v.push_back(cur); cur.clear(); }
        else cur.push_back(c);
    }
    if (!cur.empty()) v.push_back(cur);
    return v;
}

// Everything start-up writes, as at program start.
inline void reset_start_up_state() {
    for (int k = io::INCLUDE_LEVEL; k >= 1; --k) core::unit_close(io::UNIT(k));
    io::INCLUDE_LEVEL = 0;
    io::INPUT_OPTIONS({.DEFAULTS = true});
    io::INPUT_OPTIONS({.SKIP = true});
    parameters::DT = 0.005;
    parameters::RKV = 100.0;
    parameters::N = 5;
    parameters::SCALAR_DIFF = 1.0;
    parameters::PRESSURE_TOL = parameters::PRESSURE_TOL_DEFAULT;
    parameters::VISCOUS_TOL = parameters::VISCOUS_TOL_DEFAULT;
    parameters::TIME = 0.0;
    parameters::MESH_FILE_TYPE = 1;
    parameters::SCALAR_ACTIVE = false;
    parameters::SCALAR_LOADED = false;
    parameters::LORENZ_ACTIVE = false;
    parameters::MOVREF_ACTIVE = false;
    parameters::INIT_FIELD_FN_GIVEN = false;
    parameters::INIT_SCALAR_FN_GIVEN = false;
    parameters::NUM_KINKS = 0;
    parameters::NUM_BOUNDARY_FOR_CURVATURE = 0;
    parameters::NUM_BNDRYS = 0;
    parameters::IS_INITIALISED = false;
    parameters::AXISYMMETRIC = false;
    parameters::WVEL_ACTIVE = false;
    parameters::AXIROTATE_ACTIVE = false;
    parameters::BOUSS_ACTIVE = false;
    parameters::FOURIER_ACTIVE = false;
    parameters::SOLVE3D = 0;
    user_vars::NUM_USRVARS = 0;
    user_vars::USRVAR_NAMES.deallocate();
    user_vars::USRVAR_FN.deallocate();
    mesh::USRVAR_NUM.deallocate();
    mesh::BOUNDARY_FOR_CURVATURE.deallocate();
    mesh::NDIM = 0;
    mesh::NELEM = 0;
    mesh::INIT_FN_NUM_U = mesh::INIT_FN_NUM_V = mesh::INIT_FN_NUM_W = mesh::INIT_FN_NUM_P = 0;
}

// A temporary folder that is the working directory while it lives.
class WorkDir {
public:
    WorkDir() : old_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir_.path());
    }
    ~WorkDir() { std::filesystem::current_path(old_); }
    void write(const std::string& name, const std::string& text) const { dir_.write(name, text); }
    void write_default_case() const { dir_.write_default_case(); }

private:
    e2e::CaseDir dir_;
    std::filesystem::path old_;
};

// Runs every line of text as a configuration statement (as the statement loop
// does) on a mesh with num_bndrys boundaries and nelem elements.
inline std::string run_statements(const std::string& text, int num_bndrys = 5, int nelem = 4) {
    WorkDir dir;
    dir.write("statements.cfg", text);
    parameters::NUM_BNDRYS = num_bndrys;
    mesh::NELEM = nelem;
    if (mesh::NDIM == 0) mesh::NDIM = 2;
    testing::internal::CaptureStdout();
    mesh::create_boundary_tables();
    int unit = 1;
    io::FIND_IO(unit);
    EXPECT_TRUE(core::unit_open_read(unit, "statements.cfg"));
    for (bool eof = false;;) {
        io::READ_LINE(unit, eof);
        if (eof) break;
        mesh::process_cfg_statement();
    }
    core::unit_close(unit);
    return testing::internal::GetCapturedStdout();
}

// Runs one command line through the dispatch table, as the command loop does.
inline std::string run_command(const std::string& line) {
    WorkDir dir;
    dir.write("command.txt", line + "\n");
    int unit = 1;
    io::FIND_IO(unit);
    EXPECT_TRUE(core::unit_open_read(unit, "command.txt"));
    bool eof = false;
    io::READ_LINE(unit, eof);
    testing::internal::CaptureStdout();
    std::string word;
    io::READL(word, 80);
    auto handler = cmd_interface::find_command(word);
    EXPECT_NE(handler, nullptr) << word;
    if (handler) handler();
    core::unit_close(unit);
    return testing::internal::GetCapturedStdout();
}

} // namespace cfgtest
