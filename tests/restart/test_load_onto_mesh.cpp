// LOAD -m: fields saved with their node coordinates carried onto another
// mesh and element order, by both readers: exact for polynomials the stored
// elements hold, the identity on the same mesh, zero outside the stored
// mesh, curved walls, and refusals that change nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>

#include "operators/domain_interp.hpp"

#include "mesh/elem_num.hpp"
#include "mesh/geometry3d.hpp"
#include "mesh/gll.hpp"
#include "restart/legacy_support.hpp"

using namespace restart_test;
using namespace legacy_test;

namespace {

using Fn = std::function<double(double, double, double)>;

// The exact fields: u, v, w, p.
struct Exact {
    Fn f[4];
};

double node_coord(int c, int at) {
    if (c == 0) return mesh::LOCAL_X(at);
    if (c == 1) return mesh::LOCAL_Y(at);
    return mesh::NDIM == 3 ? mesh::LOCAL_Z(at) : 0.0;
}
const core::Array<int, 1>& to_el(int var) {
    const core::Array<int, 1>* m[4] = {&mesh::INDX_U_TO_EL, &mesh::INDX_V_TO_EL, &mesh::INDX_W_TO_EL,
                                       &mesh::INDX_P_TO_EL};
    return *m[var];
}
bool has_w() { return mesh::NDIM == 3 || parameters::WVEL_ACTIVE; }

// Levels 3, 2, 1 of u, v (and w) and p set to the exact fields at the nodes.
void fill_exact(const Exact& x) {
    const saveload::FLOW_ARRAY_SET& A = saveload::FLOW_ARRAYS();
    for (int var = 0; var <= 3; ++var) {
        if (var == 2 && !has_w()) continue;
        for (int l = var == 3 ? 3 : 1; l <= 3; ++l) {
            core::Array<double, 1>& a = *A.BASE[var][l];
            for (int d = 1; d <= a.size(); ++d) {
                const int at = to_el(var)(d);
                a(d) = x.f[var](node_coord(0, at), node_coord(1, at), node_coord(2, at));
            }
        }
    }
}
// The largest error of those levels against the exact fields.
double max_error(const Exact& x) {
    const saveload::FLOW_ARRAY_SET& A = saveload::FLOW_ARRAYS();
    double err = 0.0;
    for (int var = 0; var <= 3; ++var) {
        if (var == 2 && !has_w()) continue;
        for (int l = var == 3 ? 3 : 1; l <= 3; ++l) {
            const core::Array<double, 1>& a = *A.BASE[var][l];
            for (int d = 1; d <= a.size(); ++d) {
                const int at = to_el(var)(d);
                const double e = std::fabs(a(d) - x.f[var](node_coord(0, at), node_coord(1, at), node_coord(2, at)));
                err = std::isnan(e) ? std::numeric_limits<double>::infinity() : std::max(err, e);
            }
        }
    }
    return err;
}

std::string cfg(int n, bool hex) { return hex ? hex_cfg(n) : rectangle_cfg(n); }

struct Loaded {
    bool ok = false;
    int status = 0;
    Lines lines;
};
Loaded load_onto_mesh(bool tagged, const std::string& name) {
    Loaded r;
    r.lines = split_lines(captured([&] {
        r.ok = tagged ? saveload::LOAD_NEW(name, 0, 1.0, true, true, r.status) : saveload::LOAD_FIELD(name, 0, true);
    }));
    return r;
}
long count(const Lines& lines, const std::string& line) { return std::count(lines.begin(), lines.end(), line); }

// The fields saved with coordinates on one mesh (as they are on it).
Bytes saved_on(const std::string& mesh_text, int n, bool hex, const Exact& x, bool tagged) {
    Case c(mesh_text, cfg(n, hex));
    ti_vect::ALLOC_FLOW_VECTORS();
    fill_exact(x);
    captured([&] {
        if (tagged)
            saveload::SAVE_NEW("a.dat", false, 0, true);
        else
            saveload::SAVE_FIELD("a.dat", false, 0, true);
    });
    return read_file("a.dat");
}

const Exact planar = {{[](double x, double y, double) { return x * x * x * y + y * y * y * y - 0.5 * x * y * y; },
                       [](double x, double y, double) { return x - y; }, [](double, double, double) { return 0.0; },
                       [](double x, double y, double) { return x * y; }}};
const std::string mesh_a = split_rect_mesh({0.0, 1.0, 2.0}, {-1.0, 0.0, 1.0});
const std::string mesh_b = split_rect_mesh({0.0, 0.7, 1.3, 2.0}, {-1.0, -0.2, 0.5, 1.0});

} // namespace

// Polynomials that the stored elements represent come out exact at every
// node of another straight-sided mesh and order, through both readers, from
// a stored mesh of thin elements, at another order inside the stored one,
// and in 3D between two boxes; each field is announced by its line.
TEST(LoadOntoMesh, StraightSidedMeshesAreExact) {
    const Exact cubic = {{[](double x, double y, double) { return x * x * x - x * y * y + y * y * y - 1.0; },
                          [](double x, double y, double) { return x * y * y + 2.0; },
                          [](double, double, double) { return 0.0; },
                          [](double x, double y, double) { return x * x * y - y; }}};
    const Exact box = {{[](double x, double y, double z) { return x * x * x * z - y * y * z * z * z + x * y * z; },
                        [](double x, double y, double z) { return x - y + z; },
                        [](double x, double y, double) { return x * y * y; },
                        [](double x, double y, double z) { return x * y * z; }}};
    struct MeshCase {
        const char* what;
        bool tagged, hex;
        std::string stored;
        int stored_n;
        std::string current;
        int current_n;
        const Exact* exact;
        long lines;  // reinterpolation lines
    };
    const std::string thin = split_rect_mesh({0.0, 0.05, 1.0, 2.0}, {-1.0, -0.95, 0.9, 1.0});
    const MeshCase cases[] = {
        {"legacy, 2x2 onto 3x3 at N = 6", false, false, mesh_a, 5, mesh_b, 6, &planar, 7},
        {"legacy, 2x2 onto 3x3 at N = 4", false, false, mesh_a, 5, mesh_b, 4, &planar, 7},
        {"tagged, 2x2 onto 3x3 at N = 6", true, false, mesh_a, 5, mesh_b, 6, &planar, 9},
        {"legacy, thin elements onto 3x3", false, false, thin, 5, mesh_b, 5, &planar, 7},
        {"tagged, thin elements onto 3x3", true, false, thin, 5, mesh_b, 4, &planar, 9},
        {"legacy, N = 4 onto another mesh at N = 7", false, false, mesh_b, 4, mesh_a, 7, &cubic, 7},
        {"legacy, box onto box", false, true, split_box_mesh({0, 1, 2}, {0, 1}, {0, 0.6, 1}), 4,
         split_box_mesh({0, 0.3, 1.1, 2}, {0, 0.45, 1}, {0, 1}), 5, &box, 10},
        {"tagged, box onto box", true, true, split_box_mesh({0, 1, 2}, {0, 1}, {0, 0.6, 1}), 4,
         split_box_mesh({0, 0.3, 1.1, 2}, {0, 0.45, 1}, {0, 1}), 3, &box, 13},
    };
    for (const MeshCase& mc : cases) {
        SCOPED_TRACE(mc.what);
        const Bytes file = saved_on(mc.stored, mc.stored_n, mc.hex, *mc.exact, mc.tagged);
        Case c(mc.current, cfg(mc.current_n, mc.hex));
        ti_vect::ALLOC_FLOW_VECTORS();
        write_file("a.dat", file);
        const Loaded r = load_onto_mesh(mc.tagged, "a.dat");
        ASSERT_TRUE(r.ok) << r.lines.back();
        EXPECT_EQ(count(r.lines, mc.hex ? "       Reinterpolating 3D data onto new physical mesh..."
                                        : "       Reinterpolating 2D data onto new physical mesh..."),
                  mc.lines);
        if (!mc.tagged) {
            EXPECT_EQ(count(r.lines, "     Coordinate data supplied - data fields will be interpolated onto the "
                                     "current mesh."),
                      1);
        }
        EXPECT_LT(max_error(*mc.exact), 1e-12);
    }
}

// At the highest order the configuration admits every node of another mesh
// is located in the stored one and gets the stored polynomials to rounding
// (the squared error summed over all nodes of all fields far below 1e-20).
TEST(LoadOntoMesh, HighOrdersAreExact) {
    for (bool tagged : {false, true}) {
        SCOPED_TRACE(tagged ? "tagged" : "legacy");
        const Bytes file = saved_on(mesh_a, 30, false, planar, tagged);
        Case c(mesh_b, cfg(30, false));
        ti_vect::ALLOC_FLOW_VECTORS();
        write_file("a.dat", file);
        const Loaded r = load_onto_mesh(tagged, "a.dat");
        ASSERT_TRUE(r.ok) << r.lines.back();
        const double err = max_error(planar);
        const double nodes = static_cast<double>(mesh::NELEM) * mesh::NPEREL;
        EXPECT_LT(err * err * nodes * 7, 1e-20);
    }
}

// The same mesh and order with -m still runs the coordinate pass and gives
// back every stored value; a current mesh reaching beyond the stored one
// gets exact values inside and exactly 0 outside.
TEST(LoadOntoMesh, IdentityAndCoverage) {
    {
        Case c(rectangle_mesh(3, 2), rectangle_cfg(5));
        const saveload::FLOW_ARRAY_SET& A = saveload::FLOW_ARRAYS();
        for (int var : {0, 1, 3})
            for (int l = var == 3 ? 3 : 1; l <= 3; ++l)
                for (long d = 1; d <= A.BASE[var][l]->size(); ++d)
                    (*A.BASE[var][l])(d) = std::sin(0.37 * static_cast<double>(d) + l + 3.0 * var);
        captured([] { saveload::SAVE_FIELD("a.dat", false, 0, true); });
        const FlowState saved = flow_state();
        for (auto* a : {&ti_vect::U_G3, &ti_vect::U_G2, &ti_vect::U_G1, &ti_vect::V_G3, &ti_vect::V_G2,
                        &ti_vect::V_G1, &ti_vect::P_G})
            a->fill(-1.0);
        const Loaded r = load_onto_mesh(false, "a.dat");
        ASSERT_TRUE(r.ok);
        const FlowState now = flow_state();
        ASSERT_EQ(now.arrays.size(), saved.arrays.size());
        double err = 0.0;
        for (size_t k = 0; k < now.arrays.size(); ++k)
            for (size_t i = 0; i < now.arrays[k].size(); ++i)
                err = std::max(err, std::fabs(std::bit_cast<double>(now.arrays[k][i]) -
                                              std::bit_cast<double>(saved.arrays[k][i])));
        EXPECT_LT(err, 1e-13);
    }
    const Bytes file = saved_on(mesh_a, 5, false, planar, false);
    Case c(split_rect_mesh({-1.0, 0.0, 1.0, 2.0, 3.0}, {-1.5, -0.5, 0.5, 1.5}), rectangle_cfg(4));
    write_file("a.dat", file);
    ASSERT_TRUE(load_onto_mesh(false, "a.dat").ok);
    int inside = 0, outside = 0;
    for (int d = 1; d <= mesh::NUMBER_U; ++d) {
        const int at = mesh::INDX_U_TO_EL(d);
        const double x = mesh::LOCAL_X(at), y = mesh::LOCAL_Y(at);
        if (x >= 0.0 && x <= 2.0 && y >= -1.0 && y <= 1.0) {
            ++inside;
            EXPECT_NEAR(ti_vect::U_G3(d), planar.f[0](x, y, 0.0), 1e-12) << x << " " << y;
        } else {
            ++outside;
            EXPECT_EQ(ti_vect::U_G3(d), 0.0) << x << " " << y;
        }
    }
    EXPECT_GT(inside, 20);
    EXPECT_GT(outside, 20);
}

// An annulus with curved walls meshed twice with different element counts:
// every current node, wall nodes included, receives the stored field to
// within the stored mesh's interpolation error, which falls with the stored
// order; no node gets the 0 of a failed location.
TEST(LoadOntoMesh, CurvedAnnulusIsCovered) {
    const Exact smooth = {{[](double x, double y, double) { return 3.0 + x * y; },
                           [](double x, double, double) { return 3.0 + x; }, [](double, double, double) { return 0.0; },
                           [](double x, double y, double) { return 3.0 + x * x + y; }}};
    auto annulus_cfg = [](int n) {
        return "mesh_file rect.msh\ngvar_n " + std::to_string(n) +
               "\nbtag 1 vel 1 0.0 0.0\nbtag 2 p 1 0.0\ngvar_curve 1\ngvar_curve 2\n";
    };
    std::vector<double> errors;
    for (int stored_n : {6, 8, 10}) {
        SCOPED_TRACE("stored N = " + std::to_string(stored_n));
        Bytes file;
        {
            Case c(annulus_mesh(2, 8), annulus_cfg(stored_n));
            fill_exact(smooth);
            captured([] { saveload::SAVE_FIELD("a.dat", false, 0, true); });
            file = read_file("a.dat");
        }
        Case c(annulus_mesh(3, 11), annulus_cfg(6));
        write_file("a.dat", file);
        const Loaded r = load_onto_mesh(false, "a.dat");
        ASSERT_TRUE(r.ok);
        double least = std::numeric_limits<double>::infinity();
        for (auto* a : {&ti_vect::U_G3, &ti_vect::V_G1, &ti_vect::P_G})
            for (double v : *a) least = std::min(least, v);
        EXPECT_GT(least, 0.5);  // every field is at least 1 on the annulus
        errors.push_back(max_error(smooth));
    }
    EXPECT_LT(errors[2], 1e-6);
    EXPECT_LT(errors[1], errors[0]);
    EXPECT_LT(errors[2], errors[1]);
}

// Refusals of LOAD -m, each leaving t, dt, RKV, the fields and the marks as
// they were: a tagged file without coordinates (and then the legacy reader),
// a stored mesh with a collapsed element or a coordinate that is not a
// number, every truncation of a file with coordinates, and header counts
// that no file has.
TEST(LoadOntoMesh, RefusalsChangeNothing) {
    Case c(rectangle_mesh(1, 1), rectangle_cfg(2));
    fill_distinct_base();
    captured([] { saveload::SAVE_FIELD("good.dat", false, 0, true); });
    captured([] { saveload::SAVE_NEW("plain.dat", false, 0, false); });
    const Bytes good = read_file("good.dat");
    ASSERT_EQ(good.size(), 328u);
    fill_distinct_base();
    parameters::TIME = 4.0;
    const FlowState before = flow_state();
    auto refused = [&](const Bytes& b, const std::string& line) {
        write_file("bad.dat", b);
        const Lines lines = split_lines(command(line));
        EXPECT_TRUE(flow_state() == before) << line;
        return lines;
    };
    const std::string mismatch =
        "     Error! File data does not match current mesh configuration. File load aborted.";

    Lines lines = split_lines(command("load -m -f plain.dat"));
    EXPECT_TRUE(flow_state() == before);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "     Error! File contains no mesh coordinates - fields cannot be interpolated onto the "
                        "current mesh. File load aborted."),
              lines.end());
    // The tagged reader's reason alone: the legacy reader is not tried.
    EXPECT_EQ(std::find(lines.begin(), lines.end(), mismatch), lines.end());
    EXPECT_EQ(lines.back(), "");
    int status = 0;
    captured([&] { saveload::LOAD_NEW("plain.dat", 0, 1.0, true, true, status); });
    EXPECT_EQ(status, saveload::STATUS_NO_COORDINATES);

    // Element 1 collapsed onto a line, one x not a number or far beyond any
    // mesh, or the element folded (two nodes' x exchanged: a bow tie).
    Bytes collapsed = good, nan_x = good, huge_x = good, folded = good;
    for (int k = 0; k < 4; ++k) put_at(collapsed, 40 + 8 * k, 0.5);
    put_at(nan_x, 48, std::numeric_limits<double>::quiet_NaN());
    put_at(huge_x, 48, 1e300);
    std::copy(good.begin() + 40, good.begin() + 48, folded.begin() + 48);
    std::copy(good.begin() + 48, good.begin() + 56, folded.begin() + 40);
    for (const Bytes* b : {&collapsed, &huge_x, &folded})
        EXPECT_EQ(refused(*b, "load -o -m -f bad.dat").back(), mismatch);
    EXPECT_EQ(refused(nan_x, "load -o -m -f bad.dat").back(),
              "     Error! bad.dat holds values that are not finite numbers. \"LOAD\" routine terminating.");

    for (size_t n = 0; n < good.size(); ++n)
        EXPECT_EQ(refused(Bytes(good.begin(), good.begin() + static_cast<long>(n)), "load -o -m -f bad.dat").back(),
                  "            \"LOAD\" routine terminating.")
            << n;
    struct Header {
        int nelem, n;
    };
    for (Header h : {Header{0, 2}, Header{-1, 2}, Header{INT32_MAX, 2}, Header{1, 0}, Header{1, 1}, Header{1, 70000}}) {
        Bytes b = legacy_header(1, h.nelem, h.n, 0, 0.0, 0.01, 100.0);
        b.insert(b.end(), good.begin() + 40, good.end());
        const Lines l = refused(b, "load -o -m -f bad.dat");
        // Counts no file of this program has: not taken for a restart file,
        // and not shown as sizes.
        EXPECT_EQ(l.back(), "     Error! bad.dat is not a Tarno restart file. \"LOAD\" routine terminating.")
            << h.nelem << " " << h.n;
        for (const std::string& line : l) EXPECT_EQ(line.find("Mesh elements"), std::string::npos) << line;
    }
    // A tagged file refused by the tagged reader is not read again as a
    // legacy one.
    TaggedFile t;
    t.records = {param(3, 1), param(4, 2), data(0, 7, 3, 1, std::vector<double>(4, 1.0))};
    const Lines l = refused(encode(t), "load -m -f bad.dat");
    ASSERT_GE(l.size(), 2u);
    EXPECT_EQ(l[l.size() - 2], "     Error! File contains an illegal \"VarType\" parameter 7 in field 3. Load routine aborting.");
    EXPECT_EQ(std::find(l.begin(), l.end(), mismatch), l.end());
}

// The bucketed search finds for every point the element and parametric
// coordinates of the plain point search, with as many divergence warnings:
// points inside, outside and on the curved walls of an annulus.  Accepting
// points near the walls finds the wall points as well and changes nothing
// else.
TEST(LoadOntoMesh, BucketedSearchMatchesThePointSearch) {
    Case c(annulus_mesh(2, 8), "mesh_file rect.msh\ngvar_n 7\nbtag 1 vel 1 0.0 0.0\nbtag 2 p 1 0.0\ngvar_curve 1\ngvar_curve 2\n");
    const core::View1<const double> none;
    domain_interp::POINT_LOCATOR locator(mesh::NELEM, mesh::NPEREL, mesh::ELEM_NUM_MAP, mesh::XI.view(),
                                         mesh::Z1D1.view(), mesh::Z1D2.view(), none, mesh::Z2D1.view(),
                                         mesh::Z2D2.view(), none, none, none, none, mesh::LOCAL_X.view(),
                                         mesh::LOCAL_Y.view());
    domain_interp::POINT_LOCATOR walls(mesh::NELEM, mesh::NPEREL, mesh::ELEM_NUM_MAP, mesh::XI.view(),
                                       mesh::Z1D1.view(), mesh::Z1D2.view(), none, mesh::Z2D1.view(),
                                       mesh::Z2D2.view(), none, none, none, none, mesh::LOCAL_X.view(),
                                       mesh::LOCAL_Y.view());
    walls.ACCEPT_NEAR_WALLS(1e-3);
    std::mt19937 gen(11);
    std::uniform_real_distribution<double> box(-2.3, 2.3), angle(-3.2, 3.2);
    std::vector<std::array<double, 2>> points;
    for (int k = 0; k < 400; ++k) points.push_back({box(gen), box(gen)});
    for (double r : {1.0, 1.5, 2.0})
        for (int k = 0; k < 100; ++k) {
            const double t = angle(gen);
            points.push_back({r * std::cos(t), r * std::sin(t)});
        }
    int found = 0;
    for (const auto& p : points) {
        double para[2] = {0.0, 0.0}, para_ref[2] = {0.0, 0.0};
        int e = -1, e_ref = -1;
        long warnings = 0;
        locator.LOCATE(core::View1<const double>(p.data(), 2), core::View1<double>(para, 2), e, warnings);
        const std::string out = captured([&] {
            domain_interp::FIND_PARA_COORDS(mesh::NELEM, mesh::NPEREL, mesh::ELEM_NUM_MAP, mesh::XI.view(),
                                            core::View1<const double>(p.data(), 2), core::View1<double>(para_ref, 2),
                                            e_ref, mesh::Z1D1.view(), mesh::Z1D2.view(), none, mesh::Z2D1.view(),
                                            mesh::Z2D2.view(), none, none, none, none, mesh::LOCAL_X.view(),
                                            mesh::LOCAL_Y.view());
        });
        ASSERT_EQ(e, e_ref) << p[0] << " " << p[1];
        EXPECT_EQ(warnings, static_cast<long>(split_lines(out).size())) << p[0] << " " << p[1];
        if (e != 0) {
            ++found;
            EXPECT_EQ(para[0], para_ref[0]);
            EXPECT_EQ(para[1], para_ref[1]);
        }
        // Only points outside, or on the curved walls, are missed; with the
        // walls accepted those are found too, and the others as before.
        const double r = std::hypot(p[0], p[1]);
        if (r > 1.001 && r < 1.999) { EXPECT_NE(e, 0) << p[0] << " " << p[1]; }
        int e_wall = -1;
        double para_wall[2];
        long w2 = 0;
        walls.LOCATE(core::View1<const double>(p.data(), 2), core::View1<double>(para_wall, 2), e_wall, w2);
        EXPECT_EQ(w2, warnings);
        if (e != 0) {
            EXPECT_EQ(e_wall, e);
            EXPECT_EQ(para_wall[0], para[0]);
        } else {
            EXPECT_EQ(e_wall != 0, r >= 1.0 - 1e-12 && r <= 2.0 + 1e-12) << p[0] << " " << p[1];
        }
    }
    EXPECT_GT(found, 300);
}
