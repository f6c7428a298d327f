// SIGTERM at twenty moments spread over the whole INIT of a box of 1000
// hexahedra at N = 5 on the direct path (some seconds of element loops, then the ordering and
// factorisation of the global systems, on one thread): every run ends
// within 1.5 s with status 143 and the signal's line; SIGHUP and SIGINT the
// same in the ordering and factorisation.  On the iterative path SIGINT
// after each of INIT's stage lines, typed at the prompt or run by a MACRO,
// and on a team of two.
#include <vector>

#include <gtest/gtest.h>

#include "console/init_signals.hpp"

namespace {

using namespace init_signals;

TEST(SignalsDuringLargeInit, EveryTerminationEndsTheProgramAtOnce) {
    e2e::CaseDir dir;
    write_box_case(dir, 10);
    // The direct path's INIT: its ordering and factorisation are the long part.
    dir.write("tarno.cfg", dir.read("tarno.cfg") + "gvar_solve3d direct\n");
    const InitTimes times = time_init(dir, 1);
    ASSERT_GT(times.total, times.to_global_systems);
    // Evenly over the whole INIT: four moments before the global systems,
    // sixteen in them, as their shares of the time go.
    std::vector<Moment> term;
    for (int k = 0; k < 20; ++k) {
        const double at = (k + 0.5) / 20 * times.total;
        if (at < times.to_global_systems)
            term.push_back({false, at / times.to_global_systems});
        else
            term.push_back({true, (at - times.to_global_systems) / (times.total - times.to_global_systems)});
    }
    expect_prompt_ends(dir, 1, times, TERM, term);
    const std::vector<Moment> others = {{true, 0.2}, {true, 0.5}, {true, 0.8}};
    expect_prompt_ends(dir, 1, times, HUP, others);
    expect_prompt_ends(dir, 1, times, INT, others);
}

TEST(SignalsDuringLargeInit, EveryStageOfTheIterativePathEndsAtOnce) {
    e2e::CaseDir dir;
    write_iterative_box_case(dir, 12);
    // The moments are the stage lines, so that they fall where they are
    // meant to on any load: the element set-up, the derivatives, the
    // matrix-free operators (their multigrid set-up).
    const std::vector<std::string> lines = {"     Elemental mass matrices built.",
                                            "     Assembling spatial derivative matrices...",
                                            "     Building matrix-free hexahedral operators..."};
    expect_ends_after_lines(dir, 1, INT, lines);
    expect_ends_after_lines(dir, 2, INT, {lines[2]});
    expect_ends_after_lines(dir, 1, HUP, {lines[2]});
}

} // namespace
