// LOAD_NEW: the reader of the tagged restart file.  The file is checked
// record by record, read a second time into staging columns, and mapped onto
// the histories only when all of it has been accepted.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/parameters.hpp"
#include "core/console.hpp"
#include "core/text.hpp"
#include "core/units.hpp"
#include "input/io.hpp"
#include "mesh/geometry.hpp"
#include "mesh/geometry3d.hpp"
#include "mesh/mesh.hpp"
#include "output/saveload.hpp"
#include "output/saveload_internal.hpp"
#include "output/saveload_stream.hpp"

namespace saveload {

HISTORY_LEVELS LOADED_HISTORY_LEVELS;

namespace {

using detail::LOAD_STATE;
using detail::STAGED_FIELD;

// A record as the first pass found it; the second pass must find it again.
struct RecordHeader {
    int FIELD_ID = 0;
    int WHICHPARAM = 0;  // parameter records
    int count = 0;       // the value of an integer parameter record
    STAGED_FIELD data;   // data records
};

// The open restart file with the position and size the reads are checked
// against.
class Reader {
public:
    Reader(std::FILE* f, std::int64_t size) : f_(f), size_(size) {}
    std::int64_t left() const { return size_ - pos_; }
    bool bytes(std::size_t n) {
        if (static_cast<std::int64_t>(n) > left() || !stream::read_bytes(f_, buf_, n)) return false;
        pos_ += static_cast<std::int64_t>(n);
        return true;
    }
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
    bool skip(std::int64_t n) {
        if (n > left() || std::fseek(f_, static_cast<long>(n), SEEK_CUR) != 0) return false;
        pos_ += n;
        return true;
    }
    void rewind() {
        std::rewind(f_);
        pos_ = 0;
    }
    const unsigned char* data() const { return buf_.data(); }

private:
    std::FILE* f_;
    std::int64_t size_;
    std::int64_t pos_ = 0;
    std::vector<unsigned char> buf_;
};

std::string neat(double v, int digits) { return io::NEAT_REAL_NUMBER(v, digits, true); }

void progress(const char* pass, int I, int NUM_FIELDS) {
    core::out_progress_paced(std::string("+    Pass ") + pass + neat(I * 100.0 / NUM_FIELDS, 2) + "% complete     ",
                             I == NUM_FIELDS);
}

// The version digits as a number (blanks ignored); -1 when they are none.
int version_number(const unsigned char* digits) {
    int v = 0;
    bool any = false;
    for (int k = 0; k < 3; ++k) {
        const char c = static_cast<char>(digits[k]);
        if (c == ' ') continue;
        if (c < '0' || c > '9') return -1;
        v = 10 * v + (c - '0');
        any = true;
    }
    return any ? v : -1;
}

// Element nodes of the stored mesh, nelem x nq^ndim, in checked arithmetic;
// -1 when the product does not fit a 32-bit count (no file can hold it).
std::int64_t stored_node_count(int nelem, int nq, int ndim) {
    if (nelem < 0 || nq < 0) return -1;
    std::int64_t nodes = nelem;
    for (int k = 0; k < ndim; ++k)
        if (__builtin_mul_overflow(nodes, static_cast<std::int64_t>(nq), &nodes)) return -1;
    return nodes <= INT32_MAX ? nodes : -1;
}

// The version field for a message: printable characters as they are,
// others as \xNN, so that no control byte reaches the console.
std::string shown_bytes(const unsigned char* p, int n) {
    std::string s;
    for (int k = 0; k < n; ++k) {
        const unsigned char c = p[k];
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            s.push_back(static_cast<char>(c));
        } else {
            static const char hex[] = "0123456789ABCDEF";
            s += "\\x";
            s.push_back(hex[c >> 4]);
            s.push_back(hex[c & 15]);
        }
    }
    return s;
}

// The refusal of data record I, which holds a value that is not a finite
// number (read_finite: the values are, but the scale factor makes one so).
std::string not_finite(int I, bool read_finite, double factor) {
    char shown[32];
    std::snprintf(shown, sizeof shown, "%.6g", factor);
    const std::string scaled = read_finite ? std::string(" once scaled by ") + shown : "";
    return "     Error! Field " + std::to_string(I) + " holds a value that is not a finite number" + scaled +
           ". File load aborted.";
}

} // namespace

bool LOAD_NEW(const std::string& FILENAME, int FLOQ_MODE_IN, double SCALE, bool REPLACE, bool COORD,
              int& STATUS) {
    using namespace parameters;
    LOAD_STATE S;
    S.REPLACE = REPLACE;
    STATUS = 0;
    S.MAXFOURIER_MODE = NPLANES / 2 + 1;
    S.FLOQ_MODE = FLOQ_MODE_IN;
    const int top_mode = NPLANES / 2;

    auto refuse_field_number = []() {
        core::out_line("     Error! Neither perturbation fields nor an SE/Fourier 3D computation are active. "
                       "User must call FLOQ");
        core::out_line("            or FOURIER to map fields onto non-zero field/mode numbers. "
                       "\"LOAD\" routine terminating.");
    };
    if (S.FLOQ_MODE > NPERT && S.FLOQ_MODE > top_mode) {
        refuse_field_number();
        return false;
    }
    if (FLOQ_MODE_IN > NPERT && PERT_ACTIVE) {
        core::out_line("     Warning! Perturbation field number " + std::to_string(FLOQ_MODE_IN) +
                       " greater than number of active fields (" + std::to_string(NPERT) + ").");
        core::out_line("              Field being loaded will be mapped onto perturbation field number " +
                       std::to_string(NPERT) + " instead.");
        S.FLOQ_MODE = NPERT;
    }
    if (S.FLOQ_MODE > top_mode && FOURIER_ACTIVE) {
        core::out_line("     Warning! Fourier mode field number " + std::to_string(FLOQ_MODE_IN) +
                       " greater than number of Fourier modes (" + std::to_string(top_mode) + ").");
        core::out_line("              Field being loaded will be mapped onto mode number " +
                       std::to_string(top_mode) + " instead.");
        S.FLOQ_MODE = top_mode;
    }
    // A field the run does not have: a negative number, or a perturbation
    // field beyond the ones set up.
    if (S.FLOQ_MODE < 0 || (S.FLOQ_MODE >= 1 && !FOURIER_ACTIVE && S.FLOQ_MODE > NPERT)) {
        refuse_field_number();
        return false;
    }

    core::out_line("     Loading saved flow field data file...");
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
    Reader in(core::unit_stream(LOAD_FILE_UNIT), file_size);
    auto leave = [&](int status, const std::string& message, bool blank_after) {
        if (!message.empty()) core::out_line(message);
        if (blank_after) core::out_line();
        core::unit_close(LOAD_FILE_UNIT);
        STATUS = status;
        return false;
    };
    const std::string ends_early = "     Error! File ends before its last field. Load routine aborting.";

    // ---- header ----
    const std::int64_t head = std::min<std::int64_t>(10, in.left());
    if (head < 7 || !in.bytes(static_cast<std::size_t>(head)) ||
        std::string(reinterpret_cast<const char*>(in.data()), 7) != "#!TARNO")
        return leave(STATUS_NOT_TAGGED,
                     "     Warning: File is not in the tagged restart format; reading it as a legacy restart file.",
                     false);
    if (head < 10) return leave(STATUS_MALFORMED, ends_early, false);
    S.LOADVER = version_number(in.data() + 7);
    if (S.LOADVER < 0)
        return leave(STATUS_MALFORMED,
                     "     Error reading file header! File version \"" + shown_bytes(in.data() + 7, 3) +
                         "\" is not a number.",
                     false);
    // Only the layouts this reader knows are read: version 1 and the
    // writer's own version 2.  Any other number (a damaged "#!TARNO802")
    // would be read as if it were version 2.
    if (S.LOADVER != 1 && S.LOADVER != 2)
        return leave(STATUS_MALFORMED,
                     "     Error reading file header! File version \"" + shown_bytes(in.data() + 7, 3) +
                         "\" is unknown: this program reads versions 001 and 002.",
                     false);
    core::out_line("       Tarno restart file version " + std::to_string(S.LOADVER) +
                   " detected. Reading contents...");
    int NUM_FIELDS = 0;
    if (!in.i32(NUM_FIELDS)) return leave(STATUS_MALFORMED, ends_early, false);
    if (NUM_FIELDS < 0)
        return leave(-2, "     Error! File contains an illegal number of fields (" + std::to_string(NUM_FIELDS) + ").",
                     false);
    if (NUM_FIELDS == 0)
        return leave(0, "     Warning: File contains no data fields - no restart information input.", false);
    core::out_line("     File contains " + std::to_string(NUM_FIELDS) + " data fields.");
    core::out_line();

    // ---- first pass: every record checked, nothing kept but its header ----
    std::vector<RecordHeader> records;
    records.reserve(static_cast<std::size_t>(std::min<std::int64_t>(NUM_FIELDS, in.left() / 12 + 1)));
    int saved_nelem = 0, saved_nqdpts = 0;
    bool have_nelem = false, have_nqdpts = false;
    int n_real = 0, n_cmplx = 0;
    bool have_coord[3] = {false, false, false};
    HISTORY_LEVELS levels;
    bool axisymmetric_file = false;
    for (int I = 1; I <= NUM_FIELDS; ++I) {
        RecordHeader r;
        if (!in.i32(r.FIELD_ID)) return leave(STATUS_MALFORMED, ends_early, true);
        if (r.FIELD_ID == 0) {
            if (!in.i32(r.WHICHPARAM)) return leave(STATUS_MALFORMED, ends_early, true);
            if (r.WHICHPARAM < 0 || r.WHICHPARAM > 5)
                return leave(-4, "     Error! Parameter identifier number " + std::to_string(r.WHICHPARAM) +
                                     " is invalid.", true);
            if (r.WHICHPARAM <= 2) {
                double value;
                if (!in.f64(value)) return leave(STATUS_MALFORMED, ends_early, true);
            } else {
                int value;
                if (!in.i32(value)) return leave(STATUS_MALFORMED, ends_early, true);
                r.count = value;
                if (r.WHICHPARAM == 3) { saved_nelem = value; have_nelem = true; }
                if (r.WHICHPARAM == 4) { saved_nqdpts = value; have_nqdpts = true; }
            }
        } else if (r.FIELD_ID == 1) {
            STAGED_FIELD& d = r.data;
            if (!in.i32(d.WHICHVAR) || !in.i32(d.VARTYPE) || !in.i32(d.VARTIME) || !in.i32(d.VARPLANE) ||
                !in.i32(d.VARARRAYLENGTH))
                return leave(STATUS_MALFORMED, ends_early, true);
            if (d.VARTYPE < 0 || d.VARTYPE > 2)
                return leave(-6, "     Error! File contains an illegal \"VarType\" parameter " +
                                     std::to_string(d.VARTYPE) + " in field " + std::to_string(I) +
                                     ". Load routine aborting.", true);
            const bool real = d.VARTYPE <= 1;
            const int index = real ? ++n_real : ++n_cmplx;
            if (d.WHICHVAR < 0 || d.WHICHVAR > (real ? 7 : 4))
                return leave(-7, "     Error! Invalid \"WhichVar\" parameter = " + std::to_string(d.WHICHVAR) +
                                     (real ? " in REAL64 data field " : " in CMPLX64 data field ") +
                                     std::to_string(index) + ".", true);
            if (d.VARPLANE < 1 || d.VARARRAYLENGTH < 0)
                return leave(STATUS_MALFORMED,
                             "     Error! Field " + std::to_string(I) +
                                 " has an invalid Fourier mode or length. Load routine aborting.", true);
            // The count of the real history levels of the velocity or the
            // scalar, in the mode field of a record of no level.
            if (d.VARTIME == LEVEL_COUNT_VARTIME && d.VARTYPE == 0 && (d.WHICHVAR == 0 || d.WHICHVAR == 4)) {
                if (d.VARPLANE > 3)
                    return leave(STATUS_MALFORMED,
                                 "     Error! Field " + std::to_string(I) + " gives " + std::to_string(d.VARPLANE) +
                                     " real history levels (1 to 3). Load routine aborting.", true);
                (d.WHICHVAR == 0 ? levels.VELOCITY : levels.SCALAR) = d.VARPLANE;
            }
            if (d.VARTIME == LEVEL_COUNT_VARTIME && d.VARTYPE == 0 && d.WHICHVAR == COORDINATE_SYSTEM_WHICHVAR) {
                if (d.VARPLANE != AXISYMMETRIC_MARK)
                    return leave(STATUS_MALFORMED,
                                 "     Error! Field " + std::to_string(I) + " names coordinate system " +
                                     std::to_string(d.VARPLANE) + " (2: axisymmetric). Load routine aborting.", true);
                axisymmetric_file = true;
            }
            const std::int64_t bytes = static_cast<std::int64_t>(d.VARARRAYLENGTH) * (real ? 8 : 16);
            if (!in.skip(bytes)) return leave(STATUS_MALFORMED, ends_early, true);
            if (real && d.WHICHVAR >= 5) {
                have_coord[d.WHICHVAR - 5] = true;
                const char axis = static_cast<char>('x' + (d.WHICHVAR - 5));
                core::out_line(std::string("       Loaded ") + axis + "-coordinate vector of size " +
                               std::to_string(d.VARARRAYLENGTH));
                core::out_line(" ");
            }
        } else {
            return leave(-3, "     Error! Field ID number " + std::to_string(r.FIELD_ID) + " is invalid.", true);
        }
        records.push_back(r);
        progress("1 - Checking data fields: ", I, NUM_FIELDS);
    }
    if (in.left() > 0)
        return leave(STATUS_MALFORMED, "     Error! File holds data after its last field. Load routine aborting.",
                     true);
    // The values of every record must cover the mesh the file was written on.
    if (!have_nelem || !have_nqdpts || saved_nqdpts < 2)
        return leave(STATUS_MALFORMED,
                     "     Error! File does not give a valid number of elements and element degree. "
                     "Load routine aborting.", true);
    // A file of this program never has more nodes per side than a run can
    // have; more would only make the reinterpolation slow.
    if (saved_nqdpts > mesh::MAX_NODES_PER_SIDE)
        return leave(STATUS_MALFORMED,
                     "     Error! File gives " + std::to_string(saved_nqdpts) +
                         " nodes per element side, more than the " + std::to_string(mesh::MAX_NODES_PER_SIDE) +
                         " a run can have. Load routine aborting.", true);
    // Every data record holds the whole stored mesh, so the stored mesh is no
    // larger than the file: a count that overflows or that no record covers
    // is refused before anything is sized from it.
    const std::int64_t stored_nodes = stored_node_count(std::max(saved_nelem, 0), saved_nqdpts, mesh::NDIM);
    if (stored_nodes < 0)
        return leave(STATUS_MALFORMED,
                     "     Error! File gives a mesh of " + std::to_string(saved_nelem) + " elements of " +
                         std::to_string(saved_nqdpts) + " nodes per side, more than it can hold. "
                         "Load routine aborting.", true);
    for (const RecordHeader& r : records)
        if (r.FIELD_ID == 1 && r.data.VARARRAYLENGTH < stored_nodes)
            return leave(STATUS_MALFORMED,
                         "     Error! File holds fields shorter than its mesh needs. Load routine aborting.", true);
    // Every record holds one value per element node of the stored mesh in
    // this run's dimension: a longer one is of a mesh of more nodes per
    // element (a 3D file read into a 2D run), whose values would be taken
    // for other nodes.
    for (const RecordHeader& r : records)
        if (r.FIELD_ID == 1 && r.data.VARARRAYLENGTH != stored_nodes) {
            const std::int64_t other_dim = stored_node_count(saved_nelem, saved_nqdpts, 5 - mesh::NDIM);
            const bool other = other_dim == r.data.VARARRAYLENGTH;
            return leave(STATUS_MALFORMED,
                         other ? "     Error! File holds a " + std::to_string(5 - mesh::NDIM) +
                                     "D solution and this run is " + std::to_string(mesh::NDIM) +
                                     "D. File load aborted."
                               : "     Error! File holds fields of " + std::to_string(r.data.VARARRAYLENGTH) +
                                     " values where its mesh of " + std::to_string(saved_nelem) + " elements has " +
                                     std::to_string(stored_nodes) + " nodes. File load aborted.",
                         true);
        }

    // Cylindrical components (u axial, v radial, the radius weight in every
    // operator) are no planar flow, even on the same mesh.
    if (axisymmetric_file && !AXISYMMETRIC)
        return leave(STATUS_MALFORMED,
                     "     Error! File holds an axisymmetric solution and this run is planar (use \"AXI\" before "
                     "\"LOAD\"). File load aborted.", true);

    // Interpolation onto the current mesh needs the stored node coordinates.
    if (COORD && !(have_coord[0] && have_coord[1] && (mesh::NDIM == 2 || have_coord[2])))
        return leave(STATUS_NO_COORDINATES,
                     "     Error! File contains no mesh coordinates - fields cannot be interpolated onto the "
                     "current mesh. File load aborted.", true);

    // ---- second pass: parameters held aside, data staged ----
    in.rewind();
    const std::string changed = "     Error! File changed while it was being read. Load routine aborting.";
    if (!in.bytes(14)) return leave(STATUS_MALFORMED, changed, true);
    core::out_line();
    const std::int64_t nel_nodes = mesh::NEL_NODES;
    S.VECTORS_REAL64.reserve(static_cast<std::size_t>(n_real));
    S.VECTORS_CMPLX64.reserve(static_cast<std::size_t>(n_cmplx));
    bool set_param[3] = {false, false, false};
    // The parameters the run takes are named once the file is accepted.
    std::vector<std::string> parameter_lines;
    double param[3] = {0.0, 0.0, 0.0};
    std::vector<unsigned char> chunk;
    for (int I = 1; I <= NUM_FIELDS; ++I) {
        const RecordHeader& expect = records[static_cast<std::size_t>(I - 1)];
        int id = 0;
        if (!in.i32(id) || id != expect.FIELD_ID) return leave(STATUS_MALFORMED, changed, true);
        if (id == 0) {
            int which = 0;
            if (!in.i32(which) || which != expect.WHICHPARAM) return leave(STATUS_MALFORMED, changed, true);
            if (which <= 2) {
                double value;
                if (!in.f64(value)) return leave(STATUS_MALFORMED, changed, true);
                // A time step or RKV of zero, below zero or not finite would wreck the run.
                if (!std::isfinite(value) || (which >= 1 && value <= 0.0)) {
                    static const char* const name[3] = {"time t", "time step dt", "RKV"};
                    return leave(STATUS_MALFORMED,
                                 std::string("     Error! File holds an invalid ") + name[which] + " (" +
                                     (std::isfinite(value) ? neat(value, 5) : std::string("not a finite number")) +
                                     "). File load aborted.",
                                 true);
                }
                if (S.FLOQ_MODE == 0) {
                    param[which] = value;
                    set_param[which] = true;
                    static const char* const what[3] = {" (parameter): Setting time t = ",
                                                        " (parameter): Setting time step dt = ",
                                                        " (parameter): Setting RKV = "};
                    parameter_lines.push_back("       Field " + std::to_string(I) + what[which] + neat(value, 5));
                }
            } else {
                int value;
                if (!in.i32(value) || value != expect.count) return leave(STATUS_MALFORMED, changed, true);
                if (which == 3) {
                    S.SAVED_NELEM = value;
                    if (value != mesh::NELEM && !COORD)
                        return leave(-5, "       Error! Mismatch in number of elements (saved solution has " +
                                             std::to_string(value) + ", current mesh has " +
                                             std::to_string(mesh::NELEM) + "). File load aborted.", true);
                } else if (which == 4) {
                    S.SAVED_NQDPTS = value;
                    if (value != N) {
                        // The file and the run count nodes per element side; the
                        // polynomial degree is one less.
                        core::out_line("       Mismatch in element polynomial degree - data fields will be "
                                       "interpolated from element degree " + std::to_string(value - 1) + " to " +
                                       std::to_string(N - 1) + " (" + std::to_string(value) + " to " +
                                       std::to_string(N) + " nodes per element side).");
                        core::out_line();
                    }
                } else if (mesh::NDIM == 2 && FOURIER_ACTIVE) {
                    core::out_line(value >= 2
                                       ? "       Saved file contains 3D spectral-element/Fourier data."
                                       : "       Saved file contains a 2D solution - mapping onto "
                                         "spectral-element/Fourier fields.");
                    core::out_line();
                }
            }
        } else {
            STAGED_FIELD d;
            if (!in.i32(d.WHICHVAR) || !in.i32(d.VARTYPE) || !in.i32(d.VARTIME) || !in.i32(d.VARPLANE) ||
                !in.i32(d.VARARRAYLENGTH))
                return leave(STATUS_MALFORMED, changed, true);
            const STAGED_FIELD& e = expect.data;
            if (d.WHICHVAR != e.WHICHVAR || d.VARTYPE != e.VARTYPE || d.VARTIME != e.VARTIME ||
                d.VARPLANE != e.VARPLANE || d.VARARRAYLENGTH != e.VARARRAYLENGTH)
                return leave(STATUS_MALFORMED, changed, true);
            const long L = d.VARARRAYLENGTH;
            const long rows = static_cast<long>(std::max<std::int64_t>(L, nel_nodes));
            const int width = d.VARTYPE == 2 ? 16 : 8;
            // Node coordinates are positions, not field values: never scaled.
            const double factor = d.WHICHVAR >= 5 ? 1.0 : SCALE;
            constexpr long CHUNK_VALUES = 8192;
            // Every value staged is a finite number, also once scaled: a NaN
            // or an infinity would only end the next step as a divergence.
            bool read_finite = true, finite = true;
            if (d.VARTYPE <= 1) {
                core::Array<double, 1> column(rows);
                column.fill(0.0);
                for (long k0 = 0; k0 < L; k0 += CHUNK_VALUES) {
                    const long n = std::min(CHUNK_VALUES, L - k0);
                    if (!in.bytes(static_cast<std::size_t>(n * width))) return leave(STATUS_MALFORMED, changed, true);
                    for (long k = 0; k < n; ++k) {
                        const double v = stream::get_f64(in.data() + 8 * k);
                        column(k0 + k + 1) = v * factor;
                        read_finite = read_finite && std::isfinite(v);
                        finite = finite && std::isfinite(v * factor);
                    }
                }
                if (!finite) return leave(STATUS_MALFORMED, not_finite(I, read_finite, factor), true);
                S.REAL_FIELDS.push_back(d);
                S.VECTORS_REAL64.push_back(std::move(column));
            } else {
                core::Array<cplx, 1> column(rows);
                column.fill(cplx(0.0, 0.0));
                for (long k0 = 0; k0 < L; k0 += CHUNK_VALUES) {
                    const long n = std::min(CHUNK_VALUES, L - k0);
                    if (!in.bytes(static_cast<std::size_t>(n * width))) return leave(STATUS_MALFORMED, changed, true);
                    for (long k = 0; k < n; ++k) {
                        const double re = stream::get_f64(in.data() + 16 * k);
                        const double im = stream::get_f64(in.data() + 16 * k + 8);
                        column(k0 + k + 1) = cplx(re * factor, im * factor);
                        read_finite = read_finite && std::isfinite(re) && std::isfinite(im);
                        finite = finite && std::isfinite(re * factor) && std::isfinite(im * factor);
                    }
                }
                if (!finite) return leave(STATUS_MALFORMED, not_finite(I, read_finite, factor), true);
                S.CMPLX_FIELDS.push_back(d);
                S.VECTORS_CMPLX64.push_back(std::move(column));
            }
        }
        progress("2 - Reading data fields: ", I, NUM_FIELDS);
    }
    core::out_line();
    core::unit_close(LOAD_FILE_UNIT);

    // ---- the file is read: map it when the run can take it ----
    S.REINTERPOLATE = COORD ? 2 : S.SAVED_NQDPTS == N ? 0 : 1;
    if (S.REINTERPOLATE == 2) {
        // The stored mesh from its coordinate records (the last of each),
        // every current node located in it once.
        core::View1<const double> coords[3];
        for (size_t k = 0; k < S.REAL_FIELDS.size(); ++k)
            if (S.REAL_FIELDS[k].WHICHVAR >= 5) coords[S.REAL_FIELDS[k].WHICHVAR - 5] = S.VECTORS_REAL64[k].view();
        if (!MAKE_PHYS_REINTERP_PLAN(S.PLAN, mesh::NDIM, coords[0], coords[1], coords[2], mesh::LOCAL_X.view(),
                                     mesh::LOCAL_Y.view(), mesh::LOCAL_Z.view(), S.SAVED_NELEM, mesh::NELEM,
                                     S.SAVED_NQDPTS, mesh::NPEREL)) {
            core::out_line("     Error! File data does not match current mesh configuration. File load aborted.");
            core::out_line();
            STATUS = STATUS_MALFORMED;
            return false;
        }
    }
    if (!detail::TARGETS_FIT(S)) {
        core::out_line("     Error! The fields of this run cannot take the loaded data (their sizes differ). "
                       "Load routine aborting.");
        core::out_line();
        STATUS = STATUS_TARGETS;
        return false;
    }
    for (const std::string& line : parameter_lines) {
        core::out_line(line);
        core::out_line();
    }
    if (set_param[0]) TIME = param[0];
    if (set_param[1]) DT = param[1];
    if (set_param[2]) RKV = param[2];
    detail::PREPARE_TARGET_FIELDS(S);
    detail::MAP_STAGED_FIELDS(S);
    if (S.FLOQ_MODE == 0) LOADED_HISTORY_LEVELS = levels;
    return true;
}

} // namespace saveload
