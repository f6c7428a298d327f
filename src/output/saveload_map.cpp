// The restart reader after the file is read: target preparation,
// reinterpolation and the mapping of staged fields onto the histories.
#include <algorithm>
#include <string>
#include <vector>

#include "core/console.hpp"
#include "core/parameters.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/elem_num.hpp"
#include "mesh/gll.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "output/saveload.hpp"
#include "output/saveload_internal.hpp"

namespace saveload::detail {
namespace {

using Real1 = core::Array<double, 1>;
using Real2 = core::Array<double, 2>;
using Cmplx2 = core::Array<cplx, 2>;

int dof_count(int var) {
    switch (var) {
    case 0: return mesh::NUMBER_U;
    case 1: return mesh::NUMBER_V;
    case 2: return mesh::NUMBER_W;
    case 3: return mesh::NUMBER_P;
    default: return mesh::NUMBER_S;
    }
}

const core::Array<int, 1>& index_map(int var) {
    switch (var) {
    case 0: return mesh::INDX_U_TO_EL;
    case 1: return mesh::INDX_V_TO_EL;
    case 2: return mesh::INDX_W_TO_EL;
    case 3: return mesh::INDX_P_TO_EL;
    default: return mesh::INDX_S_TO_EL;
    }
}

// Which part of a value is read or written.
enum class Part { WHOLE, RE, IM };

// One update of a target column from a staged field.
struct Update {
    Real1* base = nullptr;    // a base history, or
    Real2* pert = nullptr;    // a perturbation history at `column`, or
    Cmplx2* modes = nullptr;  // a Fourier history at `column`
    int column = 0;
    Part from = Part::WHOLE;  // of a complex source: RE or IM; WHOLE otherwise
    Part to = Part::WHOLE;    // of a complex target fed by a real source: RE or IM
};

// What one staged field does: its updates and the marks it sets.
struct FieldPlan {
    std::vector<Update> updates;
    bool floq_loaded = false;         // ISFLOQLOADED(FLOQ_MODE)
    bool floq_scalar_loaded = false;  // ISFLOQSCALARLOADED(FLOQ_MODE)
    bool scalar_loaded = false;       // SCALAR_LOADED
    bool halve = false;               // version-1 last mode: the staged column times 0.5
};

// History level slot 1..3 of a record (the pressure's single level is 3);
// 0 when the record names no stored level.
int level_slot(int var, int vartime) {
    if (var == 3) return 3;
    return vartime >= 1 && vartime <= 3 ? vartime : 0;
}

FieldPlan plan_real(const LOAD_STATE& S, const STAGED_FIELD& f) {
    using namespace parameters;
    const FLOW_ARRAY_SET& A = FLOW_ARRAYS();
    FieldPlan p;
    const int var = f.WHICHVAR;
    if (var < 0 || var > 4) return p;
    if (var == 4 && !SCALAR_ACTIVE) return p;
    const int slot = level_slot(var, f.VARTIME);
    if (FOURIER_ACTIVE) {
        if (slot != 0)
            p.updates.push_back({.modes = A.FOURIER[var][slot], .column = S.FLOQ_MODE + 1,
                                 .to = f.VARTYPE == 1 ? Part::IM : Part::RE});
        return p;
    }
    if (S.FLOQ_MODE == 0) {
        if (var == 2 && !(WVEL_ACTIVE || mesh::NDIM == 3)) return p;
        if (var == 4) p.scalar_loaded = true;
        if (slot != 0) p.updates.push_back({.base = A.BASE[var][slot]});
        return p;
    }
    // A perturbation field: real parts in the PERT arrays, imaginary parts in
    // PERT_IMAG; without the third velocity component only the real parts of
    // u, v, p, s and the imaginary part of w exist.
    const bool imaginary = f.VARTYPE == 1;
    const bool applies = imaginary ? (WVEL_ACTIVE || var == 2) : (var != 2 || WVEL_ACTIVE);
    if (!applies) return p;
    if (var == 4)
        p.floq_scalar_loaded = true;
    else
        p.floq_loaded = true;
    if (slot != 0)
        p.updates.push_back({.pert = imaginary ? A.PERT_IMAG[var][slot] : A.PERT[var][slot],
                             .column = S.FLOQ_MODE});
    return p;
}

FieldPlan plan_complex(const LOAD_STATE& S, const STAGED_FIELD& f) {
    using namespace parameters;
    const FLOW_ARRAY_SET& A = FLOW_ARRAYS();
    FieldPlan p;
    const int var = f.WHICHVAR;
    if (var < 0 || var > 4) return p;
    if (var == 4 && !SCALAR_ACTIVE) return p;
    const int slot = level_slot(var, f.VARTIME);
    if (FOURIER_ACTIVE && f.VARPLANE <= S.MAXFOURIER_MODE) {
        int column = S.FLOQ_MODE + 1;
        if (S.FLOQ_MODE == 0) {
            column = f.VARPLANE;
            p.halve = S.LOADVER == 1 && f.VARPLANE == NPLANES / 2 + 1 && NPLANES % 2 == 0;
        }
        if (slot != 0) p.updates.push_back({.modes = A.FOURIER[var][slot], .column = column});
        return p;
    }
    if (f.VARPLANE != 1) return p;
    if (S.FLOQ_MODE == 0) {
        if (var == 2 && !(WVEL_ACTIVE || mesh::NDIM == 3)) return p;
        if (var == 4) p.scalar_loaded = true;
        if (slot != 0) p.updates.push_back({.base = A.BASE[var][slot], .from = Part::RE});
        return p;
    }
    if (var == 4)
        p.floq_scalar_loaded = true;
    else
        p.floq_loaded = true;
    if (slot == 0) return p;
    if (var != 2 || WVEL_ACTIVE)
        p.updates.push_back({.pert = A.PERT[var][slot], .column = S.FLOQ_MODE, .from = Part::RE});
    if (var == 2 || WVEL_ACTIVE)
        p.updates.push_back({.pert = A.PERT_IMAG[var][slot], .column = S.FLOQ_MODE, .from = Part::IM});
    return p;
}

bool column_fits(const Real2* a, long rows, int column) {
    return a && a->is_allocated() && a->lbound(1) <= 1 && a->ubound(1) >= rows &&
           a->lbound(2) <= column && a->ubound(2) >= column;
}

// The arrays of the target preparation, per variable: the levels 3, 2, 1, 0
// (the pressure's one level).
std::vector<int> levels_of(int var) {
    return var == 3 ? std::vector<int>{3} : std::vector<int>{3, 2, 1, 0};
}
bool fourier_group(int var) {
    return var != 4 || parameters::SCALAR_ACTIVE;
}
bool base_group(int var) {
    if (var == 4) return false;
    return var != 2 || parameters::WVEL_ACTIVE || mesh::NDIM == 3;
}
bool prepares_fourier() { return mesh::NDIM == 2 && parameters::FOURIER_ACTIVE; }
bool prepares_base(const LOAD_STATE& S) { return !parameters::FOURIER_ACTIVE && S.FLOQ_MODE == 0; }

// Updates the target of u at every degree of freedom k of the variable from
// the staged value at its element node X(k): replacing stores the value,
// adding adds it.
void apply(const Update& u, int var, const LOAD_STATE& S, const Real1* real_src,
           const core::Array<cplx, 1>* cmplx_src) {
    const core::Array<int, 1>& X = index_map(var);
    const int L = dof_count(var);
    const bool add = !S.REPLACE;
    for (int k = 1; k <= L; ++k) {
        const int at = X(k);
        if (real_src) {
            const double s = (*real_src)(at);
            if (u.modes) {
                cplx& T = (*u.modes)(k, u.column);
                if (u.to == Part::IM)
                    T = add ? cplx(T.real(), T.imag() + s) : cplx(0.0, s);
                else
                    T = add ? cplx(T.real() + s, T.imag()) : cplx(s, 0.0);
            } else {
                double& T = u.base ? (*u.base)(k) : (*u.pert)(k, u.column);
                T = add ? T + s : s;
            }
        } else {
            const cplx c = (*cmplx_src)(at);
            if (u.modes) {
                cplx& T = (*u.modes)(k, u.column);
                T = add ? cplx(T.real() + c.real(), T.imag() + c.imag()) : c;
            } else {
                const double s = u.from == Part::IM ? c.imag() : c.real();
                double& T = u.base ? (*u.base)(k) : (*u.pert)(k, u.column);
                T = add ? T + s : s;
            }
        }
    }
}

void set_marks(const FieldPlan& p, int floq_mode) {
    using namespace parameters;
    if (p.scalar_loaded) SCALAR_LOADED = true;
    if (p.floq_loaded && ISFLOQLOADED.is_allocated() && floq_mode >= ISFLOQLOADED.lbound(1) &&
        floq_mode <= ISFLOQLOADED.ubound(1))
        ISFLOQLOADED(floq_mode) = true;
    if (p.floq_scalar_loaded && ISFLOQSCALARLOADED.is_allocated() &&
        floq_mode >= ISFLOQSCALARLOADED.lbound(1) && floq_mode <= ISFLOQSCALARLOADED.ubound(1))
        ISFLOQSCALARLOADED(floq_mode) = true;
}

} // namespace

bool TARGETS_FIT(const LOAD_STATE& S) {
    const FLOW_ARRAY_SET& A = FLOW_ARRAYS();
    // Histories that the preparation keeps as they are.
    for (int var = 0; var <= 4; ++var) {
        const long rows = dof_count(var);
        for (int l : levels_of(var)) {
            if (prepares_fourier() && fourier_group(var)) {
                const Cmplx2* a = A.FOURIER[var][l];
                if (!a) return false;
                if (a->is_allocated() &&
                    (a->lbound(1) != 1 || a->extent(1) != rows || a->lbound(2) != 1 ||
                     a->extent(2) != S.MAXFOURIER_MODE))
                    return false;
            }
            if (prepares_base(S) && base_group(var)) {
                const Real1* a = A.BASE[var][l];
                if (!a) return false;
                if (a->is_allocated() && (a->lbound(1) != 1 || a->size() > rows)) return false;
            }
        }
    }
    // Every history a field is mapped onto.
    auto fits = [&](const FieldPlan& p, int var) {
        for (const Update& u : p.updates) {
            if (u.pert && !column_fits(u.pert, dof_count(var), u.column)) return false;
            if (!u.pert && !u.base && !u.modes) return false;
            if (u.base && !prepares_base(S)) return false;
            if (u.base && !base_group(var) &&
                !(u.base->is_allocated() && u.base->lbound(1) == 1 && u.base->size() >= dof_count(var)))
                return false;
            if (u.modes && !prepares_fourier()) return false;
        }
        return true;
    };
    for (const STAGED_FIELD& f : S.REAL_FIELDS)
        if (!fits(plan_real(S, f), f.WHICHVAR)) return false;
    for (const STAGED_FIELD& f : S.CMPLX_FIELDS)
        if (!fits(plan_complex(S, f), f.WHICHVAR)) return false;
    return true;
}

void PREPARE_TARGET_FIELDS(const LOAD_STATE& S) {
    const FLOW_ARRAY_SET& A = FLOW_ARRAYS();
    if (prepares_fourier()) {
        const int order[5] = {0, 1, 2, 3, 4};
        for (int var : order) {
            if (!fourier_group(var)) continue;
            for (int l : levels_of(var)) {
                Cmplx2& a = *A.FOURIER[var][l];
                if (a.is_allocated()) continue;
                a.allocate(dof_count(var), S.MAXFOURIER_MODE);
                a.fill(cplx(0.0, 0.0));
            }
        }
    }
    if (prepares_base(S)) {
        const int order[4] = {0, 1, 2, 3};
        for (int var : order) {
            if (!base_group(var)) continue;
            const int L = dof_count(var);
            for (int l : levels_of(var)) {
                Real1& a = *A.BASE[var][l];
                if (a.is_allocated() && a.size() >= L) continue;
                a.deallocate();
                a.allocate(L);
                a.fill(0.0);
            }
        }
    }
}

namespace {

// A file of more spanwise modes than the run stores loads the modes the run
// has; the others are left out, which the user is told once.
void warn_of_dropped_modes(const LOAD_STATE& S) {
    if (!parameters::FOURIER_ACTIVE || S.FLOQ_MODE != 0) return;
    int highest = 0;
    for (const STAGED_FIELD& f : S.CMPLX_FIELDS)
        if (f.WHICHVAR >= 0 && f.WHICHVAR <= 4) highest = std::max(highest, f.VARPLANE);
    if (highest <= S.MAXFOURIER_MODE) return;
    core::out_line("       Warning: The file holds Fourier modes up to k = " + std::to_string(highest - 1) +
                   " and this run stores modes up to k = " + std::to_string(S.MAXFOURIER_MODE - 1) +
                   ": the modes above k = " + std::to_string(S.MAXFOURIER_MODE - 1) + " are not loaded.");
    core::out_line();
}

} // namespace

void MAP_STAGED_FIELDS(LOAD_STATE& S) {
    const int n_real = static_cast<int>(S.REAL_FIELDS.size());
    const int n_cmplx = static_cast<int>(S.CMPLX_FIELDS.size());
    const int nel_nodes = mesh::NEL_NODES;
    auto reinterpolate = [&](core::View1<const double> old_vect, core::View1<double> new_vect) {
        if (S.REINTERPOLATE == 2) return APPLY_PHYS_REINTERP(S.PLAN, old_vect, new_vect);
        REINTERPOLATE_EL_VECT(old_vect, new_vect, mesh::ELEM_NUM_MAP, mesh::XI.view(), mesh::NELEM, mesh::NDIM,
                              S.SAVED_NQDPTS, parameters::N, mesh::NPEREL);
    };

    for (int I = 0; I < n_real; ++I) {
        Real1& column = S.VECTORS_REAL64[static_cast<size_t>(I)];
        if (S.REINTERPOLATE != 0) {
            Real1 DATA_REAL64(nel_nodes);
            DATA_REAL64.fill(0.0);
            reinterpolate(column.view(), DATA_REAL64.view());
            for (int k = 1; k <= nel_nodes; ++k) column(k) = DATA_REAL64(k);
        }
        const STAGED_FIELD& f = S.REAL_FIELDS[static_cast<size_t>(I)];
        const FieldPlan p = plan_real(S, f);
        set_marks(p, S.FLOQ_MODE);
        for (const Update& u : p.updates) apply(u, f.WHICHVAR, S, &column, nullptr);
    }

    for (int I = 0; I < n_cmplx; ++I) {
        core::Array<cplx, 1>& column = S.VECTORS_CMPLX64[static_cast<size_t>(I)];
        if (S.REINTERPOLATE != 0) {
            const long rows = column.size();
            Real1 re(rows), im(rows), DATA_REAL64(nel_nodes), DATA_REAL64_2(nel_nodes);
            for (long k = 1; k <= rows; ++k) {
                re(k) = column(k).real();
                im(k) = column(k).imag();
            }
            DATA_REAL64.fill(0.0);
            DATA_REAL64_2.fill(0.0);
            reinterpolate(re.view(), DATA_REAL64.view());
            reinterpolate(im.view(), DATA_REAL64_2.view());
            for (int k = 1; k <= nel_nodes; ++k) column(k) = cplx(DATA_REAL64(k), DATA_REAL64_2(k));
        }
        const STAGED_FIELD& f = S.CMPLX_FIELDS[static_cast<size_t>(I)];
        const FieldPlan p = plan_complex(S, f);
        if (p.halve)
            for (cplx& c : column) c = cplx(c.real() * 0.5, c.imag() * 0.5);
        set_marks(p, S.FLOQ_MODE);
        for (const Update& u : p.updates) apply(u, f.WHICHVAR, S, nullptr, &column);
    }
    warn_of_dropped_modes(S);
}

} // namespace saveload::detail
