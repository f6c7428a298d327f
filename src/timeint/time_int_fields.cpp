// The starting fields of INIT: base-flow levels, their Dirichlet values, the
// scalar, and the right-hand-side vectors.
#include <array>
#include <string>
#include <string_view>

#include "core/console.hpp"
#include "core/parameters.hpp"
#include "core/program_end.hpp"
#include "input/math_parser.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/geometry.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "stability/floquet.hpp"
#include "timeint/field_table.hpp"
#include "timeint/ti_vect.hpp"
#include "timeint/se_fourier.hpp"
#include "timeint/time_int.hpp"
#include "timeint/time_int_scalar.hpp"

namespace ti_initialization {
namespace {

using Vec = core::Array<double, 1>;
using IntVec = core::Array<int, 1>;

// Evaluates the configuration's expressions over "t x y z p rkv sr" at
// geometry nodes; the error text is kept but never examined (a value that
// is not finite is noted by the parser and stops the set-up).
struct NodeEvaluator {
    std::array<double, 7> vars{};
    std::string error_text;

    void operator()(int handle, double t, int node, double& result) {
        vars[0] = t;
        vars[1] = mesh::GLOBAL_X(node);
        vars[2] = mesh::GLOBAL_Y(node);
        vars[3] = mesh::NDIM == 3 ? mesh::GLOBAL_Z(node) : 0.0;
        vars[4] = 0.0;
        vars[5] = parameters::RKV;
        vars[6] = 0.0;
        math_parser::S_EVALUATEFN_REAL(handle, vars, result, &error_text, 255);
    }
};

// One velocity component's levels and Dirichlet data.
struct Component {
    Vec &g3, &g2, &g1;
    const IntVec& dof_to_x;
    const IntVec& static_list;
    int num_static;
    const IntVec& transient_list;
    int num_transient;
    const IntVec& tag_of_dof;
    const IntVec& handle_of_tag;

    int handle(int d) const { return handle_of_tag(tag_of_dof(d)); }
};

// The record of a variable with levels, from its row of the table of fields.
Component component_of(const field_table::FieldRow& r) {
    using field_table::NEWEST;
    return {*r.REAL[NEWEST], *r.REAL[NEWEST - 1], *r.REAL[NEWEST - 2], *r.TO_X, *r.STATIC, *r.NUM_STATIC,
            *r.TRANSIENT, *r.NUM_TRANSIENT, *r.TYPES, *r.HANDLES};
}

// The configured Dirichlet values of u, v (w when the run carries it) on the
// levels G3, G2, G1 and of p at TIME.
void impose_base_dirichlet(NodeEvaluator& eval) {
    using namespace ti_vect;
    using namespace mesh;
    const bool carries_w = NDIM == 3 || parameters::WVEL_ACTIVE;
    const double t = parameters::TIME;
    const double t_dt = parameters::TIME - parameters::DT;
    const double t_2dt = parameters::TIME - (parameters::DT + parameters::DT);
    const Component u = component_of(field_table::ROW('u'));
    const Component v = component_of(field_table::ROW('v'));
    const Component w = component_of(field_table::ROW('w'));
    std::array<const Component*, 3> comps{&u, &v, carries_w ? &w : nullptr};

    // Static Dirichlet values at TIME, then copied to the two older levels.
    for (const Component* c : comps) {
        if (!c) continue;
        for (int k = 1; k <= c->num_static; ++k) {
            const int d = c->static_list(k);
            eval(c->handle(d), t, c->dof_to_x(d), c->g3(d));
        }
    }
    for (const Component* c : comps) {
        if (!c) continue;
        for (int k = 1; k <= c->num_static; ++k) c->g2(c->static_list(k)) = c->g3(c->static_list(k));
        for (int k = 1; k <= c->num_static; ++k) c->g1(c->static_list(k)) = c->g3(c->static_list(k));
    }
    for (int k = 1; k <= parameters::NUM_STATIC_DIRICHLET_P; ++k) {
        const int d = STATIC_P_DIRICHLET_INDICES(k);
        eval(USR_DEF_NUM_P(GLOBAL_P_DIRICHLET_TYPES(d)), t, INDX_P_TO_X(d), P_G(d));
    }

    // Time-dependent Dirichlet values at the three times; p at TIME only.
    for (const Component* c : comps) {
        if (!c) continue;
        for (int k = 1; k <= c->num_transient; ++k) {
            const int d = c->transient_list(k);
            const int n = c->dof_to_x(d);
            const int h = c->handle(d);
            eval(h, t_2dt, n, c->g1(d));
            eval(h, t_dt, n, c->g2(d));
            eval(h, t, n, c->g3(d));
        }
    }
    for (int k = 1; k <= parameters::NUM_TRANSIENT_DIRICHLET_P; ++k) {
        const int d = TRANSIENT_P_DIRICHLET_INDICES(k);
        eval(USR_DEF_NUM_P(GLOBAL_P_DIRICHLET_TYPES(d)), t, INDX_P_TO_X(d), P_G(d));
    }

}

} // namespace

void INITIALIZE_FLOW_VECTORS() {
    using namespace ti_vect;
    using namespace mesh;
    const bool carries_w = NDIM == 3 || parameters::WVEL_ACTIVE;
    const double t = parameters::TIME;
    const double t_dt = parameters::TIME - parameters::DT;
    const double t_2dt = parameters::TIME - (parameters::DT + parameters::DT);
    NodeEvaluator eval;

    U_G0.fill(0.0);
    V_G0.fill(0.0);
    if (carries_w) W_G0.fill(0.0);

    if (!parameters::FIELDS_LOADED) {
        for (Vec* a : {&U_G3, &U_G2, &U_G1, &V_G3, &V_G2, &V_G1}) a->fill(0.0);
        if (carries_w)
            for (Vec* a : {&W_G3, &W_G2, &W_G1}) a->fill(0.0);
        P_G.fill(0.0);

        if (parameters::INIT_FIELD_FN_GIVEN) {
            for (int n = 1; n <= NUMBER_X; ++n) {
                const int iu = INDX_X_TO_U(n);
                const int iv = INDX_X_TO_V(n);
                const int ip = INDX_X_TO_P(n);
                eval(INIT_FN_NUM_U, t_2dt, n, U_G1(iu));
                eval(INIT_FN_NUM_U, t_dt, n, U_G2(iu));
                eval(INIT_FN_NUM_U, t, n, U_G3(iu));
                eval(INIT_FN_NUM_V, t_2dt, n, V_G1(iv));
                eval(INIT_FN_NUM_V, t_dt, n, V_G2(iv));
                eval(INIT_FN_NUM_V, t, n, V_G3(iv));
                if (carries_w) {
                    const int iw = INDX_X_TO_W(n);
                    eval(INIT_FN_NUM_W, t_2dt, n, W_G1(iw));
                    eval(INIT_FN_NUM_W, t_dt, n, W_G2(iw));
                    eval(INIT_FN_NUM_W, t, n, W_G3(iw));
                }
                eval(INIT_FN_NUM_P, t, n, P_G(ip));
            }
        }
    }

    impose_base_dirichlet(eval);

    // The rotating-frame vectors exist in every planar or axisymmetric run
    // that may read them: with perturbation fields or a frame set by ROTATE.
    if (mesh::NDIM == 2 && parameters::NPLANES <= 1 &&
        (parameters::PERT_ACTIVE || parameters::ROTATE_ACTIVE))
        floquet::CALC_ROTATION_VECTORS();
    if (parameters::PERT_ACTIVE) floquet::INIT_FLOQ_VECTORS();

    if (parameters::SCALAR_ACTIVE) scalar::INIT_SCALAR_VECTORS();
}

void IMPOSE_DIRICHLET_VALUES() {
    math_parser::CLEAR_NON_FINITE();
    // Spectral-element/Fourier runs hold their flow in modal fields.
    if (mesh::NDIM == 2 && parameters::NPLANES >= 2) {
        se_fourier::SEF_IMPOSE_DIRICHLET_MODES();
    } else {
        NodeEvaluator eval;
        impose_base_dirichlet(eval);
        if (parameters::SCALAR_ACTIVE) scalar::IMPOSE_SCALAR_DIRICHLET_VALUES();
    }
    STOP_ON_NON_FINITE_FUNCTION("LOAD");
}

void STOP_ON_NON_FINITE_FUNCTION(std::string_view WHO) {
    if (!math_parser::NON_FINITE_SEEN()) return;
    core::out_line();
    core::out_line("     ***** ERROR! " + std::string(WHO) + " cannot set up the flow: *****");
    core::out_line("     *****        The function " + math_parser::NON_FINITE_REPORT() + ".");
    core::out_line("     *****        Tarno terminating. *****");
    core::out_line();
    core::fatal_stop();
}

void SET_RHS_VECTORS() {
    ti_vect::CHECK_ASSOC_AND_ZERO_PTR(ti_vect::ADV_U_RHS, mesh::NUMBER_U);
    ti_vect::CHECK_ASSOC_AND_ZERO_PTR(ti_vect::ADV_V_RHS, mesh::NUMBER_V);
    if (mesh::NDIM == 3 || parameters::WVEL_ACTIVE || parameters::PERT_ACTIVE)
        ti_vect::CHECK_ASSOC_AND_ZERO_PTR(ti_vect::ADV_W_RHS, mesh::NUMBER_W);
}

} // namespace ti_initialization

namespace scalar {

void INIT_SCALAR_VECTORS() {
    using namespace ti_vect;
    using namespace mesh;
    const double t = parameters::TIME;
    const double t_dt = parameters::TIME - parameters::DT;
    const double t_2dt = parameters::TIME - (parameters::DT + parameters::DT);
    ti_initialization::NodeEvaluator eval;

    if (!parameters::SCALAR_LOADED) {
        S_G3.fill(0.0);
        S_G2.fill(0.0);
        S_G1.fill(0.0);
        if (parameters::INIT_SCALAR_FN_GIVEN) {
            for (int i = 1; i <= NUMBER_S; ++i) {
                const int n = INDX_S_TO_X(i);
                eval(INIT_SCALAR_FN_NUM, t, n, S_G3(i));
                eval(INIT_SCALAR_FN_NUM, t_dt, n, S_G2(i));
                eval(INIT_SCALAR_FN_NUM, t_2dt, n, S_G1(i));
            }
        }
    }

    IMPOSE_SCALAR_DIRICHLET_VALUES();
}

void IMPOSE_SCALAR_DIRICHLET_VALUES() {
    using namespace ti_vect;
    using namespace mesh;
    const double t = parameters::TIME;
    const double t_dt = parameters::TIME - parameters::DT;
    const double t_2dt = parameters::TIME - (parameters::DT + parameters::DT);
    ti_initialization::NodeEvaluator eval;

    auto handle = [](int d) { return USR_DEF_NUM_S(GLOBAL_S_DIRICHLET_TYPES(d)); };
    for (int k = 1; k <= parameters::NUM_STATIC_DIRICHLET_S; ++k) {
        const int d = STATIC_S_DIRICHLET_INDICES(k);
        eval(handle(d), t, INDX_S_TO_X(d), S_G3(d));
    }
    for (int k = 1; k <= parameters::NUM_STATIC_DIRICHLET_S; ++k) {
        const int d = STATIC_S_DIRICHLET_INDICES(k);
        S_G2(d) = S_G3(d);
        S_G1(d) = S_G3(d);
    }
    for (int k = 1; k <= parameters::NUM_TRANSIENT_DIRICHLET_S; ++k) {
        const int d = TRANSIENT_S_DIRICHLET_INDICES(k);
        const int n = INDX_S_TO_X(d);
        eval(handle(d), t, n, S_G3(d));
        eval(handle(d), t_dt, n, S_G2(d));
        eval(handle(d), t_2dt, n, S_G1(d));
    }
}

} // namespace scalar
