#include "output/ptcl_restart.hpp"

#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <random>
#include <sstream>

#include "core/console.hpp"
#include "core/parameters.hpp"
#include "core/text.hpp"
#include "core/units.hpp"
#include "input/io.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "output/saveload_internal.hpp"
#include "output/saveload_stream.hpp"
#include "particles/ptcl_adjacency.hpp"
#include "particles/ptcl_state.hpp"
#include "particles/ptcl_step.hpp"
#include "particles/ptcl_vel_storage.hpp"
#include "particles/ptcl_weights.hpp"

namespace ptcl_tracking {
namespace {

using namespace ptcl_tracking_data;
using cplx = std::complex<double>;
namespace st = saveload::stream;

constexpr char MAGIC[] = "#!TPTCL001";
// The run-state record after the history: its tag, the flow steps since the
// last particle step, whether the random stream exists, and then its state.
constexpr char RUN_TAG[] = "#!TPRUN001";
// The longest stream state text a file may hold.
constexpr std::int32_t MAX_STREAM_TEXT = 1 << 16;

// How many entries a record holds, in terms of the header.
enum class Extent { PTCLS, INJECTORS, NODES, DOF_U, DOF_V, DOF_W };
// When a record is present.
enum class When { PTCLS, PTCLS_XI3, INJECTORS, PLAIN, FOURIER, PLAIN_HEX };

// The arrays a record reads from or restores into; exactly one is set.
struct Live {
    core::Array<int, 1>* integer = nullptr;
    RealLevel* real = nullptr;
    ModalLevel* modal = nullptr;
};

struct Slot {
    const char* name;
    PtclRecordGroup group;
    PtclRecordType type;
    Extent extent;
    When when;
    Live live;
};

using G = PtclRecordGroup;
using T = PtclRecordType;

Live L(core::Array<int, 1>& a) { return {&a, nullptr, nullptr}; }
Live L(RealLevel& a) { return {nullptr, &a, nullptr}; }
Live L(ModalLevel& a) { return {nullptr, nullptr, &a}; }

// The layout of the file: every record that can stand in it, in file order.
const Slot SLOTS[] = {
    {"PTCL_XI1", G::PARTICLES, T::REAL64, Extent::PTCLS, When::PTCLS, L(PTCL_XI1)},
    {"PTCL_XI2", G::PARTICLES, T::REAL64, Extent::PTCLS, When::PTCLS, L(PTCL_XI2)},
    {"PTCL_XI3", G::PARTICLES, T::REAL64, Extent::PTCLS, When::PTCLS_XI3, L(PTCL_XI3)},
    {"PTCL_ELEM", G::PARTICLES, T::INT32, Extent::PTCLS, When::PTCLS, L(PTCL_ELEM)},
    {"PTCL_ID", G::PARTICLES, T::INT32, Extent::PTCLS, When::PTCLS, L(PTCL_ID)},
    {"INJECT_XI1", G::INJECTORS, T::REAL64, Extent::INJECTORS, When::INJECTORS, L(INJECT_XI1)},
    {"INJECT_XI2", G::INJECTORS, T::REAL64, Extent::INJECTORS, When::INJECTORS, L(INJECT_XI2)},
    {"INJECT_XI3", G::INJECTORS, T::REAL64, Extent::INJECTORS, When::INJECTORS, L(INJECT_XI3)},
    {"INJECT_ELEM", G::INJECTORS, T::INT32, Extent::INJECTORS, When::INJECTORS, L(INJECT_ELEM)},
    {"UF_XI1_N1", G::STAGES, T::COMPLEX128, Extent::NODES, When::FOURIER, L(UF_XI1_N1)},
    {"UF_XI2_N1", G::STAGES, T::COMPLEX128, Extent::NODES, When::FOURIER, L(UF_XI2_N1)},
    {"UF_XI3_N1", G::STAGES, T::COMPLEX128, Extent::NODES, When::FOURIER, L(UF_XI3_N1)},
    {"UF_XI1_N2", G::STAGES, T::COMPLEX128, Extent::NODES, When::FOURIER, L(UF_XI1_N2)},
    {"UF_XI2_N2", G::STAGES, T::COMPLEX128, Extent::NODES, When::FOURIER, L(UF_XI2_N2)},
    {"UF_XI3_N2", G::STAGES, T::COMPLEX128, Extent::NODES, When::FOURIER, L(UF_XI3_N2)},
    {"UF_XI1_N3", G::STAGES, T::COMPLEX128, Extent::NODES, When::FOURIER, L(UF_XI1_N3)},
    {"UF_XI2_N3", G::STAGES, T::COMPLEX128, Extent::NODES, When::FOURIER, L(UF_XI2_N3)},
    {"UF_XI3_N3", G::STAGES, T::COMPLEX128, Extent::NODES, When::FOURIER, L(UF_XI3_N3)},
    {"U_XI1_N1", G::STAGES, T::REAL64, Extent::NODES, When::PLAIN, L(U_XI1_N1)},
    {"U_XI2_N1", G::STAGES, T::REAL64, Extent::NODES, When::PLAIN, L(U_XI2_N1)},
    {"U_XI3_N1", G::STAGES, T::REAL64, Extent::NODES, When::PLAIN, L(U_XI3_N1)},
    {"U_XI1_N2", G::STAGES, T::REAL64, Extent::NODES, When::PLAIN, L(U_XI1_N2)},
    {"U_XI2_N2", G::STAGES, T::REAL64, Extent::NODES, When::PLAIN, L(U_XI2_N2)},
    {"U_XI3_N2", G::STAGES, T::REAL64, Extent::NODES, When::PLAIN, L(U_XI3_N2)},
    {"U_XI1_N3", G::STAGES, T::REAL64, Extent::NODES, When::PLAIN, L(U_XI1_N3)},
    {"U_XI2_N3", G::STAGES, T::REAL64, Extent::NODES, When::PLAIN, L(U_XI2_N3)},
    {"U_XI3_N3", G::STAGES, T::REAL64, Extent::NODES, When::PLAIN, L(U_XI3_N3)},
    {"UF_FIELD", G::HISTORY, T::COMPLEX128, Extent::DOF_U, When::FOURIER, L(UF_FIELD)},
    {"UF_FIELD_OLD", G::HISTORY, T::COMPLEX128, Extent::DOF_U, When::FOURIER, L(UF_FIELD_OLD)},
    {"UF_FIELD_OLDER", G::HISTORY, T::COMPLEX128, Extent::DOF_U, When::FOURIER, L(UF_FIELD_OLDER)},
    {"UF_FIELD_OLDEST", G::HISTORY, T::COMPLEX128, Extent::DOF_U, When::FOURIER, L(UF_FIELD_OLDEST)},
    {"VF_FIELD", G::HISTORY, T::COMPLEX128, Extent::DOF_V, When::FOURIER, L(VF_FIELD)},
    {"VF_FIELD_OLD", G::HISTORY, T::COMPLEX128, Extent::DOF_V, When::FOURIER, L(VF_FIELD_OLD)},
    {"VF_FIELD_OLDER", G::HISTORY, T::COMPLEX128, Extent::DOF_V, When::FOURIER, L(VF_FIELD_OLDER)},
    {"VF_FIELD_OLDEST", G::HISTORY, T::COMPLEX128, Extent::DOF_V, When::FOURIER, L(VF_FIELD_OLDEST)},
    {"WF_FIELD", G::HISTORY, T::COMPLEX128, Extent::DOF_W, When::FOURIER, L(WF_FIELD)},
    {"WF_FIELD_OLD", G::HISTORY, T::COMPLEX128, Extent::DOF_W, When::FOURIER, L(WF_FIELD_OLD)},
    {"WF_FIELD_OLDER", G::HISTORY, T::COMPLEX128, Extent::DOF_W, When::FOURIER, L(WF_FIELD_OLDER)},
    {"WF_FIELD_OLDEST", G::HISTORY, T::COMPLEX128, Extent::DOF_W, When::FOURIER, L(WF_FIELD_OLDEST)},
    {"U_FIELD", G::HISTORY, T::REAL64, Extent::DOF_U, When::PLAIN, L(U_FIELD)},
    {"U_FIELD_OLD", G::HISTORY, T::REAL64, Extent::DOF_U, When::PLAIN, L(U_FIELD_OLD)},
    {"U_FIELD_OLDER", G::HISTORY, T::REAL64, Extent::DOF_U, When::PLAIN, L(U_FIELD_OLDER)},
    {"U_FIELD_OLDEST", G::HISTORY, T::REAL64, Extent::DOF_U, When::PLAIN, L(U_FIELD_OLDEST)},
    {"V_FIELD", G::HISTORY, T::REAL64, Extent::DOF_V, When::PLAIN, L(V_FIELD)},
    {"V_FIELD_OLD", G::HISTORY, T::REAL64, Extent::DOF_V, When::PLAIN, L(V_FIELD_OLD)},
    {"V_FIELD_OLDER", G::HISTORY, T::REAL64, Extent::DOF_V, When::PLAIN, L(V_FIELD_OLDER)},
    {"V_FIELD_OLDEST", G::HISTORY, T::REAL64, Extent::DOF_V, When::PLAIN, L(V_FIELD_OLDEST)},
    {"W_FIELD", G::HISTORY, T::REAL64, Extent::DOF_W, When::PLAIN_HEX, L(W_FIELD)},
    {"W_FIELD_OLD", G::HISTORY, T::REAL64, Extent::DOF_W, When::PLAIN_HEX, L(W_FIELD_OLD)},
    {"W_FIELD_OLDER", G::HISTORY, T::REAL64, Extent::DOF_W, When::PLAIN_HEX, L(W_FIELD_OLDER)},
    {"W_FIELD_OLDEST", G::HISTORY, T::REAL64, Extent::DOF_W, When::PLAIN_HEX, L(W_FIELD_OLDEST)},
};
constexpr int NUM_SLOTS = static_cast<int>(sizeof(SLOTS) / sizeof(SLOTS[0]));

bool present(const Slot& s, const PTCL_RESTART_HEADER& h) {
    switch (s.when) {
    case When::PTCLS: return h.NUM_PTCLS >= 1;
    case When::PTCLS_XI3: return h.NUM_PTCLS >= 1 && (h.NDIM == 3 || h.FOURIER_ACTIVE);
    case When::INJECTORS: return h.NUM_INJECTORS >= 1;
    case When::PLAIN: return !h.FOURIER_ACTIVE;
    case When::FOURIER: return h.FOURIER_ACTIVE;
    case When::PLAIN_HEX: return !h.FOURIER_ACTIVE && h.NDIM == 3;
    }
    return false;
}

std::int64_t modes(const PTCL_RESTART_HEADER& h) {
    const std::int64_t m = static_cast<std::int64_t>(h.NPLANES) / 2 + 1;
    return m > 0 ? m : 0;
}

// Rows of a record (entries of a real or integer record).
std::int64_t rows(const Slot& s, const PTCL_RESTART_HEADER& h) {
    std::int64_t r = 0;
    switch (s.extent) {
    case Extent::PTCLS: r = h.NUM_PTCLS; break;
    case Extent::INJECTORS: r = h.NUM_INJECTORS; break;
    case Extent::NODES: r = h.NEL_NODES; break;
    case Extent::DOF_U: r = h.NUMBER_U; break;
    case Extent::DOF_V: r = h.NUMBER_V; break;
    case Extent::DOF_W: r = h.NUMBER_W; break;
    }
    return r > 0 ? r : 0;
}

std::int64_t columns(const Slot& s, const PTCL_RESTART_HEADER& h) {
    return s.type == T::COMPLEX128 ? modes(h) : 1;
}

// The slots of the records present, in file order.
std::vector<int> present_slots(const PTCL_RESTART_HEADER& h) {
    std::vector<int> out;
    for (int k = 0; k < NUM_SLOTS; ++k)
        if (present(SLOTS[k], h)) out.push_back(k);
    return out;
}

// Bytes of a record, or -1 when they do not fit in 63 bits.
std::int64_t record_bytes(const Slot& s, const PTCL_RESTART_HEADER& h) {
    std::int64_t entries = 0, bytes = 0;
    if (__builtin_mul_overflow(rows(s, h), columns(s, h), &entries) ||
        __builtin_mul_overflow(entries, RECORD_ENTRY_BYTES(s.type), &bytes))
        return -1;
    return bytes;
}

bool is_true(std::int32_t v) { return (v & 1) != 0; }

// The xi3 stage rates of planar runs: no particle step fills or reads them,
// so files hold zeros there (or, from older writers, whatever the storage
// held) and a load takes zeros.
bool unused_xi3(const Slot& s, const PTCL_RESTART_HEADER& h) {
    return s.group == G::STAGES && !h.FOURIER_ACTIVE && h.NDIM != 3 && std::string_view(s.name).starts_with("U_XI3");
}

// ---- writing -------------------------------------------------------------------

void put_header(st::Block& b, const PTCL_RESTART_HEADER& h) {
    b.text(MAGIC, 10);
    const std::int32_t values[15] = {h.NDIM,
                                     h.NEL_NODES,
                                     h.NPLANES,
                                     h.FOURIER_ACTIVE ? -1 : 0,
                                     h.NUMBER_U,
                                     h.NUMBER_V,
                                     h.NUMBER_W,
                                     h.NUM_PTCLS,
                                     h.NUM_INJECTORS,
                                     h.SEQ_NUM,
                                     h.INJECTION_ACTIVE ? -1 : 0,
                                     h.INJECT_STEP_COUNTER,
                                     h.TRACK_STEPS,
                                     h.INJECT_STEPS,
                                     h.NUM_STORED_VEL_FIELDS};
    for (std::int32_t v : values) b.i32(v);
}

// The run-state record: the tag, TRACK_STEP_COUNTER, the stream flag and,
// when the stream exists, the length and text of its state.
void put_run_state(st::Block& b) {
    b.text(RUN_TAG, 10);
    b.i32(parameters::TRACK_STEP_COUNTER);
    const std::mt19937* stream = DIFFUSION_STREAM();
    b.i32(stream ? 1 : 0);
    if (!stream) return;
    std::ostringstream text;
    text << *stream;
    const std::string t = text.str();
    b.i32(static_cast<std::int32_t>(t.size()));
    b.text(t.data(), t.size());
}

// Gathers record `slot` of the tracker into buf as little-endian bytes.
// Storage that does not exist with the record's shape gives zeros, and so
// do the xi3 stage rates of planar runs, which no update fills.
void gather(int slot, const PTCL_RESTART_HEADER& h, unsigned char* buf, std::int64_t bytes) {
    const Slot& s = SLOTS[slot];
    const std::int64_t r = rows(s, h), entries = r * columns(s, h);
    if (s.live.integer) {
        const auto& a = *s.live.integer;
        const bool ok = a.is_allocated() && a.size() >= entries;
        for (std::int64_t i = 0; i < entries; ++i) st::put_i32(buf + 4 * i, ok ? a.data()[i] : 0);
    } else if (s.live.real) {
        const auto& a = *s.live.real;
        const bool ok = !unused_xi3(s, h) && a.is_allocated() && a.size() >= entries;
        for (std::int64_t i = 0; i < entries; ++i) st::put_f64(buf + 8 * i, ok ? a.data()[i] : 0.0);
    } else {
        const auto& a = *s.live.modal;
        const bool ok = a.is_allocated() && a.size() == entries && a.ubound(1) - a.lbound(1) + 1 == r;
        for (std::int64_t i = 0; i < entries; ++i) {
            const cplx v = ok ? a.data()[i] : cplx(0.0, 0.0);
            st::put_f64(buf + 16 * i, v.real());
            st::put_f64(buf + 16 * i + 8, v.imag());
        }
    }
    (void)bytes;
}

// ---- loading -------------------------------------------------------------------

// Everything a file holds, read and checked before the tracker changes.
struct Staged {
    PTCL_RESTART_HEADER h;
    // The run-state record, absent from files written before it existed.
    bool run_state = false;
    std::int32_t step_counter = 0;
    bool has_stream = false;
    std::mt19937 stream;
    std::vector<core::Array<int, 1>> integer = std::vector<core::Array<int, 1>>(NUM_SLOTS);
    std::vector<RealLevel> real = std::vector<RealLevel>(NUM_SLOTS);
    std::vector<ModalLevel> modal = std::vector<ModalLevel>(NUM_SLOTS);
};

void scatter(int slot, const PTCL_RESTART_HEADER& h, const unsigned char* buf, Staged& S) {
    const Slot& s = SLOTS[slot];
    const long r = static_cast<long>(rows(s, h));
    const std::int64_t entries = r * columns(s, h);
    if (s.live.integer) {
        auto& a = S.integer[static_cast<size_t>(slot)];
        a.allocate(r);
        for (std::int64_t i = 0; i < entries; ++i) a.data()[i] = st::get_i32(buf + 4 * i);
    } else if (s.live.real) {
        auto& a = S.real[static_cast<size_t>(slot)];
        a.allocate(r);
        for (std::int64_t i = 0; i < entries; ++i) a.data()[i] = st::get_f64(buf + 8 * i);
    } else {
        auto& a = S.modal[static_cast<size_t>(slot)];
        a.allocate(r, static_cast<long>(columns(s, h)));
        for (std::int64_t i = 0; i < entries; ++i)
            a.data()[i] = cplx(st::get_f64(buf + 16 * i), st::get_f64(buf + 16 * i + 8));
    }
}

// Element numbers within the mesh and finite coordinates.
bool positions_sound(const Staged& S) {
    auto elements_in_mesh = [](const core::Array<int, 1>& a) {
        for (long i = 1; i <= a.size(); ++i)
            if (a(i) < 1 || a(i) > mesh::NELEM) return false;
        return true;
    };
    auto finite = [](const RealLevel& a) {
        for (long i = 1; i <= a.size(); ++i)
            if (!std::isfinite(a(i))) return false;
        return true;
    };
    for (int k = 0; k < NUM_SLOTS; ++k) {
        const Slot& s = SLOTS[k];
        if (s.group != G::PARTICLES && s.group != G::INJECTORS) continue;
        if (s.live.integer && std::string_view(s.name).ends_with("_ELEM") &&
            !elements_in_mesh(S.integer[static_cast<size_t>(k)]))
            return false;
        if (s.live.real && !finite(S.real[static_cast<size_t>(k)])) return false;
    }
    return true;
}

// Every velocity rate and history value a finite number (the xi3 stage
// records of planar runs hold the zeros the load put there).
bool velocities_finite(const Staged& S) {
    const PTCL_RESTART_HEADER& h = S.h;
    for (int k : present_slots(h)) {
        const Slot& s = SLOTS[k];
        if (s.group != G::STAGES && s.group != G::HISTORY) continue;
        const auto i = static_cast<size_t>(k);
        if (s.live.real) {
            const RealLevel& a = S.real[i];
            for (long j = 0; j < a.size(); ++j)
                if (!std::isfinite(a.data()[j])) return false;
        } else if (s.live.modal) {
            const ModalLevel& a = S.modal[i];
            for (long j = 0; j < a.size(); ++j)
                if (!std::isfinite(a.data()[j].real()) || !std::isfinite(a.data()[j].imag())) return false;
        }
    }
    return true;
}

// The counters first, then fresh velocity storage, the staged arrays in
// place of the tracker's, and last the adjacency and the time weights.
void commit(Staged& S) {
    const PTCL_RESTART_HEADER& h = S.h;
    NUM_PTCLS = h.NUM_PTCLS;
    NUM_INJECTORS = h.NUM_INJECTORS;
    PTCL_RESTART_SEQ_NUM = h.SEQ_NUM;
    parameters::INJECTION_ACTIVE = h.INJECTION_ACTIVE;
    parameters::INJECT_STEP_COUNTER = h.INJECT_STEP_COUNTER;
    parameters::TRACK_STEPS = h.TRACK_STEPS;
    INJECT_STEPS = h.INJECT_STEPS;
    NUM_STORED_VEL_FIELDS = h.NUM_STORED_VEL_FIELDS;
    ALLOCATE_VEL_FIELD_STORAGE();
    for (int k : present_slots(h)) {
        const Slot& s = SLOTS[k];
        const auto i = static_cast<size_t>(k);
        if (s.live.integer)
            s.live.integer->swap(S.integer[i]);
        else if (s.live.real)
            s.live.real->swap(S.real[i]);
        else
            s.live.modal->swap(S.modal[i]);
    }
    // Planar runs store no third particle coordinate.
    if (h.NUM_PTCLS >= 1 && h.NDIM != 3 && !h.FOURIER_ACTIVE) {
        PTCL_XI3.deallocate();
        PTCL_XI3.allocate(h.NUM_PTCLS);
    }
    // The stepping goes on mid-way between particle steps where the saving
    // run stood, with the random stream where it stood.
    if (S.run_state) {
        parameters::TRACK_STEP_COUNTER = S.step_counter;
        SET_DIFFUSION_STREAM(S.has_stream ? &S.stream : nullptr);
    }
    BUILD_BNDRY_ADJACENCY_INFO();
    BUILD_TEMPORAL_INTERP_COEFFS();
}

const char* const REPORT_LABELS[7] = {
    "         Dimension of spectral-element mesh = ", "         Nodes/element * number of elements = ",
    "         Number of Fourier planes (SE-Fourier 3D) = ", "         SE-Fourier 3D computation active? = ",
    "         Number of global velocity modes = ",      "         Number of global velocity modes = ",
    "         Number of global velocity modes = "};
const char* const REPORT_NAMES[7] = {"Ndimension", "Nelemental", "Nfourier_planes", "isFourier3D",
                                     "Nglobal_u",  "Nglobal_v",  "Nglobal_w"};

// The report of the seven run parameters; false on any mismatch.
bool parameters_match(const PTCL_RESTART_HEADER& file, const PTCL_RESTART_HEADER& run) {
    core::out_line("       Parameter values in file:");
    const std::int32_t fv[7] = {file.NDIM,     file.NEL_NODES, file.NPLANES, file.FOURIER_ACTIVE ? 1 : 0,
                                file.NUMBER_U, file.NUMBER_V,  file.NUMBER_W};
    const std::int32_t rv[7] = {run.NDIM,     run.NEL_NODES, run.NPLANES, run.FOURIER_ACTIVE ? 1 : 0,
                                run.NUMBER_U, run.NUMBER_V,  run.NUMBER_W};
    bool match = true;
    for (int k = 0; k < 7; ++k) {
        const std::string shown = k == 3 ? (fv[k] != 0 ? "YES" : "NO ") : std::to_string(fv[k]);
        core::out_line(REPORT_LABELS[k] + shown);
        if (fv[k] != rv[k]) {
            core::out_line(std::string("         ***** Error! Mismatch in \"") + REPORT_NAMES[k] +
                           "\" parameter between restart file and this simulation. *****");
            match = false;
        }
    }
    return match;
}

// Reads exactly n bytes; false when the stream ends first.
bool read_exact(std::FILE* f, unsigned char* p, std::size_t n) {
    return n == 0 || std::fread(p, 1, n, f) == n;
}

// Reads the run-state record, which fills the rest of the file (BYTES
// bytes); false when it is not one.
bool read_run_state(std::FILE* f, std::int64_t bytes, Staged& S) {
    unsigned char head[18];
    if (bytes < 18 || !read_exact(f, head, 18) || std::string_view(reinterpret_cast<char*>(head), 10) != RUN_TAG)
        return false;
    S.step_counter = st::get_i32(head + 10);
    const std::int32_t flag = st::get_i32(head + 14);
    if (S.step_counter < 0 || S.step_counter > S.h.TRACK_STEPS || (flag != 0 && flag != 1)) return false;
    S.has_stream = flag == 1;
    if (!S.has_stream) {
        S.run_state = bytes == 18;
        return S.run_state;
    }
    unsigned char len[4];
    if (bytes < 22 || !read_exact(f, len, 4)) return false;
    const std::int32_t L = st::get_i32(len);
    if (L < 1 || L > MAX_STREAM_TEXT || bytes != 22 + static_cast<std::int64_t>(L)) return false;
    std::string text(static_cast<size_t>(L), '\0');
    if (!read_exact(f, reinterpret_cast<unsigned char*>(text.data()), text.size())) return false;
    std::istringstream in(text);
    in >> S.stream;
    if (in.fail()) return false;
    in >> std::ws;
    if (!in.eof()) return false;
    S.run_state = true;
    return true;
}

// Reads and checks the file on the open stream into S; prints the report
// and the refusal line.  True when S holds a sound image of the tracker.
bool read_file(std::FILE* f, std::int64_t length, const std::string& name, Staged& S) {
    const std::string corrupt =
        "     Error! Particle restart file " + name + " is truncated or corrupt. \"TRACK LOAD\" routine terminating.";
    const std::string incompatible =
        "     Error reading file header! File is incompatible with current restart file format.";
    unsigned char head[PTCL_RESTART_HEADER_BYTES];
    if (length < 10 || !read_exact(f, head, 10) || std::string_view(reinterpret_cast<char*>(head), 7) != "#!TPTCL") {
        core::out_line(incompatible);
        return false;
    }
    int version = 0;
    for (int k = 7; k < 10; ++k) {
        if (head[k] < '0' || head[k] > '9') {
            core::out_line(incompatible);
            return false;
        }
        version = 10 * version + (head[k] - '0');
    }
    core::out_line("       Tarno particle transport restart file version " + std::to_string(version) +
                   " detected. Reading contents...");
    if (version != 1) {
        core::out_line(incompatible);
        return false;
    }
    if (length < 38 || !read_exact(f, head + 10, 28)) {
        core::out_line(corrupt);
        return false;
    }
    auto value = [&head](int k) { return st::get_i32(head + 10 + 4 * (k - 1)); };
    PTCL_RESTART_HEADER& h = S.h;
    h.NDIM = value(1);
    h.NEL_NODES = value(2);
    h.NPLANES = value(3);
    h.FOURIER_ACTIVE = is_true(value(4));
    h.NUMBER_U = value(5);
    h.NUMBER_V = value(6);
    h.NUMBER_W = value(7);
    if (!parameters_match(h, CURRENT_RESTART_HEADER())) return false;

    if (length < PTCL_RESTART_HEADER_BYTES || !read_exact(f, head + 38, 32)) {
        core::out_line(corrupt);
        return false;
    }
    h.NUM_PTCLS = value(8);
    h.NUM_INJECTORS = value(9);
    h.SEQ_NUM = value(10);
    h.INJECTION_ACTIVE = is_true(value(11));
    h.INJECT_STEP_COUNTER = value(12);
    h.TRACK_STEPS = value(13);
    h.INJECT_STEPS = value(14);
    h.NUM_STORED_VEL_FIELDS = value(15);
    if (h.NUM_PTCLS < 0 || h.NUM_INJECTORS < 0 || h.SEQ_NUM < 1 || h.TRACK_STEPS < 1 ||
        h.NUM_STORED_VEL_FIELDS < 0 || h.NUM_STORED_VEL_FIELDS > 3 || RESTART_FILE_BYTES(h) < 0 ||
        RESTART_FILE_BYTES(h) > length) {
        core::out_line(corrupt);
        return false;
    }

    // Every record's length is now bounded by the file's.
    std::int64_t largest = 0;
    const std::vector<int> slots = present_slots(h);
    for (int k : slots) largest = std::max(largest, record_bytes(SLOTS[k], h));
    std::vector<unsigned char> buf(static_cast<size_t>(largest));
    for (int k : slots) {
        if (!read_exact(f, buf.data(), static_cast<size_t>(record_bytes(SLOTS[k], h)))) {
            core::out_line(corrupt);
            return false;
        }
        scatter(k, h, buf.data(), S);
        if (unused_xi3(SLOTS[k], h)) S.real[static_cast<size_t>(k)].fill(0.0);
    }
    // A file written before the run-state record existed ends here.
    const std::int64_t rest = length - RESTART_FILE_BYTES(h);
    if (rest > 0 && !read_run_state(f, rest, S)) {
        core::out_line(corrupt);
        return false;
    }
    if (!positions_sound(S)) {
        core::out_line(corrupt);
        return false;
    }
    if (!velocities_finite(S)) {
        core::out_line("     Error! Particle restart file " + name +
                       " holds velocities that are not finite numbers. \"TRACK LOAD\" routine terminating.");
        return false;
    }
    return true;
}

} // namespace

// ---- layout ----------------------------------------------------------------------

std::int64_t RECORD_ENTRY_BYTES(PtclRecordType t) {
    switch (t) {
    case T::INT32: return 4;
    case T::REAL64: return 8;
    case T::COMPLEX128: return 16;
    }
    return 0;
}

std::vector<PTCL_RECORD> RESTART_RECORDS(const PTCL_RESTART_HEADER& h) {
    std::vector<PTCL_RECORD> out;
    for (int k : present_slots(h)) {
        const Slot& s = SLOTS[k];
        std::int64_t entries = 0;
        if (__builtin_mul_overflow(rows(s, h), columns(s, h), &entries)) entries = -1;
        out.push_back({s.name, s.group, s.type, entries});
    }
    return out;
}

std::int64_t RESTART_FILE_BYTES(const PTCL_RESTART_HEADER& h) {
    std::int64_t total = PTCL_RESTART_HEADER_BYTES;
    for (int k : present_slots(h)) {
        const std::int64_t b = record_bytes(SLOTS[k], h);
        if (b < 0 || __builtin_add_overflow(total, b, &total)) return -1;
    }
    return total;
}

PTCL_RESTART_HEADER CURRENT_RESTART_HEADER() {
    PTCL_RESTART_HEADER h;
    h.NDIM = mesh::NDIM;
    h.NEL_NODES = mesh::NEL_NODES;
    h.NPLANES = parameters::NPLANES;
    h.FOURIER_ACTIVE = parameters::FOURIER_ACTIVE;
    h.NUMBER_U = mesh::NUMBER_U;
    h.NUMBER_V = mesh::NUMBER_V;
    h.NUMBER_W = mesh::NUMBER_W;
    h.NUM_PTCLS = NUM_PTCLS;
    h.NUM_INJECTORS = NUM_INJECTORS;
    h.SEQ_NUM = PTCL_RESTART_SEQ_NUM;
    h.INJECTION_ACTIVE = parameters::INJECTION_ACTIVE;
    h.INJECT_STEP_COUNTER = parameters::INJECT_STEP_COUNTER;
    h.TRACK_STEPS = parameters::TRACK_STEPS;
    h.INJECT_STEPS = INJECT_STEPS;
    h.NUM_STORED_VEL_FIELDS = NUM_STORED_VEL_FIELDS;
    return h;
}

// ---- save --------------------------------------------------------------------------

void TRACK_RESTART_FILE_SAVE(const std::string& FILENAME, bool SEQ_FLAG) {
    std::string name = core::trim(FILENAME);
    if (SEQ_FLAG) {
        name = core::trim(io::ADD_STRING_BEFORE_EXTENSION(
            name, "_" + io::INT_TO_STR_LEADING_ZEROS(4, PTCL_RESTART_SEQ_NUM)));
        if (PTCL_RESTART_SEQ_NUM < std::numeric_limits<int>::max()) ++PTCL_RESTART_SEQ_NUM;
    }
    const PTCL_RESTART_HEADER h = CURRENT_RESTART_HEADER();

    int SAVE_FILE_UNIT = 1;
    io::FIND_IO(SAVE_FILE_UNIT);
    if (!core::unit_open_write(SAVE_FILE_UNIT, name, true, core::FileKind::PARTICLE_RESTART)) {
        core::out_line("     Error! Error opening file " + name + ". \"TRACK SAVE\" routine terminating.");
        return;
    }
    core::unit_mark_partial(SAVE_FILE_UNIT);
    std::FILE* f = core::unit_stream(SAVE_FILE_UNIT);

    st::Block head;
    put_header(head, h);
    bool ok = head.write(f);

    // One gather buffer for the whole call, as long as the longest record.
    const std::vector<int> slots = present_slots(h);
    std::int64_t largest = 0;
    for (int k : slots) largest = std::max(largest, record_bytes(SLOTS[k], h));
    std::vector<unsigned char> buf;
    if (ok) buf.resize(static_cast<size_t>(largest));
    for (int k : slots) {
        if (!ok) break;
        const std::int64_t bytes = record_bytes(SLOTS[k], h);
        gather(k, h, buf.data(), bytes);
        ok = bytes == 0 || std::fwrite(buf.data(), 1, static_cast<size_t>(bytes), f) == static_cast<size_t>(bytes);
    }
    if (ok) {
        st::Block run;
        put_run_state(run);
        ok = run.write(f);
    }
    ok = ok && std::fflush(f) == 0 && !std::ferror(f);
    if (ok)
        ok = core::unit_close(SAVE_FILE_UNIT);
    else
        core::unit_discard(SAVE_FILE_UNIT);
    if (!ok) {
        core::out_line("     Error! Error writing file " + name + ". \"TRACK SAVE\" routine terminating.");
    }
}

// ---- load --------------------------------------------------------------------------

bool TRACK_RESTART_FILE_LOAD(const std::string& FILENAME) {
    core::out_line("     Loading particle transport restart file...");
    const std::string name = core::trim(FILENAME);
    std::error_code ec;
    int LOAD_FILE_UNIT = 1;
    io::FIND_IO(LOAD_FILE_UNIT);
    if (name.empty() || name.find('\0') != std::string::npos || std::filesystem::is_directory(name, ec) ||
        !core::unit_open_read(LOAD_FILE_UNIT, name, true)) {
        core::out_line("     Error! Error opening file " + name + ". \"TRACK LOAD\" routine terminating.");
        return false;
    }
    std::FILE* f = core::unit_stream(LOAD_FILE_UNIT);
    std::int64_t length = -1;
    if (::fseeko(f, 0, SEEK_END) == 0) length = ::ftello(f);
    if (length < 0 || ::fseeko(f, 0, SEEK_SET) != 0) length = -1;

    Staged S;
    bool ok = false;
    if (length < 0) {
        core::out_line("     Error! Error opening file " + name + ". \"TRACK LOAD\" routine terminating.");
    } else {
        ok = read_file(f, length, name, S);
    }
    core::unit_close(LOAD_FILE_UNIT);
    if (ok) commit(S);
    return ok;
}

} // namespace ptcl_tracking
