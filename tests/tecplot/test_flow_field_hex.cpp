// The flow-field writer on hexahedral boxes: brick cells, the merge of
// shared points by exact coordinates, and every quantity of a linear
// three-dimensional velocity field against its constant gradient tensor.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>
#include <tuple>
#include <utility>

#include "mesh/geometry.hpp"
#include "tecplot/flow_support.hpp"

namespace {

using namespace tec_test;

using Mat3 = std::array<std::array<double, 3>, 3>;

// The box [0, lx] x [0, ly] x [0, lz] of nx x ny x nz hexahedra with n nodes
// per side: vertex 1 at the lower corner, 2 along +x, 4 along +y, 5-8 the
// same one layer up in z (positive Jacobians).  The geometry arrays are
// filled from the straight-sided map; every per-variable numbering equals
// the geometry numbering; mass weights, inverse masses and the sparse
// derivative operators are the system's own.
void build_hex_flow_box(int n, int nx, int ny, int nz, double lx, double ly, double lz,
                        bool scalar = false) {
    using namespace mesh;
    // These settings are globals that survive from one test to the next, so each one is set here,
    // including those that stay off. A call without the last argument turns the scalar off again.
    parameters::SCALAR_ACTIVE = scalar;
    parameters::WVEL_ACTIVE = false;
    parameters::AXISYMMETRIC = false;
    parameters::PERT_ACTIVE = false;
    parameters::NPERT = 0;
    parameters::PGRAD_X = parameters::PGRAD_Y = parameters::PGRAD_Z = 0.0;
    parameters::TIME = 0.0;
    ptcl_tracking_data::NUM_PTCLS = 0;
    user_vars::NUM_USRVARS = 0;
    parameters::N = n;
    NDIM = 3;
    NELEM = nx * ny * nz;
    NPEREL = n * n * n;
    // Interior nodes lie off the faces in all three directions. With n = 4 there are 2 x 2 x 2 = 8
    // of them and NB = 64 - 8 = 56; with n = 3 there is one and NB = 26.
    NI = (n - 2) * (n - 2) * (n - 2);
    NB = NPEREL - NI;
    N_R = n;
    NEL_NODES = NELEM * NPEREL;
    HAS_INNER_NODES = NI > 0;
    // Vertex numbers start at 1 and run fastest in x, then y, then z. On a 2 x 1 x 1 box vid(0, 1,
    // 0) = 4 and vid(0, 0, 1) = 7.
    auto vid = [&](int i, int j, int k) { return 1 + i + (nx + 1) * (j + (ny + 1) * k); };
    // An earlier test may have left this array with another size, so it is released before it is
    // allocated again. The arrays below follow the same pattern.
    MSH_NODES.deallocate();
    MSH_NODES.allocate((nx + 1) * (ny + 1) * (nz + 1));
    for (int k = 0; k <= nz; ++k)
        for (int j = 0; j <= ny; ++j)
            for (int i = 0; i <= nx; ++i) {
                auto& v = MSH_NODES(vid(i, j, k));
                v.X = lx * i / nx;
                v.Y = ly * j / ny;
                v.Z = lz * k / nz;
            }
    MSH_ELEMS.deallocate();
    MSH_ELEMS.allocate(NELEM);
    // Offsets of corners 1 to 8 from the lower corner of the element: counterclockwise around the
    // lower face seen from above, then the same round on the upper face.
    const int di[8] = {0, 1, 1, 0, 0, 1, 1, 0}, dj[8] = {0, 0, 1, 1, 0, 0, 1, 1},
              dk[8] = {0, 0, 0, 0, 1, 1, 1, 1};
    int e = 0;
    for (int k = 0; k < nz; ++k)
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i) {
                ++e;
                // On the 2 x 1 x 1 box element 1 gets vertices 1, 2, 5, 4 below and 7, 8, 11, 10
                // above.
                for (int v = 0; v < 8; ++v) MSH_ELEMS(e).N(v + 1) = vid(i + di[v], j + dj[v], k + dk[v]);
            }
    XI.deallocate();
    WI.deallocate();
    DIJ.deallocate();
    XI.allocate(n);
    WI.allocate(n);
    DIJ.allocate(n, n);
    // XI places the element nodes and DIJ enters the coordinate mappings further down, so both
    // have to be filled first.
    gll::GET_GLL_PTS(XI, WI, DIJ);
    MAKE_ELEM_NUM_MAP(ELEM_NUM_MAP, 3, n);
    MAKE_LOCAL_SORT();
    captured([] { MAKE_BMAP(); });
    MAKE_DXIS();
    for (auto* a : {&LOCAL_X, &LOCAL_Y, &LOCAL_Z, &D1Z1, &D1Z2, &D1Z3, &D2Z1, &D2Z2, &D2Z3, &D3Z1,
                    &D3Z2, &D3Z3, &JACOBIANS, &Z1D1, &Z1D2, &Z1D3, &Z2D1, &Z2D2, &Z2D3, &Z3D1,
                    &Z3D2, &Z3D3}) {
        a->deallocate();
        a->allocate(NEL_NODES);
    }
    // xi1 runs along the second tensor index, xi2 along the first.
    for (int el = 1; el <= NELEM; ++el) {
        const auto& c = MSH_NODES(MSH_ELEMS(el).N(1));
        for (int j = 1; j <= NPEREL; ++j) {
            // Flat 1-based index over all element nodes: with n = 4 the first node of element 2 is
            // 65. The cast makes the product a long before it is formed.
            const long m = static_cast<long>(el - 1) * NPEREL + j;
            // Maps [-1, 1] onto the brick, starting from vertex 1, which must therefore be the
            // lower corner. In the second brick of a box of length 2, c.X = 1 and a point at 0
            // lands on x = 1.5.
            LOCAL_X(m) = c.X + 0.5 * (XI(LOCAL_SORT_Q(j)) + 1.0) * lx / nx;
            LOCAL_Y(m) = c.Y + 0.5 * (XI(LOCAL_SORT_P(j)) + 1.0) * ly / ny;
            LOCAL_Z(m) = c.Z + 0.5 * (XI(LOCAL_SORT_R(j)) + 1.0) * lz / nz;
        }
    }
    MAKE_PHYS_PARA_MAPPINGS_3D(NELEM, n, DIJ, ELEM_NUM_MAP, LOCAL_X.view(), LOCAL_Y.view(),
                               LOCAL_Z.view(), D1Z1.view(), D1Z2.view(), D1Z3.view(), D2Z1.view(),
                               D2Z2.view(), D2Z3.view(), D3Z1.view(), D3Z2.view(), D3Z3.view());
    // Takes the D arrays of the preceding call as input, so the two calls cannot change places.
    MAKE_JAC_PARA_PHYS_3D(D1Z1.view(), D1Z2.view(), D1Z3.view(), D2Z1.view(), D2Z2.view(),
                          D2Z3.view(), D3Z1.view(), D3Z2.view(), D3Z3.view(), JACOBIANS.view(),
                          Z1D1.view(), Z1D2.view(), Z1D3.view(), Z2D1.view(), Z2D2.view(),
                          Z2D3.view(), Z3D1.view(), Z3D2.view(), Z3D3.view());
    for (auto* g : {&GLOBAL_NUMBER_U, &GLOBAL_NUMBER_V, &GLOBAL_NUMBER_W, &GLOBAL_NUMBER_P,
                    &GLOBAL_NUMBER_S})
        g->copy_from(GLOBAL_NUMBER);
    NUMBER_U = NUMBER_V = NUMBER_W = NUMBER_P = NUMBER_S = NUMBER_X;
    // The global numbers laid out flat, element after element, so that the index used for LOCAL_X
    // also finds the global node. set_field3 writes through this table.
    INDX_EL_TO_X.deallocate();
    INDX_EL_TO_X.allocate(NEL_NODES);
    for (int el = 1; el <= NELEM; ++el)
        for (int k = 1; k <= NPEREL; ++k)
            INDX_EL_TO_X(static_cast<long>(el - 1) * NPEREL + k) = GLOBAL_NUMBER(k, el);
    captured([] {
        element::MAKE_WE();
        element::assemble_inverse_mass();
        element::MAKE_RADIAL_COORDINATE_MATRICES();
    });
    parameters::DERIV_METHOD = 1;
    spatial_derivs::build_sparse_operators();
}

// Sets a field over the geometry numbering from the coordinates of the
// element nodes.
using Field3 = std::function<double(double, double, double)>;
// Needs the box to be built first. A node shared by several elements is written once for each of
// them; this is harmless because f depends on the coordinates alone. On two bricks with n = 4 the
// 128 element nodes fall on 112 global ones.
void set_field3(core::Array<double, 1>& F, const Field3& f) {
    F.deallocate();
    F.allocate(mesh::NUMBER_X);
    for (long j = 1; j <= mesh::NEL_NODES; ++j)
        F(mesh::INDX_EL_TO_X(j)) = f(mesh::LOCAL_X(j), mesh::LOCAL_Y(j), mesh::LOCAL_Z(j));
}

// The velocity u_i = c_i + G_ij x_j, pressure and scalar linear as well.
const Mat3 G = {{{0.3, 1.0, -0.5}, {0.7, -0.2, 0.4}, {-0.6, 0.25, -0.1}}};
const std::array<double, 3> C = {1.0, -0.5, 0.25};

// The trace of G is 0.3 - 0.2 - 0.1 = 0, so the velocity is free of divergence. Being linear, it
// is reproduced by the element polynomials up to rounding, and its gradient is the same at each
// point.
void set_linear_flow() {
    for (int i = 0; i < 3; ++i) {
        // F has to be a reference: it selects which global component is filled, and a copy would
        // leave the global unchanged.
        core::Array<double, 1>& F = i == 0 ? ti_vect::U_G3 : i == 1 ? ti_vect::V_G3 : ti_vect::W_G3;
        set_field3(F, [i](double x, double y, double z) { return C[i] + G[i][0] * x + G[i][1] * y + G[i][2] * z; });
    }
    set_field3(ti_vect::P_G, [](double x, double y, double z) { return 2.0 * x - y + 0.5 * z; });
    set_field3(ti_vect::S_G3, [](double x, double y, double z) { return 3.0 * x - y + 2.0 * z; });
}

// Eigenvalues of a symmetric 3 x 3 matrix in ascending order (cyclic Jacobi
// rotations).
std::array<double, 3> symmetric_eigenvalues(Mat3 a) {
    // A fixed number of sweeps replaces a convergence test. Once the off-diagonal entries have
    // vanished, the remaining sweeps do nothing.
    for (int sweep = 0; sweep < 60; ++sweep)
        for (int p = 0; p < 2; ++p)
            for (int q = p + 1; q < 3; ++q) {
                // An entry that is already zero needs no rotation and would make the next line
                // divide by zero.
                if (std::fabs(a[p][q]) < 1e-300) continue;
                const double theta = (a[q][q] - a[p][p]) / (2.0 * a[p][q]);
                // The smaller root of t^2 + 2 theta t - 1 = 0, which keeps the angle within 45
                // degrees. For equal diagonal entries theta = 0 and t = 1, so the block {{0, 1},
                // {1, 0}} turns into diag(-1, 1).
                const double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
                const double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
                // Columns first, then rows: together they form the similarity transform that
                // preserves the eigenvalues. Both old entries are saved because each new one needs
                // the pair.
                for (int k = 0; k < 3; ++k) {
                    const double akp = a[k][p], akq = a[k][q];
                    a[k][p] = c * akp - s * akq;
                    a[k][q] = s * akp + c * akq;
                }
                for (int k = 0; k < 3; ++k) {
                    const double apk = a[p][k], aqk = a[q][k];
                    a[p][k] = c * apk - s * aqk;
                    a[q][k] = s * apk + c * aqk;
                }
            }
    std::array<double, 3> ev = {a[0][0], a[1][1], a[2][2]};
    // Callers rely on the ascending order: index 2 is the largest eigenvalue and index 1 the
    // middle one.
    std::sort(ev.begin(), ev.end());
    return ev;
}

// Symmetric part of G; for example the entry (0, 1) is 0.5 * (1.0 + 0.7) = 0.85.
Mat3 strain() {
    Mat3 s{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) s[i][j] = 0.5 * (G[i][j] + G[j][i]);
    return s;
}

// Middle eigenvalue of S^2 + W^2, with S and W the symmetric and antisymmetric parts of G. Both
// squares are symmetric, as the Jacobi routine requires. The sum accumulates into m, which
// therefore has to start at zero.
double lambda2_of_g() {
    Mat3 s = strain(), w{}, m{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) w[i][j] = 0.5 * (G[i][j] - G[j][i]);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) m[i][j] += s[i][k] * s[k][j] + w[i][k] * w[k][j];
    return symmetric_eigenvalues(m)[1];
}

const Vars EVERYTHING = {true, true, true, true, true, true, true, true};

// Writes one flow three ways: binary and text on 3 points per side, and binary on the element's
// own 4 nodes, selected by -1. The expected values come from G and C, not from the writer.
TEST(HexFlowField, LinearFlowOnTwoBricks) {
    build_hex_flow_box(4, 2, 1, 1, 2.0, 1.0, 1.0);
    set_linear_flow();
    TempDir tmp;
    const std::vector<std::string> names = {
        "X", "Y", "Z", "U", "V", "W", "P", "vort_yz_plane", "vort_xz_plane", "vort_xy_plane",
        "du/dx", "du/dy", "du/dz", "dv/dx", "dv/dy", "dv/dz", "dw/dx", "dw/dy", "dw/dz",
        "x_strain_rate", "y_strain_rate", "z_strain_rate", "strain_rate_mag", "lambda_2", "user_specified"};
    const double smax = symmetric_eigenvalues(strain())[2];
    const double l2 = lambda2_of_g();
    // The streamfunction is not written with three components.
    const std::string out = write_flow(tmp.path("hex.plt"), 3, EVERYTHING, false, 0, "w*z+dudz");
    EXPECT_NE(out.find("       Included variables:  vel p vort ddx sr lambda2 user-specified\n"), std::string::npos)
        << out;
    write_flow(tmp.path("hex.plt"), 3, EVERYTHING, true, 0, "w*z+dudz");
    write_flow(tmp.path("own.plt"), -1, EVERYTHING, false, 0, "w*z+dudz");
    const TecFile b = read_binary(tmp.path("hex.plt"));
    const TecFile t = read_text(tmp.path("hex.dat"));
    const TecFile o = read_binary(tmp.path("own.plt"));
    // Exact equality is possible because nine significant digits in the text identify a
    // single-precision value.
    EXPECT_EQ(t.blocks, b.blocks);
    EXPECT_EQ(t.cells, b.cells);
    // Two bricks sharing a face: 2n^3 - n^2 points, (n - 1)^3 cells each.
    struct Expect { const TecFile* f; int n; };
    for (const auto& [f, n] : {Expect{&b, 3}, Expect{&o, 4}}) {
        EXPECT_EQ(f->title, "Tarno 3D flow field data");
        EXPECT_EQ(f->names, names);
        EXPECT_EQ(f->zone_type, 5);
        // For n = 3 this is 54 - 9 = 45 points and 16 cells, for n = 4 it is 128 - 16 = 112 points
        // and 54 cells.
        EXPECT_EQ(f->npoints, 2 * n * n * n - n * n);
        EXPECT_EQ(f->ncells, 2 * (n - 1) * (n - 1) * (n - 1));
        // Holds the coordinates as the exact floats of the file. A point of the common face
        // written twice would leave the set smaller than npoints.
        std::set<std::tuple<float, float, float>> distinct;
        for (int i = 0; i < f->npoints; ++i) {
            const double x = f->blocks[0][i], y = f->blocks[1][i], z = f->blocks[2][i];
            distinct.insert({f->blocks[0][i], f->blocks[1][i], f->blocks[2][i]});
            const std::array<double, 3> X = {x, y, z};
            const auto at = [&](const std::string& name) { return static_cast<double>(f->blocks[var(*f, name)][i]); };
            std::array<double, 3> u{};
            // The expected velocity is evaluated at the coordinates read back, which are
            // themselves rounded to single precision; the tolerances below leave room for that.
            for (int r = 0; r < 3; ++r) u[r] = C[r] + G[r][0] * X[0] + G[r][1] * X[1] + G[r][2] * X[2];
            EXPECT_NEAR(at("U"), u[0], 1e-6);
            EXPECT_NEAR(at("V"), u[1], 1e-6);
            EXPECT_NEAR(at("W"), u[2], 1e-6);
            EXPECT_NEAR(at("P"), 2.0 * x - y + 0.5 * z, 1e-6);
            // The components of the curl with their signs: dw/dy - dv/dz = 0.25 - 0.4 = -0.15,
            // du/dz - dw/dx = -0.5 + 0.6 = 0.1 and dv/dx - du/dy = 0.7 - 1.0 = -0.3.
            EXPECT_NEAR(at("vort_yz_plane"), G[2][1] - G[1][2], 1e-6);
            EXPECT_NEAR(at("vort_xz_plane"), G[0][2] - G[2][0], 1e-6);
            EXPECT_NEAR(at("vort_xy_plane"), G[1][0] - G[0][1], 1e-6);
            const char* grads[3][3] = {{"du/dx", "du/dy", "du/dz"}, {"dv/dx", "dv/dy", "dv/dz"}, {"dw/dx", "dw/dy", "dw/dz"}};
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) EXPECT_NEAR(at(grads[r][c]), G[r][c], 1e-6) << grads[r][c];
            EXPECT_NEAR(at("strain_rate_mag"), smax, 1e-6);
            EXPECT_NEAR(at("lambda_2"), l2, 1e-6);
            // The expression w*z+dudz evaluated by hand, with du/dz = -0.5 at each point.
            EXPECT_NEAR(at("user_specified"), u[2] * z + G[0][2], 2e-6);
            if (f == &o) {
                // On the element nodes the strain vector is the principal
                // direction scaled by the largest principal strain rate.
                const double sx = at("x_strain_rate"), sy = at("y_strain_rate"), sz = at("z_strain_rate");
                EXPECT_NEAR(std::sqrt(sx * sx + sy * sy + sz * sz), std::fabs(smax), 1e-6);
                const Mat3 s = strain();
                const std::array<double, 3> d = {sx, sy, sz};
                // Tests S d = smax d, which holds for d and -d alike, so the sign of the direction
                // is left open. The length check before it excludes the zero vector.
                for (int r = 0; r < 3; ++r)
                    EXPECT_NEAR(s[r][0] * d[0] + s[r][1] * d[1] + s[r][2] * d[2], smax * d[r], 1e-6);
            }
        }
        EXPECT_EQ(static_cast<int>(distinct.size()), f->npoints);
        // With all numbers inside 1 to npoints, a set of npoints entries means that no point is
        // left without a cell.
        std::set<int> used;
        for (const auto& c : f->cells)
            for (int k : c) {
                ASSERT_GE(k, 1);
                ASSERT_LE(k, f->npoints);
                used.insert(k);
            }
        EXPECT_EQ(static_cast<int>(used.size()), f->npoints);
    }
}

TEST(HexFlowField, BrickCellsAreCubesOfTheResampledGrid) {
    // 2 x 2 x 2 bricks of side 1/2 at N = 3 resampled on 4 points per side:
    // a 7 x 7 x 7 grid of spacing 1/6 after the merge.
    build_hex_flow_box(3, 2, 2, 2, 1.0, 1.0, 1.0);
    set_linear_flow();
    TempDir tmp;
    Vars v{};
    v[0] = true;
    write_flow(tmp.path("grid.plt"), 4, v);
    const TecFile t = read_binary(tmp.path("grid.plt"));
    // Each direction has 2 * 3 + 1 = 7 distinct points, 343 in all, where the eight bricks hold 8
    // * 64 = 512 before the merge.
    EXPECT_EQ(t.npoints, 7 * 7 * 7);
    ASSERT_EQ(t.ncells, 8 * 27);
    const double h = 1.0 / 6.0;
    for (const auto& c : t.cells) {
        // Corners 1-4 around the lower face in the element's own sense,
        // 5-8 above them.
        auto p = [&](int k, int d) { return static_cast<double>(t.blocks[static_cast<size_t>(d)][c[k] - 1]); };
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(p(k + 4, 0), p(k, 0), 1e-6);
            EXPECT_NEAR(p(k + 4, 1), p(k, 1), 1e-6);
            EXPECT_NEAR(p(k + 4, 2) - p(k, 2), h, 1e-6);
        }
        // Corners 0 and 2 are diagonal neighbours on the lower face, so they differ by h in x and
        // in y, whichever way round the corners run.
        EXPECT_NEAR(std::fabs(p(2, 0) - p(0, 0)), h, 1e-6);
        EXPECT_NEAR(std::fabs(p(2, 1) - p(0, 1)), h, 1e-6);
    }
}

TEST(HexFlowField, ScalarAndItsThreeGradients) {
    build_hex_flow_box(3, 2, 1, 1, 2.0, 1.0, 1.0, true);
    set_linear_flow();
    TempDir tmp;
    // Flag 3 alone selects the derivatives. The names below show that velocity and pressure stay
    // out, while the active scalar adds its own value and three gradients at the end.
    Vars v{};
    v[3] = true;
    write_flow(tmp.path("s.plt"), -1, v);
    const TecFile t = read_binary(tmp.path("s.plt"));
    EXPECT_EQ(t.names, (std::vector<std::string>{"X", "Y", "Z", "du/dx", "du/dy", "du/dz", "dv/dx", "dv/dy",
                                                 "dv/dz", "dw/dx", "dw/dy", "dw/dz", "scalar", "ds/dx", "ds/dy",
                                                 "ds/dz"}));
    for (int i = 0; i < t.npoints; ++i) {
        const double x = t.blocks[0][i], y = t.blocks[1][i], z = t.blocks[2][i];
        EXPECT_NEAR(t.blocks[var(t, "scalar")][i], 3.0 * x - y + 2.0 * z, 1e-6);
        EXPECT_NEAR(t.blocks[var(t, "ds/dx")][i], 3.0, 1e-6);
        EXPECT_NEAR(t.blocks[var(t, "ds/dy")][i], -1.0, 1e-6);
        EXPECT_NEAR(t.blocks[var(t, "ds/dz")][i], 2.0, 1e-6);
    }
    // Resets the global switch so that it does not leak into a later test.
    parameters::SCALAR_ACTIVE = false;
}

} // namespace
