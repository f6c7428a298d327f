// Pieces the benchmark programs share: a mesh file of a rectangle of
// M x M equal quadrilaterals and a guard that silences standard output.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>

namespace bench_support {

// Boundary tags of the four sides (0: none).
struct SideTags {
    int bottom, right, top, left;
};

// Mesh file text of [X0, X1] x [Y0, Y1] cut into M x M equal elements,
// numbered row by row from the bottom left.
inline std::string box_mesh(int M, double X0, double X1, double Y0, double Y1, SideTags tags) {
    std::ostringstream s;
    s.precision(17);
    s << (M + 1) * (M + 1) << "\n";
    for (int j = 0; j <= M; ++j)
        for (int i = 0; i <= M; ++i)
            s << X0 + (X1 - X0) * i / M << " " << Y0 + (Y1 - Y0) * j / M << " " << j * (M + 1) + i + 1 << "\n";
    s << M * M << "\n";
    int e = 0;
    for (int j = 0; j < M; ++j)
        for (int i = 0; i < M; ++i) {
            const int v1 = j * (M + 1) + i + 1, v2 = v1 + 1, v4 = v1 + M + 1, v3 = v4 + 1;
            s << ++e << " " << v1 << " " << v2 << " " << v3 << " " << v4 << " " << (j == 0 ? tags.bottom : 0) << " "
              << (i == M - 1 ? tags.right : 0) << " " << (j == M - 1 ? tags.top : 0) << " "
              << (i == 0 ? tags.left : 0) << " 1\n";
        }
    return s.str();
}

// Standard output goes to /dev/null while it lives.
class Quiet {
public:
    Quiet() : saved_(dup(1)), null_(open("/dev/null", O_WRONLY)) {
        std::fflush(stdout);
        dup2(null_, 1);
    }
    ~Quiet() {
        std::fflush(stdout);
        dup2(saved_, 1);
        close(null_);
        close(saved_);
    }
    Quiet(const Quiet&) = delete;
    Quiet& operator=(const Quiet&) = delete;

private:
    int saved_, null_;
};

} // namespace bench_support
