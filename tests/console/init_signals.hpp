// Signals sent to the real program at chosen moments of a 3D INIT of some
// seconds on one thread (element matrices, their condensation, then the
// assembly, ordering and factorisation of the global systems), each in a
// fresh run on a pseudo-terminal: the moments are fractions of the times
// that a run without a signal takes to the global systems and in them, the
// latter counted from the line that begins them.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "console/session.hpp"
#include "support/box_case.hpp"
#include "support/e2e.hpp"

namespace init_signals {

using e2e::write_box_case;

inline const std::string INIT_BEGINS = "   Initializing solver for time integration:";
inline const std::string GLOBAL_SYSTEMS = "     Building and factorising global Schur complement matrices...";
inline const std::string INIT_ENDS = "   Initialization completed in";

inline double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Seconds from INIT's first line to the global systems and to its end.
struct InitTimes {
    double to_global_systems = 0;
    double total = 0;
};

inline InitTimes time_init(const e2e::CaseDir& dir, int threads) {
    console_test::Session s(dir, {.terminal = true, .threads = threads});
    s.send("init\n");
    InitTimes t;
    EXPECT_TRUE(s.wait_for(INIT_BEGINS, 0, 300)) << s.output();
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(s.wait_for(GLOBAL_SYSTEMS, 0, 300)) << s.output();
    t.to_global_systems = seconds_since(t0);
    EXPECT_TRUE(s.wait_for(INIT_ENDS, 0, 300)) << s.output();
    t.total = seconds_since(t0);
    s.send("exit\n");
    EXPECT_EQ(s.wait_exit(), 0);
    return t;
}

// A moment of INIT: a fraction of the time to the global systems after
// INIT's first line, or of the time they take after their first line.
struct Moment {
    bool in_global_systems;
    double fraction;
};

struct Ending {
    int sig;
    int status;
    std::string last_line;
};

inline const Ending TERM{SIGTERM, 143, "   ***** Termination requested (SIGTERM) - Tarno terminating. *****"};
inline const Ending HUP{SIGHUP, 129,
                        "   ***** Hang-up (SIGHUP): the terminal or session has gone - Tarno terminating. *****"};
inline const Ending INT{SIGINT, 130, "   ***** Interrupted (SIGINT) - Tarno terminating. *****"};

// The longest a run may take to end after the signal: 1.5 s, or a fifth of
// the INIT that a run without a signal took, whichever is longer, so that a
// machine whose load slows the whole run slows the bound with it (the ends
// take some hundredths of a second on an idle machine).
constexpr double PROMPT_END_S = 1.5;
constexpr double PROMPT_END_SHARE = 0.2;
inline double prompt_end_bound(const InitTimes& t) { return std::max(PROMPT_END_S, PROMPT_END_SHARE * t.total); }

struct Trial {
    double at_s = -1;       // the signal's moment after INIT's first line (-1: not sent)
    int status = 0;         // Session::TIMED_OUT when the run had not ended long after it
    double end_s = 0;       // seconds from the signal to the end
    double bound_s = PROMPT_END_S;  // the longest it may take (prompt_end_bound)
    bool last_line = false; // the output ends with the signal's line
    bool ok(const Ending& e) const { return status == e.status && end_s <= bound_s && last_line; }
};

// A run of INIT that gets the signal at the moment m (as the times t of a
// run without a signal go).
inline Trial signal_init(const e2e::CaseDir& dir, int threads, const Ending& e, const Moment& m,
                         const InitTimes& t) {
    console_test::Session s(dir, {.terminal = true, .threads = threads});
    s.send("init\n");
    Trial trial;
    trial.bound_s = prompt_end_bound(t);
    if (!s.wait_for(INIT_BEGINS, 0, 300)) {
        trial.status = s.wait_exit(1);
        return trial;
    }
    const auto t0 = std::chrono::steady_clock::now();
    double after = m.fraction * t.to_global_systems;
    if (m.in_global_systems) {
        if (!s.wait_for(GLOBAL_SYSTEMS, 0, 300)) {
            trial.status = s.wait_exit(1);
            return trial;
        }
        after = m.fraction * (t.total - t.to_global_systems);
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(after));
    trial.at_s = seconds_since(t0);
    s.signal(e.sig);
    const auto sent = std::chrono::steady_clock::now();
    trial.status = s.wait_exit(std::max(10.0, 4 * trial.bound_s));
    trial.end_s = seconds_since(sent);
    const std::string& out = s.output();
    trial.last_line = out.size() > e.last_line.size() &&
                      out.compare(out.size() - e.last_line.size() - 1, std::string::npos, e.last_line + "\n") == 0;
    return trial;
}

// The box case of write_box_case on the iterative path (matrix-free
// operators, conjugate gradients, multigrid for the pressure), with a MACRO
// file "init.mac" that runs INIT and some steps.
inline void write_iterative_box_case(const e2e::CaseDir& dir, int n) {
    write_box_case(dir, n);
    dir.write("tarno.cfg", dir.read("tarno.cfg") + "gvar_solve3d iterative\n");
    dir.write("init.mac", "init\nstep 50\n");
}

// A run of INIT, typed at the prompt or run by the MACRO file "init.mac"
// (when `macro`), that gets the signal as soon as `line` appears in the
// output after INIT's first line: the moment is a point of INIT's work,
// whatever the machine's load.  The trial's at_s is the time from INIT's
// first line to the signal.
inline Trial signal_after_line(const e2e::CaseDir& dir, int threads, const Ending& e, const std::string& line,
                               bool macro) {
    console_test::Session s(dir, {.terminal = true, .threads = threads});
    s.send(macro ? "macro init.mac\n" : "init\n");
    Trial trial;
    if (!s.wait_for(INIT_BEGINS, 0, 300)) {
        trial.status = s.wait_exit(1);
        return trial;
    }
    const auto t0 = std::chrono::steady_clock::now();
    const size_t from = s.output().find(INIT_BEGINS);
    if (!s.wait_for(line, from, 300)) {
        trial.status = s.wait_exit(1);
        return trial;
    }
    trial.at_s = seconds_since(t0);
    s.signal(e.sig);
    const auto sent = std::chrono::steady_clock::now();
    trial.status = s.wait_exit(10);
    trial.end_s = seconds_since(sent);
    const std::string& out = s.output();
    // INIT never completes: the run ends in it.
    trial.last_line = out.find(INIT_ENDS) == std::string::npos && out.size() > e.last_line.size() &&
                      out.compare(out.size() - e.last_line.size() - 1, std::string::npos, e.last_line + "\n") == 0;
    return trial;
}

// The signal after each of the lines (in runs typed at the prompt and in
// runs of the MACRO file): every run ends within PROMPT_END_S with the
// signal's status and last line, INIT not completed; returns how many did.
inline int expect_ends_after_lines(const e2e::CaseDir& dir, int threads, const Ending& e,
                                   const std::vector<std::string>& lines) {
    int good = 0, runs = 0;
    std::string table;
    for (const bool macro : {false, true})
        for (const std::string& line : lines) {
            const Trial t = signal_after_line(dir, threads, e, line, macro);
            ++runs;
            good += t.ok(e) ? 1 : 0;
            char row[240];
            std::snprintf(row, sizeof row, "  %s %s after \"%s\" (%.2f s into INIT): status %5d after %5.2f s%s\n",
                          strsignal(e.sig), macro ? "in a MACRO" : "at the prompt", line.c_str(), t.at_s, t.status,
                          t.end_s, t.ok(e) ? "" : (t.last_line ? "  <-" : "  <- no line, or INIT completed"));
            table += row;
        }
    std::fputs(table.c_str(), stdout);
    EXPECT_EQ(good, runs) << table;
    return good;
}

// Runs the signal at each moment and expects every run to end within
// PROMPT_END_S with the signal's status and last line; returns how many did.
inline int expect_prompt_ends(const e2e::CaseDir& dir, int threads, const InitTimes& times, const Ending& e,
                              const std::vector<Moment>& moments) {
    int good = 0;
    std::string table;
    for (const Moment& m : moments) {
        const Trial t = signal_init(dir, threads, e, m, times);
        good += t.ok(e) ? 1 : 0;
        char line[160];
        std::snprintf(line, sizeof line, "  %s at %6.2f s of %.2f: status %5d after %5.2f s%s\n", strsignal(e.sig),
                      t.at_s, times.total, t.status, t.end_s, t.ok(e) ? "" : (t.last_line ? "  <-" : "  <- no line"));
        table += line;
    }
    const std::string heading = std::string(strsignal(e.sig)) + " on " + std::to_string(threads) +
                                " thread(s), global systems from " + std::to_string(times.to_global_systems) +
                                " s: " + std::to_string(good) + " of " + std::to_string(moments.size()) +
                                " ended at once\n";
    std::fputs((heading + table).c_str(), stdout);
    EXPECT_EQ(good, static_cast<int>(moments.size())) << heading << "(the trials are listed above)";
    return good;
}

} // namespace init_signals
