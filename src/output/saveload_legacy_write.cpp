// SAVE_FIELD: the writer of the legacy restart file.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/console.hpp"
#include "core/parameters.hpp"
#include "core/text.hpp"
#include "core/units.hpp"
#include "input/io.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/geometry.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "output/saveload.hpp"
#include "output/saveload_internal.hpp"
#include "output/saveload_stream.hpp"

namespace saveload {
namespace {

// One real element-node record: values source(numbering(j, e)) of a base
// history or a coordinate array, or of column `column` of a perturbation
// history.
struct RealRecord {
    const core::Array<double, 1>* base = nullptr;
    const core::Array<double, 2>* pert = nullptr;
    int column = 0;
    const core::Array<int, 2>* numbering = nullptr;
    long rows = 0;  // the entries the numbering reaches
};

const core::Array<int, 2>& numbering_of(int var) {
    switch (var) {
    case 0: return mesh::GLOBAL_NUMBER_U;
    case 1: return mesh::GLOBAL_NUMBER_V;
    case 2: return mesh::GLOBAL_NUMBER_W;
    default: return mesh::GLOBAL_NUMBER_P;
    }
}
long rows_of(int var) {
    switch (var) {
    case 0: return mesh::NUMBER_U;
    case 1: return mesh::NUMBER_V;
    case 2: return mesh::NUMBER_W;
    default: return mesh::NUMBER_P;
    }
}

bool numbering_fits(const core::Array<int, 2>& g, long rows) {
    if (!g.is_allocated() || g.lbound(1) > 1 || g.ubound(1) < mesh::NPEREL || g.lbound(2) > 1 ||
        g.ubound(2) < mesh::NELEM)
        return false;
    for (int e = 1; e <= mesh::NELEM; ++e)
        for (int j = 1; j <= mesh::NPEREL; ++j)
            if (g(j, e) < 1 || g(j, e) > rows) return false;
    return true;
}

bool record_fits(const RealRecord& r) {
    if (!r.numbering || !numbering_fits(*r.numbering, r.rows)) return false;
    if (r.base)
        return r.base->is_allocated() && r.base->lbound(1) <= 1 && r.base->ubound(1) >= r.rows;
    return r.pert && r.pert->is_allocated() && r.pert->lbound(1) <= 1 && r.pert->ubound(1) >= r.rows &&
           r.pert->lbound(2) <= r.column && r.pert->ubound(2) >= r.column;
}

void gather(const RealRecord& r, stream::Block& block) {
    block.clear();
    const core::Array<int, 2>& g = *r.numbering;
    for (int e = 1; e <= mesh::NELEM; ++e)
        for (int j = 1; j <= mesh::NPEREL; ++j)
            block.f64(r.base ? (*r.base)(g(j, e)) : (*r.pert)(g(j, e), r.column));
}

RealRecord flow_record(const core::Array<double, 1>* base, int var) {
    return {.base = base, .numbering = &numbering_of(var), .rows = rows_of(var)};
}
RealRecord pert_record(const core::Array<double, 2>* pert, int var, int column) {
    return {.pert = pert, .column = column, .numbering = &numbering_of(var), .rows = rows_of(var)};
}

} // namespace

void SAVE_FIELD(const std::string& FILENAME, bool SEQ_FLAG, int FLOQ_MODE, bool COORD_FLAG) {
    using namespace parameters;
    const FLOW_ARRAY_SET& A = FLOW_ARRAYS();
    const int field = std::clamp(FLOQ_MODE, 0, std::max(NPERT, 0));
    const bool fourier = mesh::NDIM == 2 && FOURIER_ACTIVE;

    std::string name = core::trim(FILENAME);
    if (SEQ_FLAG) name = detail::NUMBERED_SAVE_NAME(name, field);

    // Every record and the arrays it reads, settled before the file is made.
    std::vector<RealRecord> records;
    const int modes = NPLANES / 2 + 1;
    bool fits = true;
    if (fourier) {
        fits = NPLANES >= 2;
        for (int var = 0; var <= 3 && fits; ++var) {
            fits = numbering_fits(numbering_of(var), rows_of(var));
            for (int l = var == 3 ? 3 : 1; l <= 3 && fits; ++l) {
                const core::Array<cplx, 2>* a = A.FOURIER[var][l];
                fits = a && a->is_allocated() && a->lbound(1) <= 1 && a->ubound(1) >= rows_of(var) &&
                       a->lbound(2) <= 1 && a->ubound(2) >= modes;
            }
        }
    } else {
        const bool with_w = mesh::NDIM == 3 || WVEL_ACTIVE || field > 0;
        if (COORD_FLAG) {
            const core::Array<double, 1>* coords[3] = {&mesh::GLOBAL_X, &mesh::GLOBAL_Y, &mesh::GLOBAL_Z};
            for (int d = 0; d < mesh::NDIM; ++d)
                records.push_back({.base = coords[d], .numbering = &mesh::GLOBAL_NUMBER, .rows = mesh::NUMBER_X});
        }
        // Newest level first, the pressure after the level-3 velocities.
        for (int l = 3; l >= 1; --l) {
            for (int var = 0; var <= 2; ++var) {
                if (var == 2 && !with_w) continue;
                if (field == 0)
                    records.push_back(flow_record(A.BASE[var][l], var));
                else
                    records.push_back(pert_record(var == 2 ? A.PERT_IMAG[var][l] : A.PERT[var][l], var, field));
            }
            if (l == 3)
                records.push_back(field == 0 ? flow_record(A.BASE[3][3], 3) : pert_record(A.PERT[3][3], 3, field));
        }
        // The complementary parts of a perturbation field with w.
        if (field > 0 && WVEL_ACTIVE)
            for (int l = 3; l >= 1; --l)
                for (int var = 0; var <= 2; ++var)
                    records.push_back(pert_record(var == 2 ? A.PERT[var][l] : A.PERT_IMAG[var][l], var, field));
        for (const RealRecord& r : records) fits = fits && record_fits(r);
    }
    if (!fits) {
        core::out_line("     Error! The fields to be saved are not set up. \"SAVE\" routine terminating.");
        return;
    }

    int SAVE_FILE_UNIT = 1;
    io::FIND_IO(SAVE_FILE_UNIT);
    if (!core::unit_open_write(SAVE_FILE_UNIT, name, true, core::FileKind::FLOW_RESTART)) {
        core::out_line("     Error! Error opening file " + name + ". \"SAVE\" routine terminating.");
        return;
    }
    core::unit_mark_partial(SAVE_FILE_UNIT);
    std::FILE* f = core::unit_stream(SAVE_FILE_UNIT);

    if (fourier) {
        core::out_line("     Saving spectral-element/Fourier restart file (interpolation onto different meshes "
                       "not currently supported).");
    } else {
        if (COORD_FLAG) core::out_line("     Saving mesh coordinates to file \"" + name + "\"");
        if (field == 0)
            core::out_line("     Saving base flow vectors to file \"" + name + "\"");
        else
            core::out_line("     Saving Floquet perturbation field " + std::to_string(field) + " to file \"" +
                           name + "\"");
    }

    stream::Block block;
    block.i32(fourier ? 1 : MESH_FILE_TYPE);
    block.i32(mesh::NELEM);
    block.i32(N);
    block.i32(fourier ? NPLANES : 0);
    block.f64(TIME);
    block.f64(DT);
    block.f64(RKV);
    bool ok = block.write(f);

    if (fourier) {
        // u3, v3, w3, p, u2, v2, w2, u1, v1, w1; the columns past the stored
        // modes are written as zeros.
        const int order[10][2] = {{0, 3}, {1, 3}, {2, 3}, {3, 3}, {0, 2}, {1, 2}, {2, 2}, {0, 1}, {1, 1}, {2, 1}};
        for (const auto& vl : order) {
            const core::Array<cplx, 2>& a = *A.FOURIER[vl[0]][vl[1]];
            const core::Array<int, 2>& g = numbering_of(vl[0]);
            for (int m = 1; m <= NPLANES && ok; ++m) {
                block.clear();
                for (int e = 1; e <= mesh::NELEM; ++e)
                    for (int j = 1; j <= mesh::NPEREL; ++j) {
                        const cplx c = m <= modes ? a(g(j, e), m) : cplx(0.0, 0.0);
                        block.f64(c.real());
                        block.f64(c.imag());
                    }
                ok = block.write(f);
            }
        }
    } else {
        for (const RealRecord& r : records) {
            if (!ok) break;
            gather(r, block);
            ok = block.write(f);
        }
    }

    ok = ok && std::fflush(f) == 0 && !std::ferror(f);
    if (ok)
        ok = core::unit_close(SAVE_FILE_UNIT);
    else
        core::unit_discard(SAVE_FILE_UNIT);
    if (!ok) {
        core::out_line("     Error! Error writing file " + name + ". \"SAVE\" routine terminating.");
    }
}

} // namespace saveload
