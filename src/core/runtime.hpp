// Process-wide settings made once at the very start of main, before any
// parallel region: the threads' waiting policy, floating-point mode, the
// BLAS thread count and the nesting of teams; and the team size of a
// parallel loop.
//
// Thread policy of the program:
// - Idle threads of a team spin for a few milliseconds and then sleep
//   (GOMP_SPINCOUNT WAIT_SPIN_COUNT, some 10 ms here), unless the user set
//   OMP_WAIT_POLICY or GOMP_SPINCOUNT.  The run time reads these when it is
//   loaded, so the program restarts itself once with the variable set
//   (prepare_thread_environment).
// - A parallel loop with less than two threads' worth of work
//   (MIN_WORK_PER_THREAD units, element nodes, each) runs on the calling
//   thread; any other runs on the whole team.  Teams keep one size: the run
//   time ends the threads that a smaller team leaves out and starts new ones
//   for a larger team, which costs more than a phase of the step.
// - Nor on more threads than the process has cores free: INIT and the step
//   loop count the runnable threads of the whole machine when they start, the
//   step loop again about twice a second (follow_machine_load), take them to
//   fill the cores outside the process's CPU set first, and the teams leave
//   the busy cores alone.  The process's own threads are not counted (a
//   reading counts only while they hold still), a thread of another process
//   that runs for a moment is passed over (the middle of a few readings),
//   and a team shrinks only when two counts in a row see the cores busy, so
//   an explicit team on an idle machine keeps its size.
// - Nor on more threads than find a core: the step loop reads how long the
//   team's threads wait for one (TeamContention), so that a program bound to
//   one of the process's own cores is seen within a fraction of a second;
//   this limit holds for a team the user set too, OMP_NUM_THREADS being
//   the most threads a team takes.
// - Teams never nest (one active level); BLAS runs single-threaded.
#pragma once

#include <omp.h>

#include <string>

namespace core {

// Spin iterations of a waiting thread before it sleeps, unless the user chose.
extern const char* const WAIT_SPIN_COUNT;
// Restarts the program once with GOMP_SPINCOUNT=WAIT_SPIN_COUNT when neither
// OMP_WAIT_POLICY nor GOMP_SPINCOUNT is set; returns otherwise (also when
// the restart is impossible).  Must run before the first OpenMP call.
void prepare_thread_environment(char** argv);
// Subnormal results are flushed to zero and subnormal operands read as zero
// (the mode every numerical routine of the system assumes).  Threads created
// afterwards inherit it.
void set_floating_point_mode();
// The BLAS library runs single-threaded: element matrices are small.  The
// OpenMP build of OpenBLAS follows the calling thread's OpenMP default, so
// the main thread's default becomes 1 here; the run time's original default
// is kept and returned by team_size().  Every parallel region of the system
// therefore names its team size (team_for or parameters::NUM_THREADS).
void set_blas_single_threaded();
// Has every thread of the team take the BLAS library's work buffer that it
// holds from its first call on (core/memory.hpp), once, at start-up after
// the signals are held back (the team's threads start here).
void take_blas_buffers();
// The run time's default maximum thread count, as it was at start-up.
int team_size();
// All of the above but the restart, and one active level of teams.
void init_runtime();
// Gives the pages of the heap's free blocks back to the system: called
// where a build has just released large transients, so that they do not
// stay resident while the run goes on.
void release_free_memory();
double wall_time();

// Work units (element nodes, or the like) that make one thread's share of a
// parallel loop worth its start-up and synchronisation.
extern long MIN_WORK_PER_THREAD;
// Whether follow_machine_load counts the machine's runnable threads (true);
// false leaves every team at the size its work allows.
extern bool FOLLOW_MACHINE_LOAD;
// Whether the team keeps the size the user set (OMP_NUM_THREADS given, and
// OMP_DYNAMIC not true): the counts of busy cores, a smaller set of usable
// cores and the step-speed tuner then cut nothing, and a team larger than
// the usable cores is told once; only threads measured waiting for cores
// that other programs take cut it (TeamContention).  Set by init_runtime
// from the environment.
extern bool KEEP_ASKED_TEAM;
// Whether the team's waiting threads spin (the program's own policy, or an
// active one of the user's): not with OMP_WAIT_POLICY=passive or a spin
// count of 0, whose threads sleep at once.  Only spinning teams are cut by
// TeamContention.  Set by init_runtime from the environment.
extern bool SPINNING_WAITS;
bool waiting_threads_spin(const char* omp_wait_policy, const char* gomp_spincount);
// The OpenMP convention: a team size the user set (OMP_NUM_THREADS, any
// non-empty value) is kept unless OMP_DYNAMIC is true (either case).
bool asked_team_is_kept(const char* omp_num_threads, const char* omp_dynamic);
// Counts the cores that other processes keep busy now and limits the teams
// of team_for to the rest of the cores this process may run on (at least 1).
// Called by the calling thread while no team of its own runs.
void follow_machine_load();
// The cores this process may run on: its CPU set, or with thread binding
// (OMP_PROC_BIND, OMP_PLACES) the cores of all the places (the run time
// binds the calling thread to the first place before main begins, so that
// thread's own set names one core only).  At least 1.
int usable_cores();
// The team limit after a count of `count` free cores when the previous
// count (made shortly before; 0: none) saw `previous`: a drop counts once
// two counts in a row see it, a rise at once.
int team_after_count(int count, int previous);
// The free cores of follow_machine_load: of `usable_cores` of the machine's
// `machine_cores`, with `others_running` threads of other processes ready to
// run somewhere on the machine, those busy with the cores outside the
// process's set first.
int free_cores_for(long machine_cores, long usable_cores, long others_running);
// The most threads a team of the calling thread may have now: at most
// parameters::NUM_THREADS, the free cores that follow_machine_load counted
// and the team the step-speed tuner chose, at least 1; 1 inside a team.
int team_limit();

// Step-speed feedback on the team size.  On a machine whose cores are
// shared with others that it cannot see (a virtual machine whose host
// lends its cores to other guests) a large team can step several times
// slower than a smaller one while no other process of the machine runs:
// every phase waits for its slowest thread, and steps that wait for a
// thread the host took away stand out of the others.  The step loops
// report each step (step_finished).  In windows of at least WINDOW_STEPS
// steps and WINDOW_SECONDS (or, when steps are long, of FEWEST_STEPS and
// LONG_WINDOW_SECONDS) the tuner takes the mean step time (without the
// slowest step and sixteenth: a build, a file written) and, while steps stand out
// (the mean above TAIL times the median), tries a team a quarter smaller
// for one window, half the team while they stand far out (above FAR_TAIL
// times the median: most steps wait for a thread the host took); below the
// full team it also tries one a third larger.  A host that takes a share
// of the machine's time for long (at least STOLEN_CORES cores' worth, the
// kernel's "steal" time) can slow every step alike, so that no step stands
// out: the trials then run as if they did.
// A trial at least a tenth faster is kept.  The first trial comes after
// FIRST_WAIT windows, trials that find nothing less and less often (after
// 2, 4 ... up to MOST_WAIT windows).  Teams of fewer than SMALLEST_TUNED
// threads are left alone.
class TeamSpeedTuner {
public:
    static constexpr int WINDOW_STEPS = 8;
    static constexpr int MOST_STEPS = 256;
    static constexpr double WINDOW_SECONDS = 0.15;
    static constexpr double GAIN = 0.9;
    static constexpr int FEWEST_STEPS = 3;
    static constexpr double LONG_WINDOW_SECONDS = 1.0;
    static constexpr double TAIL = 1.15;
    static constexpr double FAR_TAIL = 2.0;
    static constexpr int FIRST_WAIT = 2;
    static constexpr int MOST_WAIT = 16;
    static constexpr int SMALLEST_TUNED = 4;
    static constexpr double STOLEN_CORES = 0.5;
    // One step of `seconds` at the team in use; `full` is the team the
    // other limits allow now; `host_takes`: the host took STOLEN_CORES or
    // more lately.  Returns the team for the next steps.
    int after_step(double seconds, int full, bool host_takes = false);
    // Steps resume after a pause (a new step command): the open window goes.
    void restart_window() { count_ = 0; elapsed_ = 0.0; }
    // The team chosen (0: the full team) and the team on trial (0: none).
    int chosen() const { return chosen_; }
    int trial() const { return trial_; }

private:
    int in_use(int full) const;
    double samples_[MOST_STEPS] = {};
    int count_ = 0;
    double elapsed_ = 0.0;
    int chosen_ = 0, trial_ = 0;
    double base_ = 0.0;  // mean step time of the chosen team's last window
    int wait_ = FIRST_WAIT, backoff_ = 1;
    bool up_next_ = false;
};
// Cores that other programs take from a running team.  A team whose threads
// spin at its synchronisations and one of whose cores another program keeps
// busy waits a scheduler slice at every synchronisation for the thread that
// shares that core, and steps tens of times slower than one thread; the
// counts of follow_machine_load cannot see a program bound to the process's
// own cores.  The step loop therefore reads, about every READING_SECONDS of
// steps, how long the team's threads ran and waited in the run queue (the
// kernel's schedstat of each thread); a team whose threads wait for a core
// WAITING_SHARE or more of their time runs smaller, sized by
// team_after_waits, from the next step on.  After HOLD_SECONDS of steps on
// the smaller team (doubled after every trial that fails, and at least
// TRIAL_COST_SHARE times what the trial cost, up to MOST_HOLD_SECONDS)
// the larger team is tried again for at least
// TRIAL_SECONDS and TRIAL_STEPS; it is kept when its threads do not wait
// and its steps are faster, and left at the first reading that sees its
// threads wait.  A team of more threads than the process has cores is left
// alone: the run time's waiting threads then sleep at once, as they do
// with a passive waiting policy (SPINNING_WAITS false), which is left alone
// too.
class TeamContention {
public:
    static constexpr double READING_SECONDS = 0.05;
    static constexpr double WAITING_SHARE = 0.05;
    static constexpr double HOLD_SECONDS = 1.0;
    static constexpr double MOST_HOLD_SECONDS = 16.0;
    static constexpr double TRIAL_SECONDS = 0.1;
    static constexpr int TRIAL_STEPS = 4;
    static constexpr double TRIAL_COST_SHARE = 20.0;
    // The team after a reading of a window in which the process's threads
    // were runnable `demand` cores' worth (running or waiting) and waited
    // for a core `waits` cores' worth, for a team of `team` threads on
    // `usable` cores: `team` when they hardly waited or hardly more than
    // one thread ran, otherwise the cores that the other programs leave
    // free, estimated from a fair share of the cores among the runnable
    // threads while the whole team was runnable (else from the waits of
    // threads that shared a core with one other thread each), and at least
    // one thread less.  At least 1.  (A step may run
    // phases on one thread and the team's threads may sleep: `demand` can
    // be below `team`.)
    static int team_after_waits(int team, int usable, double demand, double waits);
    // One step of `seconds`, then, when `read` is set, the reading of the
    // window since the last one (as team_after_waits takes it) for a team
    // of `full` threads that the other limits allow.  Returns the limit
    // for the next steps (`full` when there is none).
    int after_step(double seconds, int full, int usable, bool read, double demand, double waits);
    // The limit in force (0: none) and the team on trial (0: none).
    int chosen() const { return chosen_; }
    int trial() const { return trial_; }

private:
    int chosen_ = 0, trial_ = 0;
    double held_ = 0.0;                 // seconds of steps on the chosen team
    double hold_ = HOLD_SECONDS;        // before the next trial
    double steps_time_ = 0.0;           // the chosen team's or the trial's steps
    int steps_ = 0;
    double base_ = 0.0;                 // mean step of the chosen team
};

// A team smaller than parameters::NUM_THREADS is told in one line when INIT
// or a step loop takes it, and again when the team changes (a trial of the
// step-speed tuner is no change).  The line for a team of `now` threads of
// `asked`, limited by `why` (`usable`: the cores the process may run on);
// empty when `now` is the team the last line gave (`shown`, 0: none, the
// team as asked), which becomes `now`.  The line says "cut" for a team
// smaller than the one before, "grown" for a larger one still below the asked
// size, and "back" for the asked size.
enum class TeamLimit { BUSY_CORES, USABLE_CORES, SPEED };
std::string team_change_line(int asked, int& shown, int now, TeamLimit why, int usable);
// The line of a kept team of `asked` threads when only `free` cores are free
// (`why` BUSY_CORES) or the process may run on `free` cores (USABLE_CORES).
std::string kept_team_line(int asked, int free, TeamLimit why);
// Prints that line for the team that the load and the step-speed tuner
// settled on (a trial of the tuner is no change), if it changed.  INIT
// calls it after its first count of the load, step_finished after every
// step (so a change that a count in the step loop finds shows after the
// next step).
void tell_team_change();
// A stretch of team work other than steps (INIT's set-up) starts and ends:
// threads that waited for cores in it cut the team as a reading of the
// step loop does (TeamContention), from the steps on.
void team_work_starts();
void team_work_ends();
// The step loops: steps_starting before the first step of a call,
// step_finished after each step (the calling thread, no team running).
// Nothing unless FOLLOW_MACHINE_LOAD is set.
void steps_starting();
void step_finished();
// Entries of a vector loop that weigh as much as one work unit (an element
// node) of team_for.
constexpr long VECTOR_ENTRIES_PER_UNIT = 4;
// Thread t's block [first, last) of n entries shared among nt threads in
// order, each block of about n / nt entries.
inline void block_of(long n, int t, int nt, long& first, long& last) {
    first = n * t / nt;
    last = n * (t + 1) / nt;
}
// Whether `work` units make two threads' worth of work or more
// (MIN_WORK_PER_THREAD units each): the settings alone decide, not the load.
bool worth_a_team(long work);
// Team size of a loop of `work` units: 1 for less than two threads' worth
// of work, team_limit() otherwise.
int team_for(long work);
// Runs body(t, nt) on every thread t of a team of `team` threads (nt the
// team's size), or body(0, 1) on the calling thread alone when team <= 1.
template <class Body>
void on_team(int team, Body&& body) {
    if (team <= 1) {
        body(0, 1);
        return;
    }
#pragma omp parallel num_threads(team)
    body(omp_get_thread_num(), omp_get_num_threads());
}

} // namespace core
