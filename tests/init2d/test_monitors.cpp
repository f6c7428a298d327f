// Monitor points in-process: the MONITOR command, the files INIT creates with
// their headers, the data line layout, and the closing of the files.
#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/units.hpp"
#include "input/io.hpp"
#include "init2d_support.hpp"

namespace {

using init2d_test::Lines;
using init2d_test::split_lines;

std::string monitor(const std::string& args) { return cfgtest::run_command("monitor" + args); }

std::string read_file(const std::string& name) {
    std::ifstream f(name, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string field(const std::string& t, size_t w) { return std::string(w - t.size(), ' ') + t; }

const std::string PLAIN_HEADER =
    field("t", 25) + field("u", 25) + field("v", 25) + field("p", 25) + " ";

const std::string INSUFFICIENT =
    "     Error: Insufficient parameters input for MONITOR routine. No monitor file created.";

} // namespace

TEST(MonitorHeader, TitlesForEachKindOfRun) {
    init2d_test::reset_run_state();
    struct Case {
        const char* name;
        int ndim;
        bool wvel, fourier, scalar;
        int npert;
        std::string header;
    };
    std::string pert12;
    for (int k = 1; k <= 12; ++k) {
        const std::string n = (k < 10 ? "0" : "") + std::to_string(k);
        for (const char* f : {"u", "v", "w", "p"}) pert12 += field(std::string(f) + "_k" + n, 25);
    }
    const std::string tuv = field("t", 25) + field("u", 25) + field("v", 25);
    const Case cases[] = {
        {"planar", 2, false, false, false, 0, PLAIN_HEADER},
        {"third component", 2, true, false, false, 0, tuv + field("w", 25) + field("p", 25) + " "},
        {"Fourier", 2, false, true, false, 0, tuv + field("w", 25) + field("p", 25) + " "},
        {"scalar", 2, false, false, true, 0, tuv + field("p", 25) + field("s", 25) + " "},
        {"one field", 2, false, false, false, 1,
         tuv + field("p", 25) + field("u_k01", 25) + field("v_k01", 25) + field("w_k01", 25) +
             field("p_k01", 25) + " "},
        {"twelve fields", 2, false, false, false, 12, tuv + field("p", 25) + pert12 + " "},
        {"hexahedral", 3, false, false, false, 0,
         field("t", 20) + field("u", 20) + field("v", 20) + field("w", 20) + field("p", 20)},
        {"hexahedral scalar", 3, true, false, true, 0,
         field("t", 20) + field("u", 20) + field("v", 20) + field("w", 20) + field("p", 20) +
             field("s", 20)},
    };
    for (const Case& c : cases) {
        mesh::NDIM = c.ndim;
        parameters::WVEL_ACTIVE = c.wvel;
        parameters::FOURIER_ACTIVE = c.fourier;
        parameters::SCALAR_ACTIVE = c.scalar;
        parameters::NPERT = c.npert;
        EXPECT_EQ(time_int::MONITOR_HEADER(), c.header) << c.name;
    }
    EXPECT_EQ(PLAIN_HEADER.size(), 101u);
    init2d_test::reset_run_state();
    parameters::WVEL_ACTIVE = false;
}

TEST(Monitor, PointFileAndRepeatedInit) {
    init2d_test::Square sq;
    EXPECT_EQ(split_lines(monitor(" probe.dat 0.5 0.5")),
              (Lines{"     Setting up monitor file \"probe.dat\"."}));
    EXPECT_EQ(parameters::NUM_MONITORS, 1);
    EXPECT_FALSE(std::filesystem::exists("probe.dat"));  // only INIT creates it

    const Lines first = init2d_test::init_lines();
    const std::string where = "     Monitoring velocity and pressure at location (0.5, 0.5).";
    EXPECT_NE(std::find(first.begin(), first.end(), where), first.end());
    EXPECT_EQ(read_file("probe.dat"), PLAIN_HEADER + "\n");
    // The node's degrees of freedom sit at the point.
    const int du = time_int::MONITOR_GLOBAL_NODE_U(1);
    const int dp = time_int::MONITOR_GLOBAL_NODE_P(1);
    EXPECT_EQ(mesh::GLOBAL_X(mesh::INDX_U_TO_X(du)), 0.5);
    EXPECT_EQ(mesh::GLOBAL_Y(mesh::INDX_U_TO_X(du)), 0.5);
    EXPECT_EQ(mesh::GLOBAL_Y(mesh::INDX_P_TO_X(dp)), 0.5);
    EXPECT_EQ(time_int::MONITOR_ELEM(1), 1);  // the lowest element holding the node

    // A data line, then a second INIT replaces the file.
    const std::array<double, 4> values = {1.5, 0.0, -2.5e-120, -1.0};
    time_int::WRITE_MONITOR_LINE(1, values);
    const Lines second = init2d_test::init_lines();
    auto at = std::find(second.begin(), second.end(), where);
    ASSERT_NE(at, second.end());
    ASSERT_LE(at + 3, second.end());
    EXPECT_EQ(*(at + 1), "     Warning: the file \"probe.dat\" is already open.");
    EXPECT_EQ(*(at + 2), "              The existing file will be overwritten.");
    EXPECT_EQ(read_file("probe.dat"), PLAIN_HEADER + "\n");

    time_int::WRITE_MONITOR_LINE(1, values);
    const int unit = time_int::MONITOR_FILE_UNIT(1);
    EXPECT_EQ(split_lines(monitor(" close")), (Lines{"     Successfully closed existing monitor files."}));
    EXPECT_EQ(parameters::NUM_MONITORS, 0);
    EXPECT_EQ(time_int::MONITOR_FILE_UNIT(1), 0);
    EXPECT_FALSE(core::unit_is_open(unit));
    EXPECT_EQ(read_file("probe.dat"),
              PLAIN_HEADER + "\n" +
                  "  0.15000000000000000E+01  0.00000000000000000E+00 -0.2500000000000000E-119"
                  " -0.10000000000000000E+01 \n");
}

TEST(Monitor, EntriesOutsideTheMeshAreLimited) {
    init2d_test::Square sq;
    parameters::NUM_MONITORS = 1;
    time_int::MONITOR_FILENAME[1] = "  far.dat";
    time_int::MONITOR_ELEM(1) = 99;
    time_int::MONITOR_NODE(1) = 999;
    const Lines lines = init2d_test::init_lines();
    EXPECT_EQ(time_int::MONITOR_ELEM(1), 4);
    EXPECT_EQ(time_int::MONITOR_NODE(1), 25);
    // The location printed is that of the last node of the last element.
    const long last = mesh::NEL_NODES;
    const double x = mesh::LOCAL_X(last), y = mesh::LOCAL_Y(last);
    EXPECT_TRUE(x > 0.5 && x < 1.0 && y > 0.5 && y < 1.0);
    const std::string where = "     Monitoring velocity and pressure at location (" +
                              io::NEAT_REAL_NUMBER(x, 5, true) + ", " +
                              io::NEAT_REAL_NUMBER(y, 5, true) + ").";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), where), 1);
    EXPECT_EQ(read_file("far.dat"), PLAIN_HEADER + "\n");  // leading blanks dropped from the name
}

TEST(Monitor, FilesThatCannotBeOpenedLeaveTheEntryWithoutAFile) {
    init2d_test::Square sq;
    monitor(" nodir/probe.dat 0.5 0.5");
    monitor(" twice.dat 0 0");
    monitor(" twice.dat 1 1");
    const Lines lines = init2d_test::init_lines();
    auto has = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) != lines.end(); };
    EXPECT_TRUE(has("     Error! Error opening file \"nodir/probe.dat\". Monitor file not established."));
    EXPECT_TRUE(has("     Error! Error opening file \"twice.dat\". Monitor file not established."));
    EXPECT_TRUE(has("     Warning: the file \"twice.dat\" is already open."));
    EXPECT_EQ(time_int::MONITOR_FILE_UNIT(1), 0);
    EXPECT_NE(time_int::MONITOR_FILE_UNIT(2), 0);
    EXPECT_EQ(time_int::MONITOR_FILE_UNIT(3), 0);
    // INIT completes; step output skips the entries without a file.
    EXPECT_TRUE(ti_vect::ADV_U_RHS.is_allocated());
    const std::array<double, 1> t = {0.5};
    for (int i = 1; i <= 3; ++i) time_int::WRITE_MONITOR_LINE(i, t);
    time_int::CLOSE_MONITOR_FILES();
    EXPECT_EQ(read_file("twice.dat"), PLAIN_HEADER + "\n  0.50000000000000000E+00 \n");
}

TEST(Monitor, CommandFormsAndTheFullTable) {
    init2d_test::Square sq;
    EXPECT_EQ(split_lines(monitor("")), (Lines{INSUFFICIENT}));
    EXPECT_EQ(split_lines(monitor(" probe.dat 0.5")), (Lines{INSUFFICIENT}));
    EXPECT_EQ(parameters::NUM_MONITORS, 0);
    EXPECT_EQ(split_lines(monitor(" CLOSE")), (Lines{"     Successfully closed existing monitor files."}));
    EXPECT_EQ(split_lines(monitor(" Close 0.5 0.25 7")), (Lines{"     Setting up monitor file \"Close\"."}));
    EXPECT_EQ(time_int::MONITOR_FILENAME[1], "Close");
    EXPECT_EQ(parameters::NUM_MONITORS, 1);

    // After INIT the point's file is created at once; the run stays initialised.
    init2d_test::init_lines();
    parameters::IS_INITIALISED = true;
    EXPECT_EQ(split_lines(monitor(" 'b.dat' 1 0")),
              (Lines{"     Setting up monitor file \"b.dat\".",
                     "     Monitoring velocity and pressure at location (1, 0.0)."}));
    EXPECT_TRUE(parameters::IS_INITIALISED);
    EXPECT_EQ(parameters::NUM_MONITORS, 2);
    EXPECT_TRUE(core::unit_is_open(time_int::MONITOR_FILE_UNIT(2)));
    EXPECT_EQ(time_int::MONITOR_GLOBAL_NODE_U(2), mesh::GLOBAL_NUMBER_U(time_int::MONITOR_NODE(2),
                                                                        time_int::MONITOR_ELEM(2)));
    parameters::IS_INITIALISED = false;

    // A closed entry keeps no unit: a later close does not reach a file that
    // has meanwhile taken that number.
    const int unit = time_int::MONITOR_FILE_UNIT(1);
    ASSERT_NE(unit, 0);
    monitor(" close");
    ASSERT_TRUE(core::unit_open_write(unit, "other.txt"));
    parameters::NUM_MONITORS = 2;
    time_int::CLOSE_MONITOR_FILES();
    EXPECT_TRUE(core::unit_is_open(unit));
    core::unit_close(unit);

    // A full table refuses a further point and still closes.
    parameters::NUM_MONITORS = time_int::MAX_MONITORS;
    time_int::MONITOR_FILENAME[100] = "last.dat";
    EXPECT_EQ(split_lines(monitor(" extra.dat 0.5 0.5")),
              (Lines{"     Error: The monitor point table is full (100 points). No monitor file created."}));
    EXPECT_EQ(parameters::NUM_MONITORS, 100);
    EXPECT_EQ(time_int::MONITOR_FILENAME[100], "last.dat");
    EXPECT_EQ(split_lines(monitor(" close")), (Lines{"     Successfully closed existing monitor files."}));
    EXPECT_EQ(parameters::NUM_MONITORS, 0);
}
