#include "diffusion/diffusion_support.hpp"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "operators/element.hpp"
#include "platform/sparse_direct.hpp"
#include "timeint/time_int.hpp"
#include "timeint/ti_vect.hpp"
#include "operators/nml_vect.hpp"
#include "operators/spatial_derivs.hpp"

namespace diffusion_test {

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
            const int v1 = j * (nx + 1) + i + 1;
            const int v2 = v1 + 1, v4 = v1 + nx + 1, v3 = v4 + 1;
            s << ++e << " " << v1 << " " << v2 << " " << v3 << " " << v4 << " "
              << (j == 0 ? bottom : 0) << " " << (i == nx - 1 ? right : 0) << " "
              << (j == ny - 1 ? top : 0) << " " << (i == 0 ? left : 0) << " 1\n";
        }
    return s.str();
}

void start_up(const std::string& mesh_text, const std::string& cfg) {
    cfgtest::reset_start_up_state();
    parameters::SYMMETRY_BC_ACTIVE = false;
    cfgtest::WorkDir dir;
    dir.write("case.msh", mesh_text);
    dir.write("tarno.cfg", "mesh_file case.msh\n" + cfg);
    testing::internal::CaptureStdout();
    mesh::GET_CFG_INFO();
    testing::internal::GetCapturedStdout();
}

void build_symmetry_operators() {
    testing::internal::CaptureStdout();
    element::MAKE_WE();
    element::assemble_inverse_mass();
    parameters::DERIV_METHOD = 1;
    spatial_derivs::build_sparse_operators();
    nml_vect::MAKE_NORMAL_VECTOR_2D();
    testing::internal::GetCapturedStdout();
}

void init_case() {
    // Flow vectors are made once per run; a new case starts without them.
    using namespace ti_vect;
    for (auto* a : {&U_G0, &U_G1, &U_G2, &U_G3, &V_G0, &V_G1, &V_G2, &V_G3, &W_G0, &W_G1, &W_G2,
                    &W_G3, &S_G0, &S_G1, &S_G2, &S_G3, &P_G, &DUDX_EL3, &DUDY_EL3, &DVDX_EL3,
                    &DVDY_EL3, &DWDX_EL3, &DWDY_EL3, &ADV_U_RHS, &ADV_V_RHS, &ADV_W_RHS})
        a->deallocate();
    testing::internal::CaptureStdout();
    ti_initialization::INIT_FOR_STEPPING();
    testing::internal::GetCapturedStdout();
}

namespace {
void recording_entry(std::int64_t* pt, const int& maxfct, const int& mnum, const int& mtype,
                     const int& phase, const int& n, const double* a, const int* ia, const int* ja,
                     int* perm, const int& nrhs, int* iparm, const int& msglvl, double* b, double* x,
                     int& error) {
    if (phase == sparse_direct::PHASE_SOLVE) SolveRecorder::calls().emplace_back(b, b + n);
    sparse_direct::run_phase(pt, maxfct, mnum, mtype, phase, n, a, ia, ja, perm, nrhs, iparm,
                             msglvl, b, x, error);
}
} // namespace

SolveRecorder::SolveRecorder() {
    calls().clear();
    sparse_direct::solver_entry = recording_entry;
}
SolveRecorder::~SolveRecorder() { sparse_direct::solver_entry = sparse_direct::run_phase; }
std::vector<std::vector<double>>& SolveRecorder::calls() {
    static std::vector<std::vector<double>> c;
    return c;
}

std::vector<double> sample(const core::Array<int, 2>& numbering, int number, const Fn& f) {
    std::vector<double> v(static_cast<size_t>(number), 0.0);
    for (int e = 1; e <= mesh::NELEM; ++e)
        for (int j = 1; j <= mesh::NPEREL; ++j) {
            const long m = static_cast<long>(e - 1) * mesh::NPEREL + j;
            v[numbering(j, e) - 1] = f(mesh::LOCAL_X(m), mesh::LOCAL_Y(m));
        }
    return v;
}

void set_velocity_levels(char c, const Fn& f) {
    using namespace ti_vect;
    const core::Array<int, 2>& numbering = c == 'u' ? mesh::GLOBAL_NUMBER_U : c == 'v' ? mesh::GLOBAL_NUMBER_V
                                                                                    : mesh::GLOBAL_NUMBER_W;
    const int number = c == 'u' ? mesh::NUMBER_U : c == 'v' ? mesh::NUMBER_V : mesh::NUMBER_W;
    core::Array<double, 1>* levels[3] = {c == 'u' ? &U_G2 : c == 'v' ? &V_G2 : &W_G2,
                                         c == 'u' ? &U_G1 : c == 'v' ? &V_G1 : &W_G1,
                                         c == 'u' ? &U_G0 : c == 'v' ? &V_G0 : &W_G0};
    const std::vector<double> values = sample(numbering, number, f);
    for (core::Array<double, 1>* level : levels) {
        if (!level->is_allocated() || level->size() != number) {
            if (level->is_allocated()) level->deallocate();
            level->allocate(number);
        }
        for (int i = 1; i <= number; ++i) (*level)(i) = values[static_cast<size_t>(i) - 1];
    }
}

double max_error(const core::Array<int, 2>& numbering, const std::vector<double>& values,
                 const Fn& f) {
    double err = 0.0;
    for (int e = 1; e <= mesh::NELEM; ++e)
        for (int j = 1; j <= mesh::NPEREL; ++j) {
            const long m = static_cast<long>(e - 1) * mesh::NPEREL + j;
            const double d = values[numbering(j, e) - 1] - f(mesh::LOCAL_X(m), mesh::LOCAL_Y(m));
            err = std::max(err, std::isnan(d) ? HUGE_VAL : std::fabs(d));
        }
    return err;
}

} // namespace diffusion_test
