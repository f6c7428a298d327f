// The time scheme's part of the high-order pressure condition: the velocity
// extrapolated from the two newest completed levels, for every storage of
// the levels.
#include "timeint/ti_step_scheme.hpp"

#include "core/parameters.hpp"
#include "timeint/ti_advect_assembly.hpp"
#include "timeint/ti_pressure_modes.hpp"

namespace ti_step {

namespace {

// out[j] := b0 g2(number[j]) + b1 g1(number[j]), the levels read at a dof
// (from 1) by g2 and g1.
template <class Level, class T>
void estimate_at_nodes(const PressureEstimate& w, int n, const int* number, const Level& g2, const Level& g1,
                       T* out) {
    const double b0 = w.B0, b1 = w.B1;
    for (int j = 0; j < n; ++j) {
        const int i = number[j];
        out[j] = b0 * g2(i) + b1 * g1(i);
    }
}

// A complex level read at a dof from 1.
struct ModalLevel {
    const ti_pressure::modes::LevelView& level;
    std::complex<double> operator()(int i) const { return level[static_cast<size_t>(i - 1)]; }
};

} // namespace

PressureEstimate PRESSURE_ESTIMATE_WEIGHTS(int ORDER) {
    const int order_p = parameters::PRESSURE_ORDER_FOR(ORDER);
    return {estimate_weight(order_p, 0), estimate_weight(order_p, 1)};
}

PressureRate PRESSURE_RATE_WEIGHTS(int ORDER) {
    const int J = ORDER >= 1 ? ORDER : parameters::ORDER_VELOCITY;
    return {parameters::TIDELTA0(J), parameters::TIDELTA1(J), parameters::TIDELTA2(J)};
}

void PRESSURE_ESTIMATE_AT_NODES(const PressureEstimate& W, int N, const int* NUMBER, core::View1<const double> G2,
                                core::View1<const double> G1, double* OUT) {
    using Level = ti_advection::assembly::Entries<const double, true>;
    estimate_at_nodes(W, N, NUMBER, Level(G2), Level(G1), OUT);
}

void PRESSURE_ESTIMATE_AT_NODES(const PressureEstimate& W, int N, const int* NUMBER,
                                const ti_pressure::modes::LevelView& G2, const ti_pressure::modes::LevelView& G1,
                                std::complex<double>* OUT) {
    estimate_at_nodes(W, N, NUMBER, ModalLevel{G2}, ModalLevel{G1}, OUT);
}

} // namespace ti_step
