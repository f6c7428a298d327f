// Restart files that hold a value that is not a finite number.  A NaN and an
// infinity, written in turn into every value of small files of the quick
// start's size (4 elements of 5 nodes per side), are refused by LOAD and
// LOAD -o before anything changes: tagged and legacy files of the base flow
// with the scalar, with node coordinates, of a perturbation field with w and
// of Fourier modes.  The command counts as failed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fcntl.h>

#include <cmath>
#include <limits>
#include <optional>

#include "core/console.hpp"
#include "restart/legacy_support.hpp"

using namespace restart_test;

namespace {

// Standard output into a file for a long run of loads (cheaper than
// capturing each load on its own); the loads' lines are not looked at.
class OutputAside {
public:
    OutputAside() {
        std::fflush(stdout);
        saved_ = dup(1);
        const int fd = open("loads.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        close(fd);
    }
    ~OutputAside() {
        std::fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
    }

private:
    int saved_ = -1;
};

// Writes the command line that command_fails runs.
void set_command(const std::string& line) {
    std::ofstream out("non_finite_command.txt");
    out << line << "\n";
}

// Runs the command line of set_command through the dispatch table, its
// output wherever standard output goes; true when the command counts as
// failed.
bool command_fails() {
    int unit = 1;
    io::FIND_IO(unit);
    EXPECT_TRUE(core::unit_open_read(unit, "non_finite_command.txt"));
    bool eof = false;
    io::READ_LINE(unit, eof);
    std::string word;
    io::READL(word, 80);
    core::begin_command();
    cmd_interface::find_command(word)();
    core::unit_close(unit);
    return core::command_failed();
}

// The double at byte `at` of a file replaced in place.
void put_value(const std::string& name, size_t at, double v) {
    Bytes b;
    put64(b, v);
    std::FILE* f = std::fopen(name.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::fseek(f, static_cast<long>(at), SEEK_SET);
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
}

// Byte offsets of every double of a tagged file: t, dt and RKV, and every
// value (real and imaginary parts) of every data record.
std::vector<size_t> tagged_values(const Bytes& b) {
    std::vector<size_t> at;
    size_t p = 14;
    for (int i = 0, n = get32(b, 10); i < n; ++i) {
        if (get32(b, p) == 0) {
            const int which = get32(b, p + 4);
            if (which <= 2) at.push_back(p + 8);
            p += which <= 2 ? 16 : 12;
            continue;
        }
        const size_t count = static_cast<size_t>(get32(b, p + 20)) * (get32(b, p + 8) == 2 ? 2 : 1);
        for (size_t k = 0; k < count; ++k) at.push_back(p + 24 + 8 * k);
        p += 24 + 8 * count;
    }
    EXPECT_EQ(p, b.size());
    return at;
}

// Byte offsets of every double of a legacy file: t, dt, RKV and the records.
std::vector<size_t> legacy_values(const Bytes& b) {
    std::vector<size_t> at;
    for (size_t p = 16; p + 8 <= b.size(); p += 8) at.push_back(p);
    return at;
}

struct Kind {
    const char* what;
    bool legacy;
    bool scalar;
    bool coords;
    int field;    // 0 the base flow, 1 perturbation field 1 (with w)
    int nplanes;  // Fourier runs: the plane count
};

} // namespace

TEST(NonFiniteValues, EveryValueOfEveryKindOfRestartFileIsRefused) {
    const Kind kinds[] = {
        {"tagged base flow with the scalar", false, true, false, 0, 0},
        {"tagged base flow with node coordinates", false, false, true, 0, 0},
        {"tagged perturbation field with w and the scalar", false, true, false, 1, 0},
        {"tagged Fourier modes", false, false, false, 0, 2},
        {"legacy base flow", true, false, false, 0, 0},
        {"legacy base flow with node coordinates (LOAD -o -m)", true, false, true, 0, 0},
        {"legacy perturbation field with w", true, false, false, 1, 0},
        {"legacy Fourier modes", true, false, false, 0, 2},
    };
    const double bad[2] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()};
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.what);
        Case c(rectangle_mesh(2, 2), rectangle_cfg(5, k.scalar ? "gvar_scalar_diff 0.01\n" : ""));
        parameters::WVEL_ACTIVE = k.field > 0;
        ti_vect::ALLOC_FLOW_VECTORS();
        fill_distinct_base();
        parameters::TIME = 0.25;
        std::optional<PertFields> pert;
        std::optional<FourierFields> four;
        if (k.field > 0) pert.emplace(1, true);
        if (k.nplanes > 0) four.emplace(k.nplanes);
        captured([&] {
            if (k.legacy)
                saveload::SAVE_FIELD("good.dat", false, k.field, k.coords);
            else
                saveload::SAVE_NEW("good.dat", false, k.field, k.coords);
        });
        const Bytes good = read_file("good.dat");
        const std::vector<size_t> values = k.legacy ? legacy_values(good) : tagged_values(good);
        ASSERT_GT(values.size(), 700u);
        const std::string load = std::string("load") + (k.legacy ? " -o" : "") + (k.legacy && k.coords ? " -m" : "") +
                                 (k.field > 0 ? " -k 1" : "") + " -f bad.dat";

        // The valid file loads; the state it leaves is the one every
        // refusal must keep.
        write_file("bad.dat", good);
        set_command(load);
        bool failed = true;
        captured([&] { failed = command_fails(); });
        ASSERT_FALSE(failed);
        const FlowState before = flow_state();

        std::vector<std::string> faults;
        {
            const OutputAside aside;
            for (size_t at : values) {
                for (double v : bad) {
                    put_value("bad.dat", at, v);
                    if (!command_fails()) faults.push_back("byte " + std::to_string(at) + " = " + std::to_string(v) + ": taken");
                    if (!(flow_state() == before))
                        faults.push_back("byte " + std::to_string(at) + " = " + std::to_string(v) + ": the run changed");
                    if (faults.size() >= 10) break;
                }
                put_value("bad.dat", at, get64(good, at));
            }
        }
        core::forget_failed_commands();
        EXPECT_TRUE(faults.empty()) << values.size() << " values; " << testing::PrintToString(faults);
    }
}

// The scale factor of LOAD -a may turn finite values into infinities: such
// a load is refused as well, with a line that says so.
TEST(NonFiniteValues, ValuesScaledBeyondTheLargestDoubleAreRefused) {
    Case c(rectangle_mesh(2, 2), rectangle_cfg(5));
    fill_distinct_base();
    captured([] { saveload::SAVE_NEW("ff_in.dat", false, 0, false); });
    const FlowState before = flow_state();
    const Lines lines = split_lines(command("load -a 1e307"));
    EXPECT_TRUE(flow_state() == before);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "     Error! Field 7 holds a value that is not a finite number once scaled by 1e+307. "
                        "File load aborted."),
              lines.end())
        << testing::PrintToString(lines);
    // A factor that keeps the values finite loads them.
    EXPECT_EQ(command("load -a 2").find("Error"), std::string::npos);
}
