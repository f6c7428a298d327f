// Shared set-up of the perturbation-field tests: the unit square of 2x2
// elements started in-process, command lines run through their handlers, and
// the perturbation state put back as at program start.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/parameters.hpp"
#include "core/units.hpp"
#include "init2d/init2d_support.hpp"
#include "input/io.hpp"
#include "stability/floquet.hpp"

namespace floquet_test {

using cfgtest::Lines;
using cfgtest::split_lines;

// Perturbation settings as at program start.
inline void reset_perturbation_state() {
    using namespace parameters;
    PERT_ACTIVE = false;
    NPERT = 0;
    FLOQ_MODES.deallocate();
    ISFLOQLOADED.deallocate();
    ISFLOQSCALARLOADED.deallocate();
    ISFLOQFIELDFINISHED.deallocate();
    ROTATE_ACTIVE = false;
    ROTATE_X0 = ROTATE_Y0 = ROTATE_OMEGA = 0.0;
    FREEZE_BASE = false;
    floquet::set_noise_seed(std::nullopt);
}

// Reads one command line as the command loop does (the command word
// consumed) and runs handler on it; returns its output.
inline std::string run(void (*handler)(), const std::string& line) {
    // One file per test process: ctest runs many of them in one folder.
    const auto path = std::filesystem::current_path() / ("command_line_" + std::to_string(getpid()) + ".txt");
    std::ofstream(path) << line << "\n";
    int unit = 0;
    io::FIND_IO(unit);
    EXPECT_TRUE(core::unit_open_read(unit, path.string()));
    bool eof = false;
    io::READ_LINE(unit, eof);
    core::unit_close(unit);
    std::filesystem::remove(path);
    std::string word;
    io::READL(word, 80);
    testing::internal::CaptureStdout();
    handler();
    return testing::internal::GetCapturedStdout();
}

// The unit square with walls at the bottom and top, u = 1 at the left and an
// outlet at the right; the perturbation state starts afresh.
class SquareRun : public testing::Test {
protected:
    void SetUp() override { reset_perturbation_state(); }
    void TearDown() override { reset_perturbation_state(); }
};

} // namespace floquet_test
