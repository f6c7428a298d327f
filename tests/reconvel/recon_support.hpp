// Shared pieces of the snapshot tests: snapshot files written from the file
// layout alone, cases started in-process (for the element-node coordinates
// and for stepping with every degree of freedom in view), commands run
// in-process in a case folder, and monitor files read back.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "support/e2e.hpp"

namespace recon_test {

// A snapshot file: the first-snapshot time, the five presence flags (u, v,
// w, p, s), the node count and N, then one block of nodes x N values per
// present field; the values of field f (0..4), row r (1-based element-node
// position), snapshot j (1-based) come from value(f, r, j).
std::string snapshot_file(double t0, const std::array<bool, 5>& flags, int nodes, int N,
                          const std::function<double(int f, int r, int j)>& value);

// The case of most tests: a 2 x 2 mesh of [0, 2] x [0, 1], walls all round,
// element order n; extra configuration lines appended.
std::string case_mesh();
std::string case_cfg(int n, const std::string& extra = "");

// Starts the case in-process (INIT included) in a temporary folder.
void start_in_process(int n, const std::string& extra = "");

// Element-node coordinates of the case started in-process.
struct Point {
    double x, y;
};
std::vector<Point> element_nodes();

// Runs one command line in-process with dir as the working folder; returns
// what it printed.
std::string run_in(const e2e::CaseDir& dir, const std::string& line);

// The data lines of a monitor file, split into numbers.
std::vector<std::vector<double>> monitor_rows(const std::string& text);

// The lines of text.
std::vector<std::string> lines(const std::string& text);

// The lines of a run's output from the first one equal to first on, count
// of them (fewer when the output ends).
std::vector<std::string> block_from(const std::string& out, const std::string& first, size_t count);

} // namespace recon_test
