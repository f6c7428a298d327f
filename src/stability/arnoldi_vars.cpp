// The Arnoldi state record, the layout of the Arnoldi vector over the
// perturbation fields and the transfers between vectors and fields.
#include <array>

#include "core/parameters.hpp"
#include "core/text.hpp"
#include "input/io.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "stability/arnoldi_stab.hpp"
#include "stability/floquet.hpp"

namespace arnoldi_stab {

std::array<char, 1> BMAT = {' '};
std::array<char, 2> WHICH = {' ', ' '};
int LDV = 0;
core::Array<int, 1> IPARAM(11);
core::Array<int, 1> IPNTR(14);
int IDO = 0, N_ARNOLDI = 0, LWORKL = 0, INFO = 0, IERR = 0, ISHFTS = 0, MAXITR = 0, MODE = 0, NCONV = 0;
core::Array<double, 2> D;
core::Array<double, 1> WORKEV, WORKL;
double TOL = 0.0, SIGMAR = 0.0, SIGMAI = 0.0;
core::Array<arpack::logical, 1> SELECT;
arpack::logical EXTRACTION_DONE = arpack::L_FALSE, RVEC = arpack::L_FALSE;
core::Array<double, 1> RESID, WORKD;
core::Array<double, 2> V;
core::Array<std::complex<double>, 2> V_Z;
core::Array<std::complex<double>, 1> D_Z;

core::Array<int, 1> INDX_HOMOG_IN_U, INDX_HOMOG_IN_V, INDX_HOMOG_IN_W, INDX_HOMOG_IN_S;
core::Array<int, 1> INDX_ARNOLDI_U_REAL, INDX_ARNOLDI_V_REAL, INDX_ARNOLDI_W_IMAG, INDX_ARNOLDI_S_REAL,
    INDX_ARNOLDI_U_IMAG, INDX_ARNOLDI_V_IMAG, INDX_ARNOLDI_W_REAL, INDX_ARNOLDI_S_IMAG;
int NHOMOG_UR = 0, NHOMOG_UI = 0, NHOMOG_VR = 0, NHOMOG_VI = 0, NHOMOG_WR = 0, NHOMOG_WI = 0, NHOMOG_SR = 0,
    NHOMOG_SI = 0;

namespace {

// Free boundary dofs 1..NMH, then the interior ones after the Dirichlet block.
void fill_homogeneous(core::Array<int, 1>& map, int count, int nmh, int nbndry) {
    map.deallocate();
    map.allocate(count);
    for (int i = 1; i <= count; ++i) map(i) = i <= nmh ? i : nbndry + (i - nmh);
}

// One part of the vector: the field array (newest level), its dof list and
// its position list.
struct Part {
    core::Array<double, 2>& field;
    const core::Array<int, 1>& dofs;
    const core::Array<int, 1>& positions;
};

// The parts in vector order; a part without positions has no storage here.
std::array<Part, 8> parts() {
    using namespace floquet;
    return {{
        {UP_G3, INDX_HOMOG_IN_U, INDX_ARNOLDI_U_REAL},
        {VP_G3, INDX_HOMOG_IN_V, INDX_ARNOLDI_V_REAL},
        {WP_IMAG_G3, INDX_HOMOG_IN_W, INDX_ARNOLDI_W_IMAG},
        {SP_G3, INDX_HOMOG_IN_S, INDX_ARNOLDI_S_REAL},
        {UP_IMAG_G3, INDX_HOMOG_IN_U, INDX_ARNOLDI_U_IMAG},
        {VP_IMAG_G3, INDX_HOMOG_IN_V, INDX_ARNOLDI_V_IMAG},
        {WP_G3, INDX_HOMOG_IN_W, INDX_ARNOLDI_W_REAL},
        {SP_IMAG_G3, INDX_HOMOG_IN_S, INDX_ARNOLDI_S_IMAG},
    }};
}

} // namespace

void BUILD_ARNOLDI_MAPS() {
    using parameters::SCALAR_ACTIVE;
    using parameters::WVEL_ACTIVE;
    const int h = mesh::NI * mesh::NELEM;
    NHOMOG_UR = h + mesh::NMH_U;
    NHOMOG_VR = h + mesh::NMH_V;
    NHOMOG_WI = h + mesh::NMH_W;
    NHOMOG_SR = SCALAR_ACTIVE ? h + mesh::NMH_S : 0;
    NHOMOG_UI = WVEL_ACTIVE ? NHOMOG_UR : 0;
    NHOMOG_VI = WVEL_ACTIVE ? NHOMOG_VR : 0;
    NHOMOG_WR = WVEL_ACTIVE ? NHOMOG_WI : 0;
    NHOMOG_SI = WVEL_ACTIVE && SCALAR_ACTIVE ? h + mesh::NMH_S : 0;

    fill_homogeneous(INDX_HOMOG_IN_U, NHOMOG_UR, mesh::NMH_U, mesh::NBNDRY_U);
    fill_homogeneous(INDX_HOMOG_IN_V, NHOMOG_VR, mesh::NMH_V, mesh::NBNDRY_V);
    fill_homogeneous(INDX_HOMOG_IN_W, NHOMOG_WI, mesh::NMH_W, mesh::NBNDRY_W);
    fill_homogeneous(INDX_HOMOG_IN_S, NHOMOG_SR, mesh::NMH_S, mesh::NBNDRY_S);

    int indx = 0;
    auto positions = [&indx](core::Array<int, 1>& map, int count) {
        map.deallocate();
        map.allocate(count);
        for (int i = 1; i <= count; ++i) map(i) = indx + i;
        indx += count;
    };
    positions(INDX_ARNOLDI_U_REAL, NHOMOG_UR);
    positions(INDX_ARNOLDI_V_REAL, NHOMOG_VR);
    positions(INDX_ARNOLDI_W_IMAG, NHOMOG_WI);
    positions(INDX_ARNOLDI_S_REAL, NHOMOG_SR);
    positions(INDX_ARNOLDI_U_IMAG, NHOMOG_UI);
    positions(INDX_ARNOLDI_V_IMAG, NHOMOG_VI);
    positions(INDX_ARNOLDI_W_REAL, NHOMOG_WR);
    positions(INDX_ARNOLDI_S_IMAG, NHOMOG_SI);
}

void FIELD_TO_ARNOLDI(int K, double* X) {
    for (const Part& p : parts()) {
        const long n = p.positions.size();
        for (long i = 1; i <= n; ++i) X[p.positions(i) - 1] = p.field(p.dofs(i), K);
    }
}

void ARNOLDI_TO_FIELD(const double* X, int K) {
    for (const Part& p : parts()) {
        const long n = p.positions.size();
        for (long i = 1; i <= n; ++i) p.field(p.dofs(i), K) = X[p.positions(i) - 1];
    }
}

std::string FIELD_PREFIX(std::string_view PREFIX, int K) {
    return core::rtrim(PREFIX) + "field" + io::INT_TO_STR_LEADING_ZEROS(2, K) + "_";
}

} // namespace arnoldi_stab
