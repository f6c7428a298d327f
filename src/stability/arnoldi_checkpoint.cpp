// The Arnoldi checkpoint file: the case and the whole state of one field's
// iteration as a little-endian byte stream with no record markers.
//
//   0    "#!TARNA002"
//   10   the case (120 bytes): KIND, FIELD, FLAGS, NSTEPS, ORDER_VELOCITY,
//        ORDER_SCALAR, NEV, NCV, NELEM, N, N_ARNOLDI (int32), FINISHED
//        (int32 logical), WAVENUMBER, RKV, DT, TOL, SCALAR_DIFF,
//        ROTATE_OMEGA, ROTATE_X0, ROTATE_Y0 (doubles), BASE_CHECKSUM (uint64)
//   130  BMAT (1 character), WHICH (2), LDV, IPARAM(1..11), IPNTR(1..14), IDO,
//        N_ARNOLDI, LWORKL, INFO, IERR, ISHFTS, MAXITR, MODE, NCONV (int32)
//   273  D, WORKEV, WORKL (doubles), TOL, SIGMAR, SIGMAI, SELECT (int32
//        logicals), EXTRACTION_DONE, RVEC, RESID, WORKD, V
//   then the iteration's six records (374 bytes).
//
// Every array goes whole, as one contiguous transfer.  A file is taken only
// when it records the case of the run and fits the arrays as set up for it,
// so that no stored size or position can lead the iteration outside its
// arrays.  Files of version 001 record no case and are never resumed.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/console.hpp"
#include "core/program_end.hpp"
#include "core/text.hpp"
#include "core/units.hpp"
#include "input/io.hpp"
#include "stability/arnoldi_stab.hpp"

static_assert(std::endian::native == std::endian::little, "the checkpoint file is little-endian");

namespace arnoldi_stab {

namespace {

constexpr char MAGIC[] = "#!TARNA002";
constexpr int MAGIC_BYTES = 10;
constexpr int STATE_AT = MAGIC_BYTES + CASE_BYTES;   // the driver block
constexpr int HEADER_BYTES = STATE_AT + 143;         // its fixed part ends here

std::string checkpoint_name(std::string_view field_prefix) {
    return core::cut(core::trim(field_prefix) + "arnoldi_restart.dat", 255);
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

// The arrays and scalars of the driver block from offset 153 on.
template <class Mover>
void move_body(Mover&& m) {
    auto bytes = [](const auto& a) { return static_cast<std::size_t>(a.size()) * sizeof(*a.data()); };
    m(D.data(), bytes(D));
    m(WORKEV.data(), bytes(WORKEV));
    m(WORKL.data(), bytes(WORKL));
    m(&TOL, 8);
    m(&SIGMAR, 8);
    m(&SIGMAI, 8);
    m(SELECT.data(), bytes(SELECT));
    m(&EXTRACTION_DONE, 4);
    m(&RVEC, 4);
    m(RESID.data(), bytes(RESID));
    m(WORKD.data(), bytes(WORKD));
    m(V.data(), bytes(V));
}

long long body_bytes() {
    long long n = 0;
    move_body([&n](const void*, std::size_t b) { n += static_cast<long long>(b); });
    return n;
}

// The length the arrays as set up demand.
long long expected_bytes() { return HEADER_BYTES + body_bytes() + arpack::RECORD_BYTES; }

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

    // Reading the records into a copy tells where each field lies.
    const std::vector<unsigned char> saved = [] {
        std::vector<unsigned char> b(arpack::RECORD_BYTES);
        arpack::save_records(b.data());
        return b;
    }();
    arpack::restore_records(records.data());
    const arpack::naupd_record u = arpack::ARPACK_VARS_NAUPD;
    const arpack::naitr_record a = arpack::ARPACK_VARS_NAITR;
    arpack::restore_records(saved.data());

    auto at = [](long long stored, long long want) { return stored == 0 || stored == want; };
    const long long ritzr = 1 + ncv * ncv;
    const long long bounds = ritzr + 2 * ncv;
    const long long iq = bounds + ncv;
    const long long iw = iq + ncv * ncv;
    return at(u.IH, 1) && at(u.LDH, ncv) && at(u.LDQ, ncv) && at(u.RITZR, ritzr) && at(u.RITZI, ritzr + ncv) &&
           at(u.BOUNDS, bounds) && at(u.IQ, iq) && at(u.IW, iw) && at(u.NEXT, iw + ncv * ncv + 3 * ncv) &&
           at(a.IPJ, 1) && at(a.IRJ, n + 1) && at(a.IVJ, 2 * n + 1);
}

} // namespace

long long CHECKPOINT_BYTES(long long N, long long NEV, long long NCV) {
    return 583 + CASE_BYTES + 24 * NEV + 76 * NCV + 24 * NCV * NCV + 32 * N + 8 * N * NCV;
}

void SAVE_ARNOLDI(std::string_view field_prefix) {
    const std::string name = checkpoint_name(field_prefix);
    std::error_code ec;
    if (!std::filesystem::exists(name, ec))
        core::out_line("     Saving state of Arnoldi computation to new file \"" + name + "\".");

    // The state goes to a file beside the checkpoint that replaces it only
    // once complete: a failed write leaves the previous checkpoint, whose
    // state is still a consistent one to resume from.
    const std::string temporary = name + ".partial";
    int unit = 0;
    io::FIND_IO(unit);
    if (!core::unit_open_write(unit, temporary, true))
        stop_after("     Error! Error opening file " + name + ".",
                   "            Unable to save state of Arnoldi computation.");
    core::unit_mark_partial(unit);
    std::FILE* f = core::unit_stream(unit);
    bool ok = std::fwrite(MAGIC, 1, MAGIC_BYTES, f) == MAGIC_BYTES;
    auto put = [&ok, f](const void* p, std::size_t b) { ok = ok && (b == 0 || std::fwrite(p, 1, b, f) == b); };
    CASE.FINISHED = IDO == 99;
    arpack::logical finished = arpack::as_logical(CASE.FINISHED);
    move_case(CASE, finished, put);
    move_header(put);
    move_body(put);
    std::vector<unsigned char> records(arpack::RECORD_BYTES);
    arpack::save_records(records.data());
    put(records.data(), records.size());
    ok = core::unit_close(unit) && ok;
    if (ok) {
        std::filesystem::rename(temporary, name, ec);
        ok = !ec;
    }
    if (!ok) {
        std::filesystem::remove(temporary, ec);
        stop_after("     Error! Error writing file " + name + ".",
                   "            Unable to save state of Arnoldi computation.");
    }
}

std::string PROGRESS_LINE(const std::string& name, bool RERUN) {
    const std::string tail = ". [Restart file \"" + core::trim(name) + "\"]";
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

LoadResult LOAD_ARNOLDI(std::string_view field_prefix, const CaseIdentity& expected, std::string& why,
                        bool announce, bool resuming) {
    why.clear();
    const std::string name = checkpoint_name(field_prefix);
    std::error_code ec;
    if (!std::filesystem::exists(name, ec)) return LoadResult::Missing;
    int unit = 0;
    io::FIND_IO(unit);
    if (!core::unit_open_read(unit, name, true)) {
        core::out_line("     Error! Error opening file " + name + ".");
        core::out_line("            Unable to load saved state of Arnoldi computation.");
        return LoadResult::OpenFailed;
    }
    std::FILE* f = core::unit_stream(unit);
    auto read_failed = [&]() {
        core::unit_close(unit);
        stop_after("     Error! Error reading file " + name + ".",
                   "            Unable to load saved state of Arnoldi computation.");
    };
    auto refuse = [&](std::string text) {
        core::unit_close(unit);
        why = std::move(text);
        return LoadResult::Refused;
    };

    // Identification, case, length and stored sizes first: nothing changes
    // unless the whole file fits.
    std::vector<unsigned char> header(HEADER_BYTES), records(arpack::RECORD_BYTES);
    const std::size_t got = std::fread(header.data(), 1, header.size(), f);
    if (std::ferror(f)) read_failed();
    if (got < 7 || std::memcmp(header.data(), MAGIC, 7) != 0) return refuse("is not an Arnoldi restart file");
    const std::string version = got >= static_cast<std::size_t>(MAGIC_BYTES)
                                    ? std::string(reinterpret_cast<const char*>(header.data()) + 7, 3)
                                    : std::string();
    if (version == "001")
        return refuse("was written in an older format (version 001) that does not record its case");
    if (version != std::string(MAGIC + 7, 3))
        return refuse("has an unknown format version (\"" + core::trim(version) + "\")");
    if (got < static_cast<std::size_t>(HEADER_BYTES)) return refuse("is incomplete (it ends in its header)");

    CaseIdentity stored;
    arpack::logical finished = arpack::L_FALSE;
    std::size_t at = MAGIC_BYTES;
    move_case(stored, finished, [&header, &at](void* p, std::size_t b) {
        std::memcpy(p, header.data() + at, b);
        at += b;
    });
    stored.FINISHED = arpack::truth(finished);
    if (const std::string differences = CASE_DIFFERENCES(stored, expected); !differences.empty())
        return refuse(std::string(stored.FINISHED ? "has already converged, but " : "") + "is of another case (" +
                      differences + ")");

    long long length = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) length = std::ftell(f);
    if (length != expected_bytes())
        return refuse("is incomplete or damaged (" + std::to_string(length) + " bytes where its case takes " +
                      std::to_string(expected_bytes()) + ")");
    if (std::fseek(f, static_cast<long>(length - arpack::RECORD_BYTES), SEEK_SET) != 0 ||
        std::fread(records.data(), 1, records.size(), f) != records.size())
        read_failed();
    if (!fits_run(header, records)) return refuse("is damaged (its stored sizes or positions do not fit its case)");

    if (std::fseek(f, HEADER_BYTES, SEEK_SET) != 0) read_failed();
    bool ok = true;
    move_body([&ok, f](void* p, std::size_t b) { ok = ok && (b == 0 || std::fread(p, 1, b, f) == b); });
    if (!ok) read_failed();
    core::unit_close(unit);
    at = STATE_AT;
    move_header([&header, &at](void* p, std::size_t b) {
        std::memcpy(p, header.data() + at, b);
        at += b;
    });
    arpack::restore_records(records.data());
    CASE = expected;
    CASE.FINISHED = stored.FINISHED;
    if (announce) core::out_line(PROGRESS_LINE(name, resuming));
    return LoadResult::Loaded;
}

} // namespace arnoldi_stab
