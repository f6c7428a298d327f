// The timing report of the stepping commands and the chunks of a tracked
// STEP.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/cmd_step.hpp"
#include "core/parameters.hpp"

namespace {

// Text after the last newline is dropped, so "a\nb" gives only "a" and the line counts below cover
// terminated lines.
std::vector<std::string> lines_of(const std::string& out) {
    std::vector<std::string> v;
    std::string cur;
    for (char c : out) {
        if (c == '\n') {
            v.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    return v;
}

struct Switches {
    bool scalar, pert, fourier;
};

// The switches are globals, so they go back to false and the thread count to 1 before the lines
// are returned; each call must pass every switch it needs.
std::vector<std::string> report(double start, double end, Switches s, int threads = 4) {
    parameters::SCALAR_ACTIVE = s.scalar;
    parameters::PERT_ACTIVE = s.pert;
    parameters::FOURIER_ACTIVE = s.fourier;
    parameters::NUM_THREADS = threads;
    testing::internal::CaptureStdout();
    cmd_interface::WRITE_TIMING_STATS(start, end);
    auto lines = lines_of(testing::internal::GetCapturedStdout());
    parameters::SCALAR_ACTIVE = parameters::PERT_ACTIVE = parameters::FOURIER_ACTIVE = false;
    parameters::NUM_THREADS = 1;
    return lines;
}

// 12.5 - 10.0 gives the 2.5s total. With 4 threads set, a pressure solve time divided by the team
// would print 0.1875s, so 0.75s shows that it is left whole.
TEST(TimingReport, PlanarRunHasTwoLinesWithUndividedSolveTimes) {
    cmd_interface::ZERO_TIMING_STATS();
    parameters::TIME_ADVECTION = 0.5;
    parameters::TIME_PRESSURE = 0.25;
    parameters::TIME_DIFFUSION = 1.25;
    parameters::TIME_SOLVE_PRESSURE = 0.75;
    const auto lines = report(10.0, 12.5, {false, false, false});
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "     Total time (incl. adv/press/diff): 2.5s (0.5s / 0.25s / 1.25s).");
    EXPECT_EQ(lines[1], "     Sparse solves (press/diff): 0.75s / 0.0s).");
}

// The solve line is the sum of the solves' own times in every kind of run,
// whatever the team asked for.
TEST(TimingReport, ScalarFourierAndPerturbationRunsSumTheSolveTimesOnAnyTeam) {
    cmd_interface::ZERO_TIMING_STATS();
    parameters::TIME_SOLVE_PRESSURE = 2.0;
    parameters::TIME_SOLVE_DIFFUSION = 1.0;
    parameters::TIME_DFT = 0.125;
    parameters::TIME_SCALAR = 0.375;
    auto lines = report(0.0, 1.0, {true, false, false});
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "     Sparse solves (press/diff): 2s / 1s).");
    EXPECT_EQ(lines[2], "     Scalar:    0.375s.");
    // A Fourier run keeps two lines: the DFT time goes in front of the solves, not on a line of
    // its own as the scalar time does.
    lines = report(0.0, 1.0, {false, false, true});
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "     DFT: 0.125s; Sparse solves (press/diff): 2s / 1s).");
    lines = report(0.0, 1.0, {false, true, false}, 2);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "     Sparse solves (press/diff): 2s / 1s).");
}

TEST(TimingReport, ZeroingClearsEveryAccumulator) {
    using namespace parameters;
    // Starting from 3.0 matters, since accumulators already at 0 would pass without being cleared.
    for (double* a : {&TIME_ADVECTION, &TIME_PRESSURE, &TIME_DIFFUSION, &TIME_SOLVE_PRESSURE,
                      &TIME_SOLVE_DIFFUSION, &TIME_DFT, &TIME_SCALAR})
        *a = 3.0;
    cmd_interface::ZERO_TIMING_STATS();
    for (double* a : {&TIME_ADVECTION, &TIME_PRESSURE, &TIME_DIFFUSION, &TIME_SOLVE_PRESSURE,
                      &TIME_SOLVE_DIFFUSION, &TIME_DFT, &TIME_SCALAR})
        EXPECT_EQ(*a, 0.0);
}

// 40000 additions of 0.25 make 10000. Every partial sum is exact in binary, so the order in which
// threads add cannot change the result and the comparison can be exact; a lost update would leave
// the sum short.
TEST(TimingAccumulators, ConcurrentAdditionsAreNotLost) {
    parameters::TIME_ADVECTION = 0.0;
#pragma omp parallel for num_threads(4)
    for (int i = 0; i < 40000; ++i) parameters::ADD_TIME(parameters::TIME_ADVECTION, 0.25);
    EXPECT_EQ(parameters::TIME_ADVECTION, 10000.0);
}

// The actions of a tracked STEP, in order: ("steps", n) or ("track", 0).
std::vector<std::pair<std::string, int>> recorded;
// The calls are noted in the shared list, which chunks_of empties before each run.
void record_steps(int n, bool forward) {
    EXPECT_TRUE(forward);
    recorded.emplace_back("steps", n);
}
void record_track() { recorded.emplace_back("track", 0); }

std::vector<std::pair<std::string, int>> chunks_of(int num) {
    recorded.clear();
    cmd_interface::STEP_AND_TRACK(num, record_steps, record_track);
    return recorded;
}

TEST(StepAndTrack, WithoutTrackingOneCallTakesEveryStep) {
    parameters::TRACKING_ACTIVE = false;
    parameters::TRACK_STEP_COUNTER = 7;
    EXPECT_EQ(chunks_of(25), (std::vector<std::pair<std::string, int>>{{"steps", 25}}));
    EXPECT_EQ(parameters::TRACK_STEP_COUNTER, 7);
}

// The counter carries over between commands, so each call below starts from the state the previous
// one left and their order matters.
TEST(StepAndTrack, ChunksFollowTheCounterAcrossCommands) {
    using V = std::vector<std::pair<std::string, int>>;
    parameters::TRACKING_ACTIVE = true;
    parameters::TRACK_STEPS = 10;
    parameters::TRACK_STEP_COUNTER = 0;
    EXPECT_EQ(chunks_of(25), (V{{"steps", 10}, {"track", 0}, {"steps", 10}, {"track", 0}, {"steps", 5}}));
    EXPECT_EQ(parameters::TRACK_STEP_COUNTER, 5);
    // 5 + 5 just fills the chunk: no track follows yet, and the counter waits at 10.
    EXPECT_EQ(chunks_of(5), (V{{"steps", 5}}));
    EXPECT_EQ(parameters::TRACK_STEP_COUNTER, 10);
    // The track still due comes first, after a call of 0 steps; the one step then opens a new
    // chunk.
    EXPECT_EQ(chunks_of(1), (V{{"steps", 0}, {"track", 0}, {"steps", 1}}));
    EXPECT_EQ(parameters::TRACK_STEP_COUNTER, 1);
    // From 1, 9 steps complete the chunk and two chunks of 10 use up the 29. Here the last full
    // chunk is tracked within the command, and a closing call of 0 steps leaves the counter at 0.
    EXPECT_EQ(chunks_of(29), (V{{"steps", 9}, {"track", 0}, {"steps", 10}, {"track", 0}, {"steps", 10},
                                {"track", 0}, {"steps", 0}}));
    EXPECT_EQ(parameters::TRACK_STEP_COUNTER, 0);
    parameters::TRACKING_ACTIVE = false;
}

TEST(StepAndTrack, AChunkLengthBelowOneTracksAfterEveryStep) {
    using V = std::vector<std::pair<std::string, int>>;
    parameters::TRACKING_ACTIVE = true;
    // A length of 0 works as 1, so 2 steps make two tracked chunks and a closing call of 0 steps.
    parameters::TRACK_STEPS = 0;
    parameters::TRACK_STEP_COUNTER = 0;
    EXPECT_EQ(chunks_of(2), (V{{"steps", 1}, {"track", 0}, {"steps", 1}, {"track", 0}, {"steps", 0}}));
    EXPECT_EQ(parameters::TRACK_STEP_COUNTER, 0);
    parameters::TRACKING_ACTIVE = false;
    parameters::TRACK_STEPS = 10;
}

} // namespace
