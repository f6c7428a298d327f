// The INIT fill of the modal fields and the noise of RAND.
#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "core/parameters.hpp"
#include "core/runtime.hpp"
#include "core/random.hpp"
#include "core/console.hpp"
#include "core/text.hpp"
#include "input/io.hpp"
#include "input/math_parser.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/geometry.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "mesh/parallelisation.hpp"
#include "timeint/field_table.hpp"
#include "timeint/se_fourier.hpp"
#include "timeint/se_fourier_processes.hpp"

namespace se_fourier {
namespace {

using namespace se_fourier_data;
using IntVec = core::Array<int, 1>;
using WorkVector = std::vector<cplx>;   // one value per plane, plane k at [k - 1]

// Evaluates the configuration's expressions over "t x y z p rkv sr" at one
// point of a plane; the error text is kept but never examined.
struct PlaneEvaluator {
    std::array<double, 7> vars{};
    std::string error_text;

    double operator()(int handle, double t, double x, double y, int plane) {
        vars = {t, x, y, SEF_Z_COORDS(plane), 0.0, parameters::RKV, 0.0};
        double value = 0.0;
        math_parser::S_EVALUATEFN_REAL(handle, vars, value, &error_text, 255);
        return value;
    }
};

int stored_modes() { return parameters::NPLANES / 2 + 1; }

// The plane values of one node to modes, stored in its row of the target:
// across processes this rank's modes alone (the levels are spread after
// the fill).
void store_modes(WorkVector& work, ModalArray& target, int row) {
    DFT_DESC_SINGLE.forward(work.data());
    const mesh::ModeShare& share = mesh::FOURIER_MODES();
    for (int m = share.first(); m <= share.last(); ++m) target(row, m) = work[m - 1];
}

// The initial fields are sampled on the transform planes: spanwise content
// past the stored modes (a span that does not fit the z dependence, a
// wavenumber beyond the modes) is dropped, and a wavenumber at the planes'
// own resolution (sin of the Nyquist wavenumber vanishes on every plane)
// cannot even be seen there.  The newest level of each field is therefore
// also sampled midway between the planes, and the transform over both sets
// of points shows what the stored modes leave out; the largest modulus of
// the kept and of the dropped coefficients is held per field.
struct SpanContent {
    double kept = 0.0;
    double dropped = 0.0;
};

class SpanCheck {
public:
    explicit SpanCheck(int nadv) : nadv_(nadv) {
        if (nadv_ >= 2 && plan_.create(2 * nadv_, 1)) samples_.resize(static_cast<size_t>(2 * nadv_));
        // At most about two million extra evaluations per field: a regular
        // subset of the nodes on large meshes.
        const long long per_node = std::max(nadv_, 1);
        stride_ = static_cast<int>(std::max<long long>(1, static_cast<long long>(mesh::NUMBER_X) * per_node / 2000000));
    }
    bool checks(int node) const { return !samples_.empty() && (node - 1) % stride_ == 0; }
    // plane: the values on the planes (before their transform); the
    // function is evaluated midway between them.
    void measure(const WorkVector& plane, PlaneEvaluator& eval, int handle, double t, double x, double y,
                 SpanContent& c) {
        const double half = 0.5 * parameters::SEF_SPAN / nadv_;
        for (int k = 1; k <= nadv_; ++k) {
            samples_[static_cast<size_t>(2 * k - 2)] = plane[static_cast<size_t>(k - 1)];
            eval.vars = {t, x, y, SEF_Z_COORDS(k) + half, 0.0, parameters::RKV, 0.0};
            double value = 0.0;
            math_parser::S_EVALUATEFN_REAL(handle, eval.vars, value, &eval.error_text, 255);
            samples_[static_cast<size_t>(2 * k - 1)] = cplx(value, 0.0);
        }
        plan_.forward(samples_.data());
        const int n = 2 * nadv_;
        const int modes = stored_modes();
        for (int k = 0; k < n; ++k) {
            // Coefficient k and its conjugate n - k: modes 0 .. M - 1 are kept.
            const bool kept = k < modes || n - k < modes;
            double& largest = kept ? c.kept : c.dropped;
            largest = std::max(largest, std::abs(samples_[static_cast<size_t>(k)]));
        }
    }

private:
    int nadv_;
    int stride_ = 1;
    fft::DftPlan plan_;
    WorkVector samples_;
};

// Said at INIT, after its fill line, rather than left to be found.
std::vector<std::string> dropped_content_lines;

void note_dropped_content(const SpanContent& c, const char* field) {
    if (!(c.dropped > 1e-8 * c.kept)) return;
    dropped_content_lines.push_back("     Warning: The initial " + std::string(field) + " field varies along the span (" +
                                    core::trim(io::NEAT_REAL_NUMBER(parameters::SEF_SPAN, 7, true)) +
                                    ") beyond the " + std::to_string(stored_modes()) + " stored Fourier modes:");
    dropped_content_lines.push_back("              a part of up to " +
                                    core::trim(io::NEAT_REAL_NUMBER(c.dropped / c.kept, 3, true)) +
                                    " of its largest mode is dropped. Check the span and modes of FOURIER.");
}

// One variable's Dirichlet data and its modal levels (g2, g1 null for p).
struct DirichletVar {
    ModalArray* g3;
    ModalArray* g2;
    ModalArray* g1;
    const IntVec& static_list;
    int num_static;
    const IntVec& transient_list;
    int num_transient;
    const IntVec& dof_to_x;
    const IntVec& tag_of_dof;
    const IntVec& handle_of_tag;

};

void initial_fields(std::array<WorkVector, 13>& work, PlaneEvaluator& eval) {
    using namespace mesh;
    const bool scalar = parameters::SCALAR_ACTIVE;
    const double t3 = parameters::TIME;
    const double t2 = parameters::TIME - parameters::DT;
    const double t1 = parameters::TIME - (parameters::DT + parameters::DT);
    const int nadv = parameters::NADV;
    struct Slot {
        const int& handle;
        double t;
        ModalArray& target;
        const IntVec& row_of_x;
    };
    const Slot slots[13] = {
        {INIT_FN_NUM_U, t3, UF_G3, INDX_X_TO_U}, {INIT_FN_NUM_V, t3, VF_G3, INDX_X_TO_V},
        {INIT_FN_NUM_W, t3, WF_G3, INDX_X_TO_W}, {INIT_FN_NUM_U, t2, UF_G2, INDX_X_TO_U},
        {INIT_FN_NUM_V, t2, VF_G2, INDX_X_TO_V}, {INIT_FN_NUM_W, t2, WF_G2, INDX_X_TO_W},
        {INIT_FN_NUM_U, t1, UF_G1, INDX_X_TO_U}, {INIT_FN_NUM_V, t1, VF_G1, INDX_X_TO_V},
        {INIT_FN_NUM_W, t1, WF_G1, INDX_X_TO_W}, {INIT_FN_NUM_P, t3, PF_G, INDX_X_TO_P},
        {INIT_SCALAR_FN_NUM, t3, SF_G3, INDX_X_TO_S}, {INIT_SCALAR_FN_NUM, t2, SF_G2, INDX_X_TO_S},
        {INIT_SCALAR_FN_NUM, t1, SF_G1, INDX_X_TO_S}};
    const int used = scalar ? 13 : 10;
    // The newest level of velocity, pressure and scalar is checked.
    SpanCheck check(nadv);
    SpanContent velocity, pressure, scalar_content;
    SpanContent* checked[13] = {&velocity, &velocity, &velocity, nullptr,  nullptr, nullptr,        nullptr,
                                nullptr,   nullptr,   &pressure, &scalar_content, nullptr, nullptr};
    for (int node = 1; node <= NUMBER_X; ++node) {
        const double x = GLOBAL_X(node), y = GLOBAL_Y(node);
        for (int k = 1; k <= nadv; ++k)
            for (int s = 0; s < used; ++s) work[s][k - 1] = cplx(eval(slots[s].handle, slots[s].t, x, y, k), 0.0);
        if (check.checks(node))
            for (int s = 0; s < used; ++s)
                if (checked[s]) check.measure(work[s], eval, slots[s].handle, slots[s].t, x, y, *checked[s]);
        for (int s = 0; s < used; ++s) store_modes(work[s], slots[s].target, slots[s].row_of_x(node));
    }
    note_dropped_content(velocity, "velocity");
    note_dropped_content(pressure, "pressure");
    if (scalar) note_dropped_content(scalar_content, "scalar");
}

void zero_fields() {
    using se_fourier_processes::ZERO_MODAL;
    for (ModalArray* a : {&UF_G3, &UF_G2, &UF_G1, &VF_G3, &VF_G2, &VF_G1, &WF_G3, &WF_G2, &WF_G1, &PF_G})
        ZERO_MODAL(*a);
    if (parameters::SCALAR_ACTIVE)
        for (ModalArray* a : {&SF_G3, &SF_G2, &SF_G1}) ZERO_MODAL(*a);
}

// Static values at TIME into the newest level (and PF_G).
void static_values(const DirichletVar& v, WorkVector& work) {
    SEF_SAMPLE_DIRICHLET_MODES(*v.g3, parameters::TIME, v.num_static, v.static_list, v.tag_of_dof, v.handle_of_tag,
                               v.dof_to_x, work);
}

void copy_static_rows(const DirichletVar& v, ModalArray& to) {
    const int modes = stored_modes();
    for (int i = 1; i <= v.num_static; ++i) {
        const int d = v.static_list(i);
        for (int m = 1; m <= modes; ++m) to(d, m) = (*v.g3)(d, m);
    }
}

// Transient values at TIME, TIME - DT and (TIME - DT) - DT on the three
// levels; the pressure at TIME only.
void transient_values(const DirichletVar& v, WorkVector& work) {
    double t = parameters::TIME;
    SEF_SAMPLE_DIRICHLET_MODES(*v.g3, t, v.num_transient, v.transient_list, v.tag_of_dof, v.handle_of_tag,
                               v.dof_to_x, work);
    if (!v.g2) return;
    t -= parameters::DT;
    SEF_SAMPLE_DIRICHLET_MODES(*v.g2, t, v.num_transient, v.transient_list, v.tag_of_dof, v.handle_of_tag,
                               v.dof_to_x, work);
    t -= parameters::DT;
    SEF_SAMPLE_DIRICHLET_MODES(*v.g1, t, v.num_transient, v.transient_list, v.tag_of_dof, v.handle_of_tag,
                               v.dof_to_x, work);
}

} // namespace

void SEF_SAMPLE_DIRICHLET_MODES(ModalArray& TARGET, double T, int COUNT, const core::Array<int, 1>& INDICES,
                                const core::Array<int, 1>& TYPES, const core::Array<int, 1>& HANDLES,
                                const core::Array<int, 1>& TO_X, std::span<cplx> WORK) {
    const int nadv = parameters::NADV;
    const int modes = stored_modes();
    // The dofs in equal blocks over a team (each dof's row from its own
    // samples alone); the calling thread samples into WORK, the others into
    // work vectors of their own.
    const int team = core::team_for(static_cast<long>(std::max(COUNT, 0)) * nadv);
    core::on_team(team, [&](int t, int nt) {
        thread_local std::vector<cplx> own;
        std::span<cplx> work = WORK;
        if (t > 0) {
            if (own.size() < static_cast<size_t>(nadv)) own.resize(static_cast<size_t>(nadv));
            work = own;
        }
        PlaneEvaluator eval;
        long first = 0, last = 0;
        core::block_of(COUNT, t, nt, first, last);
        for (int i = static_cast<int>(first) + 1; i <= last; ++i) {
            const int d = INDICES(i);
            const int node = TO_X(d);
            const double x = mesh::GLOBAL_X(node), y = mesh::GLOBAL_Y(node);
            const int h = HANDLES(TYPES(d));
            for (int k = 1; k <= nadv; ++k) work[static_cast<size_t>(k - 1)] = cplx(eval(h, T, x, y, k), 0.0);
            DFT_DESC_SINGLE.forward(work.data());
            for (int m = 1; m <= modes; ++m) TARGET(d, m) = work[static_cast<size_t>(m - 1)];
        }
    });
}

namespace {

// The record of a variable's modal levels, from its row of the table of
// fields (the pressure's one level alone).
DirichletVar dirichlet_var(const field_table::FieldRow& r) {
    using field_table::NEWEST;
    return {r.MODAL[NEWEST], r.MODAL[NEWEST - 1], r.MODAL[NEWEST - 2], *r.STATIC, *r.NUM_STATIC, *r.TRANSIENT,
            *r.NUM_TRANSIENT, *r.TO_X, *r.TYPES, *r.HANDLES};
}

// The configured Dirichlet values in the modal fields: static values on the
// three newest levels, time-dependent ones each level at its own time, the
// pressure's at TIME, and the scalar's when it is active.
void impose_dirichlet_modes(WorkVector& work0) {
    using namespace mesh;
    using namespace parameters;
    const DirichletVar p = dirichlet_var(field_table::ROW('p'));
    const DirichletVar u = dirichlet_var(field_table::ROW('u'));
    const DirichletVar v = dirichlet_var(field_table::ROW('v'));
    const DirichletVar w = dirichlet_var(field_table::ROW('w'));
    const DirichletVar s = dirichlet_var(field_table::ROW('s'));

    // Static Dirichlet values, the same on the three levels.
    static_values(p, work0);
    static_values(u, work0);
    static_values(v, work0);
    static_values(w, work0);
    for (const DirichletVar* c : {&u, &v, &w}) copy_static_rows(*c, *c->g2);
    for (const DirichletVar* c : {&u, &v, &w}) copy_static_rows(*c, *c->g1);
    if (SCALAR_ACTIVE) {
        static_values(s, work0);
        copy_static_rows(s, SF_G2);
        copy_static_rows(s, SF_G1);
    }

    // Time-dependent Dirichlet values, each level at its own time.
    transient_values(p, work0);
    transient_values(u, work0);
    transient_values(v, work0);
    transient_values(w, work0);
    if (SCALAR_ACTIVE) transient_values(s, work0);
}

} // namespace

void INITIALIZE_FLOW_VECTORS_FOURIER3D() {
    using namespace mesh;
    using namespace parameters;
    // Only FOURIER sets a plane count above 1 and creates what is filled
    // here; a plane count set without it leaves nothing to fill.
    if (!DFT_DESC_SINGLE.is_ready() || DFT_DESC_SINGLE.length() != NADV || !UF_G3.is_allocated()) return;
    std::array<WorkVector, 13> work;
    for (WorkVector& w : work) w.assign(static_cast<size_t>(NADV > 0 ? NADV : 0), cplx(0.0, 0.0));
    PlaneEvaluator eval;

    dropped_content_lines.clear();
    if (!FIELDS_LOADED) {
        if (INIT_FIELD_FN_GIVEN)
            initial_fields(work, eval);
        else
            zero_fields();
    }
    for (ModalArray* a : {&UF_G0, &VF_G0, &WF_G0}) se_fourier_processes::ZERO_MODAL(*a);
    if (SCALAR_ACTIVE) se_fourier_processes::ZERO_MODAL(SF_G0);

    impose_dirichlet_modes(work[0]);
    // Across processes each rank keeps its own modes from here on; a
    // command that reads the whole flow gathers it.
    se_fourier_processes::MARK_LEVELS_SPREAD();
}

void SEF_REPORT_DROPPED_CONTENT() {
    for (const std::string& line : dropped_content_lines) core::out_line(line);
    dropped_content_lines.clear();
}

void SEF_IMPOSE_DIRICHLET_MODES() {
    if (!DFT_DESC_SINGLE.is_ready() || DFT_DESC_SINGLE.length() != parameters::NADV || !UF_G3.is_allocated())
        return;
    WorkVector work(static_cast<size_t>(parameters::NADV > 0 ? parameters::NADV : 0), cplx(0.0, 0.0));
    impose_dirichlet_modes(work);
}

void SEF_RAND(double LEVEL, int MODE) {
    using namespace mesh;
    core::reseed_random_from_clock();
    const int H = parameters::NPLANES / 2;
    const bool scalar = parameters::SCALAR_ACTIVE;

    struct NoiseVar {
        ModalArray& g3;
        int number, nmh, nbndry;
        std::vector<double> re, im;
    };
    std::vector<NoiseVar> vars;
    vars.push_back({UF_G3, NUMBER_U, NMH_U, NBNDRY_U, {}, {}});
    vars.push_back({VF_G3, NUMBER_V, NMH_V, NBNDRY_V, {}, {}});
    vars.push_back({WF_G3, NUMBER_W, NMH_W, NBNDRY_W, {}, {}});
    if (scalar) vars.push_back({SF_G3, NUMBER_S, NMH_S, NBNDRY_S, {}, {}});
    for (NoiseVar& n : vars) {
        n.re.assign(static_cast<size_t>(n.number > 0 ? n.number : 0), 0.0);
        n.im.assign(n.re.size(), 0.0);
    }

    auto draw = [](std::vector<double>& a, double level) {
        for (double& r : a) r = core::uniform_random();
        for (double& r : a) r = 2.0 * level * (r - 0.5);
    };
    // A column of amplitude 0 draws its deviates but keeps its values.
    auto add = [](NoiseVar& n, int K, double level) {
        if (level == 0.0) return;
        for (int i = 1; i <= n.number; ++i) {
            if (i > n.nmh && i <= n.nbndry) continue;   // Dirichlet dofs keep their values
            n.g3(i, K) += cplx(n.re[i - 1], n.im[i - 1]);
        }
    };

    for (int K = 1; K <= H + 1; ++K) {
        if (!(MODE == K - 1 || MODE < 0)) continue;
        const double level = MODE >= 0 ? LEVEL
                                       : (LEVEL * static_cast<double>(H - K + 1)) / static_cast<double>(H);
        for (int c = 0; c < 3; ++c) draw(vars[c].re, level);
        for (int c = 0; c < 3; ++c) {
            if (K == 1)
                std::fill(vars[c].im.begin(), vars[c].im.end(), 0.0);
            else
                draw(vars[c].im, level);
        }
        for (int c = 0; c < 3; ++c) add(vars[c], K, level);
        if (scalar) {
            draw(vars[3].re, level);
            if (K == 1)
                std::fill(vars[3].im.begin(), vars[3].im.end(), 0.0);
            else
                draw(vars[3].im, level);
            add(vars[3], K, level);
        }
    }
}

} // namespace se_fourier
