// SAVE_NEW: the writer of the tagged restart file.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/parameters.hpp"
#include "core/console.hpp"
#include "core/numbered_files.hpp"
#include "core/text.hpp"
#include "core/units.hpp"
#include "input/io.hpp"
#include "mesh/geometry.hpp"
#include "mesh/geometry3d.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "output/saveload.hpp"
#include "output/saveload_internal.hpp"
#include "output/saveload_stream.hpp"

namespace saveload {

core::Array<int, 1> FILE_SEQ_NUM_SAVE;

namespace {

constexpr char MAGIC[] = "#!TARNO002";

enum class Source { BASE, PERT_REAL, PERT_IMAG_AS_REAL, PERT_COMPLEX, FOURIER, COORDINATE, LEVEL_COUNT };

// One data record: its header and where its values come from.
struct RecordPlan {
    int WHICHVAR = 0, VARTYPE = 0, VARTIME = 3, VARPLANE = 1;
    Source source = Source::BASE;
    const core::Array<double, 1>* base = nullptr;   // BASE, COORDINATE
    const core::Array<double, 2>* re = nullptr;     // PERT_REAL, PERT_COMPLEX
    const core::Array<double, 2>* im = nullptr;     // PERT_IMAG_AS_REAL, PERT_COMPLEX
    const core::Array<cplx, 2>* modes = nullptr;    // FOURIER
    int column = 0;                                  // field or mode column
};

const core::Array<int, 2>& global_number(int whichvar) {
    switch (whichvar) {
    case 0: return mesh::GLOBAL_NUMBER_U;
    case 1: return mesh::GLOBAL_NUMBER_V;
    case 2: return mesh::GLOBAL_NUMBER_W;
    case 3: return mesh::GLOBAL_NUMBER_P;
    default: return mesh::GLOBAL_NUMBER_S;
    }
}

int dof_count(int whichvar) {
    switch (whichvar) {
    case 0: return mesh::NUMBER_U;
    case 1: return mesh::NUMBER_V;
    case 2: return mesh::NUMBER_W;
    case 3: return mesh::NUMBER_P;
    default: return mesh::NUMBER_S;
    }
}

// The data records of the flow variables, in file order: s (with the
// scalar), p, u, v, w; levels 3, 2, 1 (p at 3 only); in a Fourier run one
// record per stored mode.
std::vector<RecordPlan> flow_records(int field) {
    using namespace parameters;
    const FLOW_ARRAY_SET& A = FLOW_ARRAYS();
    const bool fourier = mesh::NDIM == 2 && FOURIER_ACTIVE;
    const int modes = NPLANES / 2 + 1;
    std::vector<RecordPlan> plan;
    const int order[5] = {4, 3, 0, 1, 2};
    for (int var : order) {
        if (var == 4 && !SCALAR_ACTIVE) continue;
        const int levels = var == 3 ? 1 : 3;
        for (int l = 0; l < levels; ++l) {
            const int vartime = 3 - l;
            RecordPlan r;
            r.WHICHVAR = var;
            r.VARTIME = vartime;
            if (fourier) {
                r.VARTYPE = 2;
                r.source = Source::FOURIER;
                r.modes = A.FOURIER[var][vartime];
                for (int k = 1; k <= modes; ++k) {
                    r.VARPLANE = k;
                    r.column = k;
                    plan.push_back(r);
                }
                continue;
            }
            if (field >= 1) {
                r.column = field;
                if (WVEL_ACTIVE) {
                    r.VARTYPE = 2;
                    r.source = Source::PERT_COMPLEX;
                    r.re = A.PERT[var][vartime];
                    r.im = A.PERT_IMAG[var][vartime];
                } else if (var == 2) {
                    r.VARTYPE = 1;
                    r.source = Source::PERT_IMAG_AS_REAL;
                    r.im = A.PERT_IMAG[var][vartime];
                } else {
                    r.source = Source::PERT_REAL;
                    r.re = A.PERT[var][vartime];
                }
                plan.push_back(r);
                continue;
            }
            if (var == 2 && !(WVEL_ACTIVE || mesh::NDIM == 3)) continue;
            r.base = A.BASE[var][vartime];
            plan.push_back(r);
        }
    }
    return plan;
}

template <typename T>
bool covers(const core::Array<T, 2>* a, long rows, long column) {
    return a && a->is_allocated() && a->lbound(1) <= 1 && a->ubound(1) >= rows &&
           a->lbound(2) <= column && a->ubound(2) >= column;
}
bool covers(const core::Array<double, 1>* a, long rows) {
    return a && a->is_allocated() && a->lbound(1) <= 1 && a->ubound(1) >= rows;
}

// Whether every array a record reads holds the entries it reads.
bool source_present(const RecordPlan& r) {
    const long rows = r.source == Source::COORDINATE ? mesh::NEL_NODES : dof_count(r.WHICHVAR);
    switch (r.source) {
    case Source::LEVEL_COUNT: return true;
    case Source::BASE:
    case Source::COORDINATE: return covers(r.base, rows);
    case Source::PERT_REAL: return covers(r.re, rows, r.column);
    case Source::PERT_IMAG_AS_REAL: return covers(r.im, rows, r.column);
    case Source::PERT_COMPLEX: return covers(r.re, rows, r.column) && covers(r.im, rows, r.column);
    case Source::FOURIER: return covers(r.modes, rows, r.column);
    }
    return false;
}

// The record's header and values, gathered into element-node order.
void fill_record(const RecordPlan& r, stream::Block& block) {
    const int nel = mesh::NELEM, npe = mesh::NPEREL;
    block.clear();
    block.i32(1);
    block.i32(r.WHICHVAR);
    block.i32(r.VARTYPE);
    block.i32(r.VARTIME);
    block.i32(r.VARPLANE);
    block.i32(mesh::NEL_NODES);
    if (r.source == Source::COORDINATE) {
        for (long i = 1; i <= mesh::NEL_NODES; ++i) block.f64((*r.base)(i));
        return;
    }
    if (r.source == Source::LEVEL_COUNT) {
        for (long i = 1; i <= mesh::NEL_NODES; ++i) block.f64(0.0);
        return;
    }
    const core::Array<int, 2>& g = global_number(r.WHICHVAR);
    for (int e = 1; e <= nel; ++e) {
        for (int j = 1; j <= npe; ++j) {
            const int d = g(j, e);
            switch (r.source) {
            case Source::BASE: block.f64((*r.base)(d)); break;
            case Source::PERT_REAL: block.f64((*r.re)(d, r.column)); break;
            case Source::PERT_IMAG_AS_REAL: block.f64((*r.im)(d, r.column)); break;
            case Source::PERT_COMPLEX:
                block.f64((*r.re)(d, r.column));
                block.f64((*r.im)(d, r.column));
                break;
            case Source::FOURIER: {
                const cplx c = (*r.modes)(d, r.column);
                block.f64(c.real());
                block.f64(c.imag());
                break;
            }
            case Source::COORDINATE:
            case Source::LEVEL_COUNT: break;
            }
        }
    }
}

void progress(int counter, int total) {
    const double percent = 100.0 * counter / total;
    core::out_progress_paced("+    Writing data fields: " + io::NEAT_REAL_NUMBER(percent, 2, true) +
                                 "% complete    ",
                             counter == total);
}

} // namespace

namespace detail {

// The numbered name of the field's next file; the field's number is used up.
std::string NUMBERED_SAVE_NAME(const std::string& name, int field) {
    if (!FILE_SEQ_NUM_SAVE.is_allocated()) {
        FILE_SEQ_NUM_SAVE.allocate(core::Dim(0, std::max(parameters::NPERT, 0)));
        FILE_SEQ_NUM_SAVE.fill(1);
    }
    if (field > FILE_SEQ_NUM_SAVE.ubound(1)) {
        core::Array<int, 1> grown(core::Dim(0, field));
        grown.fill(1);
        for (long k = 0; k <= FILE_SEQ_NUM_SAVE.ubound(1); ++k) grown(k) = FILE_SEQ_NUM_SAVE(k);
        FILE_SEQ_NUM_SAVE.swap(grown);
    }
    // A number already taken by a file in the folder (of an earlier run, or
    // of another field's count) is passed over.
    auto name_of = [&name](int k) {
        return core::trim(io::ADD_STRING_BEFORE_EXTENSION(name, "_" + io::INT_TO_STR_LEADING_ZEROS(4, k)));
    };
    const int n = core::next_free_number(name_of, FILE_SEQ_NUM_SAVE(field));
    FILE_SEQ_NUM_SAVE(field) = n + 1;
    return name_of(n);
}

} // namespace detail

void SAVE_NEW(const std::string& FILENAME, bool SEQ_FLAG, int FLOQ_MODE, bool COORD_FLAG) {
    using namespace parameters;
    const int field = std::clamp(FLOQ_MODE, 0, std::max(NPERT, 0));

    std::string name = core::trim(FILENAME);
    if (SEQ_FLAG) name = detail::NUMBERED_SAVE_NAME(name, field);

    // Every record of the file and the arrays it reads, settled before the
    // file is touched.
    std::vector<RecordPlan> records = flow_records(field);
    if (COORD_FLAG) {
        const core::Array<double, 1>* coords[3] = {&mesh::LOCAL_X, &mesh::LOCAL_Y, &mesh::LOCAL_Z};
        for (int d = 0; d < mesh::NDIM; ++d) {
            RecordPlan r;
            r.WHICHVAR = 5 + d;
            r.source = Source::COORDINATE;
            r.base = coords[d];
            records.push_back(r);
        }
    }
    // A base flow whose history holds fewer real levels than it stores (the
    // first steps of a start that ramps its order up, or the copies of a
    // diverged run's last sound flow) says how many, so that a run that
    // loads it ramps up as this one would; a whole history adds nothing.
    std::vector<RecordPlan> level_counts;
    if (field == 0) {
        const int counts[2] = {std::clamp(BASE_HISTORY_LEVELS, 1, 3), std::clamp(SCALAR_HISTORY_LEVELS, 1, 3)};
        for (int k = 0; k < (SCALAR_ACTIVE ? 2 : 1); ++k) {
            if (counts[k] >= 3) continue;
            RecordPlan r;
            r.WHICHVAR = k == 0 ? 0 : 4;
            r.VARTIME = LEVEL_COUNT_VARTIME;
            r.VARPLANE = counts[k];
            r.source = Source::LEVEL_COUNT;
            level_counts.push_back(r);
        }
    }
    // The file of an axisymmetric run says so: a planar run would take its
    // fields (cylindrical components on the same mesh) for Cartesian ones.
    if (AXISYMMETRIC) {
        RecordPlan r;
        r.WHICHVAR = COORDINATE_SYSTEM_WHICHVAR;
        r.VARTIME = LEVEL_COUNT_VARTIME;
        r.VARPLANE = AXISYMMETRIC_MARK;
        r.source = Source::LEVEL_COUNT;
        level_counts.push_back(r);
    }
    records.insert(records.begin(), level_counts.begin(), level_counts.end());
    for (const RecordPlan& r : records) {
        if (!source_present(r)) {
            core::out_line("     Error! The fields to be saved are not set up. \"SAVE\" routine terminating.");
            return;
        }
    }

    int SAVE_FILE_UNIT = 1;
    io::FIND_IO(SAVE_FILE_UNIT);
    // The file is put in place only once complete (a link is written
    // through, a device or pipe written in place).
    if (!core::unit_open_write(SAVE_FILE_UNIT, name, true, core::FileKind::FLOW_RESTART)) {
        core::out_line("     Error! Error opening file " + name + ". \"SAVE\" routine terminating.");
        return;
    }
    core::unit_mark_partial(SAVE_FILE_UNIT);
    std::FILE* f = core::unit_stream(SAVE_FILE_UNIT);
    bool ok = true;
    auto fail = [&]() {
        core::unit_discard(SAVE_FILE_UNIT);
        core::out_line("     Error! Error writing file " + name + ". \"SAVE\" routine terminating.");
    };

    stream::Block block;
    block.reserve(24 + 16 * static_cast<std::size_t>(std::max(mesh::NEL_NODES, 0)));
    block.text(MAGIC, 10);

    const bool holds_w = FOURIER_ACTIVE || WVEL_ACTIVE || mesh::NDIM == 3 || field >= 1;
    core::out_line(std::string("     Computation contains variables u, v, ") + (holds_w ? "w, " : "") + "p" +
                   (SCALAR_ACTIVE ? ", s." : "."));
    const int NUM_FLOW_VARS = 3 + (holds_w ? 1 : 0) + (SCALAR_ACTIVE ? 1 : 0);
    // A base flow whose history holds fewer real levels than it stores (the
    // first steps of a start that ramps its order up, or the copies of a
    // diverged run's last sound flow) says how many, so that a run that
    // loads it ramps up as this one would; a whole history adds nothing.
    const int NUM_FIELDS = (3 * NUM_FLOW_VARS - 2) * (NPLANES / 2 + 1) + 6 + static_cast<int>(level_counts.size()) +
                           (COORD_FLAG ? mesh::NDIM : 0);
    core::out_line("     Restart file will contain " + std::to_string(NUM_FIELDS) +
                   " data fields. Writing file...");
    core::out_line();

    block.i32(NUM_FIELDS);
    ok = block.write(f);
    int FIELD_COUNTER = 0;

    for (int which = 0; which <= 5 && ok; ++which) {
        block.clear();
        block.i32(0);
        block.i32(which);
        switch (which) {
        case 0: block.f64(TIME); break;
        case 1: block.f64(DT); break;
        case 2: block.f64(RKV); break;
        case 3: block.i32(mesh::NELEM); break;
        case 4: block.i32(N); break;
        default: block.i32(NPLANES); break;
        }
        ok = block.write(f);
        if (!ok) break;
        ++FIELD_COUNTER;
        progress(FIELD_COUNTER, NUM_FIELDS);
    }

    for (const RecordPlan& r : records) {
        if (!ok) break;
        fill_record(r, block);
        ok = block.write(f);
        if (!ok) break;
        ++FIELD_COUNTER;
        progress(FIELD_COUNTER, NUM_FIELDS);
        if (r.source == Source::COORDINATE) {
            const char axis = static_cast<char>('x' + (r.WHICHVAR - 5));
            core::out_line(std::string("       Data field \"") + axis + "\" written to field " +
                           std::to_string(FIELD_COUNTER) + ".");
        }
    }
    if (!ok) {
        fail();
        return;
    }

    if (FIELD_COUNTER != NUM_FIELDS) {
        core::out_line();
        core::out_line("     ***** WARNING: Expected number of fields " + std::to_string(NUM_FIELDS) +
                       " does not match the " + std::to_string(FIELD_COUNTER) +
                       " fields written to file. *****");
        core::out_line("                    Please report this problem to the developer.");
        core::out_line();
    }

    ok = std::fflush(f) == 0 && !std::ferror(f);
    if (!ok) {
        fail();
        return;
    }
    if (!core::unit_close(SAVE_FILE_UNIT)) {
        core::out_line("     Error! Error writing file " + name + ". \"SAVE\" routine terminating.");
    }
}

} // namespace saveload
