// Symmetry faces of hexahedral elements: the per-face systems make the
// velocity tangential with no vorticity along the face at every face node
// (the later face wins on a shared edge), a singular face system leaves its
// face alone, and the merge into the global fields changes only boundary
// dofs, those on no symmetry face by rounding alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <tuple>
#include <string>
#include <vector>

#include "mesh/geometry.hpp"
#include "mesh/geometry3d.hpp"
#include "operators/nml_vect.hpp"
#include "operators/spatial_derivs.hpp"
#include "step3d/step3d_support.hpp"
#include "timeint/ti_symmetry.hpp"

namespace {

using namespace step3d_test;

// Two elements along x over [0,2] x [0,1] x [0,1]; the faces z = 0 (face 1
// of each element) and y = 0 (face 2) are symmetry faces (tag 1), the others
// walls (2).  The middle vertices move along x, so the elements are not
// boxes while both symmetry faces stay planes.
std::string mesh_text() {
    return box(2, 1, 1, {0, 0, 0}, {2, 1, 1}, {2, 2, 1, 2, 1, 2}, [](const P3& p) {
               P3 q = p;
               if (p[0] == 1.0) q[0] = 1.0 + 0.15 * p[1] - 0.1 * p[2];
               return q;
           }).text();
}
const std::string CFG = "gvar_n 5\ngvar_rkv 1.0\ngvar_dt 0.01\nbtag 1 vel 5\nbtag 2 vel 1 0.0 0.0 0.0\n";

double fu(double x, double y, double z) { return std::sin(x) + y * z; }
double fv(double x, double y, double z) { return std::cos(y) * x + z * z; }
double fw(double x, double y, double z) { return x * y + std::exp(0.3 * z); }

struct Copies {
    std::vector<double> u, v, w;
};

// Element e's copies of the three fields at its nodes.
Copies element_copies(int e) {
    Copies c;
    for (int j = 1; j <= mesh::NPEREL; ++j) {
        const long i = static_cast<long>(e - 1) * mesh::NPEREL + j;
        const double x = mesh::LOCAL_X(i), y = mesh::LOCAL_Y(i), z = mesh::LOCAL_Z(i);
        c.u.push_back(fu(x, y, z));
        c.v.push_back(fv(x, y, z));
        c.w.push_back(fw(x, y, z));
    }
    return c;
}

// Derivative of element copies at local node a by an element operator.
double derivative(const mat_ops::CSR_MATRIX& D, const std::vector<double>& f, int a) {
    double s = 0.0;
    for (int k = D.ROWINDEX(a); k < D.ROWINDEX(a + 1); ++k) s += D.VAL(k) * f[static_cast<size_t>(D.COL(k) - 1)];
    return s;
}

struct Residuals {
    double normal = 0.0, vorticity = 0.0;
};

// At the nodes of element e on the plane z = 0 (face 1) or y = 0 (face 2),
// except those also on the other listed plane: the largest normal velocity
// and the largest in-plane vorticity component.
Residuals residuals(int e, const Copies& c, int face, bool skip_other) {
    Residuals r;
    const auto &DX = spatial_derivs::DX_CSR(e), &DY = spatial_derivs::DY_CSR(e), &DZ = spatial_derivs::DZ_CSR(e);
    for (int a = 1; a <= mesh::NPEREL; ++a) {
        const long i = static_cast<long>(e - 1) * mesh::NPEREL + a;
        const bool on_z0 = mesh::LOCAL_Z(i) == 0.0, on_y0 = mesh::LOCAL_Y(i) == 0.0;
        if (!(face == 1 ? on_z0 : on_y0)) continue;
        if (skip_other && (face == 1 ? on_y0 : on_z0)) continue;
        const double cx = derivative(DY, c.w, a) - derivative(DZ, c.v, a);
        const double cy = derivative(DZ, c.u, a) - derivative(DX, c.w, a);
        const double cz = derivative(DX, c.v, a) - derivative(DY, c.u, a);
        const size_t k = static_cast<size_t>(a - 1);
        r.normal = std::max(r.normal, std::fabs(face == 1 ? c.w[k] : c.v[k]));
        r.vorticity = std::max(r.vorticity, std::max(std::fabs(cx), std::fabs(face == 1 ? cy : cz)));
    }
    return r;
}

class SymmetryFaces3D : public testing::Test {
protected:
    void SetUp() override {
        c_ = std::make_unique<Case>(mesh_text(), CFG);
        c_->init();
        ASSERT_TRUE(parameters::SYMMETRY_BC_ACTIVE);
    }
    std::unique_ptr<Case> c_;
};

TEST_F(SymmetryFaces3D, EachFaceIsTangentialWithoutVorticityAlongItAndTheLaterFaceWinsOnTheSharedEdge) {
    struct Row {
        bool faces[6];
        bool z_face, y_face;
    };
    for (const Row& row : {Row{{true, false, false, false, false, false}, true, false},
                           Row{{false, true, false, false, false, false}, false, true},
                           Row{{true, true, false, false, false, false}, true, true}}) {
        for (int e = 1; e <= 2; ++e) {
            SCOPED_TRACE(std::to_string(row.z_face) + std::to_string(row.y_face) + " element " + std::to_string(e));
            const Copies before = element_copies(e);
            Copies c = before;
            ti_symmetry::CORRECT_SYMMETRY_FACES(e, row.faces, c.u.data(), c.v.data(), c.w.data());
            // Face 1 goes first: with face 2 also corrected, the edge they
            // share keeps face 2's values.
            if (row.z_face) {
                const Residuals r = residuals(e, c, 1, row.y_face);
                EXPECT_LE(r.normal, 1e-13);
                EXPECT_LE(r.vorticity, 1e-10);
                EXPECT_GT(residuals(e, before, 1, row.y_face).vorticity, 0.1);
            }
            if (row.y_face) {
                const Residuals r = residuals(e, c, 2, false);
                EXPECT_LE(r.normal, 1e-13);
                EXPECT_LE(r.vorticity, 1e-10);
            }
            if (row.z_face && row.y_face) {
                // Face 2 solved on the copies that face 1 left: the same
                // values, bit for bit; the reverse order gives other values
                // on the shared edge (well above rounding, though the two
                // planes' conditions nearly agree there).
                const bool first[6] = {true, false, false, false, false, false};
                const bool second[6] = {false, true, false, false, false, false};
                Copies seq = before, rev = before;
                ti_symmetry::CORRECT_SYMMETRY_FACES(e, first, seq.u.data(), seq.v.data(), seq.w.data());
                ti_symmetry::CORRECT_SYMMETRY_FACES(e, second, seq.u.data(), seq.v.data(), seq.w.data());
                EXPECT_EQ(seq.u, c.u);
                EXPECT_EQ(seq.v, c.v);
                EXPECT_EQ(seq.w, c.w);
                ti_symmetry::CORRECT_SYMMETRY_FACES(e, second, rev.u.data(), rev.v.data(), rev.w.data());
                ti_symmetry::CORRECT_SYMMETRY_FACES(e, first, rev.u.data(), rev.v.data(), rev.w.data());
                double largest = 0.0;
                for (size_t k = 0; k < c.u.size(); ++k)
                    largest = std::max({largest, std::fabs(rev.u[k] - c.u[k]), std::fabs(rev.v[k] - c.v[k]),
                                        std::fabs(rev.w[k] - c.w[k])});
                EXPECT_GT(largest, 1e-11);
            }
            // Nodes on no corrected face keep their values exactly.
            for (int a = 1; a <= mesh::NPEREL; ++a) {
                const long i = static_cast<long>(e - 1) * mesh::NPEREL + a;
                const bool touched = (row.z_face && mesh::LOCAL_Z(i) == 0.0) || (row.y_face && mesh::LOCAL_Y(i) == 0.0);
                if (touched) continue;
                const size_t k = static_cast<size_t>(a - 1);
                ASSERT_EQ(c.u[k], before.u[k]);
                ASSERT_EQ(c.v[k], before.v[k]);
                ASSERT_EQ(c.w[k], before.w[k]);
            }
        }
    }
}

TEST_F(SymmetryFaces3D, ARepeatedCorrectionGivesTheSameBits) {
    // The factors of a face system are made once and reused while the
    // system stays the same; the results must not tell.
    const bool faces[6] = {true, true, false, false, false, true};
    const Copies before = element_copies(2);
    Copies first = before, second = before;
    ti_symmetry::CORRECT_SYMMETRY_FACES(2, faces, first.u.data(), first.v.data(), first.w.data());
    ti_symmetry::CORRECT_SYMMETRY_FACES(2, faces, second.u.data(), second.v.data(), second.w.data());
    EXPECT_EQ(first.u, second.u);
    EXPECT_EQ(first.v, second.v);
    EXPECT_EQ(first.w, second.w);
    EXPECT_NE(first.w, before.w);
}

TEST_F(SymmetryFaces3D, ASingularFaceSystemLeavesTheFaceUncorrected) {
    // Factors of the regular system first, so that they exist when the
    // system changes.
    {
        Copies c = element_copies(1);
        const bool faces[6] = {true, false, false, false, false, false};
        ti_symmetry::CORRECT_SYMMETRY_FACES(1, faces, c.u.data(), c.v.data(), c.w.data());
    }
    // A face whose normals vanish has zero rows in its system.
    for (auto* n : {&nml_vect::NX_3D, &nml_vect::NY_3D, &nml_vect::NZ_3D})
        std::fill_n(n->held_face(1, 1), parameters::N * parameters::N, 0.0);
    const Copies before = element_copies(1);
    Copies c = before;
    const bool faces[6] = {true, false, false, false, false, false};
    ti_symmetry::CORRECT_SYMMETRY_FACES(1, faces, c.u.data(), c.v.data(), c.w.data());
    EXPECT_EQ(c.u, before.u);
    EXPECT_EQ(c.v, before.v);
    EXPECT_EQ(c.w, before.w);
}

TEST_F(SymmetryFaces3D, TheMergeWritesBoundaryDofsOnlyAndZeroNormalVelocityOnTheSymmetryPlanes) {
    using namespace ti_vect;
    auto fill = [](core::Array<double, 1>& X, const core::Array<int, 1>& to_x, double (*f)(double, double, double)) {
        for (long d = 1; d <= X.size(); ++d) {
            const int g = to_x(d);
            X(d) = f(mesh::GLOBAL_X(g), mesh::GLOBAL_Y(g), mesh::GLOBAL_Z(g));
        }
    };
    fill(U_G3, mesh::INDX_U_TO_X, fu);
    fill(V_G3, mesh::INDX_V_TO_X, fv);
    fill(W_G3, mesh::INDX_W_TO_X, fw);
    const std::vector<double> u0(U_G3.begin(), U_G3.end()), v0(V_G3.begin(), V_G3.end()),
        w0(W_G3.begin(), W_G3.end());
    ti_symmetry::SYMMETRY_BNDRY_CORRECTION_3D(U_G3.view(), V_G3.view(), W_G3.view());
    for (const auto& [X, before, nbndry, to_x] :
         {std::tuple{&U_G3, &u0, mesh::NBNDRY_U, &mesh::INDX_U_TO_X}, std::tuple{&V_G3, &v0, mesh::NBNDRY_V, &mesh::INDX_V_TO_X},
          std::tuple{&W_G3, &w0, mesh::NBNDRY_W, &mesh::INDX_W_TO_X}}) {
        for (long d = 1; d <= X->size(); ++d) {
            const double old = (*before)[static_cast<size_t>(d - 1)];
            if (d > nbndry) {
                ASSERT_EQ((*X)(d), old) << d;  // interior: bit for bit
                continue;
            }
            const int g = (*to_x)(d);
            const bool on_symmetry = mesh::GLOBAL_Y(g) == 0.0 || mesh::GLOBAL_Z(g) == 0.0;
            if (!on_symmetry) { EXPECT_NEAR((*X)(d), old, 1e-14 * (1.0 + std::fabs(old))) << d; }
        }
    }
    for (long d = 1; d <= W_G3.size(); ++d) {
        const int g = mesh::INDX_W_TO_X(d);
        if (mesh::GLOBAL_Z(g) == 0.0 && mesh::GLOBAL_Y(g) > 0.0) { EXPECT_LE(std::fabs(W_G3(d)), 1e-14) << d; }
    }
    for (long d = 1; d <= V_G3.size(); ++d)
        if (mesh::GLOBAL_Y(mesh::INDX_V_TO_X(d)) == 0.0) { EXPECT_LE(std::fabs(V_G3(d)), 1e-14) << d; }
}

} // namespace
