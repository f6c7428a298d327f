// The step loop of spectral-element/Fourier runs: per step the time, the
// rotation and extrapolation of the modal levels (or the frozen copy), the
// frame acceleration, the Dirichlet values of the new time on the planes,
// the advection term, the per-mode region, and the report, stopping test and
// monitor lines.
#include <omp.h>

#include <algorithm>
#include <initializer_list>
#include <utility>
#include <cmath>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "core/console.hpp"
#include "core/parameters.hpp"
#include "core/runtime.hpp"
#include "core/text.hpp"
#include "input/io.hpp"
#include "input/math_parser.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "timeint/monitors.hpp"
#include "timeint/ti_step.hpp"
#include "timeint/ti_step_driver.hpp"
#include "timeint/ti_step_forces.hpp"
#include "operators/element_orders.hpp"
#include "timeint/ti_step_fourier.hpp"
#include "timeint/ti_step_hooks.hpp"
#include "timeint/womersley.hpp"

namespace ti_step {

namespace {

using core::cplx;
using namespace se_fourier_data;

// The work storage of one call, sized from the counts on entry.
struct FourierStep {
    ModalArray FUF_G3, FVF_G3, FWF_G3, FSF_G3;   // advection terms of the step
    std::vector<cplx> DFT_VECTOR;                 // samples of one dof on the planes
    FourierStepTerms terms{};

    FourierStep() {
        using namespace mesh;
        const int modes = parameters::NPLANES / 2 + 1;
        auto make = [modes](ModalArray& a, int n) { a.allocate(n > 0 ? n : 0, modes); };
        if (parameters::DO_ADVECTION) {
            make(FUF_G3, NUMBER_U);
            make(FVF_G3, NUMBER_V);
            make(FWF_G3, NUMBER_W);
            if (parameters::SCALAR_ACTIVE) make(FSF_G3, NUMBER_S);
        }
        DFT_VECTOR.assign(static_cast<size_t>(parameters::NADV > 0 ? parameters::NADV : 0), cplx(0.0, 0.0));
        terms = {&FUF_G3, &FVF_G3, &FWF_G3, &FSF_G3, {0.0, 0.0, 0.0}};
    }
};

// ---- rotation and extrapolation ----------------------------------------------------------

void rotate(ModalArray& G3, ModalArray& G2, ModalArray& G1, ModalArray& G0) {
    G0.swap(G1);
    G1.swap(G2);
    G2.swap(G3);
}

// One field of the extrapolation: G3 := TIBETA0(J) G2 + TIBETA1(J) G1 +
// TIBETA2(J) G0 over every entry (a zero weight adds nothing and its level
// is not read), then the Dirichlet rows NMH+1..NBNDRY of every column from G2.
struct Extrapolation {
    ModalArray* G3;
    const ModalArray* G2;
    const ModalArray* G1;
    const ModalArray* G0;
    int J, NMH, NBNDRY;
};

// Entries [first, last) of one field, counted through the columns in order.
void extrapolate_entries(const Extrapolation& f, long first, long last) {
    const double b0 = parameters::TIBETA0(f.J), b1 = parameters::TIBETA1(f.J), b2 = parameters::TIBETA2(f.J);
    const long rows = f.G3->extent(1);
    cplx* g3 = f.G3->data();
    const cplx* g2c = f.G2->data();
    double* est = reinterpret_cast<double*>(g3);
    const double* g2 = reinterpret_cast<const double*>(g2c);
    const double* g1 = reinterpret_cast<const double*>(f.G1->data());
    const double* g0 = reinterpret_cast<const double*>(f.G0->data());
    for (long i = 2 * first; i < 2 * last; ++i) {
        double sum = 0.0;
        if (b0 != 0.0) sum = sum + b0 * g2[i];
        if (b1 != 0.0) sum = sum + b1 * g1[i];
        if (b2 != 0.0) sum = sum + b2 * g0[i];
        est[i] = sum;
    }
    // The Dirichlet rows of the columns that the range meets.
    if (rows < 1 || f.NBNDRY <= f.NMH) return;
    for (long col = first / rows; col * rows < last; ++col) {
        const long lo = std::max(first, col * rows + f.NMH), hi = std::min(last, col * rows + f.NBNDRY);
        for (long i = lo; i < hi; ++i) g3[i] = g2c[i];
    }
}

// Every field in one region, each field cut into equal blocks of entries,
// one block per thread.  Each entry is computed alone, so any team gives the
// same bits.
void extrapolate_all(std::span<const Extrapolation> fields) {
    long total = 0;
    for (const Extrapolation& f : fields) total += f.G3->size();
    core::on_team(core::team_for(total / core::VECTOR_ENTRIES_PER_UNIT), [&](int t, int nt) {
        for (const Extrapolation& f : fields) {
            long first = 0, last = 0;
            core::block_of(f.G3->size(), t, nt, first, last);
            extrapolate_entries(f, first, last);
        }
    });
}

// The step of a frozen base: the newest level of every field copied into the
// one before, in one region with each field cut into equal blocks; returns
// whether the newest velocity holds a broken value.
bool frozen_step(bool scalar) {
    const std::pair<const ModalArray*, ModalArray*> levels[4] = {
        {&UF_G3, &UF_G2}, {&VF_G3, &VF_G2}, {&WF_G3, &WF_G2}, {&SF_G3, &SF_G2}};
    const int fields = scalar ? 4 : 3;
    long total = 0;
    for (int f = 0; f < fields; ++f) total += std::min(levels[f].first->size(), levels[f].second->size());
    bool broken = false;
    const int team = core::team_for(total / core::VECTOR_ENTRIES_PER_UNIT);
#pragma omp parallel num_threads(team) if (team > 1) reduction(|| : broken)
    for (int f = 0; f < fields; ++f) {
        const auto& [from, to] = levels[f];
        long first = 0, last = 0;
        core::block_of(std::min(from->size(), to->size()), omp_get_thread_num(), omp_get_num_threads(), first, last);
        std::copy(from->data() + first, from->data() + last, to->data() + first);
        if (f < 3) broken = broken || has_broken_value(std::span<const cplx>(from->data() + first,
                                                                               static_cast<size_t>(last - first)));
    }
    return broken;
}

// ---- boundary values of the new time ------------------------------------------------------

// The pulsatile inflow profile: the mean mode of u takes the profile value
// at each of its nodes and every other mode there is 0, so the inflow is
// uniform along z.
void womersley_inflow() {
    using namespace womersley_data;
    const long modes = UF_G3.extent(2);
    for (int i = 1; i <= NUM_WOMERSLEY_BNDRY_NODES; ++i) {
        const int j = WOMERSLEY_BNDRY_NODES(i);
        UF_G3(j, 1) = cplx(womersley::CALC_WOMERSLEY(WOMERSLEY_BNDRY_RS(i), parameters::TIME), 0.0);
        for (long k = 2; k <= modes; ++k) UF_G3(j, k) = cplx(0.0, 0.0);
    }
}

void boundary_values(FourierStep& st) {
    using namespace mesh;
    using parameters::TIME;
    const std::span<cplx> work(st.DFT_VECTOR);
    if (parameters::DO_PRESSURE)
        se_fourier::SEF_SAMPLE_DIRICHLET_MODES(PF_G, TIME, parameters::NUM_TRANSIENT_DIRICHLET_P,
                                               TRANSIENT_P_DIRICHLET_INDICES, GLOBAL_P_DIRICHLET_TYPES,
                                               USR_DEF_NUM_P, INDX_P_TO_X, work);
    if (parameters::DO_DIFFUSION) {
        se_fourier::SEF_SAMPLE_DIRICHLET_MODES(UF_G3, TIME, parameters::NUM_TRANSIENT_DIRICHLET_U,
                                               TRANSIENT_U_DIRICHLET_INDICES, GLOBAL_U_DIRICHLET_TYPES,
                                               USR_DEF_NUM_U, INDX_U_TO_X, work);
        se_fourier::SEF_SAMPLE_DIRICHLET_MODES(VF_G3, TIME, parameters::NUM_TRANSIENT_DIRICHLET_V,
                                               TRANSIENT_V_DIRICHLET_INDICES, GLOBAL_V_DIRICHLET_TYPES,
                                               USR_DEF_NUM_V, INDX_V_TO_X, work);
        se_fourier::SEF_SAMPLE_DIRICHLET_MODES(WF_G3, TIME, parameters::NUM_TRANSIENT_DIRICHLET_W,
                                               TRANSIENT_W_DIRICHLET_INDICES, GLOBAL_W_DIRICHLET_TYPES,
                                               USR_DEF_NUM_W, INDX_W_TO_X, work);
        womersley_inflow();
    }
    if (parameters::SCALAR_ACTIVE)
        se_fourier::SEF_SAMPLE_DIRICHLET_MODES(SF_G3, TIME, parameters::NUM_TRANSIENT_DIRICHLET_S,
                                               TRANSIENT_S_DIRICHLET_INDICES, GLOBAL_S_DIRICHLET_TYPES,
                                               USR_DEF_NUM_S, INDX_S_TO_X, work);
}

// ---- one step -------------------------------------------------------------------------------

// One step from the history levels; returns whether the new level of the
// velocity holds a broken value, and its largest part.
NewestLevel integrated_step(FourierStep& st) {
    using namespace mesh;
    const int J = parameters::VELOCITY_ORDER_WITH(parameters::BASE_HISTORY_LEVELS);
    st.terms.ORDER_VEL = J;
    st.terms.ORDER_S = parameters::SCALAR_ORDER_WITH(parameters::SCALAR_HISTORY_LEVELS);
    rotate(UF_G3, UF_G2, UF_G1, UF_G0);
    rotate(VF_G3, VF_G2, VF_G1, VF_G0);
    rotate(WF_G3, WF_G2, WF_G1, WF_G0);
    Extrapolation fields[4] = {{&UF_G3, &UF_G2, &UF_G1, &UF_G0, J, NMH_U, NBNDRY_U},
                               {&VF_G3, &VF_G2, &VF_G1, &VF_G0, J, NMH_V, NBNDRY_V},
                               {&WF_G3, &WF_G2, &WF_G1, &WF_G0, J, NMH_W, NBNDRY_W},
                               {&SF_G3, &SF_G2, &SF_G1, &SF_G0, st.terms.ORDER_S, NMH_S, NBNDRY_S}};
    if (parameters::SCALAR_ACTIVE) rotate(SF_G3, SF_G2, SF_G1, SF_G0);
    extrapolate_all(std::span<const Extrapolation>(fields, parameters::SCALAR_ACTIVE ? 4 : 3));
    if (parameters::MOVREF_ACTIVE) CALCULATE_MOVREF_DUDT(st.terms.MOVREF_DUDT, true);
    if (parameters::QUASI2D_ACTIVE) st.terms.QUASI2D_COEFF = QUASI2D_FRICTION_COEFF();
    boundary_values(st);

    const double t0 = core::wall_time();
    if (parameters::DO_ADVECTION) {
        if (parameters::SCALAR_ACTIVE)
            se_fourier::ADVECTION_RHS_SE_FOURIER(UF_G3, VF_G3, WF_G3, st.FUF_G3, st.FVF_G3, st.FWF_G3, &SF_G3,
                                                 &st.FSF_G3);
        else
            se_fourier::ADVECTION_RHS_SE_FOURIER(UF_G3, VF_G3, WF_G3, st.FUF_G3, st.FVF_G3, st.FWF_G3);
    }
    parameters::ADD_TIME(parameters::TIME_ADVECTION, core::wall_time() - t0);
    return SEF_MODE_SOLVES(st.terms);
}

// ---- report ---------------------------------------------------------------------------------

// The values of a modal array as doubles (real and imaginary parts).
std::span<const double> doubles_of(const ModalArray& a) {
    return {reinterpret_cast<const double*>(a.data()), 2 * static_cast<size_t>(a.size())};
}

// The flow at every monitor point (x, y, z).
void write_monitor_lines() { time_int::WRITE_STEP_MONITOR_LINES(); }

} // namespace

double LARGEST_MODAL_CHANGE(const ModalArray& A, const ModalArray& B, int PART, bool& NAN_SEEN) {
    const long n = std::min(A.size(), B.size());
    if (n == 0) return -std::numeric_limits<double>::max();
    const double* a = reinterpret_cast<const double*>(A.data()) + PART;
    const double* b = reinterpret_cast<const double*>(B.data()) + PART;
    double largest = -std::numeric_limits<double>::infinity();
    bool nan = false;
    for (long i = 0; i < 2 * n; i += 2) {
        const double d = std::fabs(a[i] - b[i]);
        if (d > largest) largest = d;
        nan |= d != d;
    }
    if (nan) NAN_SEEN = true;
    return largest;
}

namespace {

// One step of a spectral-element/Fourier run for the step driver.
class FourierKind final : public StepKind {
public:
    std::optional<NewestLevel> advance(int) override {
        const bool scalar = parameters::SCALAR_ACTIVE;
        // The operators of the lower orders that a short history asks for.
        element::PROVIDE_STEP_ORDER_OPERATORS({base_ramp_fields(1, parameters::NPLANES / 2 + 1)});
        parameters::TIME = parameters::TIME + parameters::DT;
        // A frozen base does not grow.
        if (parameters::FREEZE_BASE) {
            NewestLevel newest;
            newest.broken = frozen_step(scalar);
            return newest;
        }
        return integrated_step(st_);
    }

    void watch(WatchedFields& F) const override {
        F.add(BASE_VELOCITY, doubles_of(UF_G3), doubles_of(UF_G2));
        F.add(BASE_VELOCITY, doubles_of(VF_G3), doubles_of(VF_G2));
        F.add(BASE_VELOCITY, doubles_of(WF_G3), doubles_of(WF_G2));
        if (parameters::SCALAR_ACTIVE) F.add(BASE_SCALAR, doubles_of(SF_G3), doubles_of(SF_G2));
    }

    void write_monitor_lines() override { ti_step::write_monitor_lines(); }

private:
    FourierStep st_;
};

} // namespace

void TIME_STEP_FOURIER3D(int NSTEPS) {
    if (NSTEPS < 1) return;
    FourierKind kind;
    DRIVE_STEPS(NSTEPS, true, kind);
}

} // namespace ti_step
