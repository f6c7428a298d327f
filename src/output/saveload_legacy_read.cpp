// LOAD_FIELD: the reader of the legacy restart file.  The header is checked,
// the records that the run expects are read whole, and only then are they
// brought to the current element order and placed in the fields.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/console.hpp"
#include "core/parameters.hpp"
#include "core/text.hpp"
#include "core/safe_file.hpp"
#include "core/units.hpp"
#include "input/io.hpp"
#include "mesh/elem_num.hpp"
#include "mesh/geometry.hpp"
#include "mesh/geometry3d.hpp"
#include "mesh/gll.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "output/saveload.hpp"
#include "output/saveload_internal.hpp"
#include "output/saveload_stream.hpp"

namespace saveload {
namespace {

using Real1 = core::Array<double, 1>;
using Real2 = core::Array<double, 2>;
using Cmplx2 = core::Array<cplx, 2>;

const char* const MISMATCH =
    "     Error! File data does not match current mesh configuration. File load aborted.";

// The open file with its size: every read is checked against what is left.
class LegacyIn {
public:
    LegacyIn(std::FILE* f, std::int64_t size) : f_(f), size_(size) {}
    std::int64_t left() const { return size_ - pos_; }
    bool i32(int& v) {
        if (!bytes(4)) return false;
        v = stream::get_i32(buf_.data());
        return true;
    }
    bool f64(double& v) {
        if (!bytes(8)) return false;
        v = stream::get_f64(buf_.data());
        return true;
    }
    // n doubles into a(1..n), or n complex values into column `col` of a.
    bool reals(Real1& a, long n) {
        return chunks(n, 8, [&](long k, const unsigned char* p) { a(k) = stream::get_f64(p); });
    }
    bool complexes(Cmplx2& a, int col, long n) {
        return chunks(n, 16, [&](long k, const unsigned char* p) {
            a(k, col) = cplx(stream::get_f64(p), stream::get_f64(p + 8));
        });
    }
    bool skip(std::int64_t n) {
        if (n > left() || std::fseek(f_, static_cast<long>(n), SEEK_CUR) != 0) return false;
        pos_ += n;
        return true;
    }

private:
    bool bytes(std::size_t n) {
        if (static_cast<std::int64_t>(n) > left() || !stream::read_bytes(f_, buf_, n)) return false;
        pos_ += static_cast<std::int64_t>(n);
        return true;
    }
    template <typename F>
    bool chunks(long n, long width, F&& put) {
        constexpr long CHUNK = 8192;
        for (long k0 = 0; k0 < n; k0 += CHUNK) {
            const long m = std::min(CHUNK, n - k0);
            if (!bytes(static_cast<std::size_t>(m * width))) return false;
            for (long k = 0; k < m; ++k) put(k0 + k + 1, buf_.data() + k * width);
        }
        return true;
    }
    std::FILE* f_;
    std::int64_t size_;
    std::int64_t pos_ = 0;
    std::vector<unsigned char> buf_;
};

const core::Array<int, 2>& numbering_of(int var) {
    switch (var) {
    case 0: return mesh::GLOBAL_NUMBER_U;
    case 1: return mesh::GLOBAL_NUMBER_V;
    case 2: return mesh::GLOBAL_NUMBER_W;
    default: return mesh::GLOBAL_NUMBER_P;
    }
}
int rows_of(int var) {
    switch (var) {
    case 0: return mesh::NUMBER_U;
    case 1: return mesh::NUMBER_V;
    case 2: return mesh::NUMBER_W;
    default: return mesh::NUMBER_P;
    }
}

// The records of the element-node form, in file order.  Slot s holds
// variable VAR[s] (0 u, 1 v, 2 w, 3 p, 5.. coordinates) at level LEVEL[s];
// slots 13..21 are the complementary parts of a perturbation field.
enum Slot { X, Y, Z, U3, V3, W3, P, U2, V2, W2, U1, V1, W1, U3I, V3I, W3I, U2I, V2I, W2I, U1I, V1I, W1I, SLOTS };
constexpr int VAR[SLOTS] = {5, 6, 7, 0, 1, 2, 3, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2};
constexpr int LEVEL[SLOTS] = {0, 0, 0, 3, 3, 3, 3, 2, 2, 2, 1, 1, 1, 3, 3, 3, 2, 2, 2, 1, 1, 1};

bool column_fits(const Real2* a, long rows, int column) {
    return a && a->is_allocated() && a->lbound(1) <= 1 && a->ubound(1) >= rows && a->lbound(2) <= column &&
           a->ubound(2) >= column;
}
bool modes_fit(const Cmplx2* a, long rows, int modes) {
    return a && a->is_allocated() && a->lbound(1) == 1 && a->extent(1) == rows && a->lbound(2) == 1 &&
           a->extent(2) == modes;
}

// The perturbation history of a slot: the first set holds the real parts of
// u, v, p and the imaginary part of w, the complementary set the others.
Real2* pert_target(int slot) {
    const FLOW_ARRAY_SET& A = FLOW_ARRAYS();
    const int var = VAR[slot], level = LEVEL[slot];
    const bool complementary = slot >= U3I;
    const bool imaginary = complementary ? var != 2 : var == 2;
    return imaginary ? A.PERT_IMAG[var][level] : A.PERT[var][level];
}

// value(j, e) at every element node, written through the variable's
// numbering in element order: at a shared degree of freedom the highest
// element (and its highest local node) stands.
template <typename F>
void scatter(int var, F&& write) {
    const core::Array<int, 2>& g = numbering_of(var);
    for (int e = 1; e <= mesh::NELEM; ++e)
        for (int j = 1; j <= mesh::NPEREL; ++j) write(g(j, e), static_cast<long>(e - 1) * mesh::NPEREL + j);
}

// nelem * nq^ndim in checked arithmetic; -1 when it overflows.
std::int64_t node_count(std::int64_t nelem, int nq, int ndim) {
    std::int64_t m = nelem;
    for (int d = 0; d < ndim; ++d)
        if (__builtin_mul_overflow(m, static_cast<std::int64_t>(nq), &m)) return -1;
    return m;
}
// a * b * c in checked arithmetic; -1 when it overflows.
std::int64_t product(std::int64_t a, std::int64_t b, std::int64_t c) {
    std::int64_t r = 0;
    if (__builtin_mul_overflow(a, b, &r) || __builtin_mul_overflow(r, c, &r)) return -1;
    return r;
}

std::string neat(double v) { return core::trim(io::NEAT_REAL_NUMBER(v, 5, true)); }

bool all_finite(const Real1& a) {
    for (long k = 1; k <= a.size(); ++k)
        if (!std::isfinite(a(k))) return false;
    return true;
}
bool all_finite(const Cmplx2& a) {
    const cplx* p = a.data();
    for (long k = 0; k < a.size(); ++k)
        if (!std::isfinite(p[k].real()) || !std::isfinite(p[k].imag())) return false;
    return true;
}

} // namespace

namespace {

// Whether a legacy header's sizes can be those of a file of this program:
// at least one element (and no more than the file has bytes), 2 to the
// largest node count per side, no negative plane count.  A file of such
// sizes that is too short is a restart file that ends early.
bool legacy_header_plausible(int nelem, int nq, int nplanes, std::int64_t file_size) {
    return nelem >= 1 && nelem <= file_size && nq >= 2 && nq <= mesh::MAX_NODES_PER_SIDE && nplanes >= 0;
}

} // namespace

bool LOAD_FIELD(const std::string& FILENAME, int FLOQ_MODE_IN, bool COORD, bool ANNOUNCED) {
    using namespace parameters;
    const FLOW_ARRAY_SET& A = FLOW_ARRAYS();
    const int FLOQ_MODE = std::min(FLOQ_MODE_IN, NPERT);
    if (FLOQ_MODE < 0) {
        core::out_line("     Error! Invalid field number " + std::to_string(FLOQ_MODE_IN) +
                       " (field numbers start at 0). \"LOAD\" routine terminating.");
        return false;
    }
    const int NDIM = mesh::NDIM;
    const bool IS3VECT = NDIM == 3 || WVEL_ACTIVE || FLOQ_MODE > 0;
    const bool IS_IMAGINARY = FLOQ_MODE > 0 && WVEL_ACTIVE;

    if (!ANNOUNCED) core::out_line("     Loading saved flow field data file...");
    const std::string shown = core::trim(FILENAME);
    int LOAD_FILE_UNIT = 1;
    io::FIND_IO(LOAD_FILE_UNIT);
    // Read on rank 0 alone in a run across processes, its bytes handed to
    // every rank.
    std::int64_t file_size = 0;
    if (shown.empty() || !core::unit_open_read_whole_on_root(LOAD_FILE_UNIT, shown, file_size)) {
        core::out_line("     Error! Error opening file " + shown + ". \"LOAD\" routine terminating.");
        return false;
    }
    LegacyIn in(core::unit_stream(LOAD_FILE_UNIT), file_size);
    auto refuse = [&](std::initializer_list<std::string> lines) {
        for (const std::string& l : lines) core::out_line(l);
        core::unit_close(LOAD_FILE_UNIT);
        return false;
    };
    // Every value the run would take must be a finite number (the file is
    // closed by then).
    auto not_finite = [&]() {
        core::out_line("     Error! " + shown + " holds values that are not finite numbers. \"LOAD\" routine terminating.");
        return false;
    };
    auto ends_early = [&]() {
        return refuse({"     Error! End-of-file or end-of-record condition encountered in " + shown + ".",
                       "            \"LOAD\" routine terminating."});
    };

    // The layout has no record lengths: a file longer than the records this
    // run reads from it holds others (another dimension, the w records of a
    // WVEL run, a damaged or appended file), and its values would be taken
    // for the wrong ones.
    auto longer = [&](std::int64_t extra) {
        return refuse({"     Error! " + shown + " holds " + std::to_string(extra) +
                           " bytes more than the records this run reads from it (a file of another dimension or "
                           "set of fields, or damaged).",
                       "            \"LOAD\" routine terminating."});
    };

    // A tagged restart file (LOAD -o) is never read as a legacy one.
    if (core::file_kind_of(shown) == core::FileKind::FLOW_RESTART)
        return refuse({"     Error! " + shown + " is a tagged restart file: load it without -o. \"LOAD\" routine "
                       "terminating."});

    // ---- header ----
    int READ_INT = 0, SAVED_NELEM = 0, SAVED_NQDPTS = 0, SAVED_NPLANES = 0;
    if (!in.i32(READ_INT)) return ends_early();
    const bool sizes_read = in.i32(SAVED_NELEM) && in.i32(SAVED_NQDPTS) && in.i32(SAVED_NPLANES);
    // The layout has no mark of its own: a file whose sizes no file of this
    // program has is something else (its bytes are not shown as sizes).
    if (sizes_read &&
        !legacy_header_plausible(SAVED_NELEM, SAVED_NQDPTS, SAVED_NPLANES, static_cast<std::int64_t>(file_size)))
        return refuse({"     Error! " + shown + " is not a Tarno restart file. \"LOAD\" routine terminating."});
    core::out_line(READ_INT == MESH_FILE_TYPE
                       ? "     Matching solver ID detected. Now reading data."
                       : "     Discrepancy between solver ID and save file...attempting to read data anyway.");
    if (!sizes_read) return ends_early();
    core::out_line("     Stored flow field parameters:");
    core::out_line("       Mesh elements     = " + std::to_string(SAVED_NELEM));
    core::out_line("       Polynomial degree = " + std::to_string(SAVED_NQDPTS));
    if (NDIM == 2 && FOURIER_ACTIVE)
        core::out_line(SAVED_NPLANES < 2
                           ? "       Saved file contains a 2D solution - mapping onto spectral-element/Fourier fields."
                           : "       Saved file contains 3D spectral-element/Fourier data.");
    if (!COORD && SAVED_NELEM != mesh::NELEM) return refuse({MISMATCH});
    // Sizes no file of this program has: nothing is sized from them.
    if (SAVED_NELEM < 1 || SAVED_NQDPTS < 2 || SAVED_NQDPTS > mesh::MAX_NODES_PER_SIDE) return refuse({MISMATCH});

    // t, dt and RKV are held aside and set with the fields.
    double saved_t = 0.0, saved_dt = 0.0, saved_rkv = 0.0;
    if (!in.f64(saved_t) || !in.f64(saved_dt) || !in.f64(saved_rkv)) return ends_early();
    if (!std::isfinite(saved_t) || !std::isfinite(saved_dt) || !std::isfinite(saved_rkv) || saved_dt <= 0.0 ||
        saved_rkv <= 0.0)
        return refuse({MISMATCH});
    if (FLOQ_MODE == 0) {
        core::out_line("     Resetting parameters to values stored in file:");
        core::out_line("       t   = " + neat(saved_t));
        core::out_line("       dt  = " + neat(saved_dt));
        core::out_line("       RKV = " + neat(saved_rkv));
    }
    auto set_parameters = [&]() {
        if (FLOQ_MODE != 0) return;
        TIME = saved_t;
        DT = saved_dt;
        RKV = saved_rkv;
    };
    const int run_modes = NPLANES / 2 + 1;

    // ---- the Fourier form ----
    if (NDIM == 2 && FOURIER_ACTIVE && SAVED_NPLANES >= 2) {
        if (SAVED_NQDPTS != N || SAVED_NELEM != mesh::NELEM)
            return refuse({MISMATCH, "            Note that spectral-element reinterpolation is not yet implemented "
                                     "for SE/Fourier computations."});
        for (int var = 0; var <= 3; ++var)
            for (int l = var == 3 ? 3 : 1; l <= 3; ++l)
                if (!modes_fit(A.FOURIER[var][l], rows_of(var), run_modes)) return refuse({MISMATCH});
        const long nel_nodes = mesh::NEL_NODES;
        const std::int64_t need = product(160, nel_nodes, SAVED_NPLANES);
        if (need < 0 || need > in.left()) return ends_early();
        if (need < in.left()) return longer(in.left() - need);
        // Modes 0 .. min of the two halves: the file's further columns are
        // padding, the run's further modes stay zero.
        const int cols = std::min(SAVED_NPLANES / 2, NPLANES / 2) + 1;
        const int order[10][2] = {{0, 3}, {1, 3}, {2, 3}, {3, 3}, {0, 2}, {1, 2}, {2, 2}, {0, 1}, {1, 1}, {2, 1}};
        std::vector<Cmplx2> stored(10);
        for (int r = 0; r < 10; ++r) {
            stored[static_cast<size_t>(r)].allocate(nel_nodes, cols);
            for (int m = 1; m <= SAVED_NPLANES; ++m) {
                const bool ok = m <= cols ? in.complexes(stored[static_cast<size_t>(r)], m, nel_nodes)
                                          : in.skip(16 * static_cast<std::int64_t>(nel_nodes));
                if (!ok) return ends_early();
            }
        }
        core::unit_close(LOAD_FILE_UNIT);
        for (int r = 0; r < 10; ++r)
            if (!all_finite(stored[static_cast<size_t>(r)])) return not_finite();
        for (int r = 0; r < 10; ++r) {
            Cmplx2& T = *A.FOURIER[order[r][0]][order[r][1]];
            const Cmplx2& S = stored[static_cast<size_t>(r)];
            T.fill(cplx(0.0, 0.0));
            for (int m = 1; m <= cols; ++m) scatter(order[r][0], [&](int d, long at) { T(d, m) = S(at, m); });
        }
        set_parameters();
        return true;
    }

    // ---- the element-node form ----
    bool present[SLOTS] = {};
    for (int s = 0; s < SLOTS; ++s) {
        const int var = VAR[s];
        if (var >= 5)
            present[s] = COORD && var - 5 < NDIM;
        else if (s >= U3I)
            present[s] = IS_IMAGINARY;
        else
            present[s] = var != 2 || IS3VECT;
    }
    // A planar flow in a Fourier run goes to mode 0 of the modal fields.
    const bool to_modes = NDIM == 2 && FOURIER_ACTIVE && FLOQ_MODE == 0;
    for (int s = U3; s < SLOTS; ++s) {
        if (!present[s] && !(to_modes && s <= W1)) continue;
        const int var = VAR[s];
        if (to_modes) {
            if (!modes_fit(A.FOURIER[var][LEVEL[s]], rows_of(var), run_modes)) return refuse({MISMATCH});
        } else if (FLOQ_MODE == 0) {
            if (!A.BASE[var][LEVEL[s]]) return refuse({MISMATCH});
        } else if (!column_fits(pert_target(s), rows_of(var), FLOQ_MODE)) {
            // The complementary parts have no rows when WVEL came after PERT.
            if (s >= U3I)
                return refuse({"     Error! Perturbation fields were set up without WVEL - repeat PERT before "
                               "loading. File load aborted."});
            return refuse({MISMATCH});
        }
    }
    const std::int64_t M = node_count(SAVED_NELEM, SAVED_NQDPTS, NDIM);
    const std::int64_t blocks = std::count(present, present + SLOTS, true);
    const std::int64_t need = M < 0 ? -1 : product(8, M, blocks);
    if (need < 0 || need > in.left()) return ends_early();
    if (need < in.left()) return longer(in.left() - need);
    std::vector<Real1> stored(SLOTS);
    for (int s = 0; s < SLOTS; ++s) {
        if (!present[s]) continue;
        stored[static_cast<size_t>(s)].allocate(static_cast<long>(M));
        if (!in.reals(stored[static_cast<size_t>(s)], static_cast<long>(M))) return ends_early();
    }
    core::unit_close(LOAD_FILE_UNIT);
    for (int s = 0; s < SLOTS; ++s)
        if (present[s] && !all_finite(stored[static_cast<size_t>(s)])) return not_finite();

    // The stored records on the current mesh at the current element order
    // (or as they are).
    const int REINTERPOLATE = COORD ? 2 : SAVED_NQDPTS == N ? 0 : 1;
    std::vector<Real1> work(SLOTS);
    if (REINTERPOLATE == 2) {
        // Every current node located once in the stored mesh, which must
        // have a usable mapping.
        PHYS_REINTERP_PLAN plan;
        if (!MAKE_PHYS_REINTERP_PLAN(plan, NDIM, stored[X].view(), stored[Y].view(), stored[Z].view(),
                                     mesh::LOCAL_X.view(), mesh::LOCAL_Y.view(),
                                     mesh::LOCAL_Z.view(), SAVED_NELEM,
                                     mesh::NELEM, SAVED_NQDPTS, mesh::NPEREL))
            return refuse({MISMATCH});
        core::out_line("     Coordinate data supplied - data fields will be interpolated onto the current mesh.");
        const Slot order[] = {U3, V3, P, U2, V2, U1, V1, W3, W2, W1, U1I, U2I, U3I, V1I, V2I, V3I, W1I, W2I, W3I};
        for (Slot s : order) {
            if (!present[s]) continue;
            work[static_cast<size_t>(s)].allocate(mesh::NEL_NODES);
            APPLY_PHYS_REINTERP(plan, stored[static_cast<size_t>(s)].view(), work[static_cast<size_t>(s)].view());
        }
    } else if (REINTERPOLATE == 1) {
        core::out_line("     Mismatch in element polynomial degree - data fields will be interpolated to the "
                       "current resolution.");
        for (int s = U3; s < SLOTS; ++s) {
            if (!present[s]) continue;
            work[static_cast<size_t>(s)].allocate(mesh::NEL_NODES);
            REINTERPOLATE_EL_VECT(stored[static_cast<size_t>(s)].view(), work[static_cast<size_t>(s)].view(),
                                  mesh::ELEM_NUM_MAP, mesh::XI.view(), mesh::NELEM, NDIM, SAVED_NQDPTS, N,
                                  mesh::NPEREL);
        }
    } else {
        for (int s = U3; s < SLOTS; ++s) work[static_cast<size_t>(s)].swap(stored[static_cast<size_t>(s)]);
    }

    // ---- transfer ----
    if (to_modes) {
        // Levels 3, 2, 1 and p in the real part of mode 0; every other mode,
        // every imaginary part and a w the file does not hold are zero.
        for (int s = U3; s <= W1; ++s) {
            Cmplx2& T = *A.FOURIER[VAR[s]][LEVEL[s]];
            T.fill(cplx(0.0, 0.0));
            if (!present[s]) continue;
            const Real1& S = work[static_cast<size_t>(s)];
            scatter(VAR[s], [&](int d, long at) { T(d, 1) = cplx(S(at), 0.0); });
        }
    } else if (FLOQ_MODE == 0) {
        core::out_line("       Reading base flow vector fields from file...");
        for (int s = U3; s <= W1; ++s) {
            if (!present[s]) continue;
            const int var = VAR[s];
            Real1& T = *A.BASE[var][LEVEL[s]];
            const int L = rows_of(var);
            if (!T.is_allocated() || T.lbound(1) != 1 || T.size() != L) {
                T.deallocate();
                T.allocate(L);
            }
            const Real1& S = work[static_cast<size_t>(s)];
            scatter(var, [&](int d, long at) { T(d) = S(at); });
        }
    } else {
        core::out_line("       Reading Floquet perturbation field from file: k = " + std::to_string(FLOQ_MODE));
        for (int s = U3; s < SLOTS; ++s) {
            if (!present[s]) continue;
            Real2& T = *pert_target(s);
            const Real1& S = work[static_cast<size_t>(s)];
            scatter(VAR[s], [&](int d, long at) { T(d, FLOQ_MODE) = S(at); });
        }
        if (ISFLOQLOADED.is_allocated() && FLOQ_MODE >= ISFLOQLOADED.lbound(1) &&
            FLOQ_MODE <= ISFLOQLOADED.ubound(1))
            ISFLOQLOADED(FLOQ_MODE) = true;
    }
    set_parameters();
    return true;
}

} // namespace saveload
