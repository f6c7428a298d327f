// The moving-frame acceleration and the body terms of the base velocity's
// explicit right-hand side.
#include "timeint/ti_step_forces.hpp"

#include <array>
#include <vector>

#include "core/flow_model_state.hpp"
#include "core/parameters.hpp"
#include "input/math_parser.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/geometry.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "timeint/ti_step_scheme.hpp"
#include "timeint/ti_vect.hpp"

namespace ti_step {
namespace {

using Vars = std::array<double, 7>;  // t x y z p rkv sr

// The value of a compiled function; 0.0 for a handle that names none.
double evaluate(int handle, const Vars& vars) {
    double result = 0.0;
    math_parser::S_EVALUATEFN_REAL(handle, vars, result);
    return result;
}

// Frame acceleration, the same at every dof (a component that is zero
// changes nothing and is not swept).
void add_frame_acceleration(const double (&DUDT)[3], bool with_w) {
    using namespace ti_vect;
    if (DUDT[0] != 0.0)
        for (long k = 1; k <= ADV_U_RHS.size(); ++k) ADV_U_RHS(k) -= DUDT[0];
    if (DUDT[1] != 0.0)
        for (long k = 1; k <= ADV_V_RHS.size(); ++k) ADV_V_RHS(k) -= DUDT[1];
    if (with_w && DUDT[2] != 0.0)
        for (long k = 1; k <= ADV_W_RHS.size(); ++k) ADV_W_RHS(k) -= DUDT[2];
}

// Buoyancy along x from the scalar estimate.  The interior dofs of u and s
// are numbered alike, element by element after the boundary dofs.
void add_buoyancy(core::View1<const double> S_EST) {
    using ti_vect::ADV_U_RHS;
    const double b = cmd_interface::BOUSS_SIGN * cmd_interface::BOUSS_FN_NUM;
    for (int k = 1; k <= mesh::NBNDRY_U; ++k) ADV_U_RHS(k) += b * S_EST(mesh::INDX_U_TO_S(k));
    const long interior = static_cast<long>(mesh::NI) * mesh::NELEM;
    for (long m = 1; m <= interior; ++m)
        ADV_U_RHS(mesh::NBNDRY_U + m) += b * S_EST(mesh::NBNDRY_S + m);
}

// Quasi-2D friction with the coefficient at the origin and the new time.
void add_quasi2d_friction(core::View1<const double> U_EST, core::View1<const double> V_EST,
                          double& QUASI2D_COEFF) {
    using namespace ti_vect;
    QUASI2D_COEFF = QUASI2D_FRICTION_COEFF();
    const double c = QUASI2D_COEFF;
    for (long k = 1; k <= ADV_U_RHS.size(); ++k) ADV_U_RHS(k) -= c * U_EST(k);
    for (long k = 1; k <= ADV_V_RHS.size(); ++k) ADV_V_RHS(k) -= c * V_EST(k);
}

// One component of the Lorenz force at every dof of its numbering.
void add_lorenz_component(core::Array<double, 1>& RHS, int handle,
                          const core::Array<int, 1>& to_x, const core::Array<int, 1>& to_p) {
    Vars vars = {parameters::TIME, 0.0, 0.0, 0.0, 0.0, parameters::RKV, 0.0};
    for (long k = 1; k <= RHS.size(); ++k) {
        const int n = to_x(k);
        vars[1] = mesh::GLOBAL_X(n);
        vars[2] = mesh::GLOBAL_Y(n);
        if (mesh::NDIM == 3) vars[3] = mesh::GLOBAL_Z(n);
        vars[4] = ti_vect::P_G(to_p(k));
        RHS(k) += evaluate(handle, vars);
    }
}

// The Lorenz force: its x component on u, its y component on v.
void add_lorenz_force() {
    add_lorenz_component(ti_vect::ADV_U_RHS, mesh::LORENZ_FN_NUM_X, mesh::INDX_U_TO_X, mesh::INDX_U_TO_P);
    add_lorenz_component(ti_vect::ADV_V_RHS, mesh::LORENZ_FN_NUM_Y, mesh::INDX_V_TO_X, mesh::INDX_V_TO_P);
}

// Coriolis terms of a frame rotating about the symmetry axis.  Each
// statement forms its new values from the array as it stood before it, then
// stores them in node order.
void add_coriolis_terms(core::View1<const double> V_EST, core::View1<const double> W_EST) {
    using namespace ti_vect;
    const double two_omega = 2.0 * parameters::AXIROTATE_OMEGA;
    const long nodes = mesh::INDX_X_TO_V.size();
    // Kept from call to call (per thread: the tasks of a step run on several).
    thread_local std::vector<double> next;
    if (next.size() < static_cast<size_t>(nodes)) next.resize(static_cast<size_t>(nodes));
    for (long n = 1; n <= nodes; ++n)
        next[n - 1] = ADV_V_RHS(mesh::INDX_X_TO_V(n)) + two_omega * W_EST(mesh::INDX_X_TO_W(n));
    for (long n = 1; n <= nodes; ++n) ADV_V_RHS(mesh::INDX_X_TO_V(n)) = next[n - 1];
    for (long n = 1; n <= nodes; ++n)
        next[n - 1] = ADV_W_RHS(mesh::INDX_X_TO_W(n)) - two_omega * V_EST(mesh::INDX_X_TO_V(n));
    for (long n = 1; n <= nodes; ++n) ADV_W_RHS(mesh::INDX_X_TO_W(n)) = next[n - 1];
}

} // namespace

double QUASI2D_FRICTION_COEFF() {
    const Vars vars = {parameters::TIME, 0.0, 0.0, 0.0, 0.0, parameters::RKV, 0.0};
    return evaluate(cmd_interface::QUASI2D_FN_NUM, vars);
}

void CALCULATE_MOVREF_DUDT(double (&DUDT)[3], bool ALL_COMPONENTS) {
    using namespace parameters;
    const bool IS3VECT = mesh::NDIM == 3 || WVEL_ACTIVE || ALL_COMPONENTS;
    Vars vars = {TIME, 0.0, 0.0, 0.0, 0.0, RKV, 0.0};
    double F[4][3] = {};
    for (int k = 0; k <= 3; ++k) {
        F[k][0] = evaluate(mesh::MOVREF_FN_NUM_U, vars);
        F[k][1] = evaluate(mesh::MOVREF_FN_NUM_V, vars);
        if (IS3VECT) F[k][2] = evaluate(mesh::MOVREF_FN_NUM_W, vars);
        vars[0] -= DT;
    }
    const int J = ORDER_VELOCITY;
    const double g = new_level_weight(J), a0 = history_weight(J, 0), a1 = history_weight(J, 1),
                 a2 = history_weight(J, 2);
    const int components = IS3VECT ? 3 : 2;
    for (int i = 0; i < components; ++i) DUDT[i] = (g * F[0][i] - ((a0 * F[1][i] + a1 * F[2][i]) + a2 * F[3][i])) / DT;
}

void add_body_terms_2d(const double (&MOVREF_DUDT)[3], core::View1<const double> U_EST,
                       core::View1<const double> V_EST, core::View1<const double> W_EST,
                       core::View1<const double> S_EST, double& QUASI2D_COEFF) {
    using namespace parameters;
    add_frame_acceleration(MOVREF_DUDT, WVEL_ACTIVE);
    if (BOUSS_ACTIVE) add_buoyancy(S_EST);
    if (QUASI2D_ACTIVE) add_quasi2d_friction(U_EST, V_EST, QUASI2D_COEFF);
    if (LORENZ_ACTIVE) add_lorenz_force();
    if (AXISYMMETRIC && AXIROTATE_ACTIVE && WVEL_ACTIVE) add_coriolis_terms(V_EST, W_EST);
}

void add_body_terms_3d(const double (&MOVREF_DUDT)[3], core::View1<const double> S_NEW) {
    add_frame_acceleration(MOVREF_DUDT, true);
    if (parameters::BOUSS_ACTIVE) add_buoyancy(S_NEW);
    if (parameters::LORENZ_ACTIVE) add_lorenz_force();
}

} // namespace ti_step
