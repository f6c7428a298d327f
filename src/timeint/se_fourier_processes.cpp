#include "timeint/se_fourier_processes.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/parameters.hpp"
#include "core/runtime.hpp"
#include "mesh/parallelisation.hpp"
#include "platform/memory_pages.hpp"
#include "platform/mpi_processes.hpp"
#include "timeint/se_fourier.hpp"

namespace se_fourier_processes {

void OWN_MODES(int M, int& first, int& last) {
    const mesh::ModeShare& share = mesh::MODE_SHARE(M);
    first = share.first();
    last = share.last();
}

std::span<double> own_mode_columns(se_fourier_data::ModalArray& a) {
    const size_t column = 2 * static_cast<size_t>(a.extent(1));
    std::span<double> d(reinterpret_cast<double*>(a.data()), a.is_allocated() ? column * static_cast<size_t>(a.extent(2)) : 0);
    const mesh::ModeShare& share = mesh::FOURIER_MODES();
    if (!processes::several() || d.empty() || a.extent(2) != share.modes) return d;
    return d.subspan(static_cast<size_t>(share.first() - 1) * column, static_cast<size_t>(share.count()) * column);
}

namespace {
// The columns before this rank's and those after them, each stretch as a
// pointer to its first value and its count of values.
template <class F>
void each_other_stretch(se_fourier_data::ModalArray& a, const mesh::ModeShare& share, F&& stretch) {
    const long rows = a.extent(1);
    se_fourier_data::cplx* at = a.data();
    stretch(at, static_cast<long>(share.first() - 1) * rows);
    stretch(at + static_cast<long>(share.last()) * rows, static_cast<long>(share.modes - share.last()) * rows);
}
} // namespace

void RELEASE_OTHER_COLUMNS(se_fourier_data::ModalArray& a) {
    const mesh::ModeShare& share = mesh::FOURIER_MODES();
    if (!processes::several() || !a.is_allocated() || a.extent(2) != share.modes || a.extent(1) < 1) return;
    each_other_stretch(a, share, [](se_fourier_data::cplx* p, long n) {
        memory_pages::release(p, static_cast<size_t>(n) * sizeof(se_fourier_data::cplx));
    });
}

void ZERO_MODAL(se_fourier_data::ModalArray& a) {
    using se_fourier_data::cplx;
    if (!a.is_allocated()) return;
    const mesh::ModeShare& share = mesh::FOURIER_MODES();
    if (!processes::several() || a.extent(2) != share.modes || a.extent(1) < 1) {
        a.fill(cplx(0.0, 0.0));
        return;
    }
    for (int k = share.first(); k <= share.last(); ++k) a.col(k).fill(cplx(0.0, 0.0));
    // The other columns read as zeros once their pages are given back; the
    // values on the pages they share with this rank's columns (or with
    // memory outside the array) are set here.
    const long edge = static_cast<long>(memory_pages::page_bytes() / sizeof(cplx));
    each_other_stretch(a, share, [edge](cplx* p, long n) {
        std::fill(p, p + std::min(n, edge), cplx(0.0, 0.0));
        std::fill(p + std::max(0L, n - edge), p + n, cplx(0.0, 0.0));
    });
    RELEASE_OTHER_COLUMNS(a);
}

std::span<const double> own_mode_columns(const se_fourier_data::ModalArray& a) {
    return own_mode_columns(const_cast<se_fourier_data::ModalArray&>(a));
}

void GATHER_MODE_COLUMNS(se_fourier_data::ModalArray& a) {
    const int M = parameters::NPLANES / 2 + 1;
    if (!a.is_allocated() || a.extent(2) < M) return;
    // A complex value is two doubles, real part first.
    processes::gather_columns(reinterpret_cast<double*>(a.data()), 2L * a.extent(1), M);
}

void OWN_BLOCKS(long blocks, long& first, long& last) {
    first = 0;
    last = blocks;
    if (!processes::several()) return;
    processes::share_of(blocks, processes::rank(), first, last);
    first -= 1;  // 1-based [first, last] to [first - 1, last)
}

namespace {
// The pack buffers of the exchange, kept from step to step.
std::vector<double> send_values, received_values;

struct Shares {
    long row0, row1;  // rows [row0, row1) of the rank's blocks
    int mode0, mode1; // modes [mode0, mode1]
};

// The rank's blocks of block_rows dofs (the last one shorter) of count.
Shares shares_of(int r, long count, long block_rows, int M) {
    const long blocks = (count + block_rows - 1) / block_rows;
    Shares s{};
    long b0 = 0, b1 = 0;
    processes::share_of(blocks, r, b0, b1);
    s.row0 = std::min(count, (b0 - 1) * block_rows);
    s.row1 = std::min(count, b1 * block_rows);
    const mesh::ModeShare& modes = mesh::MODE_SHARE(M);
    s.mode0 = modes.first_of(r);
    s.mode1 = modes.last_of(r);
    return s;
}

std::vector<Shares> shares_of_all(long count, long block_rows, int M) {
    std::vector<Shares> share(static_cast<size_t>(processes::count()));
    for (int r = 0; r < processes::count(); ++r) share[static_cast<size_t>(r)] = shares_of(r, count, block_rows, M);
    return share;
}

// One contiguous stretch of a pack or an unpack: n doubles from `from` to
// `to` (a complex value is two doubles, real part first).
struct Copy {
    const double* from;
    double* to;
    long n;
};
// The copies of an exchange and the counts of doubles to and from each
// rank, kept from step to step.
std::vector<Copy> copies;
std::vector<long> send_count, recv_count;

const double* doubles_at(const std::complex<double>* z) { return reinterpret_cast<const double*>(z); }
double* doubles_at(std::complex<double>* z) { return reinterpret_cast<double*>(z); }

// n doubles from `from` to `to` (apart).
void copy_doubles(const double* from, double* to, long n) {
    if (n > 0) std::memcpy(to, from, static_cast<size_t>(n) * sizeof(double));
}

// part(first, last) for the blocks [first, last) of `total` doubles on the
// rank's team where they are long enough, block t on thread t.
template <class Part>
void on_team_blocks(long total, Part&& part) {
    if (total <= 0) return;
    core::on_team(core::team_for(total / core::VECTOR_ENTRIES_PER_UNIT), [&](int t, int nt) {
        long first = 0, last = 0;
        core::block_of(total, t, nt, first, last);
        part(first, last);
    });
}

// The copies of the list (total doubles, their destinations apart), the
// doubles shared out in the list's order.
void run_copies(const std::vector<Copy>& list, long total) {
    on_team_blocks(total, [&](long first, long last) {
        long at = 0;
        for (const Copy& c : list) {
            if (at >= last) break;
            const long b = std::max(first, at), e = std::min(last, at + c.n);
            if (b < e) copy_doubles(c.from + (b - at), c.to + (b - at), e - b);
            at += c.n;
        }
    });
}

// The doubles rank `from` sends rank `to` in the transpose of `fields`
// fields: to modes, its rows of their modes; to rows, its modes of their
// rows.  A rank sends itself nothing.
long pair_doubles(const std::vector<Shares>& share, long fields, bool to_modes, int from, int to) {
    if (from == to) return 0;
    const Shares& f = share[static_cast<size_t>(from)];
    const Shares& t = share[static_cast<size_t>(to)];
    return to_modes ? 2 * fields * (f.row1 - f.row0) * std::max(0, t.mode1 - t.mode0 + 1)
                    : 2 * fields * (t.row1 - t.row0) * std::max(0, f.mode1 - f.mode0 + 1);
}

// The counts of doubles to and from each rank (send_count, recv_count) of
// the transpose of `fields` fields: to modes, each rank sends the others'
// modes of its rows and receives its own modes of theirs; to rows the other
// way.
void count_table(const std::vector<Shares>& share, long fields, bool to_modes, long& send_total,
                 long& recv_total) {
    const int P = processes::count(), me = processes::rank();
    send_count.assign(static_cast<size_t>(P), 0);
    recv_count.assign(static_cast<size_t>(P), 0);
    send_total = recv_total = 0;
    for (int r = 0; r < P; ++r) {
        const long to = pair_doubles(share, fields, to_modes, me, r);
        const long from = pair_doubles(share, fields, to_modes, r, me);
        send_count[static_cast<size_t>(r)] = to;
        recv_count[static_cast<size_t>(r)] = from;
        send_total += to;
        recv_total += from;
    }
}

// The reads of a rank's parts of the others' arrays and the addresses it
// publishes, kept from step to step.
std::vector<processes::DirectRead> reads;
std::vector<std::uint64_t> addresses;

// The reads of the list (total doubles) on the rank's team, as run_copies
// shares its copies; true where all succeeded on every rank.
bool run_reads(long total) {
    std::atomic<bool> ok{true};
    on_team_blocks(total, [&](long first, long last) {
        if (!processes::read_directly(reads, first, last)) ok = false;
    });
    return processes::reads_done(ok);
}

// `total` doubles: in `spare` where it holds them, else in `kept`.
double* buffer_of(std::span<double> spare, std::vector<double>& kept, long total) {
    if (spare.size() >= static_cast<size_t>(total)) return spare.data();
    if (kept.size() < static_cast<size_t>(total)) kept.resize(static_cast<size_t>(total));
    return kept.data();
}
} // namespace

void OWN_BLOCK_ROWS(long count, long block_rows, long& row0, long& rows) {
    row0 = 0;
    rows = count;
    if (!processes::several() || count <= 0 || block_rows <= 0) return;
    const Shares s = shares_of(processes::rank(), count, block_rows, 1);
    row0 = s.row0;
    rows = std::max(s.row1 - s.row0, 0L);
}

void EXCHANGE_BLOCK_ROWS(std::span<const BlockRowsField> fields, long count, long block_rows, int M, bool rows_alone,
                         std::span<double> spare) {
    if (!processes::several() || fields.empty() || count <= 0 || block_rows <= 0 || M <= 0) return;
    const int P = processes::count(), me = processes::rank();
    const int nf = static_cast<int>(fields.size());
    const std::vector<Shares> share = shares_of_all(count, block_rows, M);
    const Shares& mine = share[static_cast<size_t>(me)];
    // Where the rows of a rank's pass begin and how far apart its columns
    // are: the layout is the same rule on every rank.
    auto first_row = [&](const Shares& s) { return rows_alone ? s.row0 : 0L; };
    auto column_ld = [&](const Shares& s) { return rows_alone ? s.row1 - s.row0 : count; };
    // Doubles to and from each other rank: its modes of my rows, my modes of
    // its rows.
    long send_total = 0, recv_total = 0;
    count_table(share, nf, true, send_total, recv_total);
    // My modes of my rows go to the results here.
    copies.clear();
    long own = 0;
    for (const BlockRowsField& f : fields)
        for (int k = mine.mode0; k <= mine.mode1; ++k) {
            const long n = 2 * (mine.row1 - mine.row0);
            const double* from = doubles_at(f.in + static_cast<long>(k - 1) * f.in_ld + (mine.row0 - f.in_row0));
            double* to = doubles_at(f.out + static_cast<long>(k - f.out_first_mode) * f.out_ld + mine.row0);
            if (from == to) continue;
            copies.push_back({from, to, n});
            own += n;
        }
    run_copies(copies, own);
    // What each other rank has of mine: my modes of its rows, field by
    // field: `from` their offset in that rank's pass output, `to` their
    // place in my results.
    auto each_part = [&](auto&& place) {
        for (int r = 0; r < P; ++r) {
            if (r == me) continue;
            const Shares& s = share[static_cast<size_t>(r)];
            for (int q = 0; q < nf; ++q)
                for (int k = mine.mode0; k <= mine.mode1; ++k) {
                    const long from = static_cast<long>(k - 1) * column_ld(s) + (s.row0 - first_row(s));
                    const BlockRowsField& f = fields[static_cast<size_t>(q)];
                    place(r, q, 2 * from,
                          doubles_at(f.out + static_cast<long>(k - f.out_first_mode) * f.out_ld + s.row0),
                          2 * (s.row1 - s.row0));
                }
        }
    };
    // On one machine each rank reads them from the others' pass outputs
    // (which no rank writes meanwhile).
    if (processes::reads_directly()) {
        addresses.clear();
        for (const BlockRowsField& f : fields) addresses.push_back(processes::address_of(f.in));
        processes::buffers_written(addresses);
        reads.clear();
        each_part([&](int r, int q, long at, double* to, long n) { reads.push_back({r, q, at, to, n}); });
        if (run_reads(recv_total)) return;
    }
    // The spare storage serves for both buffers, one after the other.
    const size_t send_room = std::min(spare.size(), static_cast<size_t>(send_total));
    double* send = buffer_of(spare.first(send_room), send_values, send_total);
    double* received = buffer_of(send == spare.data() ? spare.subspan(send_room) : std::span<double>{},
                                 received_values, recv_total);
    // Packed rank by rank, field by field, mode by mode, row by row.
    copies.clear();
    long at = 0;
    for (int r = 0; r < P; ++r) {
        if (r == me) continue;
        const Shares& s = share[static_cast<size_t>(r)];
        const long n = 2 * (mine.row1 - mine.row0);
        for (const BlockRowsField& f : fields)
            for (int k = s.mode0; k <= s.mode1; ++k, at += n)
                copies.push_back(
                    {doubles_at(f.in + static_cast<long>(k - 1) * f.in_ld + (mine.row0 - f.in_row0)), send + at, n});
    }
    run_copies(copies, at);
    processes::exchange(send, send_count.data(), received, recv_count.data());
    copies.clear();
    at = 0;
    each_part([&](int, int, long, double* to, long n) {
        copies.push_back({received + at, to, n});
        at += n;
    });
    run_copies(copies, at);
}

namespace {
// Calls place(r, field, from, to, n) for each stretch of my rows that rank
// r holds of its modes: `from` the doubles' offset from the start of that
// field's column 1 in r's input, `to` their place here.
template <class F>
void each_mode_rows_part(std::span<const ModeRowsField> fields, const std::vector<Shares>& share, F&& place) {
    const int P = processes::count(), me = processes::rank();
    const Shares& mine = share[static_cast<size_t>(me)];
    const long n = 2 * (mine.row1 - mine.row0);
    for (int r = 0; r < P; ++r) {
        const Shares& s = share[static_cast<size_t>(r)];
        for (size_t q = 0; q < fields.size(); ++q) {
            const ModeRowsField& f = fields[q];
            for (int k = s.mode0; k <= s.mode1; ++k)
                place(r, static_cast<int>(q), 2 * (static_cast<long>(k - 1) * f.in_ld + mine.row0),
                      doubles_at(f.out + static_cast<long>(k - 1) * f.out_ld + (mine.row0 - f.out_row0)), n);
        }
    }
}

// My own modes of my rows from in to out where they are apart, into copies.
long own_mode_rows_copies(std::span<const ModeRowsField> fields, const std::vector<Shares>& share) {
    const int me = processes::rank();
    long total = 0;
    each_mode_rows_part(fields, share, [&](int r, int q, long from, double* to, long n) {
        if (r != me) return;
        const ModeRowsField& f = fields[static_cast<size_t>(q)];
        const double* in = doubles_at(f.in) + from - 2L * (f.in_first_mode - 1) * f.in_ld;
        if (in == to) return;
        copies.push_back({in, to, n});
        total += n;
    });
    return total;
}

// The fields' exchange on one machine: each rank reads the others' modes
// of its rows straight from their inputs (which no rank writes meanwhile:
// the values' columns that each writes are the other ranks' modes).
bool read_mode_rows(std::span<const ModeRowsField> fields, const std::vector<Shares>& share) {
    const int me = processes::rank();
    long send_total = 0, recv_total = 0;
    count_table(share, static_cast<long>(fields.size()), false, send_total, recv_total);
    copies.clear();
    run_copies(copies, own_mode_rows_copies(fields, share));
    // Each field's column 1 (its first stored column may be a later mode).
    addresses.clear();
    for (const ModeRowsField& f : fields)
        addresses.push_back(processes::address_of(doubles_at(f.in)) -
                            static_cast<std::uint64_t>(2L * (f.in_first_mode - 1) * f.in_ld) * sizeof(double));
    processes::buffers_written(addresses);
    reads.clear();
    each_mode_rows_part(fields, share, [&](int r, int q, long from, double* to, long n) {
        if (r != me) reads.push_back({r, q, from, to, n});
    });
    return run_reads(recv_total);
}

// One exchange of EXCHANGE_MODE_ROWS with messages: the fields together in
// one all-to-all.
void exchange_mode_rows(std::span<const ModeRowsField> fields, const std::vector<Shares>& share,
                        std::span<double> send_spare, std::span<double> receive_spare) {
    const int P = processes::count(), me = processes::rank();
    const long nf = static_cast<long>(fields.size());
    const Shares& mine = share[static_cast<size_t>(me)];
    // Doubles to and from each rank: my modes of its rows, its modes of my rows.
    long send_total = 0, recv_total = 0;
    count_table(share, nf, false, send_total, recv_total);
    double* send = buffer_of(send_spare, send_values, send_total);
    double* received = buffer_of(receive_spare, received_values, recv_total);
    // Packed rank by rank, field by field, mode by mode, row by row.
    copies.clear();
    long at = 0;
    for (int r = 0; r < P; ++r) {
        if (r == me) continue;
        const Shares& s = share[static_cast<size_t>(r)];
        const long n = 2 * (s.row1 - s.row0);
        for (const ModeRowsField& f : fields)
            for (int k = mine.mode0; k <= mine.mode1; ++k, at += n)
                copies.push_back({doubles_at(f.in + static_cast<long>(k - f.in_first_mode) * f.in_ld + s.row0), send + at, n});
    }
    run_copies(copies, at);
    processes::exchange(send, send_count.data(), received, recv_count.data());
    // My own modes copied from in to out where they are apart, and the
    // other ranks' modes of my rows, all in one list.
    copies.clear();
    const long own = own_mode_rows_copies(fields, share);
    at = 0;
    each_mode_rows_part(fields, share, [&](int r, int, long, double* to, long n) {
        if (r == me) return;
        copies.push_back({received + at, to, n});
        at += n;
    });
    run_copies(copies, own + at);
}
} // namespace

void EXCHANGE_MODE_ROWS(std::span<const ModeRowsField> fields, long count, long block_rows, int M,
                        std::span<double> send_spare, std::span<double> receive_spare) {
    if (!processes::several() || fields.empty() || count <= 0 || block_rows <= 0 || M <= 0) return;
    const std::vector<Shares> share = shares_of_all(count, block_rows, M);
    // On one machine all fields at once, with no buffers.
    if (processes::reads_directly() && read_mode_rows(fields, share)) return;
    // As many fields to an exchange as the spare storage holds on every
    // rank (at least one: the kept buffers serve where one is too long), so
    // that every rank makes the same exchanges.
    const long nf = static_cast<long>(fields.size());
    long most = nf;
    for (const Shares& r : share) {
        const long rows = r.row1 - r.row0, modes = std::max(0, r.mode1 - r.mode0 + 1);
        const long sent = 2 * modes * (count - rows), received = 2 * rows * (M - modes);
        if (sent > 0) most = std::min(most, static_cast<long>(send_spare.size()) / sent);
        if (received > 0) most = std::min(most, static_cast<long>(receive_spare.size()) / received);
    }
    const long group = std::max(1L, most);
    for (long first = 0; first < nf; first += group)
        exchange_mode_rows(fields.subspan(static_cast<size_t>(first), static_cast<size_t>(std::min(group, nf - first))),
                           share, send_spare, receive_spare);
}

namespace {
bool levels_spread = false;
bool stay_spread = false;
} // namespace

void leave_levels_spread(bool on) { stay_spread = on; }
bool levels_left_spread() { return stay_spread; }

namespace {
// The values of rows_to_root, kept from step to step.
std::vector<long> row_counts;
std::vector<double> my_row_values, all_row_values;
} // namespace

void rows_to_root(std::span<const LevelRow> rows) {
    if (!levels_spread || !processes::several() || rows.empty()) return;
    const int P = processes::count();
    const mesh::ModeShare& share = mesh::FOURIER_MODES();
    std::vector<long>& counts = row_counts;
    counts.assign(static_cast<size_t>(P), 0);
    for (int r = 0; r < P; ++r) counts[static_cast<size_t>(r)] = 2 * static_cast<long>(rows.size()) * share.count_of(r);
    // Row after row, mode after mode, each rank its own modes.
    std::vector<double>& mine = my_row_values;
    mine.clear();
    for (const LevelRow& x : rows)
        for (int k = share.first(); k <= share.last(); ++k) {
            const std::complex<double> z = (*x.a)(x.row, k);
            mine.push_back(z.real());
            mine.push_back(z.imag());
        }
    long total = 0;
    for (long n : counts) total += n;
    std::vector<double>& all = all_row_values;
    all.resize(processes::is_root() ? static_cast<size_t>(total) : 0);
    processes::gather_to_root(mine.data(), static_cast<long>(mine.size()), all.data(), counts);
    if (!processes::is_root()) return;
    size_t at = 0;
    for (int r = 0; r < P; ++r) {
        for (const LevelRow& x : rows)
            for (int k = share.first_of(r); k <= share.last_of(r); ++k, at += 2)
                if (r != 0) (*x.a)(x.row, k) = std::complex<double>(all[at], all[at + 1]);
    }
}

void newest_level_to_rows() {
    if (!levels_spread || !processes::several()) return;
    using namespace se_fourier_data;
    const int M = parameters::NPLANES / 2 + 1;
    for (ModalArray* a : {&UF_G3, &VF_G3, &WF_G3, &SF_G3}) {
        if (!a->is_allocated() || a->extent(2) < M || a->extent(1) < 1) continue;
        // Blocks of one row: each rank's rows are its share_of the rows.
        const long rows = a->extent(1);
        const ModeRowsField field{a->data(), rows, 1, a->data(), rows, 0};
        EXCHANGE_MODE_ROWS(std::span<const ModeRowsField>(&field, 1), rows, 1, M);
    }
}

void newest_level_rows_done() {
    if (!levels_spread || !processes::several()) return;
    using namespace se_fourier_data;
    for (ModalArray* a : {&UF_G3, &VF_G3, &WF_G3, &SF_G3}) RELEASE_OTHER_COLUMNS(*a);
}

bool LEVELS_SPREAD() { return levels_spread; }

namespace {
// Every history level of the run's modal fields (the scalar's where it is
// allocated) and the pressure.
std::span<se_fourier_data::ModalArray* const> level_arrays() {
    using namespace se_fourier_data;
    static ModalArray* const all[] = {&UF_G3, &VF_G3, &WF_G3, &UF_G2, &VF_G2, &WF_G2, &UF_G1, &VF_G1, &WF_G1,
                                      &UF_G0, &VF_G0, &WF_G0, &PF_G,  &SF_G3, &SF_G2, &SF_G1, &SF_G0};
    return all;
}
} // namespace

void MARK_LEVELS_SPREAD() {
    const bool whole = !levels_spread;
    levels_spread = processes::several();
    // The other ranks' columns are not this rank's to keep: where the levels
    // were whole their pages go back to the system.  Once spread they stay
    // so through the steps: where a step gathers the levels whole (the
    // passes that read every mode) the pages are kept for the next step
    // rather than taken again, and given back when the steps end.
    if (levels_spread && whole)
        for (se_fourier_data::ModalArray* a : level_arrays()) RELEASE_OTHER_COLUMNS(*a);
}

void STEPS_DONE() {
    if (!levels_spread) return;
    for (se_fourier_data::ModalArray* a : level_arrays()) RELEASE_OTHER_COLUMNS(*a);
}

void COMMAND_DONE() {
    using se_fourier_data::UF_G3;
    // Before INIT the levels hold no flow of the steps (zeros, or a flow
    // that INIT takes over and spreads itself).
    if (!processes::several() || !parameters::FOURIER_ACTIVE || !parameters::IS_INITIALISED || levels_spread) return;
    if (!UF_G3.is_allocated() || UF_G3.extent(2) != mesh::FOURIER_MODES().modes) return;
    MARK_LEVELS_SPREAD();
}

LevelBytes HELD_LEVEL_BYTES() {
    LevelBytes b;
    for (const se_fourier_data::ModalArray* a : level_arrays()) {
        if (!a->is_allocated()) continue;
        const size_t bytes = static_cast<size_t>(a->size()) * sizeof(se_fourier_data::cplx);
        b.whole += static_cast<double>(bytes);
        b.held += static_cast<double>(memory_pages::resident_bytes(a->data(), bytes));
    }
    return b;
}

void ENSURE_WHOLE_LEVELS() {
    if (!levels_spread) return;
    levels_spread = false;
    if (!processes::several()) return;
    for (se_fourier_data::ModalArray* a : level_arrays()) GATHER_MODE_COLUMNS(*a);
}

ti_step::NewestLevel SHARE_NEW_COLUMNS(ti_step::NewestLevel own) {
    if (!processes::several()) return own;
    MARK_LEVELS_SPREAD();
    // The flag (as 1) and the largest part in one call.
    double joined[2] = {own.broken ? 1.0 : 0.0, own.largest_velocity};
    processes::largest_of_ranks(joined);
    own.broken = joined[0] > 0.0;
    own.largest_velocity = joined[1];
    return own;
}

} // namespace se_fourier_processes
