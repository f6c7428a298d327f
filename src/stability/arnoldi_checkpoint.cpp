// The Arnoldi checkpoint file: the case and the whole state of one field's
// iteration as a little-endian byte stream with no record markers.
//
//   0    "#!TARNA003"
//   10   the case (120 bytes): KIND, FIELD, FLAGS, NSTEPS, ORDER_VELOCITY,
//        ORDER_SCALAR, NEV, NCV, NELEM, N, N_ARNOLDI (int32), FINISHED
//        (int32 logical), WAVENUMBER, RKV, DT, TOL, SCALAR_DIFF,
//        ROTATE_OMEGA, ROTATE_X0, ROTATE_Y0 (doubles), BASE_CHECKSUM (uint64)
//   130  BMAT (1 character), WHICH (2), LDV, IPARAM(1..11), IPNTR(1..14), IDO,
//        N_ARNOLDI, LWORKL, INFO, IERR, ISHFTS, MAXITR, MODE, NCONV (int32)
//   273  D, WORKEV, WORKL (doubles), TOL, SIGMAR, SIGMAI, SELECT (int32
//        logicals), EXTRACTION_DONE, RVEC, RESID, WORKD, V
//   then the iteration's six records (374 bytes)
//   and the checksum of every byte before it (uint64).
//
// Every array goes whole, as one contiguous transfer.  A file is taken only
// when it records the case of the run, fits the arrays as set up for it and
// its checksum matches, so that no stored size or position can lead the
// iteration outside its arrays and no damaged vector is resumed.  Files of
// version 002 are the same without the checksum: they are resumed when every
// stored number is finite.  Files of version 001 record no case and are
// never resumed.
//
// A state whose file cannot give it back (the save failed, or the name is a
// device or pipe, written in place) is kept in memory under the file's name
// until a save to a regular file succeeds: the loads take it from there.
#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <stdio.h>
#include <unistd.h>

#include "core/console.hpp"
#include "core/numbered_files.hpp"
#include "core/program_end.hpp"
#include "core/safe_file.hpp"
#include "core/text.hpp"
#include "core/units.hpp"
#include "input/io.hpp"
#include "stability/arnoldi_stab.hpp"

static_assert(std::endian::native == std::endian::little, "the checkpoint file is little-endian");

namespace arnoldi_stab {

namespace {

constexpr char MAGIC[] = "#!TARNA003";
constexpr char UNCHECKED_VERSION[] = "002";          // the same without the checksum
constexpr int MAGIC_BYTES = 10;
constexpr int STATE_AT = MAGIC_BYTES + CASE_BYTES;   // the driver block
constexpr int HEADER_BYTES = STATE_AT + 143;         // its fixed part ends here
constexpr int CHECKSUM_BYTES = 8;

// A 64-bit checksum of a byte stream, taken eight bytes at a time.  Each
// word enters through a step that is one-to-one in the running value, so a
// change of any single word (a flipped bit, a byte overwritten) always
// changes the result; the length enters last.
class StreamChecksum {
public:
    void add(const void* p, std::size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        length_ += n;
        while (n > 0 && filled_ > 0) {
            pending_[filled_++] = *b++;
            --n;
            if (filled_ == 8) take_pending();
        }
        for (; n >= 8; n -= 8, b += 8) {
            std::uint64_t w;
            std::memcpy(&w, b, 8);
            mix(w);
        }
        while (n-- > 0) pending_[filled_++] = *b++;
    }
    std::uint64_t value() const {
        StreamChecksum c = *this;
        if (c.filled_ > 0) {
            while (c.filled_ < 8) c.pending_[c.filled_++] = 0;
            c.take_pending();
        }
        c.mix(length_);
        return c.h_;
    }

private:
    void mix(std::uint64_t w) {
        h_ ^= w;
        h_ *= 0x9E3779B97F4A7C15ULL;
        h_ ^= h_ >> 29;
    }
    void take_pending() {
        std::uint64_t w;
        std::memcpy(&w, pending_, 8);
        mix(w);
        filled_ = 0;
    }
    std::uint64_t h_ = 0x243F6A8885A308D3ULL;
    std::uint64_t length_ = 0;
    unsigned char pending_[8] = {};
    std::size_t filled_ = 0;
};

std::string checkpoint_name(std::string_view field_prefix) {
    return core::trim(field_prefix) + "arnoldi_restart.dat";
}

// The case block, in file order after the identification.
template <class Mover>
void move_case(CaseIdentity& c, arpack::logical& finished, Mover&& m) {
    for (int* v : {&c.KIND, &c.FIELD, &c.FLAGS, &c.NSTEPS, &c.ORDER_VELOCITY, &c.ORDER_SCALAR, &c.NEV, &c.NCV,
                   &c.NELEM, &c.N, &c.N_ARNOLDI})
        m(v, 4);
    m(&finished, 4);
    for (double* v : {&c.WAVENUMBER, &c.RKV, &c.DT, &c.TOL, &c.SCALAR_DIFF, &c.ROTATE_OMEGA, &c.ROTATE_X0,
                      &c.ROTATE_Y0})
        m(v, 8);
    m(&c.BASE_CHECKSUM, 8);
}

// The scalars of the driver block, in file order after the case.
template <class Mover>
void move_header(Mover&& m) {
    m(BMAT.data(), 1);
    m(WHICH.data(), 2);
    m(&LDV, 4);
    m(IPARAM.data(), 44);
    m(IPNTR.data(), 56);
    for (int* v : {&IDO, &N_ARNOLDI, &LWORKL, &INFO, &IERR, &ISHFTS, &MAXITR, &MODE, &NCONV}) m(v, 4);
}

// The arrays and scalars of the driver block from offset 153 on; the third
// argument tells doubles from 32-bit integers and logicals.
template <class Mover>
void move_body(Mover&& m) {
    auto bytes = [](const auto& a) { return static_cast<std::size_t>(a.size()) * sizeof(*a.data()); };
    m(D.data(), bytes(D), true);
    m(WORKEV.data(), bytes(WORKEV), true);
    m(WORKL.data(), bytes(WORKL), true);
    m(&TOL, 8, true);
    m(&SIGMAR, 8, true);
    m(&SIGMAI, 8, true);
    m(SELECT.data(), bytes(SELECT), false);
    m(&EXTRACTION_DONE, 4, false);
    m(&RVEC, 4, false);
    m(RESID.data(), bytes(RESID), true);
    m(WORKD.data(), bytes(WORKD), true);
    m(V.data(), bytes(V), true);
}

long long body_bytes() {
    long long n = 0;
    move_body([&n](const void*, std::size_t b, bool) { n += static_cast<long long>(b); });
    return n;
}

// The length the arrays as set up demand, with or without the checksum.
long long expected_bytes(bool checked) {
    return HEADER_BYTES + body_bytes() + arpack::RECORD_BYTES + (checked ? CHECKSUM_BYTES : 0);
}

// Whether the checksum at the end of a file of the given length matches the
// bytes before it (read from the start, in pieces; the position is left
// anywhere).  False for a file too short to hold one, or a read that fails.
bool checksum_matches(std::FILE* f, long long length) {
    if (length < HEADER_BYTES + CHECKSUM_BYTES || std::fseek(f, 0, SEEK_SET) != 0) return false;
    StreamChecksum c;
    std::vector<unsigned char> piece(1 << 16);
    for (long long left = length - CHECKSUM_BYTES; left > 0;) {
        const std::size_t want = static_cast<std::size_t>(std::min<long long>(left, static_cast<long long>(piece.size())));
        if (std::fread(piece.data(), 1, want, f) != want) return false;
        c.add(piece.data(), want);
        left -= static_cast<long long>(want);
    }
    std::uint64_t stored = 0;
    if (std::fread(&stored, 1, CHECKSUM_BYTES, f) != CHECKSUM_BYTES) return false;
    return stored == c.value();
}

[[noreturn]] void stop_after(const std::string& first, const std::string& second) {
    core::out_line(first);
    core::out_line(second);
    core::fatal_stop();
}

std::int32_t i32_at(const std::vector<unsigned char>& b, std::size_t at) {
    std::int32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// The iteration's records as an image holds them.
struct Records {
    arpack::getv0_record getv0;
    arpack::naitr_record naitr;
    arpack::napps_record napps;
    arpack::naupd_record naupd;
    arpack::naup2_record naup2;
};

Records decoded(const std::vector<unsigned char>& records) {
    // Reading the records into a copy tells where each field lies.
    std::vector<unsigned char> saved(arpack::RECORD_BYTES);
    arpack::save_records(saved.data());
    arpack::restore_records(records.data());
    const Records r{arpack::ARPACK_VARS_GETV0, arpack::ARPACK_VARS_NAITR, arpack::ARPACK_VARS_NAPPS,
                    arpack::ARPACK_VARS_NAUPD, arpack::ARPACK_VARS_NAUP2};
    arpack::restore_records(saved.data());
    return r;
}

// Whether the stored sizes and positions are those of the run's arrays: the
// header's N_ARNOLDI, LDV, LWORKL and IPNTR(1..3), the WORKL sections of the
// update driver's record and the WORKD slices of the factorisation step's
// record (each may also be 0, never yet set).
bool fits_run(const std::vector<unsigned char>& header, const std::vector<unsigned char>& records) {
    const long long n = RESID.size();
    const long long ncv = V.is_allocated() ? V.extent(2) : 0;
    if (i32_at(header, STATE_AT + 3) != LDV || i32_at(header, STATE_AT + 111) != N_ARNOLDI ||
        i32_at(header, STATE_AT + 115) != LWORKL)
        return false;
    if (n != N_ARNOLDI || LDV != N_ARNOLDI) return false;
    auto slice = [n](long long v) { return v == 0 || v == 1 || v == n + 1 || v == 2 * n + 1; };
    for (int k = 0; k < 3; ++k)
        if (!slice(i32_at(header, STATE_AT + 51 + 4 * static_cast<std::size_t>(k)))) return false;

    const Records r = decoded(records);
    const arpack::naupd_record& u = r.naupd;
    const arpack::naitr_record& a = r.naitr;
    auto at = [](long long stored, long long want) { return stored == 0 || stored == want; };
    const long long ritzr = 1 + ncv * ncv;
    const long long bounds = ritzr + 2 * ncv;
    const long long iq = bounds + ncv;
    const long long iw = iq + ncv * ncv;
    return at(u.IH, 1) && at(u.LDH, ncv) && at(u.LDQ, ncv) && at(u.RITZR, ritzr) && at(u.RITZI, ritzr + ncv) &&
           at(u.BOUNDS, bounds) && at(u.IQ, iq) && at(u.IW, iw) && at(u.NEXT, iw + ncv * ncv + 3 * ncv) &&
           at(a.IPJ, 1) && at(a.IRJ, n + 1) && at(a.IVJ, 2 * n + 1);
}

bool all_finite(std::initializer_list<double> values) {
    return std::all_of(values.begin(), values.end(), [](double x) { return std::isfinite(x); });
}

// Whether every number a file of the run's length stores is finite: the
// case's, the driver block's (read in pieces from its start on) and the
// records'.  The position is left anywhere.
bool values_finite(std::FILE* f, const CaseIdentity& stored) {
    if (!all_finite({stored.WAVENUMBER, stored.RKV, stored.DT, stored.TOL, stored.SCALAR_DIFF, stored.ROTATE_OMEGA,
                     stored.ROTATE_X0, stored.ROTATE_Y0}) ||
        std::fseek(f, HEADER_BYTES, SEEK_SET) != 0)
        return false;
    bool ok = true;
    std::vector<double> piece(1 << 13);
    move_body([&ok, &piece, f](const void*, std::size_t b, bool reals) {
        for (std::size_t left = b; ok && left > 0;) {
            const std::size_t want = std::min(left, piece.size() * sizeof(double));
            ok = std::fread(piece.data(), 1, want, f) == want;
            if (ok && reals)
                ok = std::all_of(piece.data(), piece.data() + want / sizeof(double),
                                 [](double x) { return std::isfinite(x); });
            left -= want;
        }
    });
    std::vector<unsigned char> records(arpack::RECORD_BYTES);
    if (!ok || std::fread(records.data(), 1, records.size(), f) != records.size()) return false;
    const Records r = decoded(records);
    const arpack::naitr_record& a = r.naitr;
    const arpack::napps_record& p = r.napps;
    const arpack::naup2_record& u = r.naup2;
    return all_finite({r.getv0.RNORM0, a.OVFL, a.BETAJ, a.RNORM1, a.SMLNUM, a.ULP, a.UNFL, a.WNORM, p.OVFL,
                       p.SMLNUM, p.ULP, p.UNFL, u.RNORM, u.TEMP, u.EPS23});
}

// The states whose file cannot give them back, by file name: each an image
// of the whole file.
std::map<std::string, std::vector<unsigned char>> held_states;

// The whole file, piece by piece through put(bytes, count), its checksum
// last.
template <class Put>
void emit_state(Put&& put) {
    StreamChecksum checksum;
    auto add = [&checksum, &put](const void* p, std::size_t b, bool = false) {
        checksum.add(p, b);
        put(p, b);
    };
    add(MAGIC, MAGIC_BYTES);
    CASE.FINISHED = IDO == 99;
    arpack::logical finished = arpack::as_logical(CASE.FINISHED);
    move_case(CASE, finished, add);
    move_header(add);
    move_body(add);
    std::vector<unsigned char> records(arpack::RECORD_BYTES);
    arpack::save_records(records.data());
    add(records.data(), records.size());
    const std::uint64_t sum = checksum.value();
    put(&sum, CHECKSUM_BYTES);
}

// A pipe, device or socket at the name: written in place, never read back.
bool written_in_place(const std::string& name) {
    struct stat st {};
    return ::stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

// Keeps the state in memory under the file's name.
void hold_state(const std::string& name) {
    std::vector<unsigned char>& image = held_states[name];
    image.clear();
    emit_state([&image](const void* p, std::size_t b) {
        const auto* c = static_cast<const unsigned char*>(p);
        image.insert(image.end(), c, c + b);
    });
}

// What a load reads from: a unit open on the file, or a held image.
struct Source {
    int unit = 0;
    std::FILE* memory = nullptr;
    std::FILE* stream() const { return memory != nullptr ? memory : core::unit_stream(unit); }
    void close() {
        if (memory != nullptr) std::fclose(memory);
        memory = nullptr;
        core::unit_close(unit);
        unit = 0;
    }
};

LoadResult load_from(Source source, const std::string& name, const CaseIdentity& expected, std::string& why,
                     bool announce, bool resuming) {
    std::FILE* f = source.stream();
    auto read_failed = [&]() {
        source.close();
        stop_after("     Error! Error reading file " + name + ".",
                   "            Unable to load saved state of Arnoldi computation.");
    };
    auto refuse = [&](LoadResult r, std::string text) {
        source.close();
        why = std::move(text);
        return r;
    };
    auto damaged = [&](std::string text) { return refuse(LoadResult::Refused, std::move(text)); };
    auto other = [&](std::string text) { return refuse(LoadResult::OtherCase, std::move(text)); };

    // Identification, case, length, checksum (or, without one, the numbers
    // themselves) and stored sizes first: nothing changes unless the whole
    // file fits.
    std::vector<unsigned char> header(HEADER_BYTES), records(arpack::RECORD_BYTES);
    const std::size_t got = std::fread(header.data(), 1, header.size(), f);
    if (std::ferror(f)) read_failed();
    if (got < 7 || std::memcmp(header.data(), MAGIC, 7) != 0) return damaged("is not an Arnoldi restart file");
    const std::string version = got >= static_cast<std::size_t>(MAGIC_BYTES)
                                    ? std::string(reinterpret_cast<const char*>(header.data()) + 7, 3)
                                    : std::string();
    if (version == "001") return other("was written in an older format (version 001) that does not record its case");
    const bool checked = version == std::string(MAGIC + 7, 3);
    if (!checked && version != UNCHECKED_VERSION)
        return other("has an unknown format version (\"" + core::trim(version) + "\")");
    if (got < static_cast<std::size_t>(HEADER_BYTES)) return damaged("is incomplete (it ends in its header)");

    CaseIdentity stored;
    arpack::logical finished = arpack::L_FALSE;
    std::size_t at = MAGIC_BYTES;
    move_case(stored, finished, [&header, &at](void* p, std::size_t b) {
        std::memcpy(p, header.data() + at, b);
        at += b;
    });
    stored.FINISHED = arpack::truth(finished);

    long long length = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) length = std::ftell(f);
    const long long want = expected_bytes(checked);
    // A file of this case's length whose checksum fails (or, in a file
    // without one, that stores a number that is not finite) is damaged,
    // wherever the damage lies (its case block included).
    const bool intact = checked ? checksum_matches(f, length) : length == want && values_finite(f, stored);
    const std::string damage = checked ? "is damaged (its checksum does not match its contents)"
                                       : "is damaged (it stores a number that is not finite)";
    if (!intact && length == want) return damaged(damage);
    if (const std::string differences = CASE_DIFFERENCES(stored, expected); !differences.empty())
        return other(std::string(stored.FINISHED ? "has already converged, but " : "") + "is of another case (" +
                     differences + ")");
    if (length != want)
        return damaged("is incomplete or damaged (" + std::to_string(length) + " bytes where its case takes " +
                       std::to_string(want) + ")");
    if (!intact) return damaged(damage);
    const long long records_at = length - arpack::RECORD_BYTES - (checked ? CHECKSUM_BYTES : 0);
    if (std::fseek(f, static_cast<long>(records_at), SEEK_SET) != 0 ||
        std::fread(records.data(), 1, records.size(), f) != records.size())
        read_failed();
    if (!fits_run(header, records))
        return damaged("is damaged (its stored sizes or positions do not fit its case)");

    if (std::fseek(f, HEADER_BYTES, SEEK_SET) != 0) read_failed();
    bool ok = true;
    move_body([&ok, f](void* p, std::size_t b, bool) { ok = ok && (b == 0 || std::fread(p, 1, b, f) == b); });
    if (!ok) read_failed();
    const bool from_memory = source.memory != nullptr;
    source.close();
    at = STATE_AT;
    move_header([&header, &at](void* p, std::size_t b) {
        std::memcpy(p, header.data() + at, b);
        at += b;
    });
    arpack::restore_records(records.data());
    CASE = expected;
    CASE.FINISHED = stored.FINISHED;
    if (announce) core::out_line(PROGRESS_LINE(name, resuming, from_memory));
    return LoadResult::Loaded;
}

} // namespace

long long CHECKPOINT_BYTES(long long N, long long NEV, long long NCV) {
    return 583 + CASE_BYTES + CHECKSUM_BYTES + 24 * NEV + 76 * NCV + 24 * NCV * NCV + 32 * N + 8 * N * NCV;
}

void SAVE_ARNOLDI(std::string_view field_prefix) {
    const std::string name = checkpoint_name(field_prefix);
    std::error_code ec;
    if (!std::filesystem::exists(name, ec))
        core::out_line("     Saving state of Arnoldi computation to new file \"" + name + "\".");

    // A regular file is replaced only once complete (a failed write leaves
    // the previous checkpoint); a device or pipe is written in place, and
    // cannot give the state back.
    const bool readable = core::not_a_regular_file(name).empty();
    // A pipe whose reader stopped taking data earlier in this command takes
    // no further checkpoint (its reader would find one after a cut one): the
    // state stays in memory, as that failure said.
    if (core::pipe_given_up(name)) {
        hold_state(name);
        return;
    }
    int unit = 0;
    io::FIND_IO(unit);
    bool opened = core::unit_open_write(unit, name, true, core::FileKind::EIGEN_CHECKPOINT);
    bool ok = opened;
    if (opened) {
        core::unit_mark_partial(unit);
        std::FILE* f = core::unit_stream(unit);
        emit_state([&ok, f](const void* p, std::size_t b) { ok = ok && (b == 0 || std::fwrite(p, 1, b, f) == b); });
        ok = core::unit_close(unit) && ok;
    }
    if (ok && readable) {
        held_states.erase(name);
        return;
    }
    hold_state(name);
    if (ok) return;
    core::out_line("     Error! " + std::string(opened ? "Error writing file " : "Error opening file ") + name + ".");
    core::out_line("            Unable to save state of Arnoldi computation.");
    if (core::pipe_given_up(name))
        core::out_line("            The iteration goes on from the state kept in memory; the pipe's reader has "
                       "stopped taking data, and no further checkpoint goes to it in this command.");
    else
        core::out_line("            The iteration goes on from the state kept in memory; the next checkpoint "
                       "tries the file again.");
}

std::string PROGRESS_LINE(const std::string& name, bool RERUN, bool FROM_MEMORY) {
    const std::string tail = std::string(FROM_MEMORY ? ". [State kept in memory for restart file \"" : ". [Restart file \"") +
                             core::trim(name) + "\"]";
    // The update loop counts its cycles from 1 at their heads; the steps that
    // build the first factorisation before it belong to cycle 1 as well.
    const int cycle = std::max(1, arpack::ARPACK_VARS_NAUP2.ITER);
    const std::string head = "     Arnoldi iteration " + std::to_string(cycle) + ": ";
    if (IDO == 99) return head + "converged" + tail;
    // The state waits for the result of step J; steps J+1 .. KPLUSP follow
    // before the cycle ends (none for a state between two cycles), and step J
    // itself when its vector goes out again.
    const int after = std::max(0, arpack::ARPACK_VARS_NAUP2.KPLUSP - arpack::ARPACK_VARS_NAITR.J);
    const int remaining = after + (RERUN ? 1 : 0);
    return head + std::to_string(remaining) + " operator application" + (remaining == 1 ? "" : "s") +
           " remaining" + tail;
}

std::uint64_t CHECKPOINT_CHECKSUM(const void* BYTES, std::size_t COUNT) {
    StreamChecksum c;
    c.add(BYTES, COUNT);
    return c.value();
}

LoadResult LOAD_ARNOLDI(std::string_view field_prefix, const CaseIdentity& expected, std::string& why,
                        bool announce, bool resuming) {
    why.clear();
    const std::string name = checkpoint_name(field_prefix);
    // A state held in memory is newer than whatever stands at its name.
    if (const auto held = held_states.find(name); held != held_states.end()) {
        std::vector<unsigned char>& image = held->second;
        Source source;
        source.memory = ::fmemopen(image.data(), image.size(), "rb");
        if (source.memory != nullptr) {
            const LoadResult r = load_from(source, name, expected, why, announce, resuming);
            if (r == LoadResult::Loaded) return r;
            core::out_line("     Warning: The state of Arnoldi computation kept in memory for file \"" + name +
                           "\" " + why + " - it is dropped.");
        }
        held_states.erase(held);
        why.clear();
    }
    std::error_code ec;
    if (!std::filesystem::exists(name, ec)) return LoadResult::Missing;
    // A pipe or device at the name is written in place and holds no state
    // to resume.
    if (written_in_place(name)) return LoadResult::Missing;
    Source source;
    io::FIND_IO(source.unit);
    if (!core::unit_open_read(source.unit, name, true)) {
        core::out_line("     Error! Error opening file " + name + ".");
        core::out_line("            Unable to load saved state of Arnoldi computation.");
        return LoadResult::OpenFailed;
    }
    return load_from(source, name, expected, why, announce, resuming);
}

std::string REFUSED_FILE_FATE(std::string_view field_prefix) {
    const std::string name = checkpoint_name(field_prefix);
    std::string what;
    if (core::is_input_file(name)) what = "it is an input of this run";
    else if (core::file_kind_of(name) == core::FileKind::FLOW_RESTART) what = "it is a flow restart file";
    else if (core::file_kind_of(name) == core::FileKind::PARTICLE_RESTART) what = "it is a particle restart file";
    if (what.empty()) return "the file will be overwritten at the next checkpoint";
    return what + ", which is never replaced: the checkpoint will not be written to \"" + name + "\"";
}

namespace {

// Renames from to to unless to exists (errno EEXIST then).
bool rename_without_replacing(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without that rename: a second name, then the first removed.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return true;
    }
    if (errno != EPERM && errno != EOPNOTSUPP) return false;
    // Nor links: the name checked just before.
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(to, ec))) {
        errno = EEXIST;
        return false;
    }
    return std::rename(from.c_str(), to.c_str()) == 0;
}

} // namespace

std::string KEEP_ARNOLDI(std::string_view field_prefix) {
    const std::string name = checkpoint_name(field_prefix);
    auto numbered = [&name](int n) {
        return io::ADD_STRING_BEFORE_EXTENSION(name, "_" + io::INT_TO_STR_LEADING_ZEROS(4, n));
    };
    for (int n = core::next_free_number(numbered, 1);; ++n) {
        const std::string kept = numbered(n);
        if (rename_without_replacing(name, kept)) return kept;
        if (errno != EEXIST || n >= 999999999)
            stop_after("     Error! Arnoldi restart file \"" + name + "\" could not be kept as \"" + kept +
                           "\" (" + std::strerror(errno) + ").",
                       "            Unable to start the Arnoldi iteration afresh without replacing it.");
    }
}

} // namespace arnoldi_stab
