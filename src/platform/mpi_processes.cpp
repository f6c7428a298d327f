#include "platform/mpi_processes.hpp"

#include <mpi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <unistd.h>
#include <cstdlib>
#include <exception>
#include <limits>
#include <vector>

namespace processes {
namespace {
bool started = false;
MPI_Comm end_comm = MPI_COMM_NULL;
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
} // namespace

void start(int* argc, char*** argv) {
    if (started || !started_by_launcher()) return;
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

void finish() {
    if (!usable()) {
        // A library may have initialised MPI on its own in one process.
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
    if (MPI_Ibarrier(end_comm, &meeting) == MPI_SUCCESS) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(END_WAIT_SECONDS);
        while (MPI_Test(&meeting, &met, MPI_STATUS_IGNORE) == MPI_SUCCESS && met == 0 &&
               std::chrono::steady_clock::now() < deadline)
            ::usleep(2000);
    }
    if (met != 0) {
        MPI_Finalize();
        return;
    }
    std::fprintf(stderr, "Rank %d of %d stopped on its own: the run ends on every rank.\n", my_rank, ranks);
    std::fflush(stderr);
    MPI_Abort(MPI_COMM_WORLD, 1);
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

void share_of(int items, int which_rank, int& first, int& last) {
    const int p = ranks > 0 ? ranks : 1;
    const int base = items / p, extra = items % p;
    first = which_rank * base + (which_rank < extra ? which_rank : extra) + 1;
    last = first + base - 1 + (which_rank < extra ? 1 : 0);
}

void gather_columns(double* data, long rows, int columns) {
    if (!usable() || ranks == 1 || rows <= 0 || columns <= 0) return;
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
