// REINTERPOLATE_EL_VECT: element-node fields from one element order to
// another on the same elements.
#include <cmath>

#include "core/constants.hpp"
#include "mesh/elem_num.hpp"
#include "mesh/gll.hpp"
#include "mesh/interpolation.hpp"
#include "output/saveload.hpp"

namespace saveload {

void REINTERPOLATE_EL_VECT(core::View1<const double> OLD_VECT, core::View1<double> NEW_VECT,
                           const core::Array<int, 3>& NEW_ELEM_NUM_MAP,
                           core::View1<const double> NEW_XI, int NUM_ELEMS, int NUM_DIMS, int OLD_N,
                           int NEW_N, int NEW_NPERELEM) {
    const int old_r = NUM_DIMS == 3 ? OLD_N : 1;   // extents of the third direction
    const int new_r = NUM_DIMS == 3 ? NEW_N : 1;

    core::Array<double, 1> OLD_XI(OLD_N);
    gll::CALC_GLL_PTS(OLD_N, OLD_XI.view());
    core::Array<int, 3> OLD_ELEM_NUM_MAP;
    mesh::MAKE_ELEM_NUM_MAP(OLD_ELEM_NUM_MAP, NUM_DIMS, OLD_N);
    long OLD_NPERELEM = 1;
    for (int d = 0; d < NUM_DIMS; ++d) OLD_NPERELEM *= OLD_N;

    // INTERP_MATRIX(J, I): the Lagrange polynomial of old point I at new point J.
    core::Array<double, 2> INTERP_MATRIX(NEW_N, OLD_N);
    core::Array<double, 1> QD_PT_VALS(OLD_N);
    for (int I = 1; I <= OLD_N; ++I) {
        QD_PT_VALS.fill(0.0);
        QD_PT_VALS(I) = 1.0;
        for (int J = 1; J <= NEW_N; ++J) {
            if (std::fabs(OLD_XI(I) - NEW_XI(J)) < core::SP_1EM11)
                INTERP_MATRIX(J, I) = QD_PT_VALS(I);
            else
                INTERP_MATRIX(J, I) = interpolation::POLINT_SCALAR(OLD_XI.view(), QD_PT_VALS.view(), NEW_XI(J));
        }
    }

    core::Array<double, 1> VEC_TO_INTERP(OLD_N), INTERP_VEC(NEW_N), temp(NEW_N);
    auto apply = [&]() {
        temp.fill(0.0);
        for (int I = 1; I <= OLD_N; ++I)
            for (int J = 1; J <= NEW_N; ++J) temp(J) = temp(J) + INTERP_MATRIX(J, I) * VEC_TO_INTERP(I);
        for (int J = 1; J <= NEW_N; ++J) INTERP_VEC(J) = temp(J);
    };

    core::Array<double, 3> FIRST(NEW_N, OLD_N, old_r), SECOND(NEW_N, NEW_N, old_r), THIRD(NEW_N, NEW_N, new_r);
    for (int E = 1; E <= NUM_ELEMS; ++E) {
        const long old_base = static_cast<long>(E - 1) * OLD_NPERELEM;
        for (int R = 1; R <= old_r; ++R)
            for (int Q = 1; Q <= OLD_N; ++Q) {
                for (int P = 1; P <= OLD_N; ++P) VEC_TO_INTERP(P) = OLD_VECT(old_base + OLD_ELEM_NUM_MAP(P, Q, R));
                apply();
                for (int P = 1; P <= NEW_N; ++P) FIRST(P, Q, R) = INTERP_VEC(P);
            }
        for (int R = 1; R <= old_r; ++R)
            for (int P = 1; P <= NEW_N; ++P) {
                for (int Q = 1; Q <= OLD_N; ++Q) VEC_TO_INTERP(Q) = FIRST(P, Q, R);
                apply();
                for (int Q = 1; Q <= NEW_N; ++Q) SECOND(P, Q, R) = INTERP_VEC(Q);
            }
        if (NUM_DIMS == 2) {
            for (int Q = 1; Q <= NEW_N; ++Q)
                for (int P = 1; P <= NEW_N; ++P) THIRD(P, Q, 1) = SECOND(P, Q, 1);
        } else {
            for (int Q = 1; Q <= NEW_N; ++Q)
                for (int P = 1; P <= NEW_N; ++P) {
                    for (int R = 1; R <= OLD_N; ++R) VEC_TO_INTERP(R) = SECOND(P, Q, R);
                    apply();
                    for (int R = 1; R <= NEW_N; ++R) THIRD(P, Q, R) = INTERP_VEC(R);
                }
        }
        const long new_base = static_cast<long>(E - 1) * NEW_NPERELEM;
        for (int P = 1; P <= NEW_N; ++P)
            for (int Q = 1; Q <= NEW_N; ++Q)
                for (int R = 1; R <= new_r; ++R)
                    NEW_VECT(new_base + NEW_ELEM_NUM_MAP(P, Q, R)) = THIRD(P, Q, R);
    }
}

} // namespace saveload
