// A perturbation "field" of a few entries for the transient-growth solver:
// every entry is a u value at a free node of its own, with the node masses
// given; the solver runs in a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <complex>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/parameters.hpp"
#include "operators/element.hpp"
#include "stability/arnoldi_stab.hpp"
#include "stability/transient_growth.hpp"

namespace svd_test {

using cplx = std::complex<double>;

inline std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

inline std::string read_file(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
// Column c (1-based) of the data lines of a file of 25-character fields.
inline std::vector<double> file_column(const std::string& name, int c) {
    std::vector<double> v;
    const auto lines = split_lines(read_file(name));
    for (std::size_t l = 1; l < lines.size(); ++l)
        v.push_back(std::stod(lines[l].substr(static_cast<std::size_t>(25 * (c - 1)), 25)));
    return v;
}

class SolverCase : public testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("tarno_svd_" + std::to_string(::getpid()) + "_" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
        clear_lists();
        using namespace parameters;
        WVEL_ACTIVE = SCALAR_ACTIVE = false;
        SVD_FIELD_U = SVD_FIELD_V = SVD_FIELD_W = SVD_FIELD_S = true;
        SVD_SAVE = SVD_TECP = SVD_VIZMAT = false;
        SVD_T = 1.0;
        set_horizons(1, true, 1.0, 1.0);
    }
    void TearDown() override {
        clear_lists();
        parameters::SVD_VIZMAT = false;
        std::filesystem::current_path(old_);
        std::filesystem::remove_all(dir_);
    }
    // No part of the vector but those a test sets.
    static void clear_lists() {
        using namespace arnoldi_stab;
        for (auto* a : {&INDX_HOMOG_IN_U, &INDX_HOMOG_IN_V, &INDX_HOMOG_IN_W, &INDX_HOMOG_IN_S, &INDX_ARNOLDI_U_REAL,
                        &INDX_ARNOLDI_V_REAL, &INDX_ARNOLDI_W_IMAG, &INDX_ARNOLDI_S_REAL, &INDX_ARNOLDI_U_IMAG,
                        &INDX_ARNOLDI_V_IMAG, &INDX_ARNOLDI_W_REAL, &INDX_ARNOLDI_S_IMAG})
            a->deallocate();
        for (auto* a : {&element::INV_MG_U, &element::INV_MG_V, &element::INV_MG_W, &element::INV_MG_S})
            a->deallocate();
    }
    static void set_horizons(int n, bool linear, double t0, double t1) {
        parameters::SVD_NUM_TAU = n;
        parameters::SVD_TAU_LINEAR = linear;
        parameters::SVD_TAU_START = t0;
        parameters::SVD_TAU_END = t1;
    }
    // Entry i of the vector is u at node i, of mass masses[i].
    static void set_masses(const std::vector<double>& masses) {
        using namespace arnoldi_stab;
        const int n = static_cast<int>(masses.size());
        INDX_HOMOG_IN_U.allocate(n);
        INDX_ARNOLDI_U_REAL.allocate(n);
        element::INV_MG_U.allocate(n);
        for (int i = 1; i <= n; ++i) {
            INDX_HOMOG_IN_U(i) = i;
            INDX_ARNOLDI_U_REAL(i) = i;
            element::INV_MG_U(i) = 1.0 / masses[static_cast<std::size_t>(i - 1)];
        }
    }
    // COMPUTE_SVD on the real columns and the multipliers (T = SVD_T) under
    // the prefix "t_"; returns its console output.
    std::string run(const std::vector<std::vector<double>>& columns, const std::vector<cplx>& values) {
        const int n = prepare(columns, values);
        testing::internal::CaptureStdout();
        arnoldi_stab::COMPUTE_SVD(1, static_cast<int>(values.size()), n, "t_", modes, mults);
        return testing::internal::GetCapturedStdout();
    }
    // Fills modes and mults; returns the vector length.
    int prepare(const std::vector<std::vector<double>>& columns, const std::vector<cplx>& values) {
        const int n = static_cast<int>(columns.empty() ? 0 : columns[0].size());
        const int m = static_cast<int>(values.size());
        modes.allocate(n, m);
        mults.allocate(m);
        for (int j = 1; j <= m; ++j) {
            mults(j) = values[static_cast<std::size_t>(j - 1)];
            for (int i = 1; i <= n; ++i)
                modes(i, j) = columns[static_cast<std::size_t>(j - 1)][static_cast<std::size_t>(i - 1)];
        }
        return n;
    }
    static std::string read(const std::string& name) { return read_file(name); }
    static std::vector<double> column(const std::string& name, int c) { return file_column(name, c); }
    core::Array<cplx, 2> modes;
    core::Array<cplx, 1> mults;

private:
    std::filesystem::path dir_, old_;
};

} // namespace svd_test
