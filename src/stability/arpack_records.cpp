// The six saved-state records of the Arnoldi iteration, their byte image and
// the counter reset.
#include <cstring>

#include "stability/arpack.hpp"

namespace arpack {

getv0_record ARPACK_VARS_GETV0;
naitr_record ARPACK_VARS_NAITR;
napps_record ARPACK_VARS_NAPPS;
naupd_record ARPACK_VARS_NAUPD;
naup2_record ARPACK_VARS_NAUP2;
statn_record ARPACK_VARS_STATN;

namespace {

// Moves each field with exactly its width, in the order of the calls.  The
// machine is little-endian, as the image is, so a byte copy suffices.
template <bool Save>
class field_mover {
public:
    explicit field_mover(unsigned char* buf) : buf_(buf) {}
    template <typename T>
    field_mover& operator()(T& field) {
        if constexpr (Save)
            std::memcpy(buf_ + pos_, &field, sizeof(T));
        else
            std::memcpy(&field, buf_ + pos_, sizeof(T));
        pos_ += static_cast<int>(sizeof(T));
        return *this;
    }
    int position() const { return pos_; }

private:
    unsigned char* buf_;
    int pos_ = 0;
};

template <bool Save>
int move_records(unsigned char* buf) {
    field_mover<Save> m(buf);
    auto& g = ARPACK_VARS_GETV0;
    m(g.FIRST)(g.GETV0_FIRST_CALL)(g.ORTH)(g.ISEED)(g.ITER)(g.RNORM0);
    auto& a = ARPACK_VARS_NAITR;
    m(a.NAITR_FIRST_CALL)(a.ORTH1)(a.ORTH2)(a.RSTART)(a.STEP3)(a.STEP4);
    m(a.IERR)(a.IPJ)(a.IRJ)(a.IVJ)(a.ITER)(a.ITRY)(a.J);
    m(a.OVFL)(a.BETAJ)(a.RNORM1)(a.SMLNUM)(a.ULP)(a.UNFL)(a.WNORM);
    auto& p = ARPACK_VARS_NAPPS;
    m(p.NAPPS_FIRST_CALL)(p.OVFL)(p.SMLNUM)(p.ULP)(p.UNFL);
    auto& u = ARPACK_VARS_NAUPD;
    m(u.BOUNDS)(u.IH)(u.IQ)(u.ISHIFT)(u.IUPD)(u.IW)(u.LDH)(u.LDQ)(u.LEVEC)(u.MODE)(u.MXITER)(u.NB)(u.NEV0);
    m(u.NEXT)(u.NP)(u.RITZI)(u.RITZR)(u.RITZ);
    auto& t = ARPACK_VARS_NAUP2;
    m(t.WPRIME)(t.CNORM)(t.GETV0)(t.INITV)(t.UPDATE)(t.USHIFT)(t.KP);
    m(t.IERR)(t.ITER)(t.J)(t.KPLUSP)(t.NCONV)(t.NEVBEF)(t.NEV0)(t.NP0)(t.NPTEMP)(t.NUMCNV);
    m(t.RNORM)(t.TEMP)(t.EPS23);
    auto& s = ARPACK_VARS_STATN;
    m(s.NOPX)(s.NBX)(s.NRORTH)(s.NRSTRT);
    return m.position();
}

} // namespace

void save_records(unsigned char* out) { move_records<true>(out); }

void restore_records(const unsigned char* in) {
    // The mover only reads from the buffer when restoring.
    move_records<false>(const_cast<unsigned char*>(in));
}

void DSTATN() {
    ARPACK_VARS_STATN.NOPX = 0;
    ARPACK_VARS_STATN.NBX = 0;
    ARPACK_VARS_STATN.NRORTH = 0;
    ARPACK_VARS_STATN.NRSTRT = 0;
}

} // namespace arpack
