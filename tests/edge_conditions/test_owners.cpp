// The boundary whose value a node takes where faces of different tags meet
// (edges and corners of squares and cubes): for every variable, a Dirichlet
// boundary wins over every other kind, and of two Dirichlet boundaries the
// higher tag number; the result depends on the tags and their conditions
// only, not on the order in which the elements are listed nor on the corner
// at which each element's vertex list starts.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "edge_support.hpp"
#include "core/text.hpp"
#include "input/math_parser.hpp"

namespace {

using namespace edges_test;

struct Layout {
    const char* name;
    FaceTags tags;
    std::string cfg;
};

const Layout LAYOUTS[] = {
    {"lid with the higher tag on the walls", {2, 2, 2, 1, 2, 2},
     "btag 1 vel 1 1.0 0.0 0.0\nbtag 2 vel 1 0.0 0.0 0.0\n"},
    {"lid with the highest of three tags, one of them time-dependent", {1, 1, 2, 3, 2, 2},
     "btag 1 vel 1 0.0 0.0 0.0\nbtag 2 vel 1 '0.5*t' 0.0 0.0\nbtag 3 vel 1 1.0 0.0 0.0\n"},
    {"inflow, outflow with a pressure value, wall and symmetry", {1, 3, 2, 4, 4, 2},
     "btag 1 vel 1 'y*(2-y)' 0.0 0.0\nbtag 2 vel 1 0.0 0.0 0.0\nbtag 3 vel 2 0.0 0.0 0.0\nbtag 3 p 1 0.0\n"
     "btag 4 vel 5\n"},
    {"periodic in x between walls", {1, 3, 2, 4, 5, 5},
     "btag 1 vel 4\nbtag 1 p 4\nbtag 3 vel 4\nbtag 3 p 4\nbtag 2 vel 1 0.0 0.0 0.0\nbtag 4 vel 1 1.0 0.0 0.0\n"
     "btag 5 vel 5\n"},
    {"conditions per variable, with the scalar", {1, 4, 2, 3, 2, 4},
     "btag 1 u 1 0.0\nbtag 1 v 2 0.0\nbtag 1 w 1 0.0\nbtag 2 v 1 0.0\nbtag 2 u 2 0.0\nbtag 2 w 1 1.0\n"
     "btag 2 s 1 0.0\nbtag 3 vel 1 1.0 0.0 0.0\nbtag 3 s 1 't'\nbtag 4 vel 2 0.0 0.0 0.0\nbtag 4 p 1 0.0\n"},
};

struct VariableMaps {
    char letter;
    int nbndry, nmh, nmd;
    const core::Array<int, 1>& types;
    const core::Array<int, 1>& to_x;
    const core::Array<int, 1>& statics;
    const core::Array<int, 1>& transients;
    const core::Array<std::string, 1>& functions;
};

// The strongest Dirichlet tag of the faces through a point for one variable
// (0 when none is Dirichlet): of two, the higher tag.
int expected_owner(const FaceTags& tags, char letter, double x, double y, double z) {
    int owner = 0;
    for (int f : faces_at(x, y, z, mesh::NDIM)) {
        const int tag = tags[f];
        if (tag > 0 && digit(mesh::BNDRY_ID(tag), letter) == 1) owner = std::max(owner, tag);
    }
    return owner;
}

// Every boundary dof of one variable: it is Dirichlet exactly when a face
// through its node is Dirichlet for the variable, its value comes from the
// strongest such face, and it is listed as static or transient by that
// face's function.
void check_variable(const FaceTags& tags, const VariableMaps& v) {
    SCOPED_TRACE(std::string("variable ") + v.letter);
    const std::set<int> statics(v.statics.begin(), v.statics.end());
    const std::set<int> transients(v.transients.begin(), v.transients.end());
    EXPECT_EQ(v.nbndry - v.nmh, v.nmd);
    EXPECT_EQ(static_cast<int>(statics.size() + transients.size()), v.nmd);
    for (int d = 1; d <= v.nbndry; ++d) {
        const int g = v.to_x(d);
        const double x = mesh::GLOBAL_X(g), y = mesh::GLOBAL_Y(g);
        const double z = mesh::NDIM == 2 ? 0.0 : mesh::GLOBAL_Z(g);
        const int owner = expected_owner(tags, v.letter, x, y, z);
        SCOPED_TRACE("node (" + std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(z) + ")");
        EXPECT_EQ(d > v.nmh, owner > 0) << "dof " << d;
        if (owner == 0 || d <= v.nmh) continue;
        EXPECT_EQ(v.types(d), owner) << "dof " << d;
        const bool temporal = math_parser::ISFUNCTEMPORAL(core::trim(v.functions(owner)));
        EXPECT_EQ(transients.count(d), temporal ? 1u : 0u) << "dof " << d;
        EXPECT_EQ(statics.count(d), temporal ? 0u : 1u) << "dof " << d;
    }
}

void check_all_variables(const Layout& layout) {
    using namespace mesh;
    using namespace parameters;
    std::vector<VariableMaps> vars = {
        {'u', NBNDRY_U, NMH_U, NMD_U, GLOBAL_U_DIRICHLET_TYPES, INDX_U_TO_X, STATIC_U_DIRICHLET_INDICES,
         TRANSIENT_U_DIRICHLET_INDICES, USR_DEF_FN_U},
        {'v', NBNDRY_V, NMH_V, NMD_V, GLOBAL_V_DIRICHLET_TYPES, INDX_V_TO_X, STATIC_V_DIRICHLET_INDICES,
         TRANSIENT_V_DIRICHLET_INDICES, USR_DEF_FN_V},
        {'p', NBNDRY_P, NMH_P, NMD_P, GLOBAL_P_DIRICHLET_TYPES, INDX_P_TO_X, STATIC_P_DIRICHLET_INDICES,
         TRANSIENT_P_DIRICHLET_INDICES, USR_DEF_FN_P},
    };
    if (NDIM == 3)
        vars.push_back({'w', NBNDRY_W, NMH_W, NMD_W, GLOBAL_W_DIRICHLET_TYPES, INDX_W_TO_X,
                        STATIC_W_DIRICHLET_INDICES, TRANSIENT_W_DIRICHLET_INDICES, USR_DEF_FN_W});
    if (SCALAR_ACTIVE)
        vars.push_back({'s', NBNDRY_S, NMH_S, NMD_S, GLOBAL_S_DIRICHLET_TYPES, INDX_S_TO_X,
                        STATIC_S_DIRICHLET_INDICES, TRANSIENT_S_DIRICHLET_INDICES, USR_DEF_FN_S});
    for (const auto& v : vars) check_variable(layout.tags, v);
    // A symmetry face of the box switches the symmetry handling on, also
    // when every node of it lies on an edge (N = 2).
    bool symmetry = false;
    for (int f = 0; f < 2 * NDIM; ++f)
        if (layout.tags[f] > 0) symmetry = symmetry || digit(BNDRY_ID(layout.tags[f]), 'u') == 5;
    EXPECT_EQ(SYMMETRY_BC_ACTIVE, symmetry);
}

const Listing LISTINGS[] = {Listing::natural, Listing::reversed_rotated, Listing::scrambled_rotated};
const char* const LISTING_NAMES[] = {"natural", "reversed and rotated", "scrambled and rotated"};

TEST(EdgeOwners, SquaresWhateverTheListing) {
    for (const auto& layout : LAYOUTS)
        for (int l = 0; l < 3; ++l)
            for (int n : {2, 5}) {
                SCOPED_TRACE(std::string(layout.name) + ", " + LISTING_NAMES[l] + ", N " + std::to_string(n));
                step2d_test::Case c(square(3, layout.tags, LISTINGS[l]), "gvar_n " + std::to_string(n) + "\n" + layout.cfg);
                check_all_variables(layout);
            }
}

TEST(EdgeOwners, CubesWhateverTheListing) {
    for (const auto& layout : LAYOUTS)
        for (int l = 0; l < 3; ++l)
            for (int n : {2, 4}) {
                SCOPED_TRACE(std::string(layout.name) + ", " + LISTING_NAMES[l] + ", N " + std::to_string(n));
                step2d_test::Case c(cube(2, layout.tags, LISTINGS[l]), "gvar_n " + std::to_string(n) + "\n" + layout.cfg);
                check_all_variables(layout);
            }
}

} // namespace
