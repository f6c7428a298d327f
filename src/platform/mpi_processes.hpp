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
// ever.  In one process only finalises MPI that a library initialised.
void finish();
constexpr double END_WAIT_SECONDS = 10.0;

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

// Rank 0's count bytes on every rank (bytes resized to count elsewhere);
// false when the other ranks have no memory for them (on every rank then).
bool share_bytes(std::vector<unsigned char>& bytes, std::int64_t count);

// Whether the value is true on any rank; the largest value of all ranks.
bool any_rank(bool value);
double largest_of_ranks(double value);
// Each value the largest of all ranks' values in its place, in one call.
void largest_of_ranks(std::span<double> values);

// Every rank sends send_count[r] doubles to rank r, packed rank after rank
// in send, and receives recv_count[r] doubles from rank r into recv, in the
// same order (an all-to-all exchange).
void exchange(const double* send, const long* send_count, double* recv, const long* recv_count);

// The owned share of count items among the ranks, as 1-based [first, last]
// (first > last: none).  The first (count mod ranks) ranks take one more.
void share_of(int items, int which_rank, int& first, int& last);
void share_of(long items, int which_rank, long& first, long& last);

// Every rank's share of the columns of a column-major block of doubles
// (rows entries per column, columns 1..columns) to every rank: each rank
// sends the columns share_of gives it.
void gather_columns(double* data, long rows, int columns);

// Every rank's text, joined in rank order, on rank 0 (the other ranks get
// an empty text; one process gets its own).
std::string gather_text(const std::string& mine);

} // namespace processes
