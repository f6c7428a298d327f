#include "normals/normals_support.hpp"

#include <algorithm>
#include <numeric>

#include "operators/nml_vect.hpp"

namespace normals_test {

Numbering number_variable(const char* letter, const std::vector<std::pair<int, int>>& same) {
    mesh::MAKE_BMAP();
    const int nx = mesh::NBNDRY_X;
    std::vector<int> root(static_cast<size_t>(nx) + 1);
    std::iota(root.begin(), root.end(), 0);
    auto find = [&](int a) {
        while (root[a] != a) a = root[a] = root[root[a]];
        return a;
    };
    for (auto [a, b] : same) {
        const int ra = find(a), rb = find(b);
        if (ra != rb) root[std::max(ra, rb)] = std::min(ra, rb);
    }

    const bool hex = mesh::NDIM == 3;
    const int nsides = hex ? 6 : 4;
    const int n = parameters::N;
    std::vector<char> dirichlet(static_cast<size_t>(nx) + 1, 0);
    for (int e = 1; e <= mesh::NELEM; ++e)
        for (int k = 1; k <= nsides; ++k) {
            if (!mesh::THIS_ID(letter, "dirichlet", mesh::BNDRY_ID(mesh::MSH_ELEMS(e).B(k)))) continue;
            for (int j = 1; j <= n; ++j)
                for (int i = 1; i <= (hex ? n : 1); ++i) {
                    const int l = hex ? nml_vect::face_node(k, i, j) : nml_vect::side_node(k, j);
                    dirichlet[find(mesh::GLOBAL_NUMBER(l, e))] = 1;
                }
        }

    // Free numbers first, then Dirichlet ones, each in order of first appearance.
    std::vector<int> number(static_cast<size_t>(nx) + 1, 0);
    int next = 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (int e = 1; e <= mesh::NELEM; ++e)
            for (int l = 1; l <= mesh::NB; ++l) {
                const int r = find(mesh::GLOBAL_NUMBER(l, e));
                if (number[r] == 0 && dirichlet[r] == pass) number[r] = ++next;
            }
    }
    Numbering out;
    out.nbndry = next;
    out.nmh = 0;
    for (int r = 1; r <= nx; ++r)
        if (find(r) == r && !dirichlet[r]) ++out.nmh;
    out.global.allocate(mesh::NPEREL, mesh::NELEM);
    for (int e = 1; e <= mesh::NELEM; ++e) {
        for (int l = 1; l <= mesh::NB; ++l) out.global(l, e) = number[find(mesh::GLOBAL_NUMBER(l, e))];
        for (int l = mesh::NB + 1; l <= mesh::NPEREL; ++l)
            out.global(l, e) = out.nbndry + (e - 1) * mesh::NI + (l - mesh::NB);
    }
    return out;
}

} // namespace normals_test
