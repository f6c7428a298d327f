// The pseudo-spectral advection term of Fourier runs on the unit square
// (2 x 2 elements, span 2 pi so that mode k has wavenumber k): the layout of
// the coefficient columns, products of fields whose modal products are known
// in closed form (planar, axisymmetric, with the scalar, aliased and
// dealiased), convergence in N against a direct evaluation in physical space,
// and the independence of the result from the team size, also across a
// periodic boundary.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <sstream>
#include <utility>
#include <string>
#include <vector>

#include "fourier_support.hpp"
#include "core/constants.hpp"
#include "core/runtime.hpp"
#include "mesh/bmaps.hpp"
#include "operators/element.hpp"
#include "operators/spatial_derivs.hpp"
#include "timeint/se_fourier_advect.hpp"

namespace {

using namespace fourier_test;
using se_fourier::ADVECTION_RHS_SE_FOURIER;

constexpr double TOL = 1e-12;

// Coefficient of mode k (k = 0 .. NPLANES/2) of a field at (x, y).
using Coef = std::function<cplx(double x, double y, int k)>;

int stored_modes() { return parameters::NPLANES / 2 + 1; }

struct Numbering {
    int count;
    const core::Array<int, 1>& to_x;
};
Numbering numbering(char var) {
    switch (var) {
    case 'u': return {mesh::NUMBER_U, mesh::INDX_U_TO_X};
    case 'v': return {mesh::NUMBER_V, mesh::INDX_V_TO_X};
    case 'w': return {mesh::NUMBER_W, mesh::INDX_W_TO_X};
    default: return {mesh::NUMBER_S, mesh::INDX_S_TO_X};
    }
}

ModalArray modal(char var, const Coef& c) {
    const Numbering nb = numbering(var);
    ModalArray a(nb.count, stored_modes());
    for (int d = 1; d <= nb.count; ++d) {
        const int x = nb.to_x(d);
        for (int k = 1; k <= stored_modes(); ++k) a(d, k) = c(mesh::GLOBAL_X(x), mesh::GLOBAL_Y(x), k - 1);
    }
    return a;
}

ModalArray zeros(char var) { return modal(var, [](double, double, int) { return cplx(0.0, 0.0); }); }

// Largest |a - expected| over the dofs and stored modes.
double max_error(const ModalArray& a, char var, const Coef& expected) {
    const Numbering nb = numbering(var);
    double err = 0.0;
    for (int d = 1; d <= nb.count; ++d) {
        const int x = nb.to_x(d);
        for (int k = 1; k <= stored_modes(); ++k)
            err = std::max(err, std::abs(a(d, k) - expected(mesh::GLOBAL_X(x), mesh::GLOBAL_Y(x), k - 1)));
    }
    return err;
}

// Only mode `mode` of the field, with the given coefficient.
Coef only(int mode, std::function<cplx(double, double)> c) {
    return [mode, c](double x, double y, int k) { return k == mode ? c(x, y) : cplx(0.0, 0.0); };
}
const Coef nothing = [](double, double, int) { return cplx(0.0, 0.0); };

struct Fields {
    ModalArray u, v, w, s;
};
struct Terms {
    ModalArray fu, fv, fw, fs;
};

// One call of the advection term; the scalar when the run has one.
Terms advect(const Fields& f) {
    Terms t{zeros('u'), zeros('v'), zeros('w'), {}};
    if (parameters::SCALAR_ACTIVE) {
        t.fs = zeros('s');
        ADVECTION_RHS_SE_FOURIER(f.u, f.v, f.w, t.fu, t.fv, t.fw, &f.s, &t.fs);
    } else {
        ADVECTION_RHS_SE_FOURIER(f.u, f.v, f.w, t.fu, t.fv, t.fw);
    }
    return t;
}

bool same_bits(const ModalArray& a, const ModalArray& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](cplx p, cplx q) {
               return std::memcmp(&p, &q, sizeof(cplx)) == 0;
           });
}

const std::string SCALAR_CFG = "gvar_scalar_diff 0.1\nbtag 1 s 1 0.0\n";

// Walls at the bottom and top, periodic in x, with the scalar.
std::string periodic_cfg() {
    return "mesh_file sq.msh\n"
           "btag 1 vel 1 0.0 0.0\nbtag 3 vel 1 0.0 0.0\nbtag 2 vel 4\nbtag 4 vel 4\n"
           "btag 2 p 4\nbtag 4 p 4\nbtag 3 p 1 0.0\n"
           "btag 2 s 4\nbtag 4 s 4\n" +
           SCALAR_CFG;
}

// The same with the scalar fixed on both walls: u, v, w and s then share one
// numbering of their dofs.
std::string shared_numbering_cfg() {
    return "mesh_file sq.msh\n"
           "btag 1 vel 1 0.0 0.0\nbtag 3 vel 1 0.0 0.0\nbtag 2 vel 4\nbtag 4 vel 4\n"
           "btag 2 p 4\nbtag 4 p 4\nbtag 3 p 1 0.0\n"
           "btag 2 s 4\nbtag 4 s 4\nbtag 3 s 1 0.0\n" +
           SCALAR_CFG;
}

// Whether scalar dof d is velocity dof d for every d.
bool scalar_on_velocity_dofs() {
    if (mesh::NUMBER_S != mesh::NUMBER_U) return false;
    for (int d = 1; d <= mesh::NUMBER_S; ++d)
        if (mesh::INDX_S_TO_U(d) != d) return false;
    return true;
}

// The unit square started with the configuration `cfg`, switched to a
// Fourier run by `fourier` (after AXI when `axi`), and initialised.
class AdvectionRun : public FourierSquare {
public:
    AdvectionRun(const std::string& fourier, const std::string& cfg, bool axi = false) : FourierSquare(cfg) {
        if (axi) command("axi");
        command(fourier);
        init_run();
    }
    ~AdvectionRun() {
        parameters::AXISYMMETRIC = false;
        parameters::NUM_THREADS = 2;
        parameters::ADVECTION_FORM = 1;
    }
};

// ---- layout of the coefficient columns ------------------------------------------------------

// "m3" stored mode 3 as stored, "c3" its conjugate, "0" zero.
std::vector<std::string> tokens(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> t;
    for (std::string w; in >> w;) t.push_back(w);
    return t;
}

TEST(FourierAdvection, ColumnLayoutWithMirrorsAndZeroBand) {
    struct Case {
        const char* fourier;
        int nadv;
        const char* columns;
    };
    const Case cases[] = {
        {"fourier -n 2", 4, "m1 m2 0 c2"},
        {"fourier -n 2 -a", 3, "m1 m2 c2"},
        {"fourier -n 4", 6, "m1 m2 m3 0 c3 c2"},
        {"fourier -n 4 -a", 6, "m1 m2 m3 0 c3 c2"},
        {"fourier -n 5", 7, "m1 m2 m3 0 0 c3 c2"},
        {"fourier -n 8", 10, "m1 m2 m3 m4 m5 0 c5 c4 c3 c2"},
        {"fourier -n 8 -a", 12, "m1 m2 m3 m4 m5 0 0 0 c5 c4 c3 c2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fourier);
        AdvectionRun run(c.fourier, init2d_test::square_cfg(SCALAR_CFG));
        ASSERT_EQ(parameters::NADV, c.nadv);
        // Every mode differs, mode 1 (k = 0) has an imaginary part, and the
        // fields vary in the plane so that every derivative vector carries data.
        auto coef = [](double phase) {
            return [phase](double x, double y, int k) {
                return cplx(k + 1 + std::sin(phase + x + 2 * y), 0.5 - k + x * y);
            };
        };
        const Fields f{modal('u', coef(0.1)), modal('v', coef(0.2)), modal('w', coef(0.3)), modal('s', coef(0.4))};
        const se_fourier::AdvectionVectors vec = se_fourier::advection_vectors(true);
        for (auto span : {vec.U_G, vec.DUDX_G, vec.DVDY_G, vec.DWDZ_G, vec.DSDX_G})
            std::fill(span.begin(), span.end(), cplx(7.0, 7.0));   // stale values of an earlier call
        se_fourier::SEF_MODAL_GRADIENTS(f.u, f.v, f.w, &f.s, vec);

        const std::vector<std::string> cols = tokens(c.columns);
        ASSERT_EQ(static_cast<int>(cols.size()), c.nadv);
        // The values of u: the columns exactly as named.
        const int nu = mesh::NUMBER_U;
        for (int p = 1; p <= c.nadv; ++p) {
            const std::string& t = cols[p - 1];
            for (int n = 1; n <= nu; ++n) {
                const cplx got = vec.U_G[(p - 1) * nu + n - 1];
                cplx want(0.0, 0.0);
                if (t != "0") {
                    const cplx m = f.u(n, std::stoi(t.substr(1)));
                    want = t[0] == 'm' ? m : cplx(m.real(), -m.imag());
                }
                ASSERT_EQ(got, want) << "column " << p << " (" << t << ") dof " << n;
            }
        }
        // Every transformed vector: its zero band is zero and its mirror
        // columns are the conjugates of the stored ones, bit for bit.
        struct Named {
            const char* name;
            std::span<cplx> v;
            int count;
        };
        const Named all[] = {{"V_G", vec.V_G, mesh::NUMBER_V},       {"W_G", vec.W_G, mesh::NUMBER_W},
                             {"DUDX_G", vec.DUDX_G, nu},              {"DUDY_G", vec.DUDY_G, nu},
                             {"DUDZ_G", vec.DUDZ_G, nu},              {"DVDX_G", vec.DVDX_G, mesh::NUMBER_V},
                             {"DVDY_G", vec.DVDY_G, mesh::NUMBER_V},  {"DVDZ_G", vec.DVDZ_G, mesh::NUMBER_V},
                             {"DWDX_G", vec.DWDX_G, mesh::NUMBER_W},  {"DWDY_G", vec.DWDY_G, mesh::NUMBER_W},
                             {"DWDZ_G", vec.DWDZ_G, mesh::NUMBER_W},  {"DSDX_G", vec.DSDX_G, mesh::NUMBER_S},
                             {"DSDY_G", vec.DSDY_G, mesh::NUMBER_S},  {"DSDZ_G", vec.DSDZ_G, mesh::NUMBER_S}};
        for (const Named& a : all) {
            for (int p = 1; p <= c.nadv; ++p) {
                const std::string& t = cols[p - 1];
                if (t[0] == 'm') continue;
                const int k = t == "0" ? 0 : std::stoi(t.substr(1));
                for (int n = 1; n <= a.count; ++n) {
                    const cplx got = a.v[(p - 1) * a.count + n - 1];
                    const cplx want = k == 0 ? cplx(0.0, 0.0) : std::conj(a.v[(k - 1) * a.count + n - 1]);
                    ASSERT_EQ(got, want) << a.name << " column " << p << " (" << t << ") dof " << n;
                }
            }
        }
        // The spanwise derivative of stored mode k is i k times the mode.
        for (int k = 1; k <= stored_modes(); ++k)
            for (int n = 1; n <= nu; ++n) {
                const cplx m = f.u(n, k);
                ASSERT_EQ(vec.DUDZ_G[(k - 1) * nu + n - 1], cplx(-(k - 1) * m.imag(), (k - 1) * m.real()));
            }
    }
}

// ---- exact products ---------------------------------------------------------------------------

// u = x cos z, v = y sin z, w = x y, s = cos z: every product has a short
// closed form in modes 0 .. 2, and every field is a polynomial of low degree
// in the plane, so the element derivatives are exact.
TEST(FourierAdvection, PlanarProductsOfAnExactField) {
    for (const char* line : {"fourier -n 4", "fourier -n 4 -a"}) {
        SCOPED_TRACE(line);
        AdvectionRun run(line, init2d_test::square_cfg(SCALAR_CFG));
        parameters::ADVECTION_FORM = 3;   // the Fourier term is convective whatever the setting
        const Fields f{modal('u', only(1, [](double x, double) { return cplx(x / 2, 0.0); })),
                       modal('v', only(1, [](double, double y) { return cplx(0.0, -y / 2); })),
                       modal('w', only(0, [](double x, double y) { return cplx(x * y, 0.0); })),
                       modal('s', only(1, [](double, double) { return cplx(0.5, 0.0); }))};
        Fields copy;
        copy.u.copy_from(f.u);
        copy.v.copy_from(f.v);
        copy.w.copy_from(f.w);
        copy.s.copy_from(f.s);

        const Terms t = advect(f);
        const Coef fu = [](double x, double y, int k) {
            return k == 0 ? cplx(-x / 2, 0) : k == 1 ? cplx(0, -x * x * y / 2) : cplx(-x / 4, 0);
        };
        const Coef fv = [](double x, double y, int k) {
            return k == 0 ? cplx(-y / 2, 0) : k == 1 ? cplx(-x * y * y / 2, 0) : cplx(y / 4, 0);
        };
        const Coef fw = only(1, [](double x, double y) { return cplx(-x * y / 2, x * y / 2); });
        const Coef fs = only(1, [](double x, double y) { return cplx(0, -x * y / 2); });
        EXPECT_LT(max_error(t.fu, 'u', fu), TOL);
        EXPECT_LT(max_error(t.fv, 'v', fv), TOL);
        EXPECT_LT(max_error(t.fw, 'w', fw), TOL);
        EXPECT_LT(max_error(t.fs, 's', fs), TOL);

        EXPECT_TRUE(same_bits(f.u, copy.u) && same_bits(f.v, copy.v) && same_bits(f.w, copy.w) &&
                    same_bits(f.s, copy.s));
        const Terms again = advect(f);
        EXPECT_TRUE(same_bits(t.fu, again.fu) && same_bits(t.fv, again.fv) && same_bits(t.fw, again.fw) &&
                    same_bits(t.fs, again.fs));
    }
}

// u = f cos 3z, w = g cos 3z, v = 0 with f = x + 2y, g = x y on 8 planes:
// the products hold modes 0 and 6.  On 12 planes (-a) mode 6 falls beyond
// the stored modes 0 .. 4; on 10 planes the e^(-6iz) part lands in stored
// mode 4, which then holds A/2 + iB/2 for a product part A cos 6z + B sin 6z.
TEST(FourierAdvection, DealiasingOfAProductBeyondTheStoredModes) {
    for (bool two_thirds : {true, false}) {
        SCOPED_TRACE(two_thirds ? "-a" : "no -a");
        AdvectionRun run(two_thirds ? "fourier -n 8 -a" : "fourier -n 8", init2d_test::square_cfg());
        ASSERT_EQ(parameters::NADV, two_thirds ? 12 : 10);
        auto f = [](double x, double y) { return x + 2 * y; };
        auto g = [](double x, double y) { return x * y; };
        const Fields in{modal('u', only(3, [&](double x, double y) { return cplx(f(x, y) / 2, 0); })),
                        modal('v', nothing),
                        modal('w', only(3, [&](double x, double y) { return cplx(g(x, y) / 2, 0); })), {}};
        const Terms t = advect(in);
        // FU = -f f_x/2 - (f f_x/2) cos 6z + (3/2) g f sin 6z, f_x = 1;
        // FW = -f g_x/2 - (f g_x/2) cos 6z + (3/2) g^2 sin 6z, g_x = y.
        const double alias = two_thirds ? 0.0 : 1.0;
        const Coef fu = [&](double x, double y, int k) {
            if (k == 0) return cplx(-f(x, y) / 2, 0);
            if (k == 4) return alias * cplx(-f(x, y) / 4, 3 * g(x, y) * f(x, y) / 4);
            return cplx(0, 0);
        };
        const Coef fw = [&](double x, double y, int k) {
            if (k == 0) return cplx(-f(x, y) * y / 2, 0);
            if (k == 4) return alias * cplx(-f(x, y) * y / 4, 3 * g(x, y) * g(x, y) / 4);
            return cplx(0, 0);
        };
        EXPECT_LT(max_error(t.fu, 'u', fu), TOL);
        EXPECT_LT(max_error(t.fv, 'v', nothing), TOL);
        EXPECT_LT(max_error(t.fw, 'w', fw), TOL);
    }
}

// ---- axisymmetric products (x axial, y = r, z the angle) ---------------------------------------

double r_factor(double r) { return r <= core::SP_1EM11 ? 1.0 : 1.0 / r; }

TEST(FourierAdvection, AxisymmetricProducts) {
    AdvectionRun run("fourier -n 4", init2d_test::square_cfg(SCALAR_CFG), true);
    ASSERT_TRUE(parameters::AXISYMMETRIC);
    int axis_nodes = 0;
    for (int x = 1; x <= mesh::NUMBER_X; ++x) axis_nodes += mesh::GLOBAL_Y(x) == 0.0;
    ASSERT_GT(axis_nodes, 0);

    {
        SCOPED_TRACE("solid-body swirl w = Omega r: only the centripetal term w^2/r = Omega^2 r");
        const double omega = 1.7;
        const Fields f{modal('u', nothing), modal('v', nothing),
                       modal('w', only(0, [&](double, double r) { return cplx(omega * r, 0); })), modal('s', nothing)};
        const Terms t = advect(f);
        EXPECT_LT(max_error(t.fu, 'u', nothing), TOL);
        EXPECT_LT(max_error(t.fv, 'v', only(0, [&](double, double r) { return cplx(omega * omega * r, 0); })), TOL);
        EXPECT_LT(max_error(t.fw, 'w', nothing), TOL);
    }
    {
        SCOPED_TRACE("uniform u, v, w and s = cos(angle): 1/r off the axis, the factor 1 on it");
        const double a = 0.3, b = -0.8, c = 1.25;
        const Fields f{modal('u', only(0, [&](double, double) { return cplx(a, 0); })),
                       modal('v', only(0, [&](double, double) { return cplx(b, 0); })),
                       modal('w', only(0, [&](double, double) { return cplx(c, 0); })),
                       modal('s', only(1, [](double, double) { return cplx(0.5, 0); }))};
        const Terms t = advect(f);
        EXPECT_LT(max_error(t.fu, 'u', nothing), TOL);
        EXPECT_LT(max_error(t.fv, 'v', only(0, [&](double, double r) { return cplx(c * c * r_factor(r), 0); })),
                  TOL);
        EXPECT_LT(max_error(t.fw, 'w', only(0, [&](double, double r) { return cplx(-b * c * r_factor(r), 0); })),
                  TOL);
        // -(w/r) ds/dangle = c R sin(angle): mode 1 holds -i c R/2.
        EXPECT_LT(max_error(t.fs, 's', only(1, [&](double, double r) { return cplx(0, -c * r_factor(r) / 2); })),
                  TOL);
    }
    {
        SCOPED_TRACE("rigid translation across the axis: v = U cos, w = -U sin, with an axial u");
        const double U = 0.9;
        const Fields f{modal('u', only(0, [](double, double) { return cplx(0.4, 0); })),
                       modal('v', only(1, [&](double, double) { return cplx(U / 2, 0); })),
                       modal('w', only(1, [&](double, double) { return cplx(0, U / 2); })), modal('s', nothing)};
        const Terms t = advect(f);
        EXPECT_LT(max_error(t.fu, 'u', nothing), TOL);
        EXPECT_LT(max_error(t.fv, 'v', nothing), TOL);
        EXPECT_LT(max_error(t.fw, 'w', nothing), TOL);
    }
}

// ---- convergence in N against physical space ------------------------------------------------------

// A field a + b cos z + c sin z with its in-plane parts and their
// derivatives in closed form.
struct Part {
    std::function<double(double, double)> f, fx, fy;
};
struct Field3 {
    Part a, b, c;
    static double sum(const std::function<double(double, double)> Part::*g, const Part& a, const Part& b,
                      const Part& c, double x, double y, double z) {
        return (a.*g)(x, y) + (b.*g)(x, y) * std::cos(z) + (c.*g)(x, y) * std::sin(z);
    }
    double at(double x, double y, double z) const { return sum(&Part::f, a, b, c, x, y, z); }
    double dx(double x, double y, double z) const { return sum(&Part::fx, a, b, c, x, y, z); }
    double dy(double x, double y, double z) const { return sum(&Part::fy, a, b, c, x, y, z); }
    double dz(double x, double y, double z) const { return -b.f(x, y) * std::sin(z) + c.f(x, y) * std::cos(z); }
    Coef modes() const {
        return [this](double x, double y, int k) {
            if (k == 0) return cplx(a.f(x, y), 0);
            if (k == 1) return cplx(b.f(x, y) / 2, -c.f(x, y) / 2);
            return cplx(0, 0);
        };
    }
};

const Part zero_part{[](double, double) { return 0.0; }, [](double, double) { return 0.0; },
                     [](double, double) { return 0.0; }};

// The exact modes 0 .. 2 of a product known on the planes: the direct sum
// over 16 planes (the product holds no mode above 2).
Coef modes_of(std::function<double(double x, double y, double z)> product) {
    return [product](double x, double y, int k) {
        const int planes = 16;
        cplx sum(0, 0);
        for (int p = 0; p < planes; ++p) {
            const double z = 2 * std::numbers::pi * p / planes;
            sum += product(x, y, z) * std::exp(cplx(0, -k * z));
        }
        return sum / double(planes);
    };
}

TEST(FourierAdvection, ConvergesInNToThePhysicalSpaceProduct) {
    const Field3 u{{[](double x, double y) { return std::exp(x) * std::cos(y); },
                    [](double x, double y) { return std::exp(x) * std::cos(y); },
                    [](double x, double y) { return -std::exp(x) * std::sin(y); }},
                   {[](double x, double y) { return std::sin(x + 2 * y); },
                    [](double x, double y) { return std::cos(x + 2 * y); },
                    [](double x, double y) { return 2 * std::cos(x + 2 * y); }},
                   zero_part};
    // v and w vanish on the axis y = 0, as they do in a regular axisymmetric flow.
    const Field3 v{zero_part, zero_part,
                   {[](double x, double y) { return y * std::cos(2 * x); },
                    [](double x, double y) { return -2 * y * std::sin(2 * x); },
                    [](double x, double) { return std::cos(2 * x); }}};
    const Field3 w{{[](double x, double y) { return std::sin(x * y); },
                    [](double x, double y) { return y * std::cos(x * y); },
                    [](double x, double y) { return x * std::cos(x * y); }},
                   zero_part,
                   {[](double x, double y) { return y * std::exp(-x); },
                    [](double x, double y) { return -y * std::exp(-x); },
                    [](double x, double) { return std::exp(-x); }}};
    const Field3 s{{[](double x, double y) { return x * x * std::sin(y); },
                    [](double x, double y) { return 2 * x * std::sin(y); },
                    [](double x, double y) { return x * x * std::cos(y); }},
                   {[](double x, double y) { return std::cos(3 * x - y); },
                    [](double x, double y) { return -3 * std::sin(3 * x - y); },
                    [](double x, double y) { return std::sin(3 * x - y); }},
                   zero_part};

    for (bool axi : {false, true}) {
        SCOPED_TRACE(axi ? "axisymmetric" : "planar");
        // -(u.grad)q with the spanwise derivative over R, and the curvature terms.
        auto conv = [&](const Field3& q, double x, double y, double z) {
            const double R = axi ? r_factor(y) : 1.0;
            return -((u.at(x, y, z) * q.dx(x, y, z) + v.at(x, y, z) * q.dy(x, y, z)) +
                     w.at(x, y, z) * q.dz(x, y, z) * R);
        };
        const Coef fu = modes_of([&](double x, double y, double z) { return conv(u, x, y, z); });
        const Coef fv = modes_of([&](double x, double y, double z) {
            const double R = axi ? r_factor(y) : 0.0;
            return conv(v, x, y, z) + w.at(x, y, z) * w.at(x, y, z) * R;
        });
        const Coef fw = modes_of([&](double x, double y, double z) {
            const double R = axi ? r_factor(y) : 0.0;
            return conv(w, x, y, z) - v.at(x, y, z) * w.at(x, y, z) * R;
        });
        const Coef fs = modes_of([&](double x, double y, double z) { return conv(s, x, y, z); });

        std::ostringstream table;
        std::vector<double> errors;
        for (int n : {4, 6, 8, 10, 12}) {
            const std::string cfg = init2d_test::square_cfg("gvar_n " + std::to_string(n) + "\n" + SCALAR_CFG);
            AdvectionRun run("fourier -n 4", cfg, axi);
            const Fields in{modal('u', u.modes()), modal('v', v.modes()), modal('w', w.modes()), modal('s', s.modes())};
            const Terms t = advect(in);
            const double err = std::max({max_error(t.fu, 'u', fu), max_error(t.fv, 'v', fv),
                                         max_error(t.fw, 'w', fw), max_error(t.fs, 's', fs)});
            errors.push_back(err);
            table << "N = " << n << "  error " << err << "\n";
        }
        SCOPED_TRACE(table.str());
        for (size_t i = 1; i < errors.size(); ++i) EXPECT_LT(errors[i], 0.05 * errors[i - 1]);
        EXPECT_LT(errors.back(), 1e-10);
    }
}

// ---- teams, periodic partners, transform calls ---------------------------------------------------------

// Smooth fields with every stored mode non-zero.
Coef wavy(double phase) {
    return [phase](double x, double y, int k) {
        return cplx(std::sin(phase + 1.3 * x + 0.7 * y * (k + 1)) / (k + 1), std::cos(phase * k + x * y) / (k + 2));
    };
}

// The same with a real mean mode, as every real flow has: the planes then
// hold real values.
Coef real_mean(Coef c) {
    return [c](double x, double y, int k) {
        const cplx z = c(x, y, k);
        return k == 0 ? cplx(z.real(), 0.0) : z;
    };
}

// With a real mean mode the term goes through real-data transforms: it
// equals, to rounding, the loops of the term run one by one with the
// complex transforms of the full vectors, planar and axisymmetric, with the
// scalar, with and without the two-thirds rule, short rows (direct sums)
// and long ones (the library's real-data transforms).
TEST(FourierAdvection, RealMeanModeAgreesWithTheComplexTransformsOfTheLoops) {
    for (bool shared : {false, true})
    for (bool axi : {false, true})
        for (const char* fourier : {"fourier -n 6", "fourier -n 6 -a", "fourier -n 5", "fourier -n 8",
                                    "fourier -n 8 -a", "fourier -n 90"}) {
            SCOPED_TRACE(std::string(axi ? "axisymmetric, " : "planar, ") + fourier +
                         (shared ? ", one numbering" : ""));
            AdvectionRun run(fourier, shared ? shared_numbering_cfg() : periodic_cfg(), axi);
            // One numbering lets the term take blocks of dofs from modes to
            // modes; with the scalar numbered apart it goes through whole planes.
            EXPECT_EQ(scalar_on_velocity_dofs(), shared);
            const Fields f{modal('u', real_mean(wavy(0.1))), modal('v', real_mean(wavy(0.2))),
                           modal('w', real_mean(wavy(0.3))), modal('s', real_mean(wavy(0.4)))};
            const Terms got = advect(f);

            using namespace se_fourier_data;
            const se_fourier::AdvectionVectors v = se_fourier::advection_vectors(true);
            se_fourier::SEF_MODAL_GRADIENTS(f.u, f.v, f.w, &f.s, v);
            for (auto d : {v.U_G, v.DUDX_G, v.DUDY_G, v.DUDZ_G}) DFT_DESC_U.backward(d.data());
            for (auto d : {v.V_G, v.DVDX_G, v.DVDY_G, v.DVDZ_G}) DFT_DESC_V.backward(d.data());
            for (auto d : {v.W_G, v.DWDX_G, v.DWDY_G, v.DWDZ_G}) DFT_DESC_W.backward(d.data());
            for (auto d : {v.DSDX_G, v.DSDY_G, v.DSDZ_G}) DFT_DESC_S.backward(d.data());
            const int nu = mesh::NUMBER_U, nv = mesh::NUMBER_V, nw = mesh::NUMBER_W, ns = mesh::NUMBER_S;
            const int nadv = parameters::NADV;
            if (axi) {
                se_fourier::SEF_VELOCITY_PRODUCTS_AXI(v.FU_G, v.U_G, v.DUDX_G, v.V_G, v.DUDY_G, v.W_G, v.DUDZ_G, v.FV_G,
                                                      v.DVDX_G, v.DVDY_G, v.DVDZ_G, v.FW_G, v.DWDX_G, v.DWDY_G,
                                                      v.DWDZ_G, nu, nadv, nv, nw);
                se_fourier::SEF_SCALAR_PRODUCTS_AXI(v.FS_G, v.U_G, v.DSDX_G, v.V_G, v.DSDY_G, v.W_G, v.DSDZ_G, ns,
                                                    nadv, nu, nv, nw);
            } else {
                se_fourier::SEF_VELOCITY_PRODUCTS(v.FU_G, v.U_G, v.DUDX_G, v.V_G, v.DUDY_G, v.W_G, v.DUDZ_G, v.FV_G,
                                                  v.DVDX_G, v.DVDY_G, v.DVDZ_G, v.FW_G, v.DWDX_G, v.DWDY_G,
                                                  v.DWDZ_G, nu, nadv, nv, nw);
                se_fourier::SEF_SCALAR_PRODUCTS(v.FS_G, v.U_G, v.DSDX_G, v.V_G, v.DSDY_G, v.W_G, v.DSDZ_G, ns,
                                                nadv, nu, nv, nw);
            }
            DFT_DESC_U.forward(v.FU_G.data());
            DFT_DESC_V.forward(v.FV_G.data());
            DFT_DESC_W.forward(v.FW_G.data());
            DFT_DESC_S.forward(v.FS_G.data());
            Terms want{zeros('u'), zeros('v'), zeros('w'), zeros('s')};
            se_fourier::SEF_RETURN_VELOCITY_MODES(v.FU_G, v.FV_G, v.FW_G, want.fu, want.fv, want.fw);
            se_fourier::SEF_RETURN_SCALAR_MODES(v.FS_G, want.fs);

            for (auto [a, b] : {std::pair{&got.fu, &want.fu}, std::pair{&got.fv, &want.fv},
                                std::pair{&got.fw, &want.fw}, std::pair{&got.fs, &want.fs}}) {
                double diff = 0.0, size = 0.0;
                for (long i = 0; i < a->size(); ++i) {
                    diff = std::max(diff, std::abs(a->data()[i] - b->data()[i]));
                    size = std::max(size, std::abs(b->data()[i]));
                }
                EXPECT_GT(size, 0.1);
                EXPECT_LT(diff, 1e-13 * size);
            }
        }
}

// Rows too long for the direct sums go through the library's real-data
// transforms, which read the columns above the stored modes up to L/2 + 1
// (more of them with the two-thirds rule) and use them as work space: what
// an earlier call (with a real or a complex mean mode) left there must not
// reach the term, whether the planes are whole or taken a block of dofs at
// a time.
TEST(FourierAdvection, LongRowsGiveTheSameTermWhateverTheVectorsHeldBefore) {
    for (const char* fourier : {"fourier -n 90", "fourier -n 120 -a"})
    for (bool shared : {false, true}) {
        SCOPED_TRACE(std::string(fourier) + (shared ? ", one numbering" : ", scalar numbered apart"));
        AdvectionRun run(fourier, shared ? shared_numbering_cfg() : periodic_cfg());
        const Fields real{modal('u', real_mean(wavy(0.1))), modal('v', real_mean(wavy(0.2))),
                          modal('w', real_mean(wavy(0.3))), modal('s', real_mean(wavy(0.4)))};
        const Fields complex{modal('u', wavy(0.5)), modal('v', wavy(0.6)), modal('w', wavy(0.7)),
                             modal('s', wavy(0.8))};
        const Terms first = advect(real);
        for (const Fields* before : {&real, &complex}) {
            SCOPED_TRACE(before == &real ? "after a real mean mode" : "after a complex mean mode");
            (void)advect(*before);
            const Terms again = advect(real);
            EXPECT_TRUE(same_bits(first.fu, again.fu));
            EXPECT_TRUE(same_bits(first.fv, again.fv));
            EXPECT_TRUE(same_bits(first.fw, again.fw));
            EXPECT_TRUE(same_bits(first.fs, again.fs));
        }
    }
}

// Every loop split however small its work: direct sums over blocks of dofs
// or over whole planes, the library's real-data transforms of long rows
// ("-n 90") and the complex transforms, each cut into blocks of rows.
TEST(FourierAdvection, EveryTeamSizeGivesTheSameBitsAcrossPeriodicPartners) {
    const long min_work = core::MIN_WORK_PER_THREAD;
    core::MIN_WORK_PER_THREAD = 1;
    for (const char* fourier : {"fourier -n 6 -a", "fourier -n 90"})
    for (bool shared : {false, true})
    for (bool axi : {false, true})
    for (bool real : {false, true}) {
        SCOPED_TRACE(fourier);
        SCOPED_TRACE(axi ? "axisymmetric" : "planar");
        SCOPED_TRACE(real ? "real mean mode" : "complex mean mode");
        SCOPED_TRACE(shared ? "one numbering" : "scalar numbered apart");
        AdvectionRun run(fourier, shared ? shared_numbering_cfg() : periodic_cfg(), axi);
        // Partner nodes on x = 0 and x = 1 share their dofs.
        ASSERT_LT(mesh::NUMBER_U, mesh::NUMBER_X);
        auto pick = [real](Coef c) { return real ? real_mean(c) : c; };
        const Fields f{modal('u', pick(wavy(0.1))), modal('v', pick(wavy(0.2))), modal('w', pick(wavy(0.3))),
                       modal('s', pick(wavy(0.4)))};
        spatial_derivs::build_dense_copies();
        for (int method : {1, 2, 3}) {
            SCOPED_TRACE("derivative method " + std::to_string(method));
            parameters::DERIV_METHOD = method;
            parameters::NUM_THREADS = 1;
            const Terms one = advect(f);
            for (int threads : {2, 3, 4}) {
                parameters::NUM_THREADS = threads;
                const Terms many = advect(f);
                EXPECT_TRUE(same_bits(one.fu, many.fu)) << threads;
                EXPECT_TRUE(same_bits(one.fv, many.fv)) << threads;
                EXPECT_TRUE(same_bits(one.fw, many.fw)) << threads;
                EXPECT_TRUE(same_bits(one.fs, many.fs)) << threads;
            }
        }
    }
    core::MIN_WORK_PER_THREAD = min_work;
}

TEST(FourierAdvection, TransformCallsAndTheScalarSwitch) {
    AdvectionRun run("fourier -n 4", init2d_test::square_cfg(SCALAR_CFG));
    struct Case {
        bool scalar;
        long backward, forward;
    };
    for (bool real : {false, true})
    for (const Case c : {Case{false, 12, 3}, Case{true, 15, 4}}) {
        SCOPED_TRACE(c.scalar ? "scalar" : "no scalar");
        SCOPED_TRACE(real ? "real mean mode" : "complex mean mode");
        auto pick = [real](Coef c) { return real ? real_mean(c) : c; };
        const Fields f{modal('u', pick(wavy(0.1))), modal('v', pick(wavy(0.2))), modal('w', pick(wavy(0.3))),
                       modal('s', pick(wavy(0.4)))};
        parameters::SCALAR_ACTIVE = c.scalar;
        ModalArray fu = zeros('u'), fv = zeros('v'), fw = zeros('w'), fs = zeros('s');
        fs.fill(cplx(NAN, NAN));
        const se_fourier::TransformCalls before = se_fourier::SEF_TRANSFORM_CALLS;
        const double dft_before = parameters::TIME_DFT;
        const double start = core::wall_time();
        ADVECTION_RHS_SE_FOURIER(f.u, f.v, f.w, fu, fv, fw, &f.s, &fs);
        const double call = core::wall_time() - start;
        EXPECT_EQ(se_fourier::SEF_TRANSFORM_CALLS.backward - before.backward, c.backward);
        EXPECT_EQ(se_fourier::SEF_TRANSFORM_CALLS.forward - before.forward, c.forward);
        // The transforms' time, and only theirs: part of the call's.
        EXPECT_GT(parameters::TIME_DFT, dft_before);
        EXPECT_LE(parameters::TIME_DFT - dft_before, call);
        const long nan_entries = std::count_if(fs.begin(), fs.end(), [](cplx z) { return std::isnan(z.real()); });
        EXPECT_EQ(nan_entries, c.scalar ? 0 : fs.size());
    }
}

} // namespace
