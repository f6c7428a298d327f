// Radius, axis mask and reciprocal-radius factor of every numbering.
#include <gtest/gtest.h>

#include <vector>

#include "elemops_support.hpp"

using namespace elemops_test;
namespace el = element;

namespace {

struct Family {
    const core::Array<double, 1>* radius;
    const core::Array<double, 1>* factor;
    const core::Array<bool, 1>* mask;
    const core::Array<int, 2>* numbering;
    int count;
};

std::vector<Family> families(bool scalar) {
    using namespace mesh;
    std::vector<Family> f = {
        {&el::RADIUS_X, &el::ONE_ON_R_AND_ZERO_AXIS_X, &el::RADIAL_MASK_X, &GLOBAL_NUMBER, NUMBER_X},
        {&el::RADIUS_U, &el::ONE_ON_R_AND_ZERO_AXIS_U, &el::RADIAL_MASK_U, &GLOBAL_NUMBER_U, NUMBER_U},
        {&el::RADIUS_V, &el::ONE_ON_R_AND_ZERO_AXIS_V, &el::RADIAL_MASK_V, &GLOBAL_NUMBER_V, NUMBER_V},
        {&el::RADIUS_W, &el::ONE_ON_R_AND_ZERO_AXIS_W, &el::RADIAL_MASK_W, &GLOBAL_NUMBER_W, NUMBER_W},
    };
    if (scalar)
        f.push_back({&el::RADIUS_S, &el::ONE_ON_R_AND_ZERO_AXIS_S, &el::RADIAL_MASK_S,
                     &mesh::GLOBAL_NUMBER_S, mesh::NUMBER_S});
    return f;
}

// Planar runs keep none of the arrays, the scalar's included.
void expect_none_held() {
    for (const auto& f : families(true)) {
        EXPECT_FALSE(f.radius->is_allocated());
        EXPECT_FALSE(f.factor->is_allocated());
        EXPECT_FALSE(f.mask->is_allocated());
        EXPECT_EQ(f.radius->size() + f.factor->size() + f.mask->size(), 0);
    }
}

// Every array of the families sized to its numbering, each dof's radius the
// y of the last element node numbered with it, and mask and factor to match
// (the meshes put no node within the threshold of the axis but on it).
void expect_axisymmetric_form(bool scalar) {
    for (const auto& f : families(scalar)) {
        ASSERT_EQ(f.factor->size(), f.count);
        ASSERT_EQ(f.radius->size(), f.count);
        ASSERT_EQ(f.mask->size(), f.count);
        std::vector<double> y(static_cast<size_t>(f.count), -1.0);
        for (int e = 1; e <= mesh::NELEM; ++e)
            for (int j = 1; j <= mesh::NPEREL; ++j)
                y[static_cast<size_t>((*f.numbering)(j, e) - 1)] =
                    mesh::LOCAL_Y(static_cast<long>(e - 1) * mesh::NPEREL + j);
        for (int i = 1; i <= f.count; ++i) {
            const double r = y[static_cast<size_t>(i - 1)];
            EXPECT_EQ((*f.radius)(i), r);
            EXPECT_EQ((*f.mask)(i), r == 0.0);
            EXPECT_EQ((*f.factor)(i), r == 0.0 ? 1.0 : 1.0 / r);
        }
    }
}

} // namespace

TEST(RadialArrays, PlanarRunsHoldNone) {
    for (bool scalar : {false, true}) {
        SCOPED_TRACE(scalar ? "with the scalar" : "without the scalar");
        reset_run();
        parameters::SCALAR_ACTIVE = scalar;
        build_mesh_2d(rect_mesh({0.0, 1.0, 2.0}, {-0.5, 0.0, 1.0}), 4);
        el::MAKE_RADIAL_COORDINATE_MATRICES();
        expect_none_held();
    }
}

TEST(RadialArrays, AxisNodesByTheSinglePrecisionThreshold) {
    struct Case {
        double bottom;   // y of the mesh's bottom side
        bool on_axis;
        double factor;   // at the bottom nodes
    };
    const Case cases[] = {{1e-11, false, 1e11},
                          {9.9e-12, true, 1.0},
                          {9.999999960041972e-12, true, 1.0},
                          {0.0, true, 1.0},
                          {-0.25, true, 1.0}};
    for (const auto& c : cases) {
        reset_run();
        parameters::AXISYMMETRIC = true;
        parameters::SCALAR_ACTIVE = true;
        build_mesh_2d(rect_mesh({0.0, 1.0, 2.5}, {0.0, 0.5, 1.5}), 4);
        const std::vector<double> y0(mesh::LOCAL_Y.begin(), mesh::LOCAL_Y.end());
        for (double& y : mesh::LOCAL_Y)
            if (y == 0.0) y = c.bottom;
        el::MAKE_RADIAL_COORDINATE_MATRICES();
        for (const auto& f : families(true)) {
            ASSERT_EQ(f.factor->size(), f.count);
            for (int e = 1; e <= mesh::NELEM; ++e)
                for (int j = 1; j <= mesh::NPEREL; ++j) {
                    const long g = static_cast<long>(e - 1) * mesh::NPEREL + j;
                    const int i = (*f.numbering)(j, e);
                    const double y = mesh::LOCAL_Y(g);
                    EXPECT_EQ((*f.radius)(i), y);
                    if (y0[g - 1] == 0.0) {
                        EXPECT_EQ((*f.mask)(i), c.on_axis) << c.bottom;
                        EXPECT_DOUBLE_EQ((*f.factor)(i), c.factor) << c.bottom;
                    } else {
                        EXPECT_FALSE((*f.mask)(i));
                        EXPECT_EQ((*f.factor)(i), 1.0 / y);
                    }
                }
        }
    }
}

TEST(RadialArrays, RebuildsFollowTheSwitchesAndSizes) {
    reset_run();
    parameters::AXISYMMETRIC = true;
    build_mesh_2d(rect_mesh({0.0, 1.0, 2.0}, {0.0, 1.0}), 3);
    el::MAKE_RADIAL_COORDINATE_MATRICES();
    EXPECT_NE(el::ONE_ON_R_AND_ZERO_AXIS_U(mesh::NUMBER_U), 1.0);  // an interior node, y = 0.5

    // A global node carried by two elements takes the later element's value.
    const int shared = mesh::GLOBAL_NUMBER(2, 1);
    ASSERT_EQ(mesh::GLOBAL_NUMBER(1, 2), shared);
    mesh::LOCAL_Y(2) = 7.0;  // element 1's copy
    el::MAKE_RADIAL_COORDINATE_MATRICES();
    EXPECT_EQ(el::RADIUS_X(shared), mesh::LOCAL_Y(static_cast<long>(mesh::NPEREL) + 1));

    // Axisymmetry switched off: everything the axisymmetric build held is
    // given back; switched on again, every array is rebuilt in full.
    parameters::SCALAR_ACTIVE = true;
    el::MAKE_RADIAL_COORDINATE_MATRICES();
    expect_axisymmetric_form(true);
    parameters::AXISYMMETRIC = false;
    el::MAKE_RADIAL_COORDINATE_MATRICES();
    expect_none_held();
    parameters::AXISYMMETRIC = true;
    el::MAKE_RADIAL_COORDINATE_MATRICES();
    expect_axisymmetric_form(true);

    // The scalar switched off: its arrays go, the others stay.
    parameters::SCALAR_ACTIVE = false;
    el::MAKE_RADIAL_COORDINATE_MATRICES();
    expect_axisymmetric_form(false);
    EXPECT_FALSE(el::RADIUS_S.is_allocated());
    EXPECT_FALSE(el::ONE_ON_R_AND_ZERO_AXIS_S.is_allocated());
    EXPECT_FALSE(el::RADIAL_MASK_S.is_allocated());

    // An empty numbering gives empty arrays.
    mesh::NELEM = 0;
    mesh::NUMBER_W = 0;
    el::MAKE_RADIAL_COORDINATE_MATRICES();
    EXPECT_TRUE(el::ONE_ON_R_AND_ZERO_AXIS_W.is_allocated());
    EXPECT_EQ(el::ONE_ON_R_AND_ZERO_AXIS_W.size(), 0);
    EXPECT_EQ(el::RADIUS_W.size(), 0);
}
