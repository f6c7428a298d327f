// The thin layer over MPI of runs across several processes.  A run started
// by an MPI launcher (mpirun) takes part in the launcher's job: rank 0 owns
// the console and the files the run writes, every rank holds the whole 2D
// mesh and its operators, and a spectral-element/Fourier step shares its
// Fourier modes among the ranks.  A run started without a launcher is one
// process and never initialises MPI here (a library that needs it does so
// itself, MPI_Initialized telling it); every routine then does what one
// process does.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace processes {

// Initialises MPI (threads funnelled through the main thread) when a
// launcher started the process; to be called once, after the run time's
// settings are in place (a restart of the image comes before it).
void start(int* argc, char*** argv);
// Before MPI starts: where the ranks of this machine outnumber the cores
// this process may run on (--oversubscribe, taskset), a rank that waits
// for the others gives its core away (Open MPI's mpi_yield_when_idle,
// unless the environment sets it); rank 0 takes a standard input that the
// launcher had closed (mpirun <&-) as closed (the end of input).
//
// Whether MPI was initialised by start (a launched run).
bool launched();
int rank();             // 0 in one process
int count();            // 1 in one process
inline bool is_root() { return rank() == 0; }
// Whether the run spans more than one process.
inline bool several() { return count() > 1; }

// Ends this process's part in the job.  When every rank ends within
// END_WAIT_SECONDS of the others (the same command ended the run on all)
// MPI is finalised; a rank that ends alone (a fault of its own) aborts the
// job with a line that names it, so that no other rank waits for it for
// ever, after its last words (its last console lines, which a rank other
// than 0 does not show) on standard error.  With `alone` the rank knows
// that the others cannot meet it (they wait in a collective it left) and
// aborts at once.  In one process only finalises MPI that a library
// initialised.
void finish(const std::string& last_words = {}, bool alone = false);
constexpr double END_WAIT_SECONDS = 10.0;

// Watches the other ranks of this machine (a thread of its own, started
// after the signal handling): a rank that stays stopped (SIGSTOP, a
// suspended job of which it alone was stopped) for RANK_WAIT_SECONDS
// (TARNO_RANK_WAIT in the environment: seconds, 0 for never) ends the run:
// the lowest rank that runs hands `end` the line that names it, and the
// stopped rank is killed, so that the launcher ends the others.
void watch_ranks(void (*end)(const std::string& line));
constexpr double RANK_WAIT_SECONDS = 10.0;

// The launcher that started this rank, where it is Open MPI's (mpirun or
// its daemon, the rank's parent), and the time it leaves a rank between the
// SIGTERM it sends and its kill (Open MPI's odls_base_sigkill_timeout, one
// second unless the environment sets it): 0 for both in one process or
// under another launcher.
struct LauncherKill {
    long long pid = 0;
    double seconds = 0.0;
};
LauncherKill launcher_kill();

// Whether rank 0's standard input is a terminal (the same answer on every
// rank).
bool console_is_terminal();
// The console's records: rank 0 reads, every rank gets the same record
// and the same outcome (got: a record was read; failed: the read failed;
// cut: characters were dropped beyond the width).
void share_record(std::string& record, bool& got, bool& failed, bool& cut);
// Rank 0's value on every rank.
std::uint64_t share_value(std::uint64_t value);
int share_value(int value);
// Rank 0's values on every rank, in one call.
void share_values(std::span<double> values);

// Rank 0's count bytes on every rank (bytes resized to count elsewhere);
// false when the other ranks have no memory for them (on every rank then).
bool share_bytes(std::vector<unsigned char>& bytes, std::int64_t count);

// Every rank's values (as many on each), rank after rank, on every rank;
// the values themselves in one process.
std::vector<std::uint64_t> values_of_every_rank(std::span<const std::uint64_t> mine);

// Whether the value is true on any rank; the largest value of all ranks.
bool any_rank(bool value);
double largest_of_ranks(double value);
// Each value the largest of all ranks' values in its place, in one call.
void largest_of_ranks(std::span<double> values);

// The flags of all ranks joined (a bitwise or), in one call.
unsigned joined_flags(unsigned flags);
// The lowest rank where value is true (count() where it is nowhere).
int first_rank_with(bool value);
// Rank `from`'s text on every rank.
std::string text_of_rank(int from, const std::string& mine);

// Every rank sends send_count[r] doubles to rank r, packed rank after rank
// in send, and receives recv_count[r] doubles from rank r into recv, in the
// same order (an all-to-all exchange).
void exchange(const double* send, const long* send_count, double* recv, const long* recv_count);

// ---- Reads between the ranks of one machine ----
// Where every rank runs on this machine and the system lets one process
// read another's memory (cross-memory reads), an exchange needs no
// messages: each rank publishes where the arrays it sends from start
// (buffers_written, a meeting of all ranks), each reads its parts of the
// others' arrays straight to their places, and the ranks meet again
// (reads_done) before any of those arrays is written anew.
// TARNO_DIRECT_EXCHANGE=0 in the ranks' environment turns this off, so
// that the ranks of one machine exchange messages as across machines.  The
// first call of reads_directly decides on every rank alike (all ranks call
// it at one point).
bool reads_directly();
// The address of a buffer as buffers_written takes it.
std::uint64_t address_of(const void* p);
// Publishes this rank's buffers (as many on every rank); from here until
// reads_done the others read them.
void buffers_written(std::span<const std::uint64_t> mine);
// One stretch to read: n doubles at `offset` doubles from the start of
// buffer `buffer` that rank `rank` published, to `to` here.
struct DirectRead {
    int rank;
    int buffer;
    long offset;
    double* to;
    long n;
};
// Reads doubles [first, last) of the list's stretches (counted in the
// list's order); several threads may read their parts at once.  False
// where a read failed.
bool read_directly(std::span<const DirectRead> reads, long first, long last);
// Every rank has read its parts: true on every rank where all reads of all
// ranks succeeded.  Where one failed, reads are off from then on (the
// caller repeats the exchange with messages: no buffer has changed).
bool reads_done(bool mine_succeeded);

// The owned share of count items among the ranks, as 1-based [first, last]
// (first > last: none).  The first (count mod ranks) ranks take one more.
void share_of(int items, int which_rank, int& first, int& last);
void share_of(long items, int which_rank, long& first, long& last);

// Every rank's share of the columns of a column-major block of doubles
// (rows entries per column, columns 1..columns) to every rank: each rank
// sends the columns share_of gives it.
void gather_columns(double* data, long rows, int columns);

// Every rank's `count` doubles on rank 0, rank after rank in `all`
// (counts[r] of them from rank r, as every rank knows them).
void gather_to_root(const double* mine, long count, double* all, std::span<const long> counts);

// Every rank's text, joined in rank order, on rank 0 (the other ranks get
// an empty text; one process gets its own).
std::string gather_text(const std::string& mine);

} // namespace processes
