/*
 * Sets up and drives small flow cases inside the test process. start_case writes a mesh and
 * configuration, has the program read them and runs INIT; the fill functions then overwrite fields
 * with known functions of position, steps advances them, and inner measures the result. All of it
 * works on the program's global state, so a single case exists at a time and each start_case
 * discards the previous one. The fill functions and inner read the mesh sizes and numbering, so
 * they need a started case.
 */
#include "pertstep/pertstep_support.hpp"

#include <sstream>

#include "config/config_support.hpp"
#include "core/flow_model_state.hpp"
#include "core/parameters.hpp"
#include "core/runtime.hpp"
#include "mesh/geometry.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "operators/element.hpp"
#include "stability/floquet.hpp"
#include "timeint/ti_step.hpp"
#include "timeint/ti_step_hooks.hpp"
#include "timeint/ti_vect.hpp"
#include "timeint/time_int.hpp"

namespace pertstep_test {

using test_support::numbering;

namespace {
class RuntimeEnvironment : public testing::Environment {
public:
    void SetUp() override { core::init_runtime(); }
};
// The initialiser registers the environment during static initialisation, before any test runs,
// and GoogleTest then owns the object, so it must not be deleted here.
const testing::Environment* const runtime_environment = testing::AddGlobalTestEnvironment(new RuntimeEnvironment);
} // namespace

std::string rect_mesh(int nx, int ny, double x0, double x1, double y0, double y1, int bottom, int right,
                      int top, int left) {
    std::ostringstream s;
    // Seventeen digits let a double survive the round trip through text; the default six would
    // shift a coordinate such as pi / 2.5 to 1.25664.
    s.precision(17);
    s << (nx + 1) * (ny + 1) << "\n";
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i)
            s << x0 + (x1 - x0) * i / nx << " " << y0 + (y1 - y0) * j / ny << " " << j * (nx + 1) + i + 1 << "\n";
    s << nx * ny << "\n";
    int e = 0;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            const int v1 = j * (nx + 1) + i + 1;
            // Corners run counterclockwise from the lower left: with nx = 2, element 1 has nodes
            // 1, 2, 5, 4. The side tags follow in the same order, bottom, right, top, left, with 0
            // on interior sides.
            const int v2 = v1 + 1, v4 = v1 + nx + 1, v3 = v4 + 1;
            s << ++e << " " << v1 << " " << v2 << " " << v3 << " " << v4 << " " << (j == 0 ? bottom : 0) << " "
              << (i == nx - 1 ? right : 0) << " " << (j == ny - 1 ? top : 0) << " " << (i == 0 ? left : 0)
              << " 1\n";
        }
    return s.str();
}

// start_case calls this before the configuration is read, so values the configuration sets win
// over these defaults.
void reset_switches() {
    using namespace parameters;
    SYMMETRY_BC_ACTIVE = false;
    FIELDS_LOADED = false;
    FREEZE_BASE = false;
    PERT_ACTIVE = false;
    NPERT = 0;
    FLOQ_MODES.deallocate();
    ISFLOQLOADED.deallocate();
    ISFLOQSCALARLOADED.deallocate();
    ISFLOQFIELDFINISHED.deallocate();
    QUASI2D_ACTIVE = false;
    BOUSS_ACTIVE = false;
    cmd_interface::BOUSS_SIGN = 1.0;
    cmd_interface::BOUSS_FN_NUM = 0.0;
    FILT_S_ADV_ACTIVE = false;
    RECON_VEL_ACTIVE = false;
    RECON_SCALAR_ACTIVE = false;
    ROTATE_ACTIVE = false;
    ROTATE_X0 = ROTATE_Y0 = ROTATE_OMEGA = 0.0;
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
    NUM_THREADS = 2;
    ti_step::perturbation_step = nullptr;
    floquet::set_noise_seed(std::nullopt);
}

// before_init runs after the configuration is read and the perturbation arrays are allocated but
// before INIT, so it is the place to change switches INIT should see. A missing seed becomes
// 12345, which keeps the starting noise repeatable. Standard output must not already be captured
// by the caller, since GoogleTest allows one capture at a time.
void start_case(const std::string& mesh_text, const std::string& cfg, const std::vector<double>& wavenumbers,
                bool axisymmetric, const std::function<void()>& before_init, std::optional<std::uint64_t> seed) {
    using namespace parameters;
    cfgtest::reset_start_up_state();
    reset_switches();
    {
        cfgtest::WorkDir dir;
        dir.write("case.msh", mesh_text);
        dir.write("tarno.cfg", "mesh_file case.msh\n" + cfg);
        testing::internal::CaptureStdout();
        mesh::GET_CFG_INFO();
        testing::internal::GetCapturedStdout();
    }
    NUM_THREADS = 2;
    using namespace ti_vect;
    for (auto* a : {&U_G0, &U_G1, &U_G2, &U_G3, &V_G0, &V_G1, &V_G2, &V_G3, &W_G0, &W_G1, &W_G2, &W_G3, &S_G0,
                    &S_G1, &S_G2, &S_G3, &P_G, &DUDX_EL3, &DUDY_EL3, &DVDX_EL3, &DVDY_EL3, &DWDX_EL3, &DWDY_EL3,
                    &ADV_U_RHS, &ADV_V_RHS, &ADV_W_RHS})
        a->deallocate();
    AXISYMMETRIC = axisymmetric;
    NPERT = static_cast<int>(wavenumbers.size());
    PERT_ACTIVE = NPERT > 0;
    FLOQ_MODES.allocate(NPERT);
    // FLOQ_MODES counts from 1 and the vector from 0.
    for (int k = 1; k <= NPERT; ++k) FLOQ_MODES(k) = wavenumbers[static_cast<size_t>(k - 1)];
    floquet::REALLOC_FLOQ_VECTORS();
    floquet::set_noise_seed(seed ? seed : std::optional<std::uint64_t>(12345));
    if (before_init) before_init();
    testing::internal::CaptureStdout();
    ti_initialization::INIT_FOR_STEPPING();
    testing::internal::GetCapturedStdout();
    IS_INITIALISED = true;
    KEEP_STEPPING = true;
    // INIT chooses the derivative method by timing, which a busy machine
    // may tip either way; the methods differ in their last bits.
    DERIV_METHOD = 1;
}

// A node shared by several elements is written once by each and the last one stays, so f should
// depend on position alone.
void fill_column(core::Array<double, 2>& a, int k, char var, const Fn& f) {
    const auto& num = numbering(var);
    for (int e = 1; e <= mesh::NELEM; ++e)
        for (int j = 1; j <= mesh::NPEREL; ++j) {
            const long m = static_cast<long>(e - 1) * mesh::NPEREL + j;
            a(num(j, e), k) = f(mesh::LOCAL_X(m), mesh::LOCAL_Y(m));
        }
}

// Equal values on all four levels give the time scheme a history that is constant in time.
void fill_levels(core::Array<double, 2>* const (&levels)[4], int k, char var, const Fn& f) {
    for (auto* a : levels) fill_column(*a, k, var, f);
}

std::string steps(int n, bool forward) {
    testing::internal::CaptureStdout();
    ti_step::TIME_STEP_2D(n, forward);
    return testing::internal::GetCapturedStdout();
}

// Sums over element-local nodes, so a shared node enters once per element with that element's own
// weight. Both columns must use the numbering of var.
double inner(const core::Array<double, 2>& a, int k, const core::Array<double, 2>& b, int l, char var) {
    const auto& num = numbering(var);
    double s = 0.0;
    for (int e = 1; e <= mesh::NELEM; ++e)
        for (int j = 1; j <= mesh::NPEREL; ++j) {
            const long m = static_cast<long>(e - 1) * mesh::NPEREL + j;
            s += element::WE(m) * a(num(j, e), k) * b(num(j, e), l);
        }
    return s;
}

} // namespace pertstep_test
