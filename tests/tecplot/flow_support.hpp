// Flow-field fixtures: a quadrilateral mesh with every structure that the
// flow-field writer reads after INIT, and fields set from closed forms.
#pragma once

#include <functional>

#include "input/user_vars.hpp"
#include "operators/element.hpp"
#include "operators/spatial_derivs.hpp"
#include "output/tec_out.hpp"
#include "particles/ptcl_state.hpp"
#include "stability/floquet.hpp"
#include "tecplot/tecplot_support.hpp"
#include "timeint/ti_vect.hpp"

namespace tec_test {

using Field = std::function<double(double, double)>;

struct FlowCase {
    bool scalar = false;
    bool wvel = false;
    bool axisymmetric = false;
};

// Every numbering equals the geometry numbering; mass, inverse masses,
// radial arrays and the sparse derivative operators are built.
inline void build_flow_mesh(const QuadMesh& m, int n, const FlowCase& c = {}) {
    parameters::SCALAR_ACTIVE = c.scalar;
    parameters::WVEL_ACTIVE = c.wvel;
    parameters::AXISYMMETRIC = c.axisymmetric;
    parameters::PERT_ACTIVE = false;
    parameters::NPERT = 0;
    parameters::PGRAD_X = parameters::PGRAD_Y = parameters::PGRAD_Z = 0.0;
    parameters::TIME = 0.0;
    ptcl_tracking_data::NUM_PTCLS = 0;
    user_vars::NUM_USRVARS = 0;
    build_quad_mesh(m, n);
    mesh::MAKE_DXIS();
    for (auto* g : {&mesh::GLOBAL_NUMBER_U, &mesh::GLOBAL_NUMBER_V, &mesh::GLOBAL_NUMBER_W,
                    &mesh::GLOBAL_NUMBER_P, &mesh::GLOBAL_NUMBER_S})
        g->copy_from(mesh::GLOBAL_NUMBER);
    mesh::NUMBER_U = mesh::NUMBER_V = mesh::NUMBER_W = mesh::NUMBER_P = mesh::NUMBER_S = mesh::NUMBER_X;
    mesh::INDX_EL_TO_X.deallocate();
    mesh::INDX_EL_TO_X.allocate(mesh::NEL_NODES);
    for (int e = 1; e <= mesh::NELEM; ++e)
        for (int k = 1; k <= mesh::NPEREL; ++k)
            mesh::INDX_EL_TO_X(static_cast<long>(e - 1) * mesh::NPEREL + k) = mesh::GLOBAL_NUMBER(k, e);
    captured([] {
        element::MAKE_WE();
        element::assemble_inverse_mass();
        element::MAKE_RADIAL_COORDINATE_MATRICES();
    });
    parameters::DERIV_METHOD = 1;
    spatial_derivs::build_sparse_operators();
}

inline void set_field(core::Array<double, 1>& F, const Field& f) {
    F.deallocate();
    F.allocate(mesh::NUMBER_X);
    for (int g = 1; g <= mesh::NUMBER_X; ++g) F(g) = f(mesh::GLOBAL_X(g), mesh::GLOBAL_Y(g));
}

inline void set_base_flow(const Field& u, const Field& v, const Field& p,
                          const Field& w = nullptr, const Field& s = nullptr) {
    set_field(ti_vect::U_G3, u);
    set_field(ti_vect::V_G3, v);
    set_field(ti_vect::P_G, p);
    set_field(ti_vect::W_G3, w ? w : Field([](double, double) { return 0.0; }));
    set_field(ti_vect::S_G3, s ? s : Field([](double, double) { return 0.0; }));
}

using Vars = std::array<bool, 8>;
constexpr Vars DEFAULT_VARS = {true, true, true, false, false, false, false, false};

// Writes the flow field and returns its console output.
inline std::string write_flow(const std::string& path, int n, Vars vars = DEFAULT_VARS,
                              bool text = false, int K = 0, const std::string& fn = "",
                              bool numbered = false) {
    return captured([&] { tec_out::TEC_BIN(K, path, n, numbered, text, fn, vars); });
}

// Index of a variable by name (fails the test when absent).
inline size_t var(const TecFile& t, const std::string& name) {
    for (size_t k = 0; k < t.names.size(); ++k)
        if (t.names[k] == name) return k;
    ADD_FAILURE() << "no variable " << name;
    return 0;
}

} // namespace tec_test
