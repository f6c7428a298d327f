// Kovasznay flow on a mesh of rectangles and bent quadrilaterals, started
// from the exact flow: the rectangles' operators keep only the blocks their
// tensor form does not replace, and a new time step rebuilds them (with the
// lower orders of the start that follows, built or iterated); every solve
// still finds its blocks, and the flow stays the exact one to the
// discretisation error.
#include <algorithm>
#include <string>

#include "kovasznay.hpp"
#include "operators/element.hpp"
#include "operators/element_orders.hpp"
#include "operators/element_setup.hpp"
#include "operators/interior_tensor.hpp"
#include "step2d_support.hpp"

namespace {

using namespace step2d_test;

// 3 x 4 elements on [-0.5, 1] x [-0.5, 1.5] (inflow 1 at x = -0.5, bottom
// and top 2, outflow 3 at x = 1) with the vertex at (0, 0) moved off the
// grid: its four elements are no rectangles, the other eight are.
std::string bent_mesh() {
    std::string m = rect_mesh(3, 4, -0.5, 1.0, -0.5, 1.5, {2, 3, 2, 1});
    const std::string grid_vertex = "\n0 0 6\n", moved = "\n0.06 -0.04 6\n";
    const size_t at = m.find(grid_vertex);
    EXPECT_NE(at, std::string::npos) << "vertex 6 at (0, 0)";
    if (at != std::string::npos) m.replace(at, grid_vertex.size(), moved);
    return m;
}

double velocity_error(const Kovasznay& k) {
    return std::max(u_error([&](double x, double y) { return k.u(x, y); }),
                    v_error([&](double x, double y) { return k.v(x, y); }));
}

// The elements whose blocks an operator keeps (its triangles, its recovery
// blocks).
template <class A>
int kept(const A& blocks) {
    return blocks.is_allocated() ? static_cast<int>(blocks.extent(3)) : -1;
}

struct Errors {
    double before = 0.0, after = 0.0;  // at the new time step's first step and after its start
};

// Steps at the configured time step, then at half of it after the rebuild.
Errors run(bool tensor_form, bool iterate_lower_orders) {
    const Kovasznay k;
    Errors r;
    static_condensation::tensor_form_allowed = tensor_form;
    element::ITERATE_LOWER_ORDERS = iterate_lower_orders;
    {
        Case c(bent_mesh(), k.cfg(10));
        c.init();
        // The rectangles' interiors take the tensor form for the pressure
        // and the velocity alike (the form is chosen by shape).
        const int rectangles = tensor_form ? 8 : 0, velocity_rectangles = rectangles;
        EXPECT_EQ(kept(element::INVLE_I_FIELDS_P), mesh::NELEM - rectangles) << "pressure triangles";
        EXPECT_EQ(kept(element::INVHE_I_FIELDS_U), mesh::NELEM - velocity_rectangles) << "velocity triangles";
        EXPECT_EQ(kept(element::INVLI_LCT_FIELDS_P), mesh::NELEM - rectangles) << "pressure recovery blocks";
        EXPECT_EQ(kept(element::INVHI_LCT_FIELDS_U), mesh::NELEM - velocity_rectangles) << "velocity recovery blocks";
        c.step(10);
        r.before = velocity_error(k);
        parameters::DT = 0.0005;
        testing::internal::CaptureStdout();
        const bool rebuilt = ti_initialization::REBUILD_CHANGED_OPERATORS();
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(rebuilt);
        EXPECT_EQ(kept(element::INVHE_I_FIELDS_U), mesh::NELEM - velocity_rectangles) << "rebuilt velocity triangles";
        EXPECT_EQ(kept(element::INVHI_LCT_FIELDS_U), mesh::NELEM - velocity_rectangles) << "rebuilt recovery blocks";
        c.step(10);
        r.after = velocity_error(k);
    }
    static_condensation::tensor_form_allowed = true;
    element::ITERATE_LOWER_ORDERS = true;
    return r;
}

} // namespace

TEST(RebuiltOperators, RectanglesThatKeepFewerBlocksSolveKovasznayFlowAfterANewTimeStep) {
    for (const bool iterate : {true, false}) {
        SCOPED_TRACE(iterate ? "lower orders iterated" : "lower orders built");
        const Errors stored = run(false, iterate);
        const Errors got = run(true, iterate);
        // The discretisation error of N = 10 on these elements, 1.4e-6 (a wrong
        // block anywhere gives errors of the flow's size).
        EXPECT_LT(stored.after, 1e-5) << "the stored blocks' run";
        EXPECT_LT(got.before, 1e-5);
        EXPECT_LT(got.after, 1e-5);
        EXPECT_LE(got.after, 1.5 * stored.after) << "stored blocks " << stored.after;
    }
}
