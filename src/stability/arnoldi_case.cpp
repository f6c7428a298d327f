// The case of a field's Arnoldi iteration: what defines its operator and its
// iteration, recorded in the checkpoint file and compared before a stored
// iteration is resumed.
#include <bit>
#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

#include "core/parameters.hpp"
#include "mesh/mesh.hpp"
#include "stability/arnoldi_stab.hpp"

namespace arnoldi_stab {

// CURRENT_CASE reads KIND, NSTEPS, BASE_FIXED and BASE_CHECKSUM from here, so they must describe
// the operator before it is called.
OperatorCase OPERATOR_CASE;
// The case that emit_state writes into each checkpoint; a successful load replaces it with the
// expected case plus the file's FINISHED.
CaseIdentity CASE;

namespace {

// The shortest text that reads back as the same double.
std::string shortest(double x) {
    // The shortest form of a double takes at most 24 characters, as in -2.2250738585072014e-308,
    // so the conversion cannot run out of room.
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, x);
    return std::string(buf, r.ptr);
}

std::string kind_name(int kind) {
    switch (kind) {
    case 1: return "forward steps (LSA, SVD)";
    case 2: return "forward and adjoint steps (TG)";
    default: return "steps run by the user";
    }
}

std::string on_off(bool b) { return b ? "on" : "off"; }

} // namespace

// Settings that have no effect in this run are recorded as zero or left at their initial values,
// so changing an unused one does not turn a stored iteration into another case. FINISHED is not
// set here: it belongs to the iteration's progress.
CaseIdentity CURRENT_CASE(int K, int NEV, int NCV, double TOL) {
    using namespace parameters;
    CaseIdentity c;
    c.KIND = OPERATOR_CASE.KIND;
    c.FIELD = K;
    c.NSTEPS = OPERATOR_CASE.NSTEPS;
    // The rotating frame counts only with a frozen, non-axisymmetric base; the flag and the three
    // frame values below follow this one condition.
    const bool rotate = ROTATE_ACTIVE && FREEZE_BASE && !AXISYMMETRIC;
    c.FLAGS = (WVEL_ACTIVE ? CASE_WVEL : 0) | (SCALAR_ACTIVE ? CASE_SCALAR : 0) |
              (AXISYMMETRIC ? CASE_AXISYMMETRIC : 0) | (FREEZE_BASE ? CASE_FREEZE : 0) |
              (RECON_VEL_ACTIVE ? CASE_RECON_VEL : 0) | (RECON_SCALAR_ACTIVE ? CASE_RECON_SCALAR : 0) |
              (rotate ? CASE_ROTATE : 0);
    c.ORDER_VELOCITY = ORDER_VELOCITY;
    c.ORDER_SCALAR = SCALAR_ACTIVE ? ORDER_SCALAR : 0;
    c.NEV = NEV;
    c.NCV = NCV;
    c.NELEM = mesh::NELEM;
    c.N = parameters::N;
    c.N_ARNOLDI = N_ARNOLDI;
    // FLOQ_MODES counts from 1; a field without an entry gets wavenumber 0.
    c.WAVENUMBER = K >= 1 && K <= FLOQ_MODES.size() ? FLOQ_MODES(K) : 0.0;
    c.RKV = RKV;
    c.DT = DT;
    c.TOL = TOL;
    c.SCALAR_DIFF = SCALAR_ACTIVE ? SCALAR_DIFF : 0.0;
    if (rotate) {
        c.ROTATE_OMEGA = ROTATE_OMEGA;
        c.ROTATE_X0 = ROTATE_X0;
        c.ROTATE_Y0 = ROTATE_Y0;
    }
    // A base that is not fixed records 0, whatever checksum is left over.
    c.BASE_CHECKSUM = OPERATOR_CASE.BASE_FIXED ? OPERATOR_CASE.BASE_CHECKSUM : 0;
    return c;
}

// An empty result means the same case. load_from calls this before it judges the file's length, so
// a changed NCV, say, is reported by name and not as a wrong size.
std::string CASE_DIFFERENCES(const CaseIdentity& stored, const CaseIdentity& here) {
    std::vector<std::string> d;
    auto integer = [&d](const char* what, long long there, long long now) {
        if (there != now) d.push_back(std::string(what) + " " + std::to_string(there) + " there, " +
                                      std::to_string(now) + " here");
    };
    // By this test 0.0 and -0.0 differ, while a NaN equals itself.
    auto real = [&d](const char* what, double there, double now) {
        // Bit for bit: the operator was built from exactly these numbers.
        if (std::bit_cast<std::uint64_t>(there) != std::bit_cast<std::uint64_t>(now))
            d.push_back(std::string(what) + " " + shortest(there) + " there, " + shortest(now) + " here");
    };
    // A bit is compared only if it has its own call below; a new CASE_ flag without one would go
    // unnoticed.
    auto flag = [&d, &stored, &here](const char* what, int bit) {
        const bool there = (stored.FLAGS & bit) != 0, now = (here.FLAGS & bit) != 0;
        if (there != now) d.push_back(std::string(what) + " " + on_off(there) + " there, " + on_off(now) + " here");
    };
    // A kind of 0 on either side matches any other.
    if (stored.KIND != 0 && here.KIND != 0 && stored.KIND != here.KIND)
        d.push_back("operator of " + kind_name(stored.KIND) + " there, of " + kind_name(here.KIND) + " here");
    integer("perturbation field", stored.FIELD, here.FIELD);
    real("wavenumber", stored.WAVENUMBER, here.WAVENUMBER);
    flag("WVEL", CASE_WVEL);
    flag("scalar", CASE_SCALAR);
    flag("AXI", CASE_AXISYMMETRIC);
    flag("FREEZE", CASE_FREEZE);
    flag("reconstructed base velocity", CASE_RECON_VEL);
    flag("reconstructed base scalar", CASE_RECON_SCALAR);
    flag("rotating frame", CASE_ROTATE);
    real("RKV", stored.RKV, here.RKV);
    real("DT", stored.DT, here.DT);
    integer("ORDER (velocity)", stored.ORDER_VELOCITY, here.ORDER_VELOCITY);
    integer("ORDER (scalar)", stored.ORDER_SCALAR, here.ORDER_SCALAR);
    if (stored.NSTEPS != 0 && here.NSTEPS != 0) integer("Nsteps", stored.NSTEPS, here.NSTEPS);
    integer("NEV", stored.NEV, here.NEV);
    integer("NCV", stored.NCV, here.NCV);
    real("tolerance", stored.TOL, here.TOL);
    integer("elements", stored.NELEM, here.NELEM);
    integer("N", stored.N, here.N);
    integer("Arnoldi vector length", stored.N_ARNOLDI, here.N_ARNOLDI);
    real("scalar diffusivity", stored.SCALAR_DIFF, here.SCALAR_DIFF);
    real("frame angular velocity", stored.ROTATE_OMEGA, here.ROTATE_OMEGA);
    real("frame centre x", stored.ROTATE_X0, here.ROTATE_X0);
    real("frame centre y", stored.ROTATE_Y0, here.ROTATE_Y0);
    // Here 0 is no wildcard: a fixed base against one that is not fixed counts as a difference.
    if (stored.BASE_CHECKSUM != here.BASE_CHECKSUM) d.push_back("another base flow");
    std::string joined;
    // Two entries join as "DT 0.01 there, 0.02 here, NEV 4 there, 6 here".
    for (const std::string& s : d) joined += (joined.empty() ? "" : ", ") + s;
    return joined;
}

} // namespace arnoldi_stab
