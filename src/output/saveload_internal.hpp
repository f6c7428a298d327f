// The restart reader's staged data, shared by its passes and its mapping.
#pragma once

#include <string>
#include <vector>

#include "core/array.hpp"
#include "output/saveload.hpp"

namespace saveload::detail {

// The numbered name of field's next restart file (either layout): "_nnnn"
// before the extension, the field's save counter used up (the counter table
// is created, or grown, on first use).
std::string NUMBERED_SAVE_NAME(const std::string& name, int field);

// The five header integers of a staged data record, as read.
struct STAGED_FIELD {
    int WHICHVAR = 0, VARTYPE = 0, VARTIME = 0, VARPLANE = 0, VARARRAYLENGTH = 0;
};

// One load after the file has been read: the settings of the call and every
// data record, scaled, one column per record (at least NEL_NODES rows; rows
// past the record's length are 0), in file order.
struct LOAD_STATE {
    int FLOQ_MODE = 0;
    bool REPLACE = true;
    int MAXFOURIER_MODE = 1;
    int LOADVER = 2;
    int SAVED_NELEM = 0;
    int SAVED_NQDPTS = 0;
    int REINTERPOLATE = 0;  // 0 none, 1 element order, 2 onto the current mesh
    PHYS_REINTERP_PLAN PLAN;  // mode 2: the current nodes located in the stored mesh
    std::vector<STAGED_FIELD> REAL_FIELDS, CMPLX_FIELDS;
    std::vector<core::Array<double, 1>> VECTORS_REAL64;
    std::vector<core::Array<cplx, 1>> VECTORS_CMPLX64;
};

// Whether the run's histories can take every staged field: the arrays the
// target preparation keeps must not be longer (base flow) or of another
// shape (Fourier modes) than the run's numbering, and every perturbation
// target must exist with the rows and the column it is written at.
bool TARGETS_FIT(const LOAD_STATE& S);

// Gives missing (and too short base-flow) histories zero-filled storage.
void PREPARE_TARGET_FIELDS(const LOAD_STATE& S);

// Brings every staged field onto the current element order and maps it onto
// its history, real fields first, then complex ones.
void MAP_STAGED_FIELDS(LOAD_STATE& S);

} // namespace saveload::detail
