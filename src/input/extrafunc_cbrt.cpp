// Cube root.
#include "input/extrafunc.hpp"

#include <cmath>

#include "input/extrafunc_detail.hpp"

namespace extrafunc {

using namespace detail;

namespace {

// Cube root of W on [1, 2), [2, 4) and [4, 8], W^7 first.
constexpr double CBRT_C[24] = {
    0.0015319394088521,  -0.018843445653409,   0.10170534986,      -0.31702448761286,
    0.63520892642253,    -0.88106985991189,    1.051750376454,     0.4267412323558,
    1.507908365919e-05,  -0.00037095709111375, 0.0040043972242353, -0.024964114079723,
    0.10003913718511,    -0.27751961573273,    0.66256121926465,   0.53766026150315,
    1.4842542902609e-07, -7.3027601203435e-06, 0.00015766326109233, -0.0019658008013138,
    0.015755176844105,   -0.0874132014051,     0.41738741349777,   0.6774094811598};

} // namespace

// Scales |x| into [1, 8] by powers of 8 while Y collects the matching powers of 2, then refines a
// polynomial estimate once. For x = -1000, W falls to 1.953125 and Y goes from -0.5 to -4; U is
// about 1.25, the bracket about 2.5, and the result -10.
double F_CBRT(double x) {
    if (x == 0.0) return 0.0;  // a subnormal argument reads as zero too
    if (std::isnan(x) || std::isinf(x)) return x;
    double W = std::fabs(x);
    double Y = x < 0.0 ? -0.5 : 0.5;
    if (W > 8.0) {
        // Large steps of 2^48, whose cube root is 2^16, keep the loop short for huge values. The
        // factor-of-8 loop finishes the job.
        while (W > 281474976710656.0) {
            W = W * 3.552713678800501e-15;
            Y = Y * 65536.0;
        }
        while (W > 8.0) {
            W = W * 0.125;
            Y = Y + Y;
        }
    } else if (1.0 > W) {
        while (3.552713678800501e-15 > W) {
            W = W * 281474976710656.0;
            Y = Y * 1.52587890625e-05;
        }
        while (1.0 > W) {
            W = W * 8.0;
            Y = Y * 0.5;
        }
    }
    const int K = 2.0 > W ? 0 : (4.0 > W ? 8 : 16);
    double U = CBRT_C[K] * W;
    for (int i = 1; i <= 6; ++i) U = (U + CBRT_C[K + i]) * W;
    U = U + CBRT_C[K + 7];
    // One Halley step. With U at the exact root the bracket equals 2U, which is why Y starts at
    // 0.5 and not 1.
    return Y * (U + (3.0 * U) * W / (W + ((U + U) * U) * U));
}

} // namespace extrafunc
