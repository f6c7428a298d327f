// Helpers of the restart-file tests: an independent encoder and parser of the
// tagged restart layout, written from the layout alone; cases started up
// in-process in a temporary working folder; the run's flow state captured for
// before/after comparisons; perturbation and Fourier histories made here and
// handed to the restart module.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "app/cmd_interface.hpp"
#include "core/parameters.hpp"
#include "config/config_support.hpp"
#include "core/units.hpp"
#include "input/io.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/geometry.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "output/saveload.hpp"
#include "timeint/ti_vect.hpp"

namespace restart_test {

using Bytes = std::vector<unsigned char>;
using Lines = std::vector<std::string>;
using cplx = std::complex<double>;

inline Lines split_lines(const std::string& out) { return cfgtest::split_lines(out); }

// ---- the layout, independently -----------------------------------------------------

struct Record {
    int FIELD_ID = 1;
    // parameter record
    int WHICHPARAM = 0;
    double real_value = 0.0;
    int int_value = 0;
    // data record
    int WHICHVAR = 0, VARTYPE = 0, VARTIME = 3, VARPLANE = 1;
    std::optional<int> length;   // VARARRAYLENGTH when it differs from the values' count
    std::vector<double> values;  // VARTYPE 0, 1: one double each; 2: real, imaginary pairs

    int count() const {
        if (length) return *length;
        return static_cast<int>(VARTYPE == 2 ? values.size() / 2 : values.size());
    }
};

inline Record param(int which, double v) {
    Record r;
    r.FIELD_ID = 0;
    r.WHICHPARAM = which;
    r.real_value = v;
    r.int_value = static_cast<int>(v);
    return r;
}
inline Record data(int whichvar, int vartype, int vartime, int varplane, std::vector<double> values) {
    Record r;
    r.WHICHVAR = whichvar;
    r.VARTYPE = vartype;
    r.VARTIME = vartime;
    r.VARPLANE = varplane;
    r.values = std::move(values);
    return r;
}

struct TaggedFile {
    std::string magic = "#!TARNO002";
    std::optional<int> num_fields;  // when it differs from the record count
    std::vector<Record> records;
};

inline void put32(Bytes& b, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int k = 0; k < 4; ++k) b.push_back(static_cast<unsigned char>((u >> (8 * k)) & 0xFF));
}
inline void put64(Bytes& b, double v) {
    const auto u = std::bit_cast<std::uint64_t>(v);
    for (int k = 0; k < 8; ++k) b.push_back(static_cast<unsigned char>((u >> (8 * k)) & 0xFF));
}
inline std::int32_t get32(const Bytes& b, size_t at) {
    std::uint32_t u = 0;
    for (int k = 0; k < 4; ++k) u |= static_cast<std::uint32_t>(b.at(at + k)) << (8 * k);
    return static_cast<std::int32_t>(u);
}
inline double get64(const Bytes& b, size_t at) {
    std::uint64_t u = 0;
    for (int k = 0; k < 8; ++k) u |= static_cast<std::uint64_t>(b.at(at + k)) << (8 * k);
    return std::bit_cast<double>(u);
}

inline Bytes encode(const TaggedFile& f) {
    Bytes b(f.magic.begin(), f.magic.end());
    put32(b, f.num_fields ? *f.num_fields : static_cast<int>(f.records.size()));
    for (const Record& r : f.records) {
        put32(b, r.FIELD_ID);
        if (r.FIELD_ID == 0) {
            put32(b, r.WHICHPARAM);
            if (r.WHICHPARAM >= 0 && r.WHICHPARAM <= 2)
                put64(b, r.real_value);
            else
                put32(b, r.int_value);
        } else if (r.FIELD_ID == 1) {
            for (int v : {r.WHICHVAR, r.VARTYPE, r.VARTIME, r.VARPLANE, r.count()}) put32(b, v);
            for (double v : r.values) put64(b, v);
        }
    }
    return b;
}

// Parses a file of the layout; fails the test (and returns what it has) on
// anything the layout does not allow.
inline TaggedFile parse(const Bytes& b) {
    TaggedFile f;
    EXPECT_GE(b.size(), 14u);
    if (b.size() < 14) return f;
    f.magic.assign(b.begin(), b.begin() + 10);
    const int n = get32(b, 10);
    size_t at = 14;
    for (int i = 0; i < n; ++i) {
        Record r;
        r.FIELD_ID = get32(b, at);
        at += 4;
        if (r.FIELD_ID == 0) {
            r.WHICHPARAM = get32(b, at);
            at += 4;
            if (r.WHICHPARAM <= 2) {
                r.real_value = get64(b, at);
                at += 8;
            } else {
                r.int_value = get32(b, at);
                at += 4;
            }
        } else {
            EXPECT_EQ(r.FIELD_ID, 1);
            r.WHICHVAR = get32(b, at);
            r.VARTYPE = get32(b, at + 4);
            r.VARTIME = get32(b, at + 8);
            r.VARPLANE = get32(b, at + 12);
            const int len = get32(b, at + 16);
            at += 20;
            const int per = r.VARTYPE == 2 ? 2 : 1;
            for (long k = 0; k < static_cast<long>(len) * per; ++k, at += 8) r.values.push_back(get64(b, at));
        }
        f.records.push_back(r);
    }
    EXPECT_EQ(at, b.size()) << "bytes after the last record";
    return f;
}

inline Bytes read_file(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}
inline void write_file(const std::string& name, const Bytes& b) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// ---- meshes and cases ---------------------------------------------------------------

// A rectangle [0, nx] x [0, ny] of unit squares, vertex (i, j) numbered
// 1 + i + j (nx + 1), elements row by row, counter-clockwise; sides on
// x = 0 carry tag 1, on y = 0 and y = ny tag 2, on x = nx tag 3.
inline std::string rectangle_mesh(int nx, int ny) {
    std::string s = std::to_string((nx + 1) * (ny + 1)) + "\n";
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i)
            s += std::to_string(i) + " " + std::to_string(j) + " " + std::to_string(1 + i + j * (nx + 1)) + "\n";
    s += std::to_string(nx * ny) + "\n";
    int e = 0;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            const int v1 = 1 + i + j * (nx + 1);
            const int b1 = j == 0 ? 2 : 0, b2 = i == nx - 1 ? 3 : 0, b3 = j == ny - 1 ? 2 : 0, b4 = i == 0 ? 1 : 0;
            s += std::to_string(++e) + " " + std::to_string(v1) + " " + std::to_string(v1 + 1) + " " +
                 std::to_string(v1 + nx + 2) + " " + std::to_string(v1 + nx + 1) + " " + std::to_string(b1) + " " +
                 std::to_string(b2) + " " + std::to_string(b3) + " " + std::to_string(b4) + " 1\n";
        }
    return s;
}

// The configuration of the rectangle cases: inflow on tag 1, walls on 2,
// outflow on 3, with extra statements.
inline std::string rectangle_cfg(int n, const std::string& extra = "") {
    return "mesh_file rect.msh\ngvar_n " + std::to_string(n) +
           "\nbtag 1 vel 1 'y*(1-y)' 0.0\nbtag 2 vel 1 0.0 0.0\nbtag 3 p 1 0.0\n" + extra;
}

// The run's arrays back to a plain run without perturbation or Fourier
// fields; the restart module's own state released.
inline void reset_run() {
    using namespace parameters;
    TIME = 0.0;
    DT = 0.005;
    RKV = 100.0;
    IS_INITIALISED = false;
    FIELDS_LOADED = false;
    SCALAR_LOADED = false;
    WVEL_ACTIVE = false;
    PERT_ACTIVE = false;
    FOURIER_ACTIVE = false;
    NPERT = 0;
    NPLANES = 1;
    ISFLOQLOADED.deallocate();
    ISFLOQSCALARLOADED.deallocate();
    saveload::FILE_SEQ_NUM_SAVE.deallocate();
    using namespace ti_vect;
    for (auto* a : {&U_G3, &U_G2, &U_G1, &U_G0, &V_G3, &V_G2, &V_G1, &V_G0, &W_G3, &W_G2, &W_G1, &W_G0, &S_G3,
                    &S_G2, &S_G1, &S_G0, &P_G, &DUDX_EL3, &DUDY_EL3, &DVDX_EL3, &DVDY_EL3, &DWDX_EL3, &DWDY_EL3})
        a->deallocate();
    saveload::FLOW_ARRAY_SET& A = saveload::FLOW_ARRAYS();
    for (int v = 0; v < 5; ++v)
        for (int l = 0; l < 4; ++l) {
            A.PERT[v][l] = nullptr;
            A.PERT_IMAG[v][l] = nullptr;
            A.FOURIER[v][l] = nullptr;
        }
}

// A case started up in-process (configuration and mesh read, every start-up
// structure built, flow vectors allocated) in a temporary working folder.
class Case {
public:
    Case(const std::string& mesh_text, const std::string& cfg) {
        reset_run();
        cfgtest::reset_start_up_state();
        dir_.write("rect.msh", mesh_text);
        dir_.write("tarno.cfg", cfg);
        testing::internal::CaptureStdout();
        mesh::GET_CFG_INFO();
        testing::internal::GetCapturedStdout();
    }
    ~Case() { reset_run(); }
    void write(const std::string& name, const std::string& text) const { dir_.write(name, text); }

private:
    cfgtest::WorkDir dir_;
};

// Runs one command line through the dispatch table in the working folder and
// returns its output.
inline std::string command(const std::string& line) {
    const std::string file = "restart_test_command.txt";
    {
        std::ofstream out(file);
        out << line << "\n";
    }
    int unit = 1;
    io::FIND_IO(unit);
    EXPECT_TRUE(core::unit_open_read(unit, file));
    bool eof = false;
    io::READ_LINE(unit, eof);
    testing::internal::CaptureStdout();
    std::string word;
    io::READL(word, 80);
    auto handler = cmd_interface::find_command(word);
    EXPECT_NE(handler, nullptr) << word;
    if (handler) handler();
    core::unit_close(unit);
    std::filesystem::remove(file);
    return testing::internal::GetCapturedStdout();
}

// Output of a call, captured.
template <typename F>
std::string captured(F&& f) {
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

// ---- the flow state ---------------------------------------------------------------

// Fills every allocated base history with distinct values: level l of
// variable v at dof d holds v*1000 + l*100 + d/7 (exact binary fractions are
// not needed: the values only have to differ).
inline void fill_distinct_base() {
    saveload::FLOW_ARRAY_SET& A = saveload::FLOW_ARRAYS();
    for (int v = 0; v < 5; ++v)
        for (int l = 0; l < 4; ++l) {
            core::Array<double, 1>* a = A.BASE[v][l];
            if (!a || !a->is_allocated()) continue;
            for (long d = 1; d <= a->size(); ++d) (*a)(d) = v * 1000.0 + l * 100.0 + d / 7.0;
        }
}

// Bits of everything a load may change.
struct FlowState {
    double time, dt, rkv;
    bool fields_loaded, scalar_loaded;
    std::vector<std::vector<std::uint64_t>> arrays;
    std::vector<bool> floq_loaded, floq_scalar_loaded;
    bool operator==(const FlowState&) const = default;
};
inline std::vector<std::uint64_t> bits_of(const double* p, long n) {
    std::vector<std::uint64_t> v;
    for (long k = 0; k < n; ++k) v.push_back(std::bit_cast<std::uint64_t>(p[k]));
    return v;
}
inline FlowState flow_state() {
    using namespace parameters;
    FlowState s{TIME, DT, RKV, FIELDS_LOADED, SCALAR_LOADED, {}, {}, {}};
    const saveload::FLOW_ARRAY_SET& A = saveload::FLOW_ARRAYS();
    for (int v = 0; v < 5; ++v)
        for (int l = 0; l < 4; ++l) {
            if (const auto* a = A.BASE[v][l]) s.arrays.push_back(bits_of(a->data(), a->is_allocated() ? a->size() : 0));
            if (const auto* a = A.PERT[v][l]) s.arrays.push_back(bits_of(a->data(), a->is_allocated() ? a->size() : 0));
            if (const auto* a = A.PERT_IMAG[v][l])
                s.arrays.push_back(bits_of(a->data(), a->is_allocated() ? a->size() : 0));
            if (const auto* a = A.FOURIER[v][l])
                s.arrays.push_back(bits_of(reinterpret_cast<const double*>(a->data()),
                                           a->is_allocated() ? 2 * a->size() : 0));
        }
    for (long k = 1; ISFLOQLOADED.is_allocated() && k <= ISFLOQLOADED.size(); ++k)
        s.floq_loaded.push_back(ISFLOQLOADED(k));
    for (long k = 1; ISFLOQSCALARLOADED.is_allocated() && k <= ISFLOQSCALARLOADED.size(); ++k)
        s.floq_scalar_loaded.push_back(ISFLOQSCALARLOADED(k));
    return s;
}

// ---- loads ----------------------------------------------------------------------------

struct LoadResult {
    int status = 0;
    bool loaded = false;
    Lines lines;
};
inline LoadResult load(const std::string& name, int field = 0, double scale = 1.0, bool replace = true) {
    LoadResult r;
    r.lines = split_lines(captured([&] { r.loaded = saveload::LOAD_NEW(name, field, scale, replace, false, r.status); }));
    return r;
}

// The pass lines of a load of n records.
inline Lines pass_lines(int pass, int n) {
    Lines l;
    for (int i = 1; i <= n; ++i)
        l.push_back(std::string("+    Pass ") + (pass == 1 ? "1 - Checking" : "2 - Reading") +
                    " data fields: " + io::NEAT_REAL_NUMBER(i * 100.0 / n, 2, true) + "% complete     ");
    return l;
}

// ---- perturbation and Fourier histories made by the tests ------------------------

// Histories (dof, column) of every variable and level, real and imaginary
// parts, handed to the restart module.  Without the third velocity component
// the imaginary parts of u, v, p, s and the real part of w have no rows.
struct PertFields {
    core::Array<double, 2> re[5][4], im[5][4];
    explicit PertFields(int npert, bool wvel) {
        saveload::FLOW_ARRAY_SET& A = saveload::FLOW_ARRAYS();
        const int rows[5] = {mesh::NUMBER_U, mesh::NUMBER_V, mesh::NUMBER_W, mesh::NUMBER_P, mesh::NUMBER_S};
        for (int v = 0; v < 5; ++v)
            for (int l = 0; l < 4; ++l) {
                if (v == 3 && l != 3) continue;
                re[v][l].allocate(wvel || v != 2 ? rows[v] : 0, npert);
                im[v][l].allocate(wvel || v == 2 ? rows[v] : 0, npert);
                for (long k = 0; k < re[v][l].size(); ++k) re[v][l].data()[k] = 1.0 + v + 0.25 * l + k / 8.0;
                for (long k = 0; k < im[v][l].size(); ++k) im[v][l].data()[k] = -2.0 - v - 0.5 * l - k / 16.0;
                A.PERT[v][l] = &re[v][l];
                A.PERT_IMAG[v][l] = &im[v][l];
            }
        parameters::NPERT = npert;
        parameters::PERT_ACTIVE = true;
        parameters::ISFLOQLOADED.deallocate();
        parameters::ISFLOQLOADED.allocate(npert);
        parameters::ISFLOQLOADED.fill(false);
        parameters::ISFLOQSCALARLOADED.deallocate();
        if (parameters::SCALAR_ACTIVE) {
            parameters::ISFLOQSCALARLOADED.allocate(npert);
            parameters::ISFLOQSCALARLOADED.fill(false);
        }
    }
    ~PertFields() {
        saveload::FLOW_ARRAY_SET& A = saveload::FLOW_ARRAYS();
        for (int v = 0; v < 5; ++v)
            for (int l = 0; l < 4; ++l)
                if (A.PERT[v][l] == &re[v][l]) A.PERT[v][l] = A.PERT_IMAG[v][l] = nullptr;
        parameters::NPERT = 0;
        parameters::PERT_ACTIVE = false;
    }
    PertFields(const PertFields&) = delete;
    PertFields& operator=(const PertFields&) = delete;
};

// Fourier histories (dof, mode + 1) of every variable and level.
struct FourierFields {
    core::Array<cplx, 2> f[5][4];
    explicit FourierFields(int nplanes, bool allocate = true) {
        saveload::FLOW_ARRAY_SET& A = saveload::FLOW_ARRAYS();
        const int rows[5] = {mesh::NUMBER_U, mesh::NUMBER_V, mesh::NUMBER_W, mesh::NUMBER_P, mesh::NUMBER_S};
        for (int v = 0; v < 5; ++v)
            for (int l = 0; l < 4; ++l) {
                if (v == 3 && l != 3) continue;
                if (allocate) {
                    f[v][l].allocate(rows[v], nplanes / 2 + 1);
                    for (long k = 0; k < f[v][l].size(); ++k)
                        f[v][l].data()[k] = cplx(3.0 + v + 0.125 * l + k / 4.0, 5.0 - v - k / 32.0);
                }
                A.FOURIER[v][l] = &f[v][l];
            }
        parameters::FOURIER_ACTIVE = true;
        parameters::NPLANES = nplanes;
    }
    ~FourierFields() {
        saveload::FLOW_ARRAY_SET& A = saveload::FLOW_ARRAYS();
        for (int v = 0; v < 5; ++v)
            for (int l = 0; l < 4; ++l)
                if (A.FOURIER[v][l] == &f[v][l]) A.FOURIER[v][l] = nullptr;
        parameters::FOURIER_ACTIVE = false;
        parameters::NPLANES = 1;
    }
    FourierFields(const FourierFields&) = delete;
    FourierFields& operator=(const FourierFields&) = delete;
};

// The values of a record as the writer gathers them: entry (e-1)*NPEREL + j
// from dof GLOBAL_NUMBER_x(j, e) of the source.
inline std::vector<double> gathered(const core::Array<int, 2>& gnum, const std::function<double(int)>& value) {
    std::vector<double> out;
    for (int e = 1; e <= mesh::NELEM; ++e)
        for (int j = 1; j <= mesh::NPEREL; ++j) out.push_back(value(gnum(j, e)));
    return out;
}

} // namespace restart_test
