#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "core/array.hpp"
#include "core/console.hpp"
#include "core/constants.hpp"
#include "core/hash.hpp"
#include "core/numbered_files.hpp"
#include "core/program_end.hpp"
#include "core/random.hpp"
#include "core/team_copies.hpp"
#include "core/text.hpp"
#include "core/units.hpp"
#include "platform/blas_lapack.hpp"

using core::Array;
using core::Dim;

TEST(CoreArray, BoundsAndColumnMajorLayout) {
    Array<double, 2> a(3, 2);
    EXPECT_EQ(a.lbound(1), 1);
    EXPECT_EQ(a.ubound(2), 2);
    for (int j = 1; j <= 2; ++j)
        for (int i = 1; i <= 3; ++i) a(i, j) = 10 * i + j;
    // column-major: (2,1) follows (1,1)
    EXPECT_EQ(a.data()[1], 21);
    EXPECT_EQ(a.data()[3], 12);
    auto c2 = a.col(2);
    EXPECT_EQ(c2(3), 32);
    auto r3 = a.row(3);
    EXPECT_EQ(r3(2), 32);

    Array<double, 1> t(Dim(0, 3));
    EXPECT_EQ(t.lbound(1), 0);
    t(0) = 5;
    EXPECT_EQ(t.data()[0], 5);

    Array<int, 4> q(2, Dim(0, 1), 3, Dim(-1, 1));
    EXPECT_EQ(q.size(), 2 * 2 * 3 * 3);
    q(2, 1, 3, 1) = 7;
    EXPECT_EQ(q.data()[q.size() - 1], 7);
}

TEST(CoreArray, SwapExchangesStorageWithoutCopy) {
    Array<double, 1> a(4), b(7);
    double* pa = a.data();
    double* pb = b.data();
    swap(a, b);
    EXPECT_EQ(a.data(), pb);
    EXPECT_EQ(b.data(), pa);
    EXPECT_EQ(a.size(), 7);
    EXPECT_EQ(b.size(), 4);
}

TEST(CoreArray, ExplicitCopyAndLifecycle) {
    Array<std::complex<double>, 1> a(3);
    EXPECT_TRUE(a.is_allocated());
    a.fill({1, 2});
    Array<std::complex<double>, 1> b;
    EXPECT_FALSE(b.is_allocated());
    b.copy_from(a);
    EXPECT_NE(b.data(), a.data());
    EXPECT_EQ(b(3), std::complex<double>(1, 2));
    a.deallocate();
    EXPECT_FALSE(a.is_allocated());
    Array<bool, 1> flags(2);
    EXPECT_FALSE(flags(1));
}

TEST(CoreArray, OneBasedMatrixThroughDgemv) {
    Array<double, 2> a(3, 2);
    a(1, 1) = 1; a(1, 2) = 2;
    a(2, 1) = 3; a(2, 2) = 4;
    a(3, 1) = 5; a(3, 2) = 6;
    Array<double, 1> x(2), y(3);
    x(1) = 1; x(2) = -1;
    int m = 3, n = 2, one = 1;
    double alpha = 1, beta = 0;
    dgemv_("N", &m, &n, &alpha, a.data(), &m, x.data(), &one, &beta, y.data(), &one, 1);
    EXPECT_EQ(y(1), -1);
    EXPECT_EQ(y(2), -1);
    EXPECT_EQ(y(3), -1);
}

#ifdef TARNO_BOUNDS_CHECK
TEST(CoreArrayDeathTest, IndexOnePastEitherBoundAborts) {
    Array<double, 2> a(3, Dim(0, 2));
    EXPECT_DEATH(a(4, 1), "index 4 out of bounds in dimension 1 \\(bounds 1:3\\)");
    EXPECT_DEATH(a(0, 1), "index 0 out of bounds in dimension 1");
    EXPECT_DEATH(a(1, 3), "index 3 out of bounds in dimension 2 \\(bounds 0:2\\)");
    EXPECT_DEATH(a(1, -1), "index -1 out of bounds in dimension 2");
    auto c = a.col(0);
    EXPECT_DEATH(c(4), "out of bounds");
}
#endif

TEST(CoreConstants, WidenedSinglePrecision) {
    EXPECT_EQ(core::SP_1EM11, 9.999999960041972e-12);
    EXPECT_EQ(core::SP_0_01, 0.009999999776482582);
    EXPECT_EQ(core::SP_0_1, 0.10000000149011612);
}

// 64-bit FNV-1a against the published test vectors of its authors, fed whole
// and in pieces; arrays enter as their count (long long) then their bytes,
// the form the base-flow checksum of Arnoldi checkpoints was written in.
TEST(CoreHash, Fnv1aOfKnownVectorsWholeAndInPieces) {
    static_assert(core::fnv1a_64("") == 0xcbf29ce484222325ULL);
    const struct {
        const char* text;
        std::uint64_t hash;
    } known[] = {
        {"", 0xcbf29ce484222325ULL},
        {"a", 0xaf63dc4c8601ec8cULL},
        {"b", 0xaf63df4c8601f1a5ULL},
        {"foobar", 0x85944171f73967e8ULL},
    };
    for (const auto& k : known) {
        const std::string t = k.text;
        EXPECT_EQ(core::fnv1a_64(t), k.hash) << '"' << t << '"';
        EXPECT_EQ(core::fnv1a_64(t.data(), t.size()), k.hash) << '"' << t << '"';
        for (std::size_t cut = 0; cut <= t.size(); ++cut) {
            core::Fnv1a h;
            h.bytes(t.data(), cut).text(std::string_view(t).substr(cut));
            EXPECT_EQ(h.get(), k.hash) << '"' << t << "\" cut at " << cut;
        }
    }
    EXPECT_EQ(core::FNV_OFFSET_BASIS, 14695981039346656037ULL);
    EXPECT_EQ(core::FNV_PRIME, 1099511628211ULL);

    Array<double, 1> a(2);
    a(1) = 1.0;
    a(2) = -2.5;
    unsigned char bytes[sizeof(long long) + 2 * sizeof(double)];
    const long long n = 2;
    std::memcpy(bytes, &n, sizeof n);
    std::memcpy(bytes + sizeof n, a.data(), 2 * sizeof(double));
    EXPECT_EQ(core::Fnv1a().array(a).get(), core::fnv1a_64(bytes, sizeof bytes));
    Array<double, 1> none;
    EXPECT_EQ(core::Fnv1a().array(none).get(), core::Fnv1a().value(0LL).get());
}

TEST(CoreText, TrailingBlanks) {
    EXPECT_EQ(core::rtrim("ab  "), "ab");
    EXPECT_EQ(core::cut("abcdef", 3), "abc");
    EXPECT_EQ(core::pad("ab", 4), "ab  ");
    EXPECT_TRUE(core::same_text("ab", "ab   "));
    EXPECT_FALSE(core::same_text(" ab", "ab"));
}

TEST(CoreUnits, ScratchFileVanishesWhenClosed) {
    ASSERT_TRUE(core::unit_open_scratch(12));
    EXPECT_TRUE(core::unit_is_open(12));
    core::unit_write_line(12, "hello");
    core::unit_rewind(12);
    std::string rec;
    ASSERT_TRUE(core::unit_read_record(12, 1000, rec));
    EXPECT_EQ(rec, "hello");
    // The anonymous file has no name in the folder; its descriptor is gone after close.
    int fd = fileno(core::unit_stream(12));
    struct stat st {};
    ASSERT_EQ(fstat(fd, &st), 0);
    EXPECT_EQ(st.st_nlink, 0u) << "a scratch file must have no name while it is open";
    core::unit_close(12);
    EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "closing a scratch unit must release its file";
    EXPECT_FALSE(core::unit_is_open(12));
    EXPECT_FALSE(std::filesystem::exists("/proc/self/fd/" + std::to_string(fd)) &&
                 std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd)).string().find("(deleted)") !=
                     std::string::npos);
    core::unit_close(0);   // no-op
    core::unit_close(12);  // already closed: no-op
}

TEST(CoreUnits, ReadWriteAndLookupByName) {
    auto p = std::filesystem::temp_directory_path() / "tarno_units_test.txt";
    ASSERT_TRUE(core::unit_open_write(20, p.string()));
    core::unit_write_line(20, "0123456789");
    core::unit_write_line(20, "x");
    EXPECT_EQ(core::unit_of_file(p.string()), 20);
    core::unit_close(20);
    EXPECT_EQ(core::unit_of_file(p.string()), 0);
    ASSERT_TRUE(core::unit_open_read(21, p.string()));
    std::string rec;
    ASSERT_TRUE(core::unit_read_record(21, 4, rec));
    EXPECT_EQ(rec, "0123");
    ASSERT_TRUE(core::unit_read_record(21, 4, rec));
    EXPECT_EQ(rec, "x");
    EXPECT_FALSE(core::unit_read_record(21, 4, rec));
    core::unit_close(21);
    EXPECT_FALSE(core::unit_open_read(22, "/nonexistent/file"));
    std::filesystem::remove(p);
}

// A failed read is told apart from the end of the file, a failed write is
// reported when the unit is closed, and a folder is not opened as a file.
TEST(CoreUnits, ReadAndWriteFailuresAreNotTakenForSuccess) {
    std::string rec;
    // Reading the process's own memory at offset 0 fails (an I/O error).
    ASSERT_TRUE(core::unit_open_read(23, "/proc/self/mem"));
    EXPECT_FALSE(core::unit_read_record(23, 80, rec));
    EXPECT_TRUE(core::unit_read_failed(23));
    core::unit_close(23);

    auto p = std::filesystem::temp_directory_path() / ("tarno_units_fail_" + std::to_string(getpid()) + ".txt");
    ASSERT_TRUE(core::unit_open_write(24, p.string()));
    EXPECT_TRUE(core::unit_write_line(24, "one line"));
    EXPECT_TRUE(core::unit_close(24));
    ASSERT_TRUE(core::unit_open_read(24, p.string()));
    EXPECT_TRUE(core::unit_read_record(24, 80, rec));
    EXPECT_FALSE(core::unit_read_record(24, 80, rec));
    EXPECT_FALSE(core::unit_read_failed(24)) << "the end of a file is no failure";
    core::unit_close(24);
    std::filesystem::remove(p);

    // Every write to this device fails with "no space left".
    ASSERT_TRUE(core::unit_open_write(25, "/dev/full"));
    for (int k = 0; k < 2000; ++k) core::unit_write_line(25, std::string(100, 'x'));
    EXPECT_FALSE(core::unit_write_line(25, "after the buffer filled"));
    EXPECT_FALSE(core::unit_close(25));
    ASSERT_TRUE(core::unit_open_write(25, "/dev/full"));
    core::unit_write_line(25, "buffered only");
    EXPECT_FALSE(core::unit_close(25)) << "the failure of the final flush counts";

    EXPECT_FALSE(core::unit_open_read(26, std::filesystem::temp_directory_path().string()));
    EXPECT_FALSE(core::unit_is_open(26));
}

// A name with a NUL byte names no file: it is not opened (the system would
// open the file named by the part before the NUL), and no numbered name is
// searched for it.
TEST(CoreUnits, NameWithANulByteIsNoFile) {
    const auto dir = std::filesystem::temp_directory_path() / ("tarno_nul_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string a = (dir / "a").string();
    ASSERT_TRUE(core::unit_open_write(27, a));
    core::unit_write_line(27, "keep");
    ASSERT_TRUE(core::unit_close(27));
    const std::string with_nul = a + std::string(1, '\0') + "b.dat";
    EXPECT_FALSE(core::unit_open_write(27, with_nul));
    EXPECT_FALSE(core::unit_open_read(27, with_nul));
    EXPECT_FALSE(core::unit_open_append(27, with_nul));
    EXPECT_EQ(std::filesystem::file_size(a), 5u);
    const auto name_of = [&](int k) { return with_nul + "_" + std::to_string(k); };
    EXPECT_EQ(core::next_free_number(name_of, 3), 3);
    std::filesystem::remove_all(dir);
}

TEST(CoreRandom, UniformInUnitInterval) {
    core::reseed_random_from_clock();
    double lo = 1, hi = 0;
    for (int i = 0; i < 10000; ++i) {
        double r = core::uniform_random();
        ASSERT_GE(r, 0.0);
        ASSERT_LT(r, 1.0);
        lo = std::min(lo, r);
        hi = std::max(hi, r);
    }
    EXPECT_LT(lo, 0.01);
    EXPECT_GT(hi, 0.99);
}

// Runs body in a forked child with standard output sent to a file; returns
// the exit status and what the child wrote.
template <typename F>
static std::pair<int, std::string> run_in_child(F body) {
    auto out = std::filesystem::temp_directory_path() / ("tarno_end_test_" + std::to_string(getpid()));
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        if (!std::freopen(out.c_str(), "w", stdout)) _exit(99);
        body();
        _exit(98);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    std::FILE* f = std::fopen(out.c_str(), "r");
    std::string text;
    if (f) {
        char buf[4096];
        size_t n = std::fread(buf, 1, sizeof buf, f);
        text.assign(buf, n);
        std::fclose(f);
    }
    std::filesystem::remove(out);
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, text};
}

TEST(CoreProgramEnd, FatalStopInsideParallelRegionExitsOneWithMessage) {
    auto [status, text] = run_in_child([] {
#pragma omp parallel num_threads(4)
        {
            if (omp_get_thread_num() == omp_get_num_threads() - 1) {
                core::out_line("     fatal: something went wrong in a worker");
                core::fatal_stop();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        core::normal_end();
    });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(text, "     fatal: something went wrong in a worker\n");
}

TEST(CoreProgramEnd, NormalEndFlushesOpenLineAndExitsZero) {
    auto [status, text] = run_in_child([] {
        core::out_text("   Enter command: > ");
        core::normal_end();
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(text, "   Enter command: > ");
}

TEST(CoreProgramEndDeathTest, NormalEndExitsZero) {
    EXPECT_EXIT(core::normal_end(), ::testing::ExitedWithCode(0), "");
}

// ---- team sizes ---------------------------------------------------------------

#include "core/parameters.hpp"
#include "core/runtime.hpp"

namespace {

struct TeamSettings {
    long min_work = core::MIN_WORK_PER_THREAD;
    bool follow = core::FOLLOW_MACHINE_LOAD;
    int threads = parameters::NUM_THREADS;
    ~TeamSettings() {
        core::MIN_WORK_PER_THREAD = min_work;
        core::FOLLOW_MACHINE_LOAD = follow;
        parameters::NUM_THREADS = threads;
        core::follow_machine_load();
    }
};

TEST(TeamSize, OneThreadBelowTwoThreadsWorthOfWorkElseTheWholeTeamTheRunHas) {
    const TeamSettings restore;
    core::FOLLOW_MACHINE_LOAD = false;
    core::follow_machine_load();
    core::MIN_WORK_PER_THREAD = 1000;
    // Every loop that gets a team gets the same one: teams of changing size
    // end and start threads.
    struct Case { int threads; long work; int team; };
    for (const Case c : {Case{8, 0, 1}, Case{8, 999, 1}, Case{8, 1999, 1}, Case{8, 2000, 8}, Case{8, 5500, 8},
                         Case{8, 8000, 8}, Case{8, 1000000, 8}, Case{3, 2000, 3}, Case{3, 1000000, 3}}) {
        parameters::NUM_THREADS = c.threads;
        EXPECT_EQ(core::team_for(c.work), c.team) << c.threads << " threads, work " << c.work;
    }
    parameters::NUM_THREADS = 1;
    EXPECT_EQ(core::team_for(1000000), 1);
    parameters::NUM_THREADS = 0;  // before start-up recorded it
    EXPECT_EQ(core::team_for(1000000), 1);
}

TEST(TeamSize, ALoopInsideATeamGetsNoTeamOfItsOwn) {
    const TeamSettings restore;
    core::FOLLOW_MACHINE_LOAD = false;
    core::follow_machine_load();
    core::MIN_WORK_PER_THREAD = 1;
    parameters::NUM_THREADS = 4;
    EXPECT_EQ(core::team_limit(), 4);
    int inside = -1;
#pragma omp parallel num_threads(2)
    {
#pragma omp master
        inside = core::team_limit() + 10 * core::team_for(1000000);
    }
    EXPECT_EQ(inside, 11);
}

TEST(TeamSize, TheMachineLoadLimitsTheTeamToTheFreeCoresAndNeverBelowOne) {
    const TeamSettings restore;
    core::MIN_WORK_PER_THREAD = 1;
    parameters::NUM_THREADS = 1 << 20;
    core::FOLLOW_MACHINE_LOAD = true;
    core::follow_machine_load();
    const int team = core::team_limit();
    EXPECT_GE(team, 1);
    EXPECT_LE(team, static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)));
    core::FOLLOW_MACHINE_LOAD = false;
    core::follow_machine_load();
    EXPECT_EQ(core::team_limit(), 1 << 20);
}

// The machine's runnable threads fill the cores outside the process's set
// first: a process pinned to 8 of 15 cores keeps its 8 while others run on
// the remaining 7, and never gets more cores than its set.
TEST(TeamSize, OtherProcessesFillTheCoresOutsideTheProcessSetFirst) {
    struct Case { long machine, usable, others; int free; };
    for (const Case c : {Case{15, 15, 0, 15}, Case{15, 15, 7, 8}, Case{15, 15, 20, 1}, Case{15, 8, 0, 8},
                         Case{15, 8, 7, 8}, Case{15, 8, 10, 5}, Case{15, 8, 15, 1}, Case{15, 8, 40, 1},
                         Case{15, 20, 0, 15}, Case{4, 0, 0, 1}, Case{0, 1, 3, 1}})
        EXPECT_EQ(core::free_cores_for(c.machine, c.usable, c.others), c.free)
            << c.machine << " cores, " << c.usable << " usable, " << c.others << " others";
}

// A count of fewer free cores than the one before is a burst until the next
// count sees it too: the team keeps its size (ending and starting threads
// costs more than the burst); more free cores count at once.
TEST(TeamSize, AFallInFreeCoresCountsWhenTwoCountsInARowSeeIt) {
    struct Case { int count, previous, team; };
    for (const Case c : {Case{15, 0, 15}, Case{3, 0, 3}, Case{13, 15, 15}, Case{1, 15, 15}, Case{13, 13, 13},
                         Case{15, 13, 15}, Case{8, 4, 8}, Case{1, 1, 1}})
        EXPECT_EQ(core::team_after_count(c.count, c.previous), c.team)
            << "count " << c.count << " after " << c.previous;
}

// The team line: one when the team first falls below the asked size, with
// the size and what keeps the team small, one at each change after that
// (a team larger than the last one told has grown, not been cut), none
// while the team stays (step after step), and one when the asked size is
// back.
TEST(TeamSize, ATeamBelowTheAskedSizeIsToldOncePerChange) {
    using core::TeamLimit;
    struct Step { int now; TeamLimit why; const char* line; };
    const Step steps[] = {
        {8, TeamLimit::BUSY_CORES, ""},
        {8, TeamLimit::BUSY_CORES, ""},
        {3, TeamLimit::BUSY_CORES, "     Team cut to 3 of 8 threads: other processes keep the other cores busy."},
        {3, TeamLimit::BUSY_CORES, ""},
        {3, TeamLimit::SPEED, ""},
        {1, TeamLimit::BUSY_CORES, "     Team cut to 1 of 8 threads: other processes keep the other cores busy."},
        {6, TeamLimit::SPEED, "     Team grown to 6 of 8 threads: a smaller team steps faster here."},
        {5, TeamLimit::SPEED, "     Team cut to 5 of 8 threads: a smaller team steps faster here."},
        {8, TeamLimit::BUSY_CORES, "     Team back to 8 threads."},
        {8, TeamLimit::BUSY_CORES, ""},
        {4, TeamLimit::USABLE_CORES, "     Team cut to 4 of 8 threads: the program may run on 4 cores."},
        {40, TeamLimit::USABLE_CORES, "     Team back to 8 threads."},
    };
    int shown = 0;
    for (const Step& s : steps) EXPECT_EQ(core::team_change_line(8, shown, s.now, s.why, 4), s.line) << s.now;
    // A thousand steps on one cut team: one line.
    int lines = 0;
    for (int k = 0; k < 1000; ++k) lines += !core::team_change_line(8, shown, 2, TeamLimit::BUSY_CORES, 8).empty();
    EXPECT_EQ(lines, 1);
    shown = 0;
    EXPECT_EQ(core::team_change_line(2, shown, 1, TeamLimit::USABLE_CORES, 1),
              "     Team cut to 1 of 2 threads: the program may run on 1 core.");
    EXPECT_EQ(core::team_change_line(2, shown, 2, TeamLimit::USABLE_CORES, 1), "     Team back to 2 threads.");
    // One thread asked: nothing to cut.
    shown = 0;
    EXPECT_EQ(core::team_change_line(1, shown, 1, TeamLimit::BUSY_CORES, 1), "");
}

// A team size the user set is kept unless OMP_DYNAMIC says true, as the
// OpenMP convention has it; the default team (no OMP_NUM_THREADS) adapts.
TEST(TeamSize, ATeamTheUserSetIsKeptUnlessDynamicTeamsAreAsked) {
    struct Case { const char* threads; const char* dynamic; bool kept; };
    for (const Case c : {Case{"8", nullptr, true}, Case{"8", "false", true}, Case{"8", "FALSE", true},
                         Case{"8", "", true}, Case{"4,2", nullptr, true}, Case{"8", "true", false},
                         Case{"8", " True ", false}, Case{"8", "TRUE", false}, Case{nullptr, nullptr, false},
                         Case{nullptr, "false", false}, Case{"", nullptr, false}, Case{"  ", nullptr, false}})
        EXPECT_EQ(core::asked_team_is_kept(c.threads, c.dynamic), c.kept)
            << (c.threads ? c.threads : "(unset)") << " / " << (c.dynamic ? c.dynamic : "(unset)");
    EXPECT_EQ(core::kept_team_line(8, 3, core::TeamLimit::BUSY_CORES),
              "     Team kept at 8 threads as OMP_NUM_THREADS sets it, though other processes leave it 3 free cores "
              "(OMP_DYNAMIC=true lets the team adapt).");
    EXPECT_EQ(core::kept_team_line(4, 1, core::TeamLimit::USABLE_CORES),
              "     Team kept at 4 threads as OMP_NUM_THREADS sets it, though the program may run on 1 core "
              "(OMP_DYNAMIC=true lets the team adapt).");
}

// ---- step-speed feedback on the team size --------------------------------------

// Steps of a model machine: the tuner's team for each next step, with the
// step's time from `time_of(team, step)`.  Returns the team after the last
// step; `trial_steps` counts the steps run on a team on trial.
int run_model(core::TeamSpeedTuner& tuner, int full, int steps, const std::function<double(int, int)>& time_of,
              int* trial_steps = nullptr, bool host_takes = false) {
    int team = full;
    for (int k = 0; k < steps; ++k) {
        if (trial_steps && tuner.trial() > 0) ++*trial_steps;
        team = tuner.after_step(time_of(team, k), full, host_takes);
        EXPECT_GE(team, 1);
        EXPECT_LE(team, full);
    }
    return team;
}

// A host that takes cores away: every fourth step waits for a thread the
// host took, the longer the more threads above 8 the team has.
double contended(int team, int step) { return step % 4 ? 1e-3 : 1e-3 * (1 + 3 * std::max(0, team - 8)); }

// The tuner walks down to where a smaller team no longer helps, and stays.
TEST(TeamSpeedTuner, FindsTheSmallerTeamThatStepsFaster) {
    core::TeamSpeedTuner tuner;
    const int team = run_model(tuner, 15, 20000, contended);
    EXPECT_GE(team, 6);
    EXPECT_LE(team, 8);
    EXPECT_EQ(tuner.chosen(), team);
}

// Where every team steps alike (or a larger one faster) and no step stands
// out of the others, the full team stays and is never tried against
// another, noise of a few per cent included.
TEST(TeamSpeedTuner, KeepsTheFullTeamWhenNoSmallerOneIsFaster) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> noise(0.95, 1.05);
    struct Case {
        const char* name;
        std::function<double(int, int)> time_of;
    };
    const Case cases[] = {
        {"alike", [&](int, int) { return 1e-3 * noise(random); }},
        {"larger faster", [&](int team, int) { return 8e-3 / team * noise(random); }},
        {"every step slow", [&](int, int) { return 0.2 * noise(random); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core::TeamSpeedTuner tuner;
        int trial_steps = 0;
        const int steps = 40000;
        const int team = run_model(tuner, 15, steps, c.time_of, &trial_steps);
        EXPECT_EQ(tuner.chosen(), 0);
        EXPECT_TRUE(team == 15 || tuner.trial() > 0);
        EXPECT_EQ(trial_steps, 0);
    }
}

// Once the host gives its cores back the full team returns; a team too
// small to tune is left as it is.
TEST(TeamSpeedTuner, ReturnsToTheFullTeamAndLeavesSmallTeamsAlone) {
    core::TeamSpeedTuner tuner;
    const int quiet_from = 20000;
    auto host = [&](int team, int step) { return step < quiet_from ? contended(team, step) : 8e-3 / team; };
    int team = run_model(tuner, 15, quiet_from, host);
    EXPECT_LE(team, 8);
    team = run_model(tuner, 15, 40000, [&](int t, int k) { return host(t, quiet_from + k); });
    EXPECT_EQ(team, 15);
    EXPECT_EQ(tuner.chosen(), 0);

    core::TeamSpeedTuner small;
    EXPECT_EQ(run_model(small, 3, 5000, [](int team, int) { return 1e-3 * team; }), 3);
    EXPECT_EQ(small.trial(), 0);
}

// A host whose guests take the cores beyond the first 8: at most 8 threads
// every step takes `fast`; with more, a share of the steps (the larger the
// more threads above 8) waits a mean of `wait` more for a thread the host
// took away, most steps fast, a few very slow.  Short steps (a small 2D run)
// and long ones (a 3D run) alike leave the stalled teams within seconds of
// stepping: the tuner halves a team whose steps stand that far out, and a
// window of long steps closes after a few of them.
TEST(TeamSpeedTuner, LeavesATeamTheHostStallsWithinSeconds) {
    struct Case {
        const char* name;
        double fast, wait, share_at_15, most_seconds_above;
    };
    for (const Case c : {Case{"short steps", 0.74e-3, 70e-3, 0.2, 6.0}, Case{"long steps", 65e-3, 0.7, 0.5, 12.0}})
        for (unsigned seed : {3u, 11u, 29u}) {
            SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
            std::mt19937 random(seed);
            std::uniform_real_distribution<double> uniform(0.0, 1.0);
            std::exponential_distribution<double> stall(1.0);
            core::TeamSpeedTuner tuner;
            int team = 15;
            double clock = 0.0, above = 0.0;
            while (clock < 20.0) {
                const double share = team <= 8 ? 0.0 : c.share_at_15 * (team - 8) / 7.0;
                const double seconds =
                    c.fast * (0.95 + 0.1 * uniform(random)) + (uniform(random) < share ? c.wait * stall(random) : 0.0);
                clock += seconds;
                if (team > 8) above += seconds;
                team = tuner.after_step(seconds, 15);
            }
            EXPECT_LT(above, c.most_seconds_above) << "of " << clock << " s";
            EXPECT_GE(tuner.chosen(), 2);
            EXPECT_LE(tuner.chosen(), 8);
        }
}

// A host that takes cores for long can slow every step of a large team
// alike: no step stands out, and only the host's word (its steal time)
// says that a smaller team may step faster.  With it the tuner finds the
// faster team within a second or two of steps; without it the team stays.
TEST(TeamSpeedTuner, TriesSmallerTeamsWhileTheHostTakesCores) {
    // Every step alike, the longer the more threads above 8.
    auto even = [](int team, int) { return 1e-3 * (1.0 + 0.4 * std::max(0, team - 8)); };
    core::TeamSpeedTuner told;
    int trial_steps = 0;
    double seconds = 0.0;
    int team = 15;
    while (seconds < 2.0) {
        const double step = even(team, 0);
        seconds += step;
        team = told.after_step(step, 15, true);
    }
    EXPECT_LE(told.chosen(), 8);
    EXPECT_GE(told.chosen(), 4);

    core::TeamSpeedTuner untold;
    EXPECT_EQ(run_model(untold, 15, 20000, even, &trial_steps), 15);
    EXPECT_EQ(trial_steps, 0);
    EXPECT_EQ(untold.chosen(), 0);
}

// ---- cores that other programs take from a running team -----------------------

// What a team of `team` spinning threads reads on `usable` cores while
// `others` threads of other programs keep running there too: the cores are
// shared fairly among all runnable threads, and the team's threads wait for
// what they do not get.
double fair_waits(int team, int usable, int others) {
    if (team + others <= usable) return 0.0;
    return team - static_cast<double>(team) * usable / (team + others);
}

// A team that shares its cores with other programs' busy threads runs on the
// cores they leave; one that hardly waits, has no team running (a loop on
// one thread), or has more threads than cores (its waiting threads sleep at
// once) is left as it is.
TEST(TeamContention, ATeamWhoseThreadsWaitRunsOnTheCoresOthersLeave) {
    using core::TeamContention;
    struct Case {
        const char* what;
        int team, usable;
        double demand, waits;
        int left;
    };
    const Case cases[] = {
        {"one busy core of 4", 4, 4, 4.0, fair_waits(4, 4, 1), 3},
        {"one busy core of 4, bound to it", 4, 4, 4.0, 0.5, 3},
        {"two busy cores of 8", 8, 8, 8.0, fair_waits(8, 8, 2), 6},
        {"two busy of 8, each bound to its core", 8, 8, 8.0, 1.0, 7},
        {"six one-thread runs on 15 cores", 15, 15, 15.0, fair_waits(15, 15, 6), 9},
        {"one busy core of 2", 2, 2, 2.0, fair_waits(2, 2, 1), 1},
        {"a team of 4 on 8 cores, 6 busy", 4, 8, 4.0, fair_waits(4, 8, 6), 2},
        {"the cores all taken", 4, 4, 4.0, 3.9, 1},
        {"a team half its time on one thread, 3 busy", 4, 4, 2.5, 2.5 - 2.5 * 4 / 5.5, 3},
        {"INIT's set-up, its master beside one busy core", 4, 4, 1.5, 0.5, 3},
        {"an idle machine", 8, 8, 8.0, 0.0, 8},
        {"a few waits of a twentieth", 8, 8, 8.0, 0.3, 8},
        {"one thread runs", 4, 4, 1.0, 0.5, 4},
        {"more threads than cores", 4, 1, 4.0, 3.0, 4},
        {"a team of one", 1, 4, 1.0, 0.5, 1},
        {"no reading", 4, 4, std::nan(""), 1.0, 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TeamContention::team_after_waits(c.team, c.usable, c.demand, c.waits), c.left) << c.what;
}

// Only a team whose waiting threads spin holds cores that its other threads
// wait for: a passive policy, or a spin count of zero, sleeps at once.
TEST(TeamContention, OnlyTeamsWhoseWaitingThreadsSpinAreCut) {
    struct Case { const char* policy; const char* spin; bool spins; };
    for (const Case c : {Case{nullptr, "300000", true}, Case{nullptr, nullptr, true}, Case{"active", nullptr, true},
                         Case{"ACTIVE", "infinity", true}, Case{"passive", nullptr, false},
                         Case{" PASSIVE ", "300000", false}, Case{"Passive", nullptr, false},
                         Case{nullptr, "0", false}, Case{"active", "0k", false}, Case{nullptr, "20000", true},
                         Case{nullptr, "", true}})
        EXPECT_EQ(core::waiting_threads_spin(c.policy, c.spin), c.spins)
            << (c.policy ? c.policy : "(unset)") << ", " << (c.spin ? c.spin : "(unset)");
}

// A model machine of `usable` cores on which `others_at(clock)` threads of
// other programs run: a team that fits the cores they leave steps in
// `fast(team)`, one that does not waits at every synchronisation and steps
// in `slow`.  The step loop reads the waits every READING_SECONDS.
struct Contended {
    int usable = 4;
    std::function<int(double)> others_at;
    std::function<double(int)> fast = [](int team) { return 4e-3 / team; };
    double slow = 45e-3;
    // Seconds of steps on a team larger than the free cores, the teams the
    // limit took and the team at the end.
    double waiting = 0.0;
    std::vector<int> teams;
    int run(core::TeamContention& c, double from, double until) {
        int team = teams.empty() ? usable : teams.back();
        if (teams.empty()) teams.push_back(team);
        double clock = from, read_at = from;
        while (clock < until) {
            const int others = others_at(clock);
            const bool waits = team + others > usable;
            const double seconds = waits ? slow : fast(team);
            clock += seconds;
            if (waits) waiting += seconds;
            const bool read = clock - read_at >= core::TeamContention::READING_SECONDS;
            if (read) read_at = clock;
            team = c.after_step(seconds, usable, usable, read, team, fair_waits(team, usable, others));
            EXPECT_GE(team, 1);
            EXPECT_LE(team, usable);
            if (team != teams.back()) teams.push_back(team);
        }
        return team;
    }
};

// A program that takes one of four cores, then two of eight: the team
// leaves the taken cores within the first readings, tries the larger team
// less and less often while they stay taken, and returns to the whole team
// once they are free, within the longest hold.
TEST(TeamContention, LeavesTakenCoresAtOnceAndTakesThemBackWhenFree) {
    using core::TeamContention;
    struct Case {
        int usable, busy;
    };
    for (const Case k : {Case{4, 1}, Case{8, 2}, Case{2, 1}}) {
        SCOPED_TRACE(std::to_string(k.busy) + " busy of " + std::to_string(k.usable));
        TeamContention c;
        Contended m;
        m.usable = k.usable;
        const double taken = 5.0, freed = 65.0;
        m.others_at = [&](double clock) { return clock >= taken && clock < freed ? k.busy : 0; };
        // Idle: no limit, no trial.
        EXPECT_EQ(m.run(c, 0.0, taken), k.usable);
        EXPECT_EQ(m.teams.size(), 1u);
        // The first reading after the cores are taken cuts the team.
        m.run(c, taken, taken + 0.2);
        EXPECT_LT(m.waiting, 0.15);
        EXPECT_EQ(c.chosen(), k.usable - k.busy);
        // A minute with the cores taken: trials of the whole team after
        // holds of 1, 2, 4, 8, 16 and 16 seconds, each left at its first
        // reading.
        EXPECT_EQ(m.run(c, taken + 0.2, freed), k.usable - k.busy);
        EXPECT_LT(m.waiting, 0.15 + 7 * 2 * TeamContention::READING_SECONDS);
        const double before = m.waiting;
        // Free again: back to the whole team within the longest hold.
        EXPECT_EQ(m.run(c, freed, freed + TeamContention::MOST_HOLD_SECONDS + 1.0), k.usable);
        EXPECT_EQ(c.chosen(), 0);
        EXPECT_LT(m.waiting - before, 1e-12);
    }
}

// Once the cores are free the larger team is kept only when it steps
// faster: a team whose steps are as fast on fewer threads stays cut, and
// the trials that find it so come less and less often.
TEST(TeamContention, KeepsTheLargerTeamOnlyWhenItStepsFaster) {
    core::TeamContention c;
    Contended m;
    m.usable = 4;
    m.others_at = [](double clock) { return clock < 1.0 ? 1 : 0; };
    m.fast = [](int team) { return team < 4 ? 1e-3 : 1.02e-3; };
    m.run(c, 0.0, 1.0);
    ASSERT_EQ(c.chosen(), 3);
    m.run(c, 1.0, 60.0);
    EXPECT_EQ(c.chosen(), 3);
    // Trials after 1, 2, 4, 8, 16, 16 and 16 s of holds.
    const long trials = std::count(m.teams.begin(), m.teams.end(), 4) - 1;
    EXPECT_GE(trials, 4);
    EXPECT_LE(trials, 8);
}

// A limit from other limits below the chosen team (fewer free cores counted)
// ends the chosen team's limit; a reading before any step cuts the team for
// the steps to come (INIT's set-up).
TEST(TeamContention, FollowsTheOtherLimitsAndReadingsWithoutSteps) {
    core::TeamContention c;
    EXPECT_EQ(c.after_step(-1.0, 8, 8, true, 8.0, fair_waits(8, 8, 2)), 6);
    EXPECT_EQ(c.chosen(), 6);
    EXPECT_EQ(c.after_step(1e-3, 5, 8, false, 0.0, 0.0), 5);
    EXPECT_EQ(c.chosen(), 0);
    EXPECT_EQ(c.after_step(1e-3, 8, 8, false, 0.0, 0.0), 8);
}

// The process's own threads that spin while the load is counted are not
// taken for other processes' load: a team of our own spinning threads
// leaves the limit where a count without them puts it, give or take what
// the rest of the machine does meanwhile.  It counts the machine's load,
// so it runs while no other test does.
TEST(TeamSizeAlone, OurOwnSpinningThreadsAreNoLoadOfOtherProcesses) {
    const TeamSettings restore;
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    if (cores < 4) GTEST_SKIP() << "needs four cores";
    parameters::NUM_THREADS = 1 << 20;
    core::FOLLOW_MACHINE_LOAD = true;
    // Three threads of ours that spin while `spin` is set and sleep
    // otherwise; counts with and without them alternate, so that other
    // processes coming and going weigh on both sides alike.
    std::atomic<bool> stop{false}, spin{false};
    std::vector<std::thread> spinners;
    for (int k = 0; k < 3; ++k)
        spinners.emplace_back([&stop, &spin] {
            while (!stop.load(std::memory_order_relaxed))
                if (!spin.load(std::memory_order_relaxed)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    auto count = [] {
        core::FOLLOW_MACHINE_LOAD = false;
        core::follow_machine_load();  // no earlier count
        core::FOLLOW_MACHINE_LOAD = true;
        core::follow_machine_load();
        return core::team_limit();
    };
    int best_with = 0, best_without = 0;
    // The best of a few counts each way.
    for (int round = 0; round < 8; ++round) {
        spin = false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        best_without = std::max(best_without, count());
        spin = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        best_with = std::max(best_with, count());
    }
    stop = true;
    for (auto& t : spinners) t.join();
    // Three spinners counted as others' load would take three cores.
    EXPECT_GE(best_with, best_without - 2);
}

} // namespace

// Weighted team blocks: contiguous, in order, covering every element once;
// equal weights give the static schedule's blocks; otherwise every block's
// weight is the ideal share to within the heaviest element.
TEST(CoreTeamBlocks, WeightedBlocksCoverTheElementsAndShareTheWeight) {
    struct Case {
        const char* name;
        std::vector<int> weight;
        int nt;
    };
    const std::vector<Case> cases = {
        {"equal weights, 19 elements on 8", std::vector<int>(19, 3), 8},
        {"equal weights, more threads than elements", std::vector<int>(5, 2), 8},
        {"heavy first third", [] { std::vector<int> w(152, 2); for (int e = 0; e < 64; ++e) w[e] = 4; return w; }(), 8},
        {"heavy last element", [] { std::vector<int> w(40, 1); w.back() = 30; return w; }(), 4},
        {"alternating", [] { std::vector<int> w(33); for (int e = 0; e < 33; ++e) w[e] = e % 2 ? 1 : 3; return w; }(), 7},
        {"one thread", {4, 2, 3}, 1},
        {"one element", {4}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int n = static_cast<int>(c.weight.size());
        const std::vector<int> start = core::weighted_element_blocks(c.weight, n, c.nt);
        ASSERT_EQ(start.size(), static_cast<size_t>(c.nt) + 1);
        EXPECT_EQ(start.front(), 1);
        EXPECT_EQ(start.back(), n + 1);
        for (int t = 0; t < c.nt; ++t) EXPECT_LE(start[t], start[t + 1]) << "thread " << t;
        bool equal = true;
        for (int w : c.weight) equal = equal && w == c.weight[0];
        long total = 0;
        int heaviest = 0;
        for (int w : c.weight) {
            total += w;
            heaviest = std::max(heaviest, w);
        }
        long before = 0;
        for (int t = 0; t < c.nt; ++t) {
            long mine = 0;
            for (int e = start[t]; e < start[t + 1]; ++e) mine += c.weight[static_cast<size_t>(e - 1)];
            if (equal) {
                int first = 0, count = 0;
                core::element_block(n, c.nt, t, first, count);
                if (count > 0) { EXPECT_EQ(start[t], first) << "thread " << t; }
                EXPECT_EQ(start[t + 1] - start[t], count) << "thread " << t;
            } else {
                // Each cut lies within half the heaviest element of its ideal place.
                const double cut = static_cast<double>(before + mine), ideal = static_cast<double>(total) * (t + 1) / c.nt;
                EXPECT_LE(std::abs(cut - ideal), 0.5 * heaviest + 1e-9) << "thread " << t;
            }
            before += mine;
        }
    }
}
