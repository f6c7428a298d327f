#include "core/runtime.hpp"

#include <omp.h>
#include <dirent.h>
#include <fcntl.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <sched.h>
#include <unistd.h>
#include <xmmintrin.h>
#include <pmmintrin.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/console.hpp"
#include "core/memory.hpp"
#include "core/parameters.hpp"
#include "core/program_end.hpp"
#include "platform/blas_lapack.hpp"

extern "C" void openblas_set_num_threads(int);

namespace core {

const char* const WAIT_SPIN_COUNT = "300000";
long MIN_WORK_PER_THREAD = 2000;
bool FOLLOW_MACHINE_LOAD = true;
bool KEEP_ASKED_TEAM = false;
bool SPINNING_WAITS = true;

namespace {
int free_cores = 1 << 30;  // no count yet: no limit
int speed_team = 0;        // the step-speed tuner's team (0: no limit)
TeamSpeedTuner speed_tuner;
int contention_team = 0;   // the team that other programs' use of our cores leaves (0: no limit)
TeamContention contention;
double last_step_end = -1.0;
}

namespace {

// Runnable threads of this process, the calling one included (threads of
// ours that spin because the user asked for active waiting are no load of
// other processes).
long own_running_threads() {
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr) return 1;
    long count = 0;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        char path[64];
        std::snprintf(path, sizeof path, "/proc/self/task/%.20s/stat", entry->d_name);
        std::FILE* f = std::fopen(path, "r");
        if (f == nullptr) continue;
        char line[512];
        const bool got = std::fgets(line, sizeof line, f) != nullptr;
        std::fclose(f);
        if (!got) continue;
        // The state follows the parenthesised command name.
        const char* close = std::strrchr(line, ')');
        if (close != nullptr && close[1] == ' ' && close[2] == 'R') ++count;
    }
    closedir(dir);
    return std::max(count, 1L);
}

// The runnable threads of the whole machine now, from the kernel's load line.
bool read_running_threads(long& running) {
    std::FILE* f = std::fopen("/proc/loadavg", "r");
    if (f == nullptr) return false;
    double l1 = 0.0, l5 = 0.0, l15 = 0.0;
    long total = 0;
    const int got = std::fscanf(f, "%lf %lf %lf %ld/%ld", &l1, &l5, &l15, &running, &total);
    std::fclose(f);
    return got == 5;
}

// The set of usable_cores.
bool process_cpu_mask(cpu_set_t& mask) {
    CPU_ZERO(&mask);
    const int places = omp_get_proc_bind() != omp_proc_bind_false ? omp_get_num_places() : 0;
    if (places > 0) {
        bool any = false;
        for (int p = 0; p < places; ++p) {
            const int n = omp_get_place_num_procs(p);
            if (n <= 0) continue;
            int ids[CPU_SETSIZE];
            if (n > CPU_SETSIZE) continue;
            omp_get_place_proc_ids(p, ids);
            for (int i = 0; i < n; ++i)
                if (ids[i] >= 0 && ids[i] < CPU_SETSIZE) {
                    CPU_SET(ids[i], &mask);
                    any = true;
                }
        }
        if (any) return true;
    }
    return sched_getaffinity(0, sizeof mask, &mask) == 0;
}

} // namespace

namespace {
constexpr int LOAD_READINGS = 3;  // readings of the load line per count
int last_count = 0;       // the free cores of the previous count (0: none)
double last_count_at = 0.0;  // and when it was made
int usable_at_count = 0;  // the cores the process might use at the last count
int team_shown = 0;       // the team that the last team line gave (0: none)
int kept_free = 1 << 30;  // a kept team's free cores at the last count
bool kept_told = false;   // the line of a kept team on busy cores was printed
}

void follow_machine_load() {
    if (!FOLLOW_MACHINE_LOAD) {
        free_cores = 1 << 30;
        last_count = 0;
        return;
    }
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    if (cores < 1) return;
    const long usable = std::min(static_cast<long>(usable_cores()), cores);
    usable_at_count = static_cast<int>(usable);
    // The fourth field of the kernel's load line counts the runnable threads
    // of the whole machine, ours among them.  Our idle team threads spin for
    // a moment and then sleep, so a reading counts only when our own
    // runnable threads were the same just before and just after it (a
    // thread that fell asleep in between would pass for another process's,
    // or the other way round).  Of a few such readings the middle one: a
    // thread of another process that runs for a moment (the kernel's
    // workers, a shell) is no load that keeps a core.
    long others[LOAD_READINGS];
    int got = 0;
    long own_before = own_running_threads();
    for (int attempt = 0; attempt < 4 * LOAD_READINGS && got < LOAD_READINGS; ++attempt) {
        long running = 0;
        if (!read_running_threads(running)) return;
        const long own_after = own_running_threads();
        if (own_after == own_before) others[got++] = std::max(running - own_after, 0L);
        own_before = own_after;
    }
    if (got == 0) return;  // our threads kept changing: the limit stays
    std::sort(others, others + got);
    const long running_others = others[got / 2];
    const int count = free_cores_for(cores, usable, running_others);
    // A count of a few seconds ago (another command's) says nothing now.
    const double now = wall_time();
    const int limit = team_after_count(count, now - last_count_at <= 2.0 ? last_count : 0);
    last_count = count;
    last_count_at = now;
    if (KEEP_ASKED_TEAM)
        kept_free = limit;
    else
        free_cores = limit;
}

bool waiting_threads_spin(const char* omp_wait_policy, const char* gomp_spincount) {
    std::string policy;
    for (const char* c = omp_wait_policy != nullptr ? omp_wait_policy : ""; *c != '\0'; ++c)
        if (std::isspace(static_cast<unsigned char>(*c)) == 0)
            policy += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    if (policy == "passive") return false;
    // A spin count of 0 (however written) sleeps at once too.
    if (gomp_spincount != nullptr) {
        char* end = nullptr;
        const double count = std::strtod(gomp_spincount, &end);
        if (end != gomp_spincount && count == 0.0) return false;
    }
    return true;
}

bool asked_team_is_kept(const char* omp_num_threads, const char* omp_dynamic) {
    if (omp_num_threads == nullptr) return false;
    bool given = false;
    for (const char* c = omp_num_threads; *c != '\0'; ++c) given = given || std::isspace(static_cast<unsigned char>(*c)) == 0;
    if (!given) return false;
    std::string dynamic;
    for (const char* c = omp_dynamic != nullptr ? omp_dynamic : ""; *c != '\0'; ++c)
        if (std::isspace(static_cast<unsigned char>(*c)) == 0)
            dynamic += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    return dynamic != "true";
}

int usable_cores() {
    cpu_set_t mask;
    if (!process_cpu_mask(mask)) return std::max(static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)), 1);
    return std::max(CPU_COUNT(&mask), 1);
}

int team_after_count(int count, int previous) {
    // Fewer free cores than before count once two counts in a row see them
    // busy, so that a team keeps its size (and its threads) through a burst
    // of load; more free cores count at once.
    return previous > 0 ? std::max(count, previous) : count;
}

int free_cores_for(long machine_cores, long usable_cores, long others_running) {
    const long machine = std::max(machine_cores, 1L);
    const long usable = std::clamp(usable_cores, 1L, machine);
    // The load says how many threads run, not where: they are taken to keep
    // the cores this process may not use busy first.
    const long on_ours = std::max(others_running - (machine - usable), 0L);
    return static_cast<int>(std::clamp(usable - on_ours, 1L, usable));
}

void prepare_thread_environment(char** argv) {
    if (std::getenv("OMP_WAIT_POLICY") != nullptr || std::getenv("GOMP_SPINCOUNT") != nullptr) return;
    // A waiting thread spins for some milliseconds, then sleeps.  Waking a
    // sleeping thread costs a tenth of a millisecond or more on a virtual
    // machine, more than most phases of a step; with a spin that ends within
    // a millisecond (20000 turns) teams of eight threads stepped a tenth to
    // a quarter slower, and teams of fifteen more.  The spin stays on the
    // cores the teams found free, and a thread left waiting at the prompt
    // sleeps after those milliseconds.
    if (setenv("GOMP_SPINCOUNT", WAIT_SPIN_COUNT, 1) != 0) return;
    // With thread binding the run time has already bound this thread to its
    // first place, and the new image would inherit that one core as the
    // whole process's: it gets back the cores of all the places first.
    cpu_set_t mask;
    if (omp_get_proc_bind() != omp_proc_bind_false && process_cpu_mask(mask))
        sched_setaffinity(0, sizeof mask, &mask);
    if (argv != nullptr && argv[0] != nullptr) execv("/proc/self/exe", argv);
    // No restart: the run goes on with the run time's own policy.
}

void set_floating_point_mode() {
    _MM_SET_FLUSH_ZERO_MODE(_MM_FLUSH_ZERO_ON);
    _MM_SET_DENORMALS_ZERO_MODE(_MM_DENORMALS_ZERO_ON);
}

namespace {
int default_team = 0;
}

int team_size() { return default_team > 0 ? default_team : omp_get_max_threads(); }

void set_blas_single_threaded() {
    // OpenBLAS (OpenMP build) uses as many threads as the caller's OpenMP
    // default and lowers that default to 1 here, which is what keeps every
    // BLAS call outside our own parallel regions single-threaded.
    if (default_team == 0) default_team = omp_get_max_threads();
    openblas_set_num_threads(1);
}

void take_blas_buffers() {
    // Every thread that calls the library holds a work buffer of address
    // space from its first call on (core/memory.hpp): the team takes them
    // all here, where the start-up check made room for them, so that INIT's
    // memory estimate finds them in use and no later call waits for one.
    if (default_team == 0) default_team = omp_get_max_threads();
    // The start-up check came before the libraries: what they mapped since
    // (MPI's buffers and threads) may leave no room, and the library would
    // wait for ever for its buffer.
    if (const std::string refusal = blas_buffers_refusal(default_team); !refusal.empty()) {
        out_line(refusal);
        // Across processes the other ranks wait for this one at start-up.
        fatal_stop_alone();
    }
    const blas_int one = 1;
    const double unit = 1.0, none = 0.0;
#pragma omp parallel num_threads(default_team)
    {
        double product = 0.0;
#pragma omp barrier
        dgemm_("N", "N", &one, &one, &one, &unit, &unit, &one, &unit, &one, &none, &product, &one, 1, 1);
    }
}

namespace {

// Blocks of 128 KB and more (operators, factors, fields) come from the
// system and go back to it when freed, so that what INIT and the start
// ramp's rebuilds release does not stay resident as holes in the heap.
// (Left alone, glibc raises this threshold to the largest block freed, and
// after INIT's first transient every operator lands in the heap.)
void set_allocation_policy() {
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

} // namespace

void init_runtime() {
    set_allocation_policy();
    set_floating_point_mode();
    set_blas_single_threaded();
    // OMP_DYNAMIC=true asks for teams that follow the machine: that is done
    // here, by team_limit, and never by the run time shrinking a team that a
    // region asked for (its work is shared out by the size it asked).
    KEEP_ASKED_TEAM = asked_team_is_kept(std::getenv("OMP_NUM_THREADS"), std::getenv("OMP_DYNAMIC"));
    SPINNING_WAITS = waiting_threads_spin(std::getenv("OMP_WAIT_POLICY"), std::getenv("GOMP_SPINCOUNT"));
    omp_set_dynamic(0);
    // A region opened inside a team's thread runs on that thread alone.
    omp_set_max_active_levels(1);
}

void release_free_memory() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

double wall_time() { return omp_get_wtime(); }

namespace {

// The team that the asked size and the free cores allow, at least 1.
int load_limit() { return std::max(std::min(parameters::NUM_THREADS, free_cores), 1); }

} // namespace

int team_limit() {
    if (omp_in_parallel()) return 1;
    int limit = load_limit();
    if (contention_team > 0) limit = std::min(limit, contention_team);
    return speed_team > 0 ? std::min(limit, speed_team) : limit;
}

int TeamSpeedTuner::in_use(int full) const {
    if (trial_ > 0) return trial_;
    return chosen_ > 0 ? std::min(chosen_, full) : full;
}

int TeamSpeedTuner::after_step(double seconds, int full, bool host_takes) {
    if (full < SMALLEST_TUNED) {
        // Too small a team to tune: everything starts afresh.
        if (chosen_ != 0 || trial_ != 0 || count_ != 0 || wait_ != FIRST_WAIT) *this = TeamSpeedTuner{};
        return full;
    }
    if (chosen_ >= full) chosen_ = 0;
    if (trial_ > full) trial_ = 0;
    if (!(seconds >= 0.0)) return in_use(full);
    samples_[count_++] = seconds;
    elapsed_ += seconds;
    const bool window_open = (count_ < WINDOW_STEPS || elapsed_ < WINDOW_SECONDS) &&
                             (count_ < FEWEST_STEPS || elapsed_ < LONG_WINDOW_SECONDS);
    if (count_ < MOST_STEPS && window_open) return in_use(full);
    // The window's mean without its slowest step and sixteenth (a long
    // window of a few steps keeps them all), and whether its slow steps
    // stand out of the others.
    std::sort(samples_, samples_ + count_);
    const int kept = count_ - count_ / 16 - (count_ >= WINDOW_STEPS ? 1 : 0);
    double sum = 0.0, kept_sum = 0.0;
    for (int k = 0; k < count_; ++k) {
        sum += samples_[k];
        if (k < kept) kept_sum += samples_[k];
    }
    const double median = samples_[count_ / 2];
    const double cost = kept_sum / std::max(kept, 1);
    const bool standing_out = sum / count_ > TAIL * median || host_takes;
    const bool far_out = sum / count_ > FAR_TAIL * median;
    restart_window();

    if (trial_ > 0) {
        // The trial's window against the chosen team's.
        const int tried = trial_;
        trial_ = 0;
        if (cost < GAIN * base_) {
            chosen_ = tried >= full ? 0 : tried;
            base_ = cost;
            backoff_ = 1;
            wait_ = 0;
        } else {
            backoff_ = std::min(2 * backoff_, MOST_WAIT);
            wait_ = backoff_;
            up_next_ = !up_next_;
        }
        return in_use(full);
    }
    base_ = cost;
    if (wait_ > 0) {
        --wait_;
        return in_use(full);
    }
    const int now = in_use(full);
    // Below the full team the trials alternate between a larger and a
    // smaller team (a smaller one only while slow steps stand out); at the
    // full team they can only go down.
    const bool up = now < full && (up_next_ || !standing_out);
    if (!up && !standing_out) return now;
    const int cut = far_out ? now / 2 : std::max(1, now / 4);
    const int next = up ? std::min(full, now + std::max(1, now / 3)) : std::max(2, now - cut);
    if (next == now) return now;
    trial_ = next;
    return trial_;
}

namespace {

// Whether the host took at least STOLEN_CORES cores' worth of time lately:
// the machine's steal time (the kernel's first cpu line) over the last
// quarter of a second or more, read at most that often.
bool host_takes_cores() {
    static double read_at = -1.0;
    static unsigned long long stolen_then = 0;
    static bool verdict = false;
    const double now = wall_time();
    if (read_at >= 0.0 && now - read_at < 0.25) return verdict;
    std::FILE* f = std::fopen("/proc/stat", "r");
    if (f == nullptr) return false;
    unsigned long long v[8] = {};
    const int got = std::fscanf(f, "cpu %llu %llu %llu %llu %llu %llu %llu %llu", &v[0], &v[1], &v[2], &v[3], &v[4],
                                &v[5], &v[6], &v[7]);
    std::fclose(f);
    if (got != 8) return false;
    const long ticks = sysconf(_SC_CLK_TCK);
    if (read_at >= 0.0 && ticks > 0 && v[7] >= stolen_then)
        verdict = static_cast<double>(v[7] - stolen_then) / static_cast<double>(ticks) >=
                  TeamSpeedTuner::STOLEN_CORES * (now - read_at);
    read_at = now;
    stolen_then = v[7];
    return verdict;
}

} // namespace

int TeamContention::team_after_waits(int team, int usable, double demand, double waits) {
    team = std::max(team, 1);
    // No team, or more threads than cores: nothing to cut.
    if (team < 2 || team > usable || !(demand >= 1.25) || !(waits >= WAITING_SHARE * demand)) return team;
    // The cores are shared fairly among the runnable threads, so our
    // `demand` threads ran `demand - waits` cores' worth of the `usable`
    // beside `others` threads of other programs: demand - waits = usable *
    // demand / (demand + others).  Those others leave usable - others cores
    // free, and a team of that many threads runs without waiting.
    const double ran = demand - waits;
    if (ran <= 0.05 * demand) return 1;
    // While the whole team was runnable the share holds across the cores.
    // A window with phases on one thread (INIT's set-up, serial parts of a
    // step) leaves cores idle, and its waits are those of threads that
    // shared a core with one other thread each (half of their time).
    const double others = demand >= 0.9 * team ? usable * demand / ran - demand : 2.0 * waits;
    const double left = std::floor(usable - others + 0.5);
    return static_cast<int>(std::clamp(left, 1.0, static_cast<double>(team - 1)));
}

int TeamContention::after_step(double seconds, int full, int usable, bool read, double demand, double waits) {
    full = std::max(full, 1);
    if (chosen_ >= full) chosen_ = 0;
    if (trial_ > full) trial_ = 0;
    if (chosen_ == 0) trial_ = 0;
    const auto restart = [this] {
        steps_time_ = 0.0;
        steps_ = 0;
        held_ = 0.0;
    };
    const int in_use = trial_ > 0 ? trial_ : chosen_ > 0 ? chosen_ : full;
    if (seconds >= 0.0) {
        steps_time_ += seconds;
        ++steps_;
        if (trial_ == 0) held_ += seconds;
    }
    if (read) {
        const int cut = team_after_waits(in_use, usable, demand, waits);
        if (cut < in_use) {
            if (trial_ > 0) {
                // The larger team still waits: back, and the next trial
                // later (the longer, the more the trial cost).
                // Its reading sizes the team the others leave.
                trial_ = 0;
                chosen_ = std::max(chosen_, cut);
                hold_ = std::min(std::max(2.0 * hold_, TRIAL_COST_SHARE * steps_time_), MOST_HOLD_SECONDS);
            } else {
                chosen_ = cut;
            }
            restart();
            return chosen_;
        }
    }
    if (trial_ > 0) {
        if (steps_ < TRIAL_STEPS || steps_time_ < TRIAL_SECONDS) return trial_;
        // A trial that ran without waiting is kept when it stepped faster.
        if (steps_time_ / steps_ < base_) {
            chosen_ = trial_ >= full ? 0 : trial_;
            hold_ = HOLD_SECONDS;
        } else {
            hold_ = std::min(2.0 * hold_, MOST_HOLD_SECONDS);
        }
        trial_ = 0;
        restart();
        return chosen_ > 0 ? chosen_ : full;
    }
    if (chosen_ > 0 && held_ >= hold_ && steps_ > 0) {
        base_ = steps_time_ / steps_;
        trial_ = full;
        restart();
        return trial_;
    }
    return in_use;
}

namespace {

// The run and run-queue times of the process's threads at the last reading,
// each with its schedstat file kept open (read again from its start).
struct TaskTimes {
    long tid = 0;
    int fd = -1;
    unsigned long long ran = 0, waited = 0;
};
constexpr int MOST_TASKS = 256;
TaskTimes tasks[MOST_TASKS];
int task_count = 0;
double tasks_read_at = -1.0;
bool list_next_step = false;  // a new team's threads are listed after its first step
int usable_at_steps = 1;

bool read_times(int fd, unsigned long long& ran, unsigned long long& waited) {
    char text[96];
    const ssize_t length = pread(fd, text, sizeof text - 1, 0);
    if (length <= 0) return false;
    text[length] = '\0';
    return std::sscanf(text, "%llu %llu", &ran, &waited) == 2;
}

void forget_tasks() {
    for (int k = 0; k < task_count; ++k) close(tasks[k].fd);
    task_count = 0;
    tasks_read_at = -1.0;
}

// How a reading of read_task_times takes the threads that it has not seen:
// not at all, as the start of the next window (the window ends unread), or
// with all their times (threads started within the window).
enum class Listing { NONE, START, WHOLE };

// Reads the times of the threads listed so far (dropping those that ended)
// and, unless `list` is NONE, of the threads it has not seen; with `window`
// > 0 on return, the window since the previous reading and the cores' worth
// of threads runnable (`demand`) and waiting for a core (`waits`) in it.
bool read_task_times(Listing list, double& window, double& demand, double& waits) {
    window = demand = waits = 0.0;
    double ran_sum = 0.0, waited_sum = 0.0;
    int kept = 0;
    for (int k = 0; k < task_count; ++k) {
        TaskTimes t = tasks[k];
        unsigned long long ran = 0, waited = 0;
        if (!read_times(t.fd, ran, waited)) {
            close(t.fd);
            continue;
        }
        if (ran >= t.ran) ran_sum += 1e-9 * static_cast<double>(ran - t.ran);
        if (waited >= t.waited) waited_sum += 1e-9 * static_cast<double>(waited - t.waited);
        t.ran = ran;
        t.waited = waited;
        tasks[kept++] = t;
    }
    task_count = kept;
    if (list != Listing::NONE) {
        if (DIR* dir = opendir("/proc/self/task")) {
            while (const dirent* entry = readdir(dir)) {
                if (entry->d_name[0] == '.' || task_count >= MOST_TASKS) continue;
                const long tid = std::atol(entry->d_name);
                bool known = false;
                for (int k = 0; k < task_count && !known; ++k) known = tasks[k].tid == tid;
                if (known) continue;
                char path[64];
                std::snprintf(path, sizeof path, "/proc/self/task/%.20s/schedstat", entry->d_name);
                TaskTimes t{tid, open(path, O_RDONLY | O_CLOEXEC), 0, 0};
                if (t.fd < 0) continue;
                if (!read_times(t.fd, t.ran, t.waited)) {
                    close(t.fd);
                    continue;
                }
                tasks[task_count++] = t;
                if (list == Listing::WHOLE) {
                    ran_sum += 1e-9 * static_cast<double>(t.ran);
                    waited_sum += 1e-9 * static_cast<double>(t.waited);
                }
            }
            closedir(dir);
        }
    }
    const double now = wall_time();
    if (list != Listing::START && tasks_read_at >= 0.0 && now > tasks_read_at) {
        window = now - tasks_read_at;
        demand = (ran_sum + waited_sum) / window;
        waits = waited_sum / window;
    }
    tasks_read_at = now;
    return window > 0.0;
}

} // namespace

void team_work_starts() {
    // The threads slept at the prompt: the window starts now.
    usable_at_steps = usable_cores();
    forget_tasks();
    list_next_step = false;
    double window = 0.0, demand = 0.0, waits = 0.0;
    if (FOLLOW_MACHINE_LOAD && SPINNING_WAITS) read_task_times(Listing::START, window, demand, waits);
}

void team_work_ends() {
    if (!FOLLOW_MACHINE_LOAD || !SPINNING_WAITS) return;
    double window = 0.0, demand = 0.0, waits = 0.0;
    // The set-up's teams started their threads within the window.
    if (!read_task_times(Listing::WHOLE, window, demand, waits)) return;
    const int full = load_limit();
    const int left = contention.after_step(-1.0, full, usable_at_steps, true, demand, waits);
    contention_team = left >= full ? 0 : left;
    tell_team_change();
}

void steps_starting() {
    speed_tuner.restart_window();
    last_step_end = wall_time();
    team_work_starts();
}

void step_finished() {
    const double now = wall_time();
    const double seconds = last_step_end >= 0.0 ? now - last_step_end : -1.0;
    last_step_end = now;
    if (!FOLLOW_MACHINE_LOAD) {
        speed_team = 0;
        contention_team = 0;
        return;
    }
    const int full = load_limit();
    const int before = team_limit();
    double window = 0.0, demand = 0.0, waits = 0.0;
    bool read = false;
    if (!SPINNING_WAITS) {
        // Waiting threads sleep: no thread holds a core that another awaits.
    } else if (list_next_step) {
        // A new team's first step: the threads it started ran within the
        // window, which is read when it is long enough (a team that waits
        // steps slowly).
        read = read_task_times(Listing::WHOLE, window, demand, waits) && window >= TeamContention::READING_SECONDS;
        list_next_step = false;
    } else if (tasks_read_at < 0.0) {
        read_task_times(Listing::START, window, demand, waits);
    } else if (now - tasks_read_at >= TeamContention::READING_SECONDS) {
        read = read_task_times(Listing::NONE, window, demand, waits);
    }
    const int left = contention.after_step(seconds, full, usable_at_steps, read, demand, waits);
    contention_team = left >= full ? 0 : left;
    if (KEEP_ASKED_TEAM) {
        speed_team = 0;
    } else {
        const int tuned = std::min(full, left);
        const int team =
            speed_tuner.after_step(seconds, tuned, tuned >= TeamSpeedTuner::SMALLEST_TUNED && host_takes_cores());
        speed_team = team >= tuned ? 0 : team;
    }
    // A window of readings holds one team's steps.
    if (SPINNING_WAITS && team_limit() != before) {
        read_task_times(Listing::NONE, window, demand, waits);
        list_next_step = true;
    }
    tell_team_change();
}

std::string team_change_line(int asked, int& shown, int now, TeamLimit why, int usable) {
    asked = std::max(asked, 1);
    now = std::clamp(now, 1, asked);
    const int before = shown > 0 ? shown : asked;
    if (now == before) return {};
    shown = now < asked ? now : 0;
    if (now == asked) return "     Team back to " + std::to_string(asked) + (asked == 1 ? " thread." : " threads.");
    // A team larger than the one before but still below the asked size has
    // grown, though what keeps it small is still there.
    std::string line = std::string(now > before ? "     Team grown to " : "     Team cut to ") +
                       std::to_string(now) + " of " + std::to_string(asked) + " threads: ";
    switch (why) {
    case TeamLimit::BUSY_CORES: line += "other processes keep the other cores busy."; break;
    case TeamLimit::USABLE_CORES:
        line += "the program may run on " + std::to_string(usable) + (usable == 1 ? " core." : " cores.");
        break;
    default: line += "a smaller team steps faster here."; break;
    }
    return line;
}

std::string kept_team_line(int asked, int free, TeamLimit why) {
    std::string line = "     Team kept at " + std::to_string(asked) + " threads as OMP_NUM_THREADS sets it, though ";
    line += why == TeamLimit::USABLE_CORES
                ? "the program may run on " + std::to_string(free) + (free == 1 ? " core" : " cores")
                : "other processes leave it " + std::to_string(free) + (free == 1 ? " free core" : " free cores");
    return line + " (OMP_DYNAMIC=true lets the team adapt).";
}

void tell_team_change() {
    const int asked = parameters::NUM_THREADS;
    // The team that other programs' use of our cores leaves (a trial is no
    // change).
    const int chosen_left = FOLLOW_MACHINE_LOAD && SPINNING_WAITS ? contention.chosen() : 0;
    const int left = chosen_left > 0 && chosen_left < load_limit() ? chosen_left : 0;
    if (KEEP_ASKED_TEAM) {
        // One line, at the first count that finds fewer usable cores than
        // the team has threads (such a team is never cut) or, for a team
        // whose waiting threads sleep, fewer free cores; a spinning team on
        // as many cores or more is cut when its threads wait for a core.
        const bool fewer_usable = usable_at_count > 0 && usable_at_count < asked;
        if (!kept_told && FOLLOW_MACHINE_LOAD && asked > 1 && (fewer_usable || (!SPINNING_WAITS && kept_free < asked))) {
            kept_told = true;
            const TeamLimit why = fewer_usable || kept_free >= usable_at_count ? TeamLimit::USABLE_CORES
                                                                              : TeamLimit::BUSY_CORES;
            out_line(kept_team_line(asked, why == TeamLimit::USABLE_CORES ? usable_at_count : kept_free, why));
        }
        const std::string line =
            team_change_line(asked, team_shown, left > 0 ? left : asked, TeamLimit::BUSY_CORES, usable_at_count);
        if (!line.empty()) out_line(line);
        return;
    }
    const int load = load_limit();
    const int chosen = speed_tuner.chosen();
    int now = load;
    TeamLimit why = free_cores < usable_at_count ? TeamLimit::BUSY_CORES : TeamLimit::USABLE_CORES;
    if (left > 0 && left < now) {
        now = left;
        why = TeamLimit::BUSY_CORES;
    }
    if (chosen > 0 && chosen < now) {
        now = chosen;
        why = TeamLimit::SPEED;
    }
    const std::string line = team_change_line(asked, team_shown, now, why, usable_at_count);
    if (!line.empty()) out_line(line);
}

bool worth_a_team(long work) { return work / std::max(MIN_WORK_PER_THREAD, 1L) >= 2; }

int team_for(long work) { return worth_a_team(work) ? team_limit() : 1; }

} // namespace core
