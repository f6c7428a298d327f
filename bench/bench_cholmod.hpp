// The settings the sparse direct layer factors with (nested dissection, a
// supernodal L L' factor), for benchmarks that make a factor of their own,
// and a view of a lower triangle in compressed columns as the library takes
// it.
#pragma once

#include <cstddef>

#include <cholmod.h>

namespace bench_cholmod {

inline void start_like_the_layer(cholmod_common& cc) {
    cholmod_start(&cc);
    cc.print = 0;
    cc.nmethods = 1;
    cc.method[0].ordering = CHOLMOD_METIS;
    cc.postorder = 1;
    cc.final_asis = 0;
    cc.final_ll = 1;
    cc.final_super = 1;
    cc.supernodal = CHOLMOD_SUPERNODAL;
}

// Column c's rows p[c] .. p[c + 1] - 1 in i (0-based, increasing), values x.
inline cholmod_sparse lower_triangle(int n, int* p, int* i, double* x, std::size_t entries) {
    cholmod_sparse s{};
    s.nrow = s.ncol = static_cast<std::size_t>(n);
    s.nzmax = entries;
    s.p = p;
    s.i = i;
    s.x = x;
    s.stype = -1;
    s.itype = CHOLMOD_INT;
    s.xtype = CHOLMOD_REAL;
    s.dtype = CHOLMOD_DOUBLE;
    s.sorted = 1;
    s.packed = 1;
    return s;
}

} // namespace bench_cholmod
