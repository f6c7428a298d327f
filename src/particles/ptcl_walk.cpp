#include "particles/ptcl_walk.hpp"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "core/console.hpp"
#include "core/number_format.hpp"
#include "core/parameters.hpp"
#include "mesh/elem_num.hpp"
#include "mesh/geometry.hpp"
#include "mesh/geometry3d.hpp"
#include "mesh/gll.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "operators/domain_interp.hpp"
#include "operators/element.hpp"
#include "particles/ptcl_nearest.hpp"
#include "particles/ptcl_state.hpp"
#include "particles/ptcl_vel_storage.hpp"

namespace ptcl_tracking {
namespace {

using core::View1;
using namespace ptcl_tracking_data;

constexpr double HUGE_DT = std::numeric_limits<double>::max();
constexpr double RATE_TOL = 9.999999974752427e-07;
constexpr double POS_TOL = 9.999999960041972e-12;
// A leg that moves the particle less than this (in parametric units) before
// it meets a side has used no time worth the name.
constexpr double STILL_LEG = 1e-10;

// The element's stretch of an element-node vector, without a copy.
View1<const double> element_part(const core::Array<double, 1>& a, int e) {
    return {a.data() + static_cast<long>(e - 1) * mesh::NPEREL, mesh::NPEREL};
}

double interp_at(const double* xi, const core::Array<double, 1>& a, int e) {
    double v = 0.0;
    domain_interp::ELEMENTAL_INTERP(View1<const double>(xi, mesh::NDIM == 2 ? 2 : 3), element_part(a, e), v);
    return v;
}

// Exit times of a leg from xi with rates vel through the sides; the side
// reached first (lowest number on ties) and its time.  SIDE_OF[k][0] is the
// side where coordinate k is -1, [1] where it is +1.
void exit_side(const double* xi, const double* vel, int ndim, double& THIS_DT, int& THIS_BNUM) {
    static constexpr int SIDES_2D[2][2] = {{1, 3}, {4, 2}};
    static constexpr int SIDES_3D[3][2] = {{2, 4}, {5, 3}, {1, 6}};
    double BNDRY_DT[6] = {HUGE_DT, HUGE_DT, HUGE_DT, HUGE_DT, HUGE_DT, HUGE_DT};
    for (int k = 0; k < ndim; ++k) {
        const int* s = ndim == 2 ? SIDES_2D[k] : SIDES_3D[k];
        if (vel[k] > RATE_TOL) BNDRY_DT[s[1] - 1] = (1.0 - xi[k]) / vel[k];
        if (vel[k] < -RATE_TOL) BNDRY_DT[s[0] - 1] = (-1.0 - xi[k]) / vel[k];
    }
    THIS_DT = std::numeric_limits<double>::infinity();
    THIS_BNUM = 1;
    for (int b = 1; b <= 6; ++b)
        if (BNDRY_DT[b - 1] < THIS_DT) {
            THIS_DT = BNDRY_DT[b - 1];
            THIS_BNUM = b;
        }
}

// Signed permutation of a quadrilateral crossing: the neighbour's
// coordinate k is sign(CONV(k)) times coordinate |CONV(k)| of the exit point.
void carry_over(const ADJ_ENTRY& adj, const double* exit_xi, double& xi1, double& xi2) {
    const int c1 = adj.CONV(1), c2 = adj.CONV(2);
    const int j1 = c1 < 0 ? -c1 : c1, j2 = c2 < 0 ? -c2 : c2;
    xi1 = (c1 < 0 ? -1.0 : 1.0) * exit_xi[(j1 == 2) ? 1 : 0];
    xi2 = (c2 < 0 ? -1.0 : 1.0) * exit_xi[(j2 == 2) ? 1 : 0];
}

// The point of element NE that face SIDE of hexahedron E holds at the
// parametric point xi of E: the bilinear interpolant over the face of the
// coordinates in NE of the face's four corners, which the two elements
// share by global node number.  Exact for conforming elements, whose
// coordinates across a face differ by a signed permutation.  False when a
// corner of the face is not one of NE's.
bool entry_point(int E, int SIDE, const double* xi, int NE, double* guess) {
    // The coordinate (0..2) that a side fixes, and its value there.
    static constexpr int FIXED[6] = {2, 0, 1, 0, 1, 2};
    static constexpr double VALUE[6] = {-1.0, -1.0, 1.0, 1.0, -1.0, 1.0};
    const int n = parameters::N;
    // Corner c (0..7) of the element lies at coordinate d = +1 when bit d of
    // c is set, at -1 otherwise.
    auto corner_node = [n](int c) { return mesh::ELEM_NUM_MAP(c & 1 ? n : 1, c & 2 ? n : 1, c & 4 ? n : 1); };
    auto at = [](int c, int d) { return (c >> d) & 1 ? 1.0 : -1.0; };
    int theirs[8];
    for (int c = 0; c < 8; ++c) theirs[c] = mesh::GLOBAL_NUMBER(corner_node(c), NE);
    const int k = FIXED[SIDE - 1];
    guess[0] = guess[1] = guess[2] = 0.0;
    for (int c = 0; c < 8; ++c) {
        if (at(c, k) != VALUE[SIDE - 1]) continue;
        const int g = mesh::GLOBAL_NUMBER(corner_node(c), E);
        int m = 0;
        while (m < 8 && theirs[m] != g) ++m;
        if (m == 8) return false;
        double w = 1.0;
        for (int d = 0; d < 3; ++d)
            if (d != k) w *= 0.5 * (1.0 + at(c, d) * xi[d]);
        for (int d = 0; d < 3; ++d) guess[d] += w * at(m, d);
    }
    return true;
}

// Whether the leg from xi would move the particle only a vanishing distance
// before it meets its side.
bool still_leg(double THIS_DT, const double* vel, int ndim) {
    double d = 0.0;
    for (int k = 0; k < ndim; ++k) d = std::fmax(d, std::fabs(THIS_DT * vel[k]));
    return d <= STILL_LEG;
}

// One coordinate in a field of 15 characters, general notation with 5
// significant digits (a negative zero written as zero).
std::string g15_5(double v) { return core::g_field(v == 0.0 ? 0.0 : v, 15, 5); }

void traverse_report(int THIS_ELEM, int NEXT_EL, int THIS_BNUM, const double* exit_xi,
                     const double* new_xi, const double* dx, const double* x_old) {
    std::string r = "\n ##### ERROR IN GUIDED SEARCH: 3D ELEMENT INTERFACE TRAVERSE FAILURE #####\n";
    static const char* const LINES[3] = {" #####                         x-coordinates do not match",
                                         " #####                         y-coordinates do not match",
                                         " #####                         z-coordinates do not match"};
    for (int d = 0; d < 3; ++d)
        if (std::fabs(dx[d]) > POS_TOL) r += std::string(LINES[d]) + "\n";
    r += "\n       Problem arose traversing from element " + std::to_string(THIS_ELEM) + " to element " +
         std::to_string(NEXT_EL) + "\n";
    r += "       The particle left the element through boundary number " + std::to_string(THIS_BNUM) + "\n";
    r += "       Parametric coordinates in old element: " + g15_5(exit_xi[0]) + g15_5(exit_xi[1]) +
         g15_5(exit_xi[2]) + "\n";
    r += "       Parametric coordinates in new element: " + g15_5(new_xi[0]) + g15_5(new_xi[1]) +
         g15_5(new_xi[2]) + "\n";
    int ELEM = 0, NODE = 0;
    GET_CLOSEST_EL_COORD_FROM_PHYS(std::span<const double>(x_old, 3), ELEM, NODE, THIS_ELEM);
    double ACTUAL_XI[3] = {0.0, 0.0, 0.0};
    const int n = parameters::N;
    bool found = false;
    for (int rr = 1; rr <= (mesh::NDIM == 2 ? 1 : n) && !found; ++rr)
        for (int q = 1; q <= n && !found; ++q)
            for (int p = 1; p <= n && !found; ++p)
                if (mesh::ELEM_NUM_MAP(p, q, rr) == NODE) {
                    ACTUAL_XI[0] = mesh::XI(p);
                    ACTUAL_XI[1] = mesh::XI(q);
                    ACTUAL_XI[2] = mesh::XI(rr);
                    found = true;
                }
    r += "       Physical coordinates actually correspond to element " + std::to_string(ELEM) +
         ", parametric coords: " + g15_5(ACTUAL_XI[0]) + g15_5(ACTUAL_XI[1]) + g15_5(ACTUAL_XI[2]);
    core::out_line(r);
}

} // namespace

void ELEMENTAL_INTERP_SEF(View1<const double> POINT, const std::complex<double>* VALS, long LD,
                          double& RESULT) {
    const long M = parameters::NPLANES / 2 + 1;
    const long np = mesh::NPEREL;
    const double L = parameters::SEF_SPAN;
    const double z = POINT(3);
    const View1<const double> at(POINT.data(), 2, POINT.stride());
    auto part = [&](long K, int im) {
        return View1<const double>(reinterpret_cast<const double*>(VALS + (K - 1) * LD) + im, np, 2);
    };
    domain_interp::ELEMENTAL_INTERP(at, part(1, 0), RESULT);
    for (long K = 2; K <= M; ++K) {
        double VALS_REZ = 0.0, VALS_IMZ = 0.0;
        domain_interp::ELEMENTAL_INTERP(at, part(K, 0), VALS_REZ);
        domain_interp::ELEMENTAL_INTERP(at, part(K, 1), VALS_IMZ);
        const double theta = element::SEF_Z_OMEGAS(K) * (L - z);
        RESULT = (RESULT + (VALS_REZ + VALS_REZ) * std::cos(theta)) + (VALS_IMZ + VALS_IMZ) * std::sin(theta);
    }
}

void GUIDED_SEARCH(int PTCL_NUM, int& NEXT_EL, double& NEXT_XI1, double& NEXT_XI2, double* NEXT_XI3) {
    const int ndim = mesh::NDIM == 2 ? 2 : 3;
    double spare_xi3 = 0.0;
    double& OUT_XI3 = NEXT_XI3 ? *NEXT_XI3 : spare_xi3;
    const double TOT_DT = parameters::DT * static_cast<double>(parameters::TRACK_STEPS);
    double REMAIN_DT = TOT_DT;
    int THIS_ELEM = PTCL_ELEM(PTCL_NUM);
    double THIS_XI[3] = {PTCL_XI1(PTCL_NUM), PTCL_XI2(PTCL_NUM), ndim == 3 ? PTCL_XI3(PTCL_NUM) : 0.0};
    int prev_elem = 0;  // element left at the last crossing

    auto stay = [&]() {
        NEXT_EL = THIS_ELEM;
        NEXT_XI1 = THIS_XI[0];
        NEXT_XI2 = THIS_XI[1];
        if (ndim == 3) OUT_XI3 = THIS_XI[2];
    };

    for (int leg = 1;; ++leg) {
        if (leg > MAX_WALK_LEGS) return stay();
        double vel[3] = {interp_at(THIS_XI, U_XI1_N1, THIS_ELEM), interp_at(THIS_XI, U_XI2_N1, THIS_ELEM),
                         ndim == 3 ? interp_at(THIS_XI, U_XI3_N1, THIS_ELEM) : 0.0};
        double THIS_DT = 0.0;
        int THIS_BNUM = 1;
        exit_side(THIS_XI, vel, ndim, THIS_DT, THIS_BNUM);
        if (REMAIN_DT <= THIS_DT) {
            NEXT_EL = THIS_ELEM;
            NEXT_XI1 = THIS_XI[0] + REMAIN_DT * vel[0];
            NEXT_XI2 = THIS_XI[1] + REMAIN_DT * vel[1];
            if (ndim == 3) OUT_XI3 = THIS_XI[2] + REMAIN_DT * vel[2];
            return;
        }
        double exit_xi[3] = {THIS_XI[0] + THIS_DT * vel[0], THIS_XI[1] + THIS_DT * vel[1],
                             ndim == 3 ? THIS_XI[2] + THIS_DT * vel[2] : 0.0};
        const ADJ_ENTRY& adj = ADJACENT_BNDRYS(THIS_ELEM, THIS_BNUM);
        if (adj.ADJ_ELEM == 0) {
            NEXT_EL = 0;
            return;
        }
        // Straight back across the side just crossed without moving: the
        // flow converges onto that side, and the particle stays on it.
        if (adj.ADJ_ELEM == prev_elem && still_leg(THIS_DT, vel, ndim)) return stay();
        if (ndim == 2) {
            NEXT_EL = adj.ADJ_ELEM;
            carry_over(adj, exit_xi, NEXT_XI1, NEXT_XI2);
        } else {
            double x_old[3] = {0.0, 0.0, 0.0};
            domain_interp::GET_X_PHYS_FROM_PARA(
                parameters::N, 3, THIS_ELEM, mesh::ELEM_NUM_MAP, mesh::XI.view(), mesh::LOCAL_X.view(),
                mesh::LOCAL_Y.view(), exit_xi[0], exit_xi[1], x_old[0], x_old[1], mesh::LOCAL_Z.view(),
                exit_xi[2], &x_old[2]);
            // The exit point is located afresh: first in the element across
            // the face the leg reaches, which is the one the path enters
            // also where the point lies on an edge or a vertex shared by
            // more elements; only when that element does not hold it, in
            // the whole mesh without the element being left.
            // The Newton iteration there starts from the point that the
            // shared corners give.
            double ACTUAL_XI[3] = {0.0, 0.0, 0.0}, start[3];
            const bool guessed = entry_point(THIS_ELEM, THIS_BNUM, exit_xi, adj.ADJ_ELEM, start);
            int located = 0;
            if (domain_interp::LOCATE_IN_ELEMENT(adj.ADJ_ELEM, View1<const double>(x_old, 3),
                                                 core::View1<double>(ACTUAL_XI, 3),
                                                 guessed ? View1<const double>(start, 3) : View1<const double>{}))
                located = adj.ADJ_ELEM;
            else
                domain_interp::FIND_PARA_COORDS(
                    mesh::NELEM, mesh::NPEREL, mesh::ELEM_NUM_MAP, mesh::XI.view(), View1<const double>(x_old, 3),
                    core::View1<double>(ACTUAL_XI, 3), located, mesh::Z1D1.view(), mesh::Z1D2.view(),
                    mesh::Z1D3.view(), mesh::Z2D1.view(), mesh::Z2D2.view(), mesh::Z2D3.view(), mesh::Z3D1.view(),
                    mesh::Z3D2.view(), mesh::Z3D3.view(), {}, {}, {}, THIS_ELEM);
            NEXT_EL = located;
            if (located == 0) return;
            NEXT_XI1 = ACTUAL_XI[0];
            NEXT_XI2 = ACTUAL_XI[1];
            OUT_XI3 = ACTUAL_XI[2];
            double x_new[3] = {0.0, 0.0, 0.0};
            domain_interp::GET_X_PHYS_FROM_PARA(
                parameters::N, 3, located, mesh::ELEM_NUM_MAP, mesh::XI.view(), mesh::LOCAL_X.view(),
                mesh::LOCAL_Y.view(), NEXT_XI1, NEXT_XI2, x_new[0], x_new[1], mesh::LOCAL_Z.view(), OUT_XI3,
                &x_new[2]);
            const double dx[3] = {x_new[0] - x_old[0], x_new[1] - x_old[1], x_new[2] - x_old[2]};
            if (std::fabs(dx[0]) > POS_TOL || std::fabs(dx[1]) > POS_TOL || std::fabs(dx[2]) > POS_TOL)
                traverse_report(THIS_ELEM, located, THIS_BNUM, exit_xi, ACTUAL_XI, dx, x_old);
        }
        prev_elem = THIS_ELEM;
        THIS_ELEM = NEXT_EL;
        THIS_XI[0] = NEXT_XI1;
        THIS_XI[1] = NEXT_XI2;
        if (ndim == 3) THIS_XI[2] = OUT_XI3;
        REMAIN_DT -= THIS_DT;
    }
}

void GUIDED_SEARCH_SEF(int PTCL_NUM, int& NEXT_EL, double& NEXT_XI1, double& NEXT_XI2, double& NEXT_XI3) {
    constexpr double TWO_PI = 6.283185307179586;
    constexpr double PI = 3.141592653589793;
    const double TOT_DT = parameters::DT * static_cast<double>(parameters::TRACK_STEPS);
    double REMAIN_DT = TOT_DT;
    int THIS_ELEM = PTCL_ELEM(PTCL_NUM);
    double THIS_XI[3] = {PTCL_XI1(PTCL_NUM), PTCL_XI2(PTCL_NUM), PTCL_XI3(PTCL_NUM)};
    const bool axis_turn = std::fabs(parameters::SEF_SPAN - TWO_PI) < POS_TOL && parameters::AXISYMMETRIC;
    const long np = mesh::NPEREL;
    int prev_elem = 0;

    auto stay = [&]() {
        NEXT_EL = THIS_ELEM;
        NEXT_XI1 = THIS_XI[0];
        NEXT_XI2 = THIS_XI[1];
        NEXT_XI3 = THIS_XI[2];
    };
    auto rate = [&](const ModalLevel& f) {
        double v = 0.0;
        ELEMENTAL_INTERP_SEF(View1<const double>(THIS_XI, 3), f.data() + static_cast<long>(THIS_ELEM - 1) * np,
                             f.extent(1), v);
        return v;
    };

    for (int leg = 1;; ++leg) {
        if (leg > MAX_WALK_LEGS) return stay();
        double vel[3] = {rate(UF_XI1_N1), rate(UF_XI2_N1), rate(UF_XI3_N1)};
        if (parameters::AXISYMMETRIC) {
            // z is the angle: its rate is w over the radius.
            const double r = interp_at(THIS_XI, mesh::LOCAL_Y, THIS_ELEM);
            vel[2] = r > POS_TOL ? vel[2] / r : 0.0;
        }
        double THIS_DT = 0.0;
        int THIS_BNUM = 1;
        exit_side(THIS_XI, vel, 2, THIS_DT, THIS_BNUM);
        if (THIS_DT >= REMAIN_DT) {
            NEXT_EL = THIS_ELEM;
            NEXT_XI1 = THIS_XI[0] + REMAIN_DT * vel[0];
            NEXT_XI2 = THIS_XI[1] + REMAIN_DT * vel[1];
            NEXT_XI3 = THIS_XI[2] + REMAIN_DT * vel[2];
            return;
        }
        double exit_xi[3] = {THIS_XI[0] + THIS_DT * vel[0], THIS_XI[1] + THIS_DT * vel[1],
                             THIS_XI[2] + THIS_DT * vel[2]};
        const ADJ_ENTRY& adj = ADJACENT_BNDRYS(THIS_ELEM, THIS_BNUM);
        if (adj.ADJ_ELEM == 0) {
            // The axis: a domain side with both ends on it, in a full turn.
            const auto& el = mesh::MSH_ELEMS(THIS_ELEM);
            const bool on_axis = axis_turn && mesh::MSH_NODES(el.N(THIS_BNUM)).Y < POS_TOL &&
                                 mesh::MSH_NODES(el.N(THIS_BNUM % 4 + 1)).Y < POS_TOL;
            if (!on_axis) {
                NEXT_EL = 0;
                return;
            }
            const int fixed = (THIS_BNUM == 1 || THIS_BNUM == 3) ? 0 : 1;
            exit_xi[fixed] *= 0.99999999999;
            exit_xi[2] = exit_xi[2] > PI ? exit_xi[2] - PI : exit_xi[2] + PI;
            NEXT_XI1 = exit_xi[0];
            NEXT_XI2 = exit_xi[1];
            NEXT_XI3 = exit_xi[2];
            for (int k = 0; k < 3; ++k) THIS_XI[k] = exit_xi[k];
            REMAIN_DT -= THIS_DT;
            prev_elem = 0;
            continue;
        }
        if (adj.ADJ_ELEM == prev_elem && still_leg(THIS_DT, vel, 2)) return stay();
        NEXT_EL = adj.ADJ_ELEM;
        carry_over(adj, exit_xi, NEXT_XI1, NEXT_XI2);
        NEXT_XI3 = exit_xi[2];
        prev_elem = THIS_ELEM;
        THIS_ELEM = NEXT_EL;
        THIS_XI[0] = NEXT_XI1;
        THIS_XI[1] = NEXT_XI2;
        THIS_XI[2] = NEXT_XI3;
        REMAIN_DT -= THIS_DT;
    }
}

} // namespace ptcl_tracking
