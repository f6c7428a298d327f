/*
 * Writes small rectangular meshes as text, starts a case from them inside the test process and
 * fills dof arrays from functions of position. The solver keeps its settings and fields in
 * globals, so start_case sets the switches and drops the flow arrays before each initialisation.
 * It has to run before fill, which reads the numbering and node positions of the current mesh. The
 * run time itself is started once, ahead of the tests.
 */
#include "step2d_extras/extras_support.hpp"

#include <sstream>

#include "core/parameters.hpp"
#include "config/config_support.hpp"
#include "core/runtime.hpp"
#include "input/math_parser.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/geometry.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "timeint/ti_vect.hpp"
#include "timeint/time_int.hpp"

namespace extras_test {

using test_support::numbering;

namespace {
class RuntimeEnvironment : public testing::Environment {
public:
    void SetUp() override { core::init_runtime(); }
};
// Registered while globals are initialised, since googletest must know an environment before the
// tests run; it also takes ownership, so nothing here deletes it.
const testing::Environment* const runtime_environment =
    testing::AddGlobalTestEnvironment(new RuntimeEnvironment);
} // namespace

std::string rect_mesh(int nx, int ny, double x0, double x1, double y0, double y1, int bottom,
                      int right, int top, int left) {
    std::ostringstream s;
    s.precision(17);
    s << (nx + 1) * (ny + 1) << "\n";
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i)
            s << x0 + (x1 - x0) * i / nx << " " << y0 + (y1 - y0) * j / ny << " "
              << j * (nx + 1) + i + 1 << "\n";
    s << nx * ny << "\n";
    int e = 0;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            // Nodes run row by row from 1, so with nx = 2 the first element is 1 2 5 4. The tags
            // follow the sides v1-v2, v2-v3, v3-v4, v4-v1, with 0 on interior sides.
            const int v1 = j * (nx + 1) + i + 1;
            const int v2 = v1 + 1, v4 = v1 + nx + 1, v3 = v4 + 1;
            s << ++e << " " << v1 << " " << v2 << " " << v3 << " " << v4 << " "
              << (j == 0 ? bottom : 0) << " " << (i == nx - 1 ? right : 0) << " "
              << (j == ny - 1 ? top : 0) << " " << (i == 0 ? left : 0) << " 1\n";
        }
    return s.str();
}

void start_case(const std::string& mesh_text, const std::string& cfg, bool axisymmetric,
                const std::function<void()>& before_init) {
    using namespace parameters;
    cfgtest::reset_start_up_state();
    SYMMETRY_BC_ACTIVE = false;
    FIELDS_LOADED = false;
    FREEZE_BASE = false;
    PERT_ACTIVE = false;
    NPERT = 0;
    QUASI2D_ACTIVE = false;
    FILT_S_ADV_ACTIVE = false;
    RECON_VEL_ACTIVE = false;
    RECON_SCALAR_ACTIVE = false;
    ROTATE_ACTIVE = false;
    DO_ADVECTION = DO_PRESSURE = DO_DIFFUSION = true;
    PGRAD_X = PGRAD_Y = PGRAD_Z = 0.0;
    ORDER_VELOCITY = 3;
    ORDER_PRESSURE = 2;
    ORDER_SCALAR = 3;
    NUM_MONITORS = 0;
    STOPCRIT = -1.0;
    KEEP_STEPPING = true;
    ITERATE_MAX = 1;
    ITERATE_TOL = 1e-20;
    ORDER_RAMP_UP = true;
    DEBUG_MODE = false;
    ADVECTION_FORM = 3;
    HIGH_ORDER_PBC = true;
    {
        cfgtest::WorkDir dir;
        dir.write("case.msh", mesh_text);
        dir.write("tarno.cfg", "mesh_file case.msh\n" + cfg);
        testing::internal::CaptureStdout();
        mesh::GET_CFG_INFO();
        testing::internal::GetCapturedStdout();
    }
    // Few threads (start-up records the run time's count): the cases are
    // small and the machine is shared.
    NUM_THREADS = 2;
    using namespace ti_vect;
    for (auto* a : {&U_G0, &U_G1, &U_G2, &U_G3, &V_G0, &V_G1, &V_G2, &V_G3, &W_G0, &W_G1, &W_G2,
                    &W_G3, &S_G0, &S_G1, &S_G2, &S_G3, &P_G, &DUDX_EL3, &DUDY_EL3, &DVDX_EL3,
                    &DVDY_EL3, &DWDX_EL3, &DWDY_EL3, &ADV_U_RHS, &ADV_V_RHS, &ADV_W_RHS})
        a->deallocate();
    // Set after the configuration is read, so that reading it cannot undo the choice; before_init
    // comes last and can override any setting above.
    AXISYMMETRIC = axisymmetric;
    if (before_init) before_init();
    testing::internal::CaptureStdout();
    ti_initialization::INIT_FOR_STEPPING();
    testing::internal::GetCapturedStdout();
    IS_INITIALISED = true;
    KEEP_STEPPING = true;
}

// A dof shared by several elements is written once for each, and the last write wins. This makes
// no difference while f agrees at all positions of the dof, which on periodic sides means equal
// values at both ends.
void fill(core::Array<double, 1>& a, char var, const Fn& f) {
    const int n = number(var);
    if (a.is_allocated() && a.size() != n) a.deallocate();
    if (!a.is_allocated()) a.allocate(n);
    const auto& num = numbering(var);
    for (int e = 1; e <= mesh::NELEM; ++e)
        for (int j = 1; j <= mesh::NPEREL; ++j) {
            const long m = static_cast<long>(e - 1) * mesh::NPEREL + j;
            a(num(j, e)) = f(mesh::LOCAL_X(m), mesh::LOCAL_Y(m));
        }
}

// The caller keeps the handle and releases it with S_DESTROYFN.
int compile(const std::string& text) {
    int handle = 0;
    math_parser::S_CREATEFN(text, "t x y z p rkv sr", handle);
    return handle;
}

} // namespace extras_test
