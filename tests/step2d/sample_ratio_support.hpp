// The ratio of a decaying flow's velocity between the two SAMPLE lines a
// run wrote to one file: the decay over the interval between them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/e2e.hpp"

namespace step2d_test {

// (u second / u first, v second / v first) of the two sampled points.
inline std::vector<double> sampled_decay(const e2e::CaseDir& dir, const std::string& file) {
    std::vector<std::vector<double>> rows;
    for (const std::string& l : e2e::file_lines(dir, file)) {
        const std::vector<double> v = e2e::numbers(l);
        if (v.size() >= 11) rows.push_back(v);
    }
    EXPECT_EQ(rows.size(), 2U);
    if (rows.size() < 2) return {0.0, 0.0};
    return {rows[1][3] / rows[0][3], rows[1][4] / rows[0][4]};
}

} // namespace step2d_test
