// SIGTERM, SIGHUP and SIGINT at any moment of a 3D INIT end the program at
// once with the signal's status and line: in the element loops, in the
// ordering of the global systems (whose library puts its own SIGTERM handler
// in place for the time of its call), in their factorisation, and on a team.
#include <vector>

#include <gtest/gtest.h>

#include "init_signals.hpp"

namespace {

using namespace init_signals;

// 216 hexahedra: INIT takes some seconds on one thread, the larger part of
// it in the ordering and factorisation of the four global systems.
TEST(SignalsDuringInit, EndTheProgramAtOnceInEveryPhase) {
    e2e::CaseDir dir;
    write_box_case(dir, 6);
    const InitTimes one = time_init(dir, 1);
    ASSERT_GT(one.total, one.to_global_systems);
    // The ordering takes the first half of each system's time or so, its
    // factorisation the rest: most moments fall there.
    const std::vector<Moment> term = {{false, 0.5}, {true, 0.05}, {true, 0.12}, {true, 0.2}, {true, 0.28},
                                      {true, 0.45}, {true, 0.52},  {true, 0.6},  {true, 0.85}};
    expect_prompt_ends(dir, 1, one, TERM, term);
    expect_prompt_ends(dir, 1, one, HUP, {{false, 0.5}, {true, 0.3}});
    expect_prompt_ends(dir, 1, one, INT, {{true, 0.15}, {true, 0.6}});
    // A team of two: the element loops and assemblies run in parallel
    // regions, the systems' factorisations side by side.
    const InitTimes two = time_init(dir, 2);
    expect_prompt_ends(dir, 2, two, TERM, {{false, 0.5}, {true, 0.2}, {true, 0.5}});
}

// The iterative path of a box of 1000 hexahedra: the signal as soon as the
// matrix-free operators begin (the multigrid set-up takes a second or more
// on one thread after that line) ends the program at once, INIT typed at the
// prompt and INIT run by a MACRO alike (where a Ctrl-C of a step only asks
// the stepping to end: INIT used to run to its end, and the macro's STEP
// was then interrupted at its first step, status 0).
TEST(SignalsDuringInit, EndTheIterativePathAtOnceAlsoInAMacro) {
    e2e::CaseDir dir;
    write_iterative_box_case(dir, 10);
    const std::vector<std::string> lines = {"     Building matrix-free hexahedral operators..."};
    expect_ends_after_lines(dir, 1, INT, lines);
    expect_ends_after_lines(dir, 1, TERM, lines);
}

} // namespace
