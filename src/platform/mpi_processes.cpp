#include "platform/mpi_processes.hpp"

#include "platform/mpi_library.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <unistd.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <csignal>
#include <sys/types.h>
#include <sys/uio.h>

namespace processes {
namespace {
bool started = false;
MPI_Comm end_comm{};  // set where the run has several ranks
int my_rank = 0;
int ranks = 1;

// Whether a launcher started this process as part of a job: Open MPI's
// launcher and the PMI(x) process managers of batch systems say so in the
// environment.
bool started_by_launcher() {
    for (const char* name : {"OMPI_COMM_WORLD_SIZE", "PMIX_RANK", "PMI_RANK", "PMI_SIZE"})
        if (std::getenv(name) != nullptr) return true;
    return false;
}

bool usable() {
    if (!started) return false;
    int finalized = 0;
    MPI_Finalized(&finalized);
    return finalized == 0;
}

int environment_number(const char* name, int otherwise) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0') return otherwise;
    char* end = nullptr;
    const long n = std::strtol(v, &end, 10);
    return *end == '\0' && n >= 0 && n <= std::numeric_limits<int>::max() ? static_cast<int>(n) : otherwise;
}

// The cores this process and its launcher may run on: the fewer of the
// two processes' CPU sets (the launcher may hand its ranks every CPU of the
// machine whatever it was given itself) and of the CPU time the control
// group allows.
int cores_to_run_on() {
    int cores = std::numeric_limits<int>::max();
    for (const pid_t pid : {static_cast<pid_t>(0), ::getppid()}) {
        cpu_set_t cpus;
        CPU_ZERO(&cpus);
        if (sched_getaffinity(pid, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) > 0)
            cores = std::min(cores, CPU_COUNT(&cpus));
    }
    std::ifstream quota("/sys/fs/cgroup/cpu.max");
    std::string limit;
    long period = 0;
    if (quota >> limit >> period && limit != "max" && period > 0) {
        const long q = std::strtol(limit.c_str(), nullptr, 10);
        if (q > 0) cores = std::min<long>(cores, (q + period - 1) / period);
    }
    return cores;
}

// More ranks on this machine than cores to run on: a rank that spins in
// its waits takes the time slices its peers need, and the run crawls.
// Open MPI then yields in its waits (it does so itself only where its own
// count of slots is exceeded, which knows nothing of taskset or quotas).
void yield_where_oversubscribed() {
    if (std::getenv("OMPI_MCA_mpi_yield_when_idle") != nullptr) return;
    const int here = environment_number("OMPI_COMM_WORLD_LOCAL_SIZE", 0);
    if (here >= 2 && here > cores_to_run_on()) ::setenv("OMPI_MCA_mpi_yield_when_idle", "1", 0);
}

// The target of a descriptor of process pid ("" when it has none there).
std::string descriptor_target(pid_t pid, int fd) {
    char path[64], target[256];
    std::snprintf(path, sizeof path, "/proc/%d/fd/%d", static_cast<int>(pid), fd);
    const ssize_t n = ::readlink(path, target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

// Rank 0 reads what the launcher (its parent) reads from its own standard
// input.  A launcher started with that input closed has a pipe of its own
// in that place, whose writing end it holds itself: nothing ever comes
// through it, and it never ends.  Rank 0 then takes its input as closed.
void close_input_closed_at_launch() {
    if (environment_number("OMPI_COMM_WORLD_RANK", -1) != 0) return;
    const pid_t parent = ::getppid();
    const std::string input = descriptor_target(parent, 0);
    bool closed = false;
    if (input.rfind("pipe:", 0) == 0) {
        for (int fd = 1; fd < 1024 && !closed; ++fd) {
            if (descriptor_target(parent, fd) != input) continue;
            char path[64];
            std::snprintf(path, sizeof path, "/proc/%d/fdinfo/%d", static_cast<int>(parent), fd);
            std::ifstream info(path);
            for (std::string line; std::getline(info, line);)
                if (line.rfind("flags:", 0) == 0) {
                    const long flags = std::strtol(line.c_str() + 6, nullptr, 8);
                    closed = (flags & O_ACCMODE) == O_WRONLY;
                }
        }
    }
    if (!closed) return;
    const int null = ::open("/dev/null", O_RDONLY);
    if (null < 0) return;
    (void)::dup2(null, STDIN_FILENO);
    ::close(null);
}
} // namespace

void start(int* argc, char*** argv) {
    if (started || !started_by_launcher()) return;
    yield_where_oversubscribed();
    close_input_closed_at_launch();
    int initialized = 0;
    MPI_Initialized(&initialized);
    if (initialized == 0) {
        int provided = 0;
        if (MPI_Init_thread(argc, argv, MPI_THREAD_FUNNELED, &provided) != MPI_SUCCESS) return;
    }
    started = true;
    MPI_Comm_rank(MPI_COMM_WORLD, &my_rank);
    MPI_Comm_size(MPI_COMM_WORLD, &ranks);
    MPI_Comm_dup(MPI_COMM_WORLD, &end_comm);
}

bool launched() { return started; }
int rank() { return my_rank; }
int count() { return ranks; }

void finish(const std::string& last_words, bool alone) {
    if (!usable()) {
        // A library may have initialised MPI on its own in one process
        // (which loaded it: a run that never did has nothing to end).
        if (!mpi_library::loaded()) return;
        int initialized = 0, finalized = 0;
        MPI_Initialized(&initialized);
        MPI_Finalized(&finalized);
        if (initialized != 0 && finalized == 0) MPI_Finalize();
        return;
    }
    if (ranks == 1) {
        MPI_Finalize();
        return;
    }
    // The ranks meet on a communicator of their own: a rank still waiting
    // in another collective (for the next console line) does not take this
    // meeting for it.
    MPI_Request meeting = MPI_REQUEST_NULL;
    int met = 0;
    if (!alone && MPI_Ibarrier(end_comm, &meeting) == MPI_SUCCESS) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(END_WAIT_SECONDS);
        while (MPI_Test(&meeting, &met, MPI_STATUS_IGNORE) == MPI_SUCCESS && met == 0 &&
               std::chrono::steady_clock::now() < deadline)
            ::usleep(2000);
    }
    if (met != 0) {
        MPI_Finalize();
        return;
    }
    if (!last_words.empty()) std::fputs(last_words.c_str(), stderr);
    std::fprintf(stderr, "Rank %d of %d stopped on its own: the run ends on every rank.\n", my_rank, ranks);
    std::fflush(stderr);
    MPI_Abort(MPI_COMM_WORLD, 1);
}

namespace {
// The process and machine of every rank, for the watch.
struct RankPlace {
    long long pid;
    unsigned long long machine;
};

// Whether process pid is stopped (by SIGSTOP or the like: not traced).
bool process_stopped(long long pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(f, line)) return false;
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'T';
}

void watch(std::vector<RankPlace> places, unsigned long long machine, double wait, void (*end)(const std::string&)) {
    using clock = std::chrono::steady_clock;
    constexpr double period = 0.5;
    const int needed = std::max(1, static_cast<int>(wait / period + 0.5));
    std::vector<int> seen(places.size(), 0);  // stopped at this many looks in a row
    auto last = clock::now();
    for (;;) {
        std::this_thread::sleep_for(std::chrono::duration<double>(period));
        const auto now = clock::now();
        // A look long after the last (this process was stopped or starved
        // itself) starts the count again.
        const bool gap = std::chrono::duration<double>(now - last).count() > 4 * period;
        last = now;
        int first_running = -1, stopped = -1;
        for (size_t r = 0; r < places.size(); ++r) {
            if (static_cast<int>(r) == my_rank) {
                if (first_running < 0) first_running = my_rank;
                continue;
            }
            const bool stop = places[r].machine == machine && process_stopped(places[r].pid);
            seen[r] = stop && !gap ? seen[r] + 1 : 0;
            if (!stop && first_running < 0) first_running = static_cast<int>(r);
            if (seen[r] >= needed && stopped < 0) stopped = static_cast<int>(r);
        }
        if (stopped < 0 || first_running != my_rank) continue;
        char line[200];
        std::snprintf(line, sizeof line,
                      "   ***** Rank %d of %d (process %lld) has been stopped for %.0f seconds: the run ends on "
                      "every rank. *****",
                      stopped, ranks, places[static_cast<size_t>(stopped)].pid, wait);
        if (my_rank != 0) {
            std::fprintf(stderr, "%s\n", line);
            std::fflush(stderr);
        }
        ::kill(static_cast<pid_t>(places[static_cast<size_t>(stopped)].pid), SIGKILL);
        end(line);
        return;
    }
}
} // namespace

void watch_ranks(void (*end)(const std::string& line)) {
    if (!usable() || ranks == 1) return;
    const int seconds = environment_number("TARNO_RANK_WAIT", static_cast<int>(RANK_WAIT_SECONDS));
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    const unsigned long long machine = std::hash<std::string>{}(host);
    RankPlace mine{static_cast<long long>(::getpid()), machine};
    std::vector<RankPlace> places(static_cast<size_t>(ranks));
    MPI_Allgather(&mine, 2, MPI_LONG_LONG, places.data(), 2, MPI_LONG_LONG, MPI_COMM_WORLD);
    if (seconds <= 0) return;
    std::thread(watch, std::move(places), machine, static_cast<double>(seconds), end).detach();
}

LauncherKill launcher_kill() {
    if (!usable() || ranks == 1) return {};
    const pid_t parent = ::getppid();
    std::ifstream f("/proc/" + std::to_string(parent) + "/comm");
    std::string name;
    if (!std::getline(f, name)) return {};
    if (name != "mpirun" && name != "mpiexec" && name != "orterun" && name != "orted") return {};
    return {static_cast<long long>(parent),
            static_cast<double>(environment_number("OMPI_MCA_odls_base_sigkill_timeout", 1))};
}

bool console_is_terminal() {
    static const bool tty = share_value(isatty(STDIN_FILENO) != 0 ? 1 : 0) != 0;
    return tty;
}

void share_record(std::string& record, bool& got, bool& failed, bool& cut) {
    if (!usable() || ranks == 1) return;
    // The record's length and outcome first, then its text.
    long long head[4] = {static_cast<long long>(record.size()), got ? 1 : 0, failed ? 1 : 0, cut ? 1 : 0};
    MPI_Bcast(head, 4, MPI_LONG_LONG, 0, MPI_COMM_WORLD);
    if (my_rank != 0) {
        record.assign(static_cast<size_t>(head[0]), ' ');
        got = head[1] != 0;
        failed = head[2] != 0;
        cut = head[3] != 0;
    }
    // A record is at most one line buffer's width: it fits one message.
    if (head[0] > 0) MPI_Bcast(record.data(), static_cast<int>(head[0]), MPI_CHAR, 0, MPI_COMM_WORLD);
}

std::uint64_t share_value(std::uint64_t value) {
    if (!usable() || ranks == 1) return value;
    unsigned long long v = value;
    MPI_Bcast(&v, 1, MPI_UNSIGNED_LONG_LONG, 0, MPI_COMM_WORLD);
    return v;
}

int share_value(int value) {
    if (!usable() || ranks == 1) return value;
    MPI_Bcast(&value, 1, MPI_INT, 0, MPI_COMM_WORLD);
    return value;
}

void share_values(std::span<double> values) {
    if (!usable() || ranks == 1 || values.empty()) return;
    MPI_Bcast(values.data(), static_cast<int>(values.size()), MPI_DOUBLE, 0, MPI_COMM_WORLD);
}

bool share_bytes(std::vector<unsigned char>& bytes, std::int64_t count) {
    if (!usable() || ranks == 1) return true;
    bool room = true;
    if (my_rank != 0) {
        try {
            bytes.resize(static_cast<size_t>(count));
        } catch (const std::exception&) {
            room = false;
        }
    }
    if (any_rank(!room)) return false;
    // Counts are ints: the bytes go in pieces that fit.
    constexpr std::int64_t piece = std::numeric_limits<int>::max();
    for (std::int64_t at = 0; at < count; at += piece) {
        const int n = static_cast<int>(std::min(piece, count - at));
        MPI_Bcast(bytes.data() + at, n, MPI_UNSIGNED_CHAR, 0, MPI_COMM_WORLD);
    }
    return true;
}

std::vector<std::uint64_t> values_of_every_rank(std::span<const std::uint64_t> mine) {
    if (!usable() || ranks == 1) return {mine.begin(), mine.end()};
    std::vector<std::uint64_t> all(mine.size() * static_cast<size_t>(ranks));
    MPI_Allgather(mine.data(), static_cast<int>(mine.size()), MPI_UINT64_T, all.data(), static_cast<int>(mine.size()),
                  MPI_UINT64_T, MPI_COMM_WORLD);
    return all;
}

bool any_rank(bool value) {
    if (!usable() || ranks == 1) return value;
    int v = value ? 1 : 0;
    MPI_Allreduce(MPI_IN_PLACE, &v, 1, MPI_INT, MPI_LOR, MPI_COMM_WORLD);
    return v != 0;
}

void largest_of_ranks(std::span<double> values) {
    if (!usable() || ranks == 1 || values.empty()) return;
    MPI_Allreduce(MPI_IN_PLACE, values.data(), static_cast<int>(values.size()), MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
}

double largest_of_ranks(double value) {
    largest_of_ranks(std::span<double>(&value, 1));
    return value;
}

unsigned joined_flags(unsigned flags) {
    if (!usable() || ranks == 1) return flags;
    MPI_Allreduce(MPI_IN_PLACE, &flags, 1, MPI_UNSIGNED, MPI_BOR, MPI_COMM_WORLD);
    return flags;
}

int first_rank_with(bool value) {
    if (!usable() || ranks == 1) return value ? 0 : 1;
    int r = value ? my_rank : ranks;
    MPI_Allreduce(MPI_IN_PLACE, &r, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
    return r;
}

std::string text_of_rank(int from, const std::string& mine) {
    if (!usable() || ranks == 1 || from < 0 || from >= ranks) return mine;
    // A line or two of console text.
    int size = my_rank == from ? static_cast<int>(std::min<size_t>(mine.size(), 1 << 20)) : 0;
    MPI_Bcast(&size, 1, MPI_INT, from, MPI_COMM_WORLD);
    std::string text = my_rank == from ? mine.substr(0, static_cast<size_t>(size)) : std::string(static_cast<size_t>(size), ' ');
    if (size > 0) MPI_Bcast(text.data(), size, MPI_CHAR, from, MPI_COMM_WORLD);
    return text;
}

void share_of(long items, int which_rank, long& first, long& last) {
    const long p = ranks > 0 ? ranks : 1;
    const long base = items / p, extra = items % p;
    first = which_rank * base + std::min<long>(which_rank, extra) + 1;
    last = first + base - 1 + (which_rank < extra ? 1 : 0);
}

void exchange(const double* send, const long* send_count, double* recv, const long* recv_count) {
    if (!usable() || ranks == 1) return;
    std::vector<int> sc(static_cast<size_t>(ranks)), sd(static_cast<size_t>(ranks)), rc(static_cast<size_t>(ranks)),
        rd(static_cast<size_t>(ranks));
    long so = 0, ro = 0;
    const long limit = std::numeric_limits<int>::max();
    for (int r = 0; r < ranks; ++r) {
        // The counts and offsets of one call are ints.
        if (send_count[r] > limit || recv_count[r] > limit || so > limit || ro > limit) {
            std::fprintf(stderr, "Rank %d: an exchange of more than 2^31 values in one call; the run ends.\n", my_rank);
            MPI_Abort(MPI_COMM_WORLD, 1);
        }
        sc[static_cast<size_t>(r)] = static_cast<int>(send_count[r]);
        sd[static_cast<size_t>(r)] = static_cast<int>(so);
        rc[static_cast<size_t>(r)] = static_cast<int>(recv_count[r]);
        rd[static_cast<size_t>(r)] = static_cast<int>(ro);
        so += send_count[r];
        ro += recv_count[r];
    }
    MPI_Alltoallv(send, sc.data(), sd.data(), MPI_DOUBLE, recv, rc.data(), rd.data(), MPI_DOUBLE, MPI_COMM_WORLD);
}

namespace {
// Reads between the ranks of one machine: decided once (-1 not yet).
int direct_state = -1;
std::vector<pid_t> rank_pids;
std::vector<std::uint64_t> published;  // the ranks' buffers (rank after rank), as addresses
size_t buffers_each = 0;

// Reads the pairs of stretches (same lengths) from process pid, in calls
// of at most as many pairs as the system takes; false where any stretch
// was not read whole.
bool read_pairs(pid_t pid, const iovec* local, const iovec* remote, size_t pairs) {
    constexpr size_t most = 1024;  // the system's least limit of pairs a call
    for (size_t at = 0; at < pairs; at += most) {
        const size_t n = std::min(most, pairs - at);
        size_t bytes = 0;
        for (size_t i = 0; i < n; ++i) bytes += local[at + i].iov_len;
        const ssize_t got = process_vm_readv(pid, local + at, n, remote + at, n, 0);
        if (got == static_cast<ssize_t>(bytes)) continue;
        // A part read: each stretch again on its own (reads repeat safely).
        for (size_t i = 0; i < n; ++i)
            if (process_vm_readv(pid, local + at + i, 1, remote + at + i, 1, 0) !=
                static_cast<ssize_t>(local[at + i].iov_len))
                return false;
    }
    return true;
}

// Whether every rank can read the next rank's memory: each reads a value
// the next one published.
bool probe_reads() {
    static double mine = 0.0;
    mine = 0.5 + my_rank;
    const std::uint64_t at = address_of(&mine);
    buffers_written(std::span<const std::uint64_t>(&at, 1));
    const int next = (my_rank + 1) % ranks;
    double got = -1.0;
    iovec local{&got, sizeof got};
    iovec remote{reinterpret_cast<void*>(static_cast<std::uintptr_t>(published[static_cast<size_t>(next)])), sizeof got};
    const bool ok = read_pairs(rank_pids[static_cast<size_t>(next)], &local, &remote, 1) && got == 0.5 + next;
    int all = ok ? 1 : 0;
    MPI_Allreduce(MPI_IN_PLACE, &all, 1, MPI_INT, MPI_LAND, MPI_COMM_WORLD);
    return all != 0;
}
} // namespace

bool reads_directly() {
    if (direct_state >= 0) return direct_state != 0;
    direct_state = 0;
    if (!usable() || ranks == 1) return false;
    // Every rank's answer counts: off on one is off on all.
    const char* off = std::getenv("TARNO_DIRECT_EXCHANGE");
    int wanted = off != nullptr && std::strcmp(off, "0") == 0 ? 0 : 1;
    MPI_Allreduce(MPI_IN_PLACE, &wanted, 1, MPI_INT, MPI_LAND, MPI_COMM_WORLD);
    if (wanted == 0) return false;
    MPI_Comm machine = MPI_COMM_NULL;
    int here = 0;
    if (MPI_Comm_split_type(MPI_COMM_WORLD, MPI_COMM_TYPE_SHARED, 0, MPI_INFO_NULL, &machine) == MPI_SUCCESS &&
        machine != MPI_COMM_NULL) {
        MPI_Comm_size(machine, &here);
        MPI_Comm_free(&machine);
    }
    int one_machine = here == ranks ? 1 : 0;
    MPI_Allreduce(MPI_IN_PLACE, &one_machine, 1, MPI_INT, MPI_LAND, MPI_COMM_WORLD);
    if (one_machine == 0) return false;
    rank_pids.assign(static_cast<size_t>(ranks), 0);
    int pid = static_cast<int>(getpid());
    std::vector<int> pids(static_cast<size_t>(ranks), 0);
    MPI_Allgather(&pid, 1, MPI_INT, pids.data(), 1, MPI_INT, MPI_COMM_WORLD);
    for (int r = 0; r < ranks; ++r) rank_pids[static_cast<size_t>(r)] = static_cast<pid_t>(pids[static_cast<size_t>(r)]);
    direct_state = probe_reads() ? 1 : 0;
    return direct_state != 0;
}

std::uint64_t address_of(const void* p) { return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p)); }

void buffers_written(std::span<const std::uint64_t> mine) {
    buffers_each = mine.size();
    published.resize(static_cast<size_t>(ranks) * buffers_each);
    MPI_Allgather(mine.data(), static_cast<int>(buffers_each), MPI_UINT64_T, published.data(),
                  static_cast<int>(buffers_each), MPI_UINT64_T, MPI_COMM_WORLD);
}

bool read_directly(std::span<const DirectRead> reads, long first, long last) {
    // The stretches of one source in calls of their own (lists kept from
    // call to call).
    thread_local std::vector<iovec> local, remote;
    local.clear();
    remote.clear();
    int source = -1;
    bool ok = true;
    auto flush = [&] {
        if (!local.empty()) ok = read_pairs(rank_pids[static_cast<size_t>(source)], local.data(), remote.data(), local.size()) && ok;
        local.clear();
        remote.clear();
    };
    long at = 0;
    for (const DirectRead& d : reads) {
        if (at >= last) break;
        const long b = std::max(first, at), e = std::min(last, at + d.n);
        at += d.n;
        if (b >= e) continue;
        if (d.rank != source) {
            flush();
            source = d.rank;
        }
        const long skip = b - (at - d.n);
        // Offsets may lie before a buffer's published start (a column
        // origin): the address arithmetic wraps as unsigned.
        const std::uint64_t from =
            published[static_cast<size_t>(d.rank) * buffers_each + static_cast<size_t>(d.buffer)] +
            static_cast<std::uint64_t>(d.offset + skip) * sizeof(double);
        local.push_back({d.to + skip, static_cast<size_t>(e - b) * sizeof(double)});
        remote.push_back({reinterpret_cast<void*>(static_cast<std::uintptr_t>(from)), static_cast<size_t>(e - b) * sizeof(double)});
    }
    flush();
    return ok;
}

bool reads_done(bool mine_succeeded) {
    int all = mine_succeeded ? 1 : 0;
    MPI_Allreduce(MPI_IN_PLACE, &all, 1, MPI_INT, MPI_LAND, MPI_COMM_WORLD);
    if (all == 0) direct_state = 0;
    return all != 0;
}

void share_of(int items, int which_rank, int& first, int& last) {
    const int p = ranks > 0 ? ranks : 1;
    const int base = items / p, extra = items % p;
    first = which_rank * base + (which_rank < extra ? which_rank : extra) + 1;
    last = first + base - 1 + (which_rank < extra ? 1 : 0);
}

void gather_columns(double* data, long rows, int columns) {
    if (!usable() || ranks == 1 || rows <= 0 || columns <= 0) return;
    if (reads_directly()) {
        // Each rank's columns straight from its own array.
        const std::uint64_t at = address_of(data);
        buffers_written(std::span<const std::uint64_t>(&at, 1));
        std::vector<DirectRead> reads;
        long total = 0;
        for (int r = 0; r < ranks; ++r) {
            int first = 0, last = 0;
            share_of(columns, r, first, last);
            if (r == my_rank || last < first) continue;
            const long column = static_cast<long>(first - 1) * rows, n = static_cast<long>(last - first + 1) * rows;
            reads.push_back({r, 0, column, data + column, n});
            total += n;
        }
        if (reads_done(read_directly(reads, 0, total))) return;
    }
    std::vector<int> counts(static_cast<size_t>(ranks)), offsets(static_cast<size_t>(ranks));
    // Counts are ints: a share too large for one message goes in column
    // blocks that fit, every rank taking part in each.
    const long limit = std::numeric_limits<int>::max();
    int cols_per_round = static_cast<int>(std::max(1L, limit / rows));
    if (cols_per_round > columns) cols_per_round = columns;
    // Each rank's share, columns [first, last].
    std::vector<int> firsts(static_cast<size_t>(ranks)), lasts(static_cast<size_t>(ranks));
    for (int r = 0; r < ranks; ++r) share_of(columns, r, firsts[static_cast<size_t>(r)], lasts[static_cast<size_t>(r)]);
    for (int c0 = 1; c0 <= columns; c0 += cols_per_round) {
        const int c1 = std::min(columns, c0 + cols_per_round - 1);
        for (int r = 0; r < ranks; ++r) {
            const int f = std::max(c0, firsts[static_cast<size_t>(r)]);
            const int l = std::min(c1, lasts[static_cast<size_t>(r)]);
            counts[static_cast<size_t>(r)] = l >= f ? static_cast<int>((l - f + 1) * rows) : 0;
            offsets[static_cast<size_t>(r)] = l >= f ? static_cast<int>((f - c0) * rows) : 0;
        }
        double* block = data + static_cast<long>(c0 - 1) * rows;
        MPI_Allgatherv(MPI_IN_PLACE, 0, MPI_DATATYPE_NULL, block, counts.data(), offsets.data(), MPI_DOUBLE,
                       MPI_COMM_WORLD);
    }
}

void gather_to_root(const double* mine, long count, double* all, std::span<const long> counts) {
    if (!usable() || ranks == 1) return;
    std::vector<int> sizes(static_cast<size_t>(ranks), 0), offsets(static_cast<size_t>(ranks), 0);
    long total = 0;
    const long limit = std::numeric_limits<int>::max();
    for (int r = 0; r < ranks; ++r) {
        const long n = counts[static_cast<size_t>(r)];
        if (n > limit || total > limit - n) {
            std::fprintf(stderr, "Rank %d: a gather of more than 2^31 values in one call; the run ends.\n", my_rank);
            MPI_Abort(MPI_COMM_WORLD, 1);
        }
        sizes[static_cast<size_t>(r)] = static_cast<int>(n);
        offsets[static_cast<size_t>(r)] = static_cast<int>(total);
        total += n;
    }
    MPI_Gatherv(mine, static_cast<int>(count), MPI_DOUBLE, all, sizes.data(), offsets.data(), MPI_DOUBLE, 0,
                MPI_COMM_WORLD);
}

std::string gather_text(const std::string& mine) {
    if (!usable() || ranks == 1) return mine;
    // A text longer than one message can count is cut there: it is console
    // text of one set-up, far below that.
    const int size = static_cast<int>(std::min<size_t>(mine.size(), std::numeric_limits<int>::max() / 2 / ranks));
    std::vector<int> sizes(static_cast<size_t>(ranks), 0), offsets(static_cast<size_t>(ranks), 0);
    MPI_Gather(&size, 1, MPI_INT, sizes.data(), 1, MPI_INT, 0, MPI_COMM_WORLD);
    long total = 0;
    for (int r = 0; r < ranks; ++r) {
        offsets[static_cast<size_t>(r)] = static_cast<int>(total);
        total += sizes[static_cast<size_t>(r)];
    }
    std::string all(my_rank == 0 ? static_cast<size_t>(total) : 0, '\0');
    MPI_Gatherv(mine.data(), size, MPI_CHAR, all.data(), sizes.data(), offsets.data(), MPI_CHAR, 0, MPI_COMM_WORLD);
    return all;
}

} // namespace processes
