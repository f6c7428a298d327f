#include "core/parameters.hpp"

#include <atomic>
#include <initializer_list>

namespace parameters {

int ORDER_VELOCITY = 3;
int ORDER_PRESSURE = 2;
int ORDER_SCALAR = 3;
bool ORDER_RAMP_UP = true;
int NUM_THREADS = 1;
bool DO_ADVECTION = true;
bool DO_PRESSURE = true;
bool DO_DIFFUSION = true;
double SCALAR_DIFF = 1.0;
bool PARALLEL_ELEMENT_LOOPS = true;
int SOLVE3D = 0;
bool OUTFLOW_CONTINUITY = true;
double PRESSURE_TOL = PRESSURE_TOL_DEFAULT;
double VISCOUS_TOL = VISCOUS_TOL_DEFAULT;
int PRESSURE_ITERATION_LIMIT = PRESSURE_ITERATION_LIMIT_DEFAULT;
int VISCOUS_ITERATION_LIMIT = VISCOUS_ITERATION_LIMIT_DEFAULT;
int NADV = 3;
bool TWO_THIRDS_RULE = true;
double FILTER_DIST = -1.0;
int NPLANES = 1;
bool SVD_FIELD_U = true, SVD_FIELD_V = true, SVD_FIELD_W = true, SVD_FIELD_S = true;
bool SVD_TAU_LINEAR = true;
bool ISFIRSTCALL = true;
double STOPCRIT = -1.0;
bool KEEP_STEPPING = true;
bool HIGH_ORDER_PBC = true;
int ADVECTION_FORM = 3;
double RKV = 100.0;
double DT = 0.005;
int TRACK_STEPS = 10;
int MESH_FILE_TYPE = 1;
int N = 5;
int DERIV_METHOD = 1;
double ITERATE_TOL = 1e-20;
int ITERATE_MAX = 1;

bool IS_INITIALISED = false;
bool FIELDS_LOADED = false;
bool SCALAR_LOADED = false;
bool DEBUG_MODE = false;
double TIME = 0.0;
bool FREEZE_BASE = false;
bool TRACKING_ACTIVE = false;
int TRACK_STEP_COUNTER = 0;
bool INJECTION_ACTIVE = false;
int INJECT_STEP_COUNTER = 0;
int NUM_PTCLS = 0;
int NUM_MONITORS = 0;
int FORCES_BNDRY_ID = 0;
bool AXISYMMETRIC = false;
bool WVEL_ACTIVE = false;
bool AXIROTATE_ACTIVE = false;
double AXIROTATE_OMEGA = 0.0;
bool BOUSS_ACTIVE = false;
bool QUASI2D_ACTIVE = false;
double QUASI2D_COEFF = 0.0;
bool FILT_S_ADV_ACTIVE = false;
double PGRAD_X = 0.0, PGRAD_Y = 0.0, PGRAD_Z = 0.0;
bool FOURIER_ACTIVE = false;
bool PERT_ACTIVE = false;
int NPERT = 0;
double SEF_SPAN = 6.283185307179586;
bool ROTATE_ACTIVE = false;
double ROTATE_OMEGA = 0.0, ROTATE_X0 = 0.0, ROTATE_Y0 = 0.0;
bool SVD_VIZMAT = false, SVD_SAVE = false, SVD_TECP = false, SVD_MODE = false;
double SVD_T = 0.0, SVD_TAU_START = 0.0, SVD_TAU_END = 0.0;
int SVD_NUM_TAU = 0;
bool RECON_VEL_ACTIVE = false;
bool RECON_SCALAR_ACTIVE = false;
bool SCALAR_ACTIVE = false;
bool MOVREF_ACTIVE = false;
bool LORENZ_ACTIVE = false;
bool INIT_FIELD_FN_GIVEN = false;
bool INIT_SCALAR_FN_GIVEN = false;
bool INIT_FIELD_IN_TIME = false;
bool INIT_SCALAR_IN_TIME = false;
int NUM_USRVARS = 0;
int NUM_KINKS = 0;
int NUM_BOUNDARY_FOR_CURVATURE = 0;
int NUM_BNDRYS = 0;
bool SYMMETRY_BC_ACTIVE = false;
int NUM_STATIC_DIRICHLET_U = 0, NUM_STATIC_DIRICHLET_V = 0, NUM_STATIC_DIRICHLET_W = 0,
    NUM_STATIC_DIRICHLET_P = 0, NUM_STATIC_DIRICHLET_S = 0;
int NUM_TRANSIENT_DIRICHLET_U = 0, NUM_TRANSIENT_DIRICHLET_V = 0, NUM_TRANSIENT_DIRICHLET_W = 0,
    NUM_TRANSIENT_DIRICHLET_P = 0, NUM_TRANSIENT_DIRICHLET_S = 0;
int NUM_PBC_NODES = 0, NUM_UNBC_NODES = 0, NUM_VNBC_NODES = 0, NUM_WNBC_NODES = 0,
    NUM_PNBC_NODES = 0, NUM_SNBC_NODES = 0, NUM_UOUTLETBC_NODES = 0, NUM_VOUTLETBC_NODES = 0,
    NUM_WOUTLETBC_NODES = 0, NUM_POUTLETBC_NODES = 0, NUM_SOUTLETBC_NODES = 0;

core::Array<bool, 1> ISFLOQFIELDFINISHED;
core::Array<bool, 1> ISFLOQLOADED;
core::Array<bool, 1> ISFLOQSCALARLOADED;
core::Array<int, 1> ELEMS_WITH_PBC;
core::Array<int, 1> ELEMS_WITH_OUTLETBC_VEL;
core::Array<int, 1> ELEMS_WITH_OUTLETBC_P;
core::Array<int, 1> ELEMS_WITH_OUTLETBC_S;
int NUM_ELEMS_WITH_PBC = 0, NUM_ELEMS_WITH_OUTLETBC_VEL = 0, NUM_ELEMS_WITH_OUTLETBC_P = 0;
core::Array<double, 1> FLOQ_MODES;

double TIME_SOLVE_PRESSURE = 0.0;

namespace {
// A table over the orders 0..3.
core::Array<double, 1> by_order(std::initializer_list<double> values) {
    core::Array<double, 1> t(core::Dim(0, 3));
    long j = 0;
    for (double v : values) t(j++) = v;
    return t;
}
} // namespace

const core::Array<double, 1> TIGAMMA0 = by_order({0.0, 1.0, 1.5, 11.0 / 6.0});
const core::Array<double, 1> TIALPHA0 = by_order({0.0, 1.0, 2.0, 3.0});
const core::Array<double, 1> TIALPHA1 = by_order({0.0, 0.0, -0.5, -1.5});
const core::Array<double, 1> TIALPHA2 = by_order({0.0, 0.0, 0.0, 1.0 / 3.0});
const core::Array<double, 1> TIBETA0 = by_order({0.0, 1.0, 2.0, 3.0});
const core::Array<double, 1> TIBETA1 = by_order({0.0, 0.0, -1.0, -3.0});
const core::Array<double, 1> TIBETA2 = by_order({0.0, 0.0, 0.0, 1.0});
const core::Array<double, 1> TIDELTA0 = by_order({0.0, 0.0, 1.0, 2.5});
const core::Array<double, 1> TIDELTA1 = by_order({0.0, 0.0, -1.0, -4.0});
const core::Array<double, 1> TIDELTA2 = by_order({0.0, 0.0, 0.0, 1.5});

int BASE_HISTORY_LEVELS = 3;
int SCALAR_HISTORY_LEVELS = 3;
int PERT_HISTORY_LEVELS = 1;
double BASE_HISTORY_DT = 0.0;

int VELOCITY_ORDER_WITH(int LEVELS) { return LEVELS >= 1 && LEVELS < ORDER_VELOCITY ? LEVELS : ORDER_VELOCITY; }
int SCALAR_ORDER_WITH(int LEVELS) { return LEVELS >= 1 && LEVELS < ORDER_SCALAR ? LEVELS : ORDER_SCALAR; }
int PRESSURE_ORDER_FOR(int J) {
    if (J <= 0 || J >= ORDER_VELOCITY) return ORDER_PRESSURE;
    return ORDER_PRESSURE < J ? ORDER_PRESSURE : J;
}

double TIME_ADVECTION = 0.0;
double TIME_PRESSURE = 0.0;
double TIME_DIFFUSION = 0.0;
double TIME_SOLVE_DIFFUSION = 0.0;
double TIME_DFT = 0.0;
double TIME_SCALAR = 0.0;

void ADD_TIME(double& ACCUMULATOR, double SECONDS) {
    std::atomic_ref<double>(ACCUMULATOR).fetch_add(SECONDS);
}

} // namespace parameters
