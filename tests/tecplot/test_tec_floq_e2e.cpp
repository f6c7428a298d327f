// TEC_FLOQ through the program: a perturbation field of known shape is
// written into a restart file, loaded after INIT, and the 3D view is read
// back (binary by the independent reader, text by a reader of the brick
// lines) and checked at every point against base + mode x exp(i phase).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/e2e.hpp"
#include "tecplot/tecplot_support.hpp"

namespace {

using tec_test::TecFile;
constexpr double TWO_PI = 6.283185307179586;
const std::string PROMPT = "   Enter command: > ";

const std::string CHANNEL =
    "9\n0.0 0.0 1\n1.0 0.0 2\n2.0 0.0 3\n0.0 0.5 4\n1.0 0.5 5\n2.0 0.5 6\n0.0 1.0 7\n1.0 1.0 8\n2.0 1.0 9\n4\n"
    "1 1 2 5 4 1 0 0 1 1\n2 2 3 6 5 1 1 0 0 1\n3 4 5 8 7 0 0 1 1 1\n4 5 6 9 8 0 1 1 0 1\n";
// The same channel with the bottom side on the axis (tag 0).
const std::string PIPE =
    "9\n0.0 0.0 1\n1.0 0.0 2\n2.0 0.0 3\n0.0 0.5 4\n1.0 0.5 5\n2.0 0.5 6\n0.0 1.0 7\n1.0 1.0 8\n2.0 1.0 9\n4\n"
    "1 1 2 5 4 0 0 0 1 1\n2 2 3 6 5 0 1 0 0 1\n3 4 5 8 7 0 0 1 1 1\n4 5 6 9 8 0 1 1 0 1\n";
constexpr int NX = 81;   // geometry nodes of the 2 x 2 channel at N = 5

// A case whose velocity is (u, v, w) on its boundary (tag 1) and at INIT.
void write_case(const e2e::CaseDir& dir, const std::string& mesh, const std::string& u, const std::string& v,
                const std::string& w) {
    dir.write("case.msh", mesh);
    dir.write("tarno.cfg", "mesh_file case.msh\nbtag 1 vel 1 '" + u + "' '" + v + "' '" + w +
                               "'\nbtag 1 p 1 0.0\ngvar_init_field '" + u + "' '" + v + "' '" + w + "' '0'\n");
}

// The output of every command after the first `skip`, one block of lines each.
std::vector<std::vector<std::string>> command_outputs(const e2e::RunResult& r, size_t skip) {
    std::vector<std::vector<std::string>> blocks;
    size_t pos = r.out.find(PROMPT);
    while (pos != std::string::npos) {
        const size_t start = pos + PROMPT.size();
        const size_t next = r.out.find(PROMPT, start);
        auto lines = tec_test::split_lines(r.out.substr(start, next == std::string::npos ? std::string::npos
                                                                                        : next - start));
        if (!lines.empty() && lines.back() == " ") lines.pop_back();
        blocks.push_back(lines);
        pos = next;
    }
    if (blocks.size() < skip) return {};
    return {blocks.begin() + static_cast<long>(skip), blocks.end()};
}

// ---- restart file of a perturbation field with given values ------------------------
// Walks the tagged restart file record by record and replaces the values of
// u, v and w at every history level by u(x, y), v(x, y), w(x, y) at the
// element nodes, using the coordinate records of the same file.  A record
// of imaginary values (the w of a run without WVEL) takes w.
using Shape = std::function<double(double, double)>;
std::string reshaped_restart(const std::string& bytes, const Shape& u, const Shape& v, const Shape& w) {
    std::string b = bytes;
    struct Rec { int var, type; size_t at; long L; };
    std::vector<Rec> recs;
    size_t at = 10;
    auto i32 = [&]() { int32_t x; std::memcpy(&x, &b[at], 4); at += 4; return x; };
    const int nfields = i32();
    for (int f = 0; f < nfields; ++f) {
        const int id = i32();
        if (id == 0) {
            const int which = i32();
            at += which <= 2 ? 8 : 4;
            continue;
        }
        const int var = i32(), type = i32();
        i32();   // level
        i32();   // plane
        const long L = i32();
        recs.push_back({var, type, at, L});
        at += static_cast<size_t>(L) * (type == 2 ? 16 : 8);
    }
    EXPECT_EQ(at, b.size());
    auto values = [&](int var) {
        std::vector<double> d;
        for (const Rec& r : recs)
            if (r.var == var) {
                d.resize(static_cast<size_t>(r.L));
                std::memcpy(d.data(), &b[r.at], d.size() * 8);
            }
        return d;
    };
    const std::vector<double> X = values(5), Y = values(6);
    EXPECT_FALSE(X.empty());
    for (const Rec& r : recs) {
        if (r.var > 2) continue;
        const Shape& f = r.var == 0 ? u : r.var == 1 ? v : w;
        EXPECT_NE(r.type, 2);
        for (long i = 0; i < r.L; ++i) {
            const double val = f(X[static_cast<size_t>(i)], Y[static_cast<size_t>(i)]);
            std::memcpy(&b[r.at + static_cast<size_t>(i) * 8], &val, 8);
        }
    }
    return b;
}

// ---- the text form, read from its layout -------------------------------------------
struct TextFile {
    std::vector<std::string> lines;
    TecFile t;
};
TextFile read_floq_text(const std::string& path) {
    TextFile r;
    r.lines = tec_test::split_lines(tec_test::slurp(path));
    TecFile& t = r.t;
    const auto& L = r.lines;
    if (L.size() < 4) { ADD_FAILURE() << "short file " << path; return r; }
    EXPECT_EQ(L[0], " TITLE = \"Tarno 3D Floquet mode reconstruction\"");
    std::sscanf(L[2].c_str(), " ZONE N=%d, E=%d", &t.npoints, &t.ncells);
    EXPECT_EQ(L[2], " ZONE N=" + std::to_string(t.npoints) + ", E=" + std::to_string(t.ncells) +
                        ", DATAPACKING=BLOCK, ZONETYPE=FEBRICK");
    const size_t per_block = static_cast<size_t>((t.npoints + 99) / 100);
    EXPECT_EQ(L.size(), 3 + 9 * per_block + 1 + 2 * static_cast<size_t>(t.ncells));
    size_t li = 3;
    for (int v = 0; v < 9; ++v) {
        std::vector<float> blk;
        for (size_t k = 0; k < per_block && li < L.size(); ++k, ++li) {
            const std::string& l = L[li];
            EXPECT_EQ(l.size(), 20u * static_cast<size_t>(std::min(100, t.npoints - static_cast<int>(blk.size()))));
            for (size_t q = 0; q + 20 <= l.size(); q += 20) blk.push_back(std::stof(l.substr(q, 20)));
        }
        t.blocks.push_back(std::move(blk));
    }
    EXPECT_EQ(L.at(li++), "");
    for (int c = 0; c < t.ncells && li + 1 < L.size(); ++c, li += 2) {
        EXPECT_EQ(L[li].size(), 72u);
        EXPECT_EQ(L[li + 1].size(), 24u);
        std::vector<int> cell;
        for (const std::string* l : {&L[li], &L[li + 1]})
            for (size_t q = 0; q + 12 <= l->size(); q += 12) cell.push_back(std::stoi(l->substr(q, 12)));
        t.cells.push_back(cell);
    }
    return r;
}

// ---- the exact mode --------------------------------------------------------------------
// u = x^3, v = 0 and w = i 3x^2 / beta: divergence-free for exp(+i beta z).
constexpr double BETA = 1.5;
double mode_u(double x, double) { return x * x * x; }
double zero(double, double) { return 0.0; }
double mode_w_imag(double x, double) { return 3 * x * x / BETA; }

// The phase that plane p (0-based here) carries: pass p - 1 used the phase
// of plane p - 1; plane 0 repeats the last plane.
double phase_of_plane(int p, int n) { return TWO_PI * ((p == 0 ? n : p) - 1) / n; }

class FloqMode : public testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new e2e::CaseDir;
        write_case(*dir_, CHANNEL, "0.0", "0.0", "0.0");
        const auto first = dir_->run("pert 1.5\ninit\nsave -k 1 -m -f shape.dat\nexit\n");
        ASSERT_EQ(first.status, 0) << first.err;
        dir_->write("mode.dat", reshaped_restart(dir_->read("shape.dat"), mode_u, zero, mode_w_imag));
        run_ = new e2e::RunResult(dir_->run(
            "pert 1.5\ninit\nload -k 1 -f mode.dat\ntec_floq -n 12 -t\ntec_floq -n 12\nexit\n"));
    }
    static void TearDownTestSuite() {
        delete run_;
        delete dir_;
    }
    static std::string path(const std::string& name) { return (dir_->path() / name).string(); }
    static e2e::CaseDir* dir_;
    static e2e::RunResult* run_;
};
e2e::CaseDir* FloqMode::dir_ = nullptr;
e2e::RunResult* FloqMode::run_ = nullptr;

// Velocity and vorticity at every point of every plane against the exact
// reconstruction; the velocity is divergence-free and the vorticity its
// curl by central differences across the planes.
TEST_F(FloqMode, ValuesAtEveryPointAreTheExactMode) {
    ASSERT_EQ(run_->status, 0) << run_->err;
    const auto out = command_outputs(*run_, 3);
    ASSERT_GE(out.size(), 2u) << run_->out;
    EXPECT_EQ(out[0], (std::vector<std::string>{
                          "     Creating Tecplot data file:",
                          "     Writing 3D Floquet reconstruction to Tecplot file \"tec_floq3d.dat\"..."}));
    const TextFile text = read_floq_text(path("tec_floq3d.dat"));
    const TecFile& t = text.t;
    EXPECT_EQ(text.lines[1], " VARIABLES = \"X\", \"Y\", \"Z\", \"U\", \"V\", \"W\", \"vort_yz_plane\", "
                             "\"vort_xz_plane\", \"vort_xy_plane\"");
    const int n = 12;
    ASSERT_EQ(t.npoints, (n + 1) * NX);
    ASSERT_EQ(t.blocks.size(), 9u);
    const double dz = TWO_PI / BETA / n;
    auto at = [&](int var, int p, int g) { return static_cast<double>(t.blocks[var][static_cast<size_t>(p * NX + g)]); };
    for (int p = 0; p <= n; ++p) {
        const double phi = phase_of_plane(p, n), c = std::cos(phi), s = std::sin(phi);
        for (int g = 0; g < NX; ++g) {
            const double x = at(0, p, g);
            EXPECT_EQ(at(0, p, g), at(0, 0, g));
            EXPECT_EQ(at(1, p, g), at(1, 0, g));
            EXPECT_EQ(t.blocks[2][static_cast<size_t>(p * NX + g)], static_cast<float>(p * dz)) << "plane " << p;
            const double tol = 2e-6 * 8;
            ASSERT_NEAR(at(3, p, g), x * x * x * c, tol) << "u, plane " << p << " point " << g;
            ASSERT_NEAR(at(4, p, g), 0.0, tol);
            ASSERT_NEAR(at(5, p, g), -(3 * x * x / BETA) * s, tol) << "w, plane " << p << " point " << g;
            ASSERT_NEAR(at(6, p, g), 0.0, 1e-4);
            ASSERT_NEAR(at(7, p, g), (6 * x / BETA - BETA * x * x * x) * s, 1e-4) << "vorticity y, plane " << p;
            ASSERT_NEAR(at(8, p, g), 0.0, 1e-4);
            if (p == 0 || p == n) continue;
            // Central differences across planes: du/dx + dw/dz and the y
            // vorticity du/dz - dw/dx, to the differences' O(dz^2).
            const double dwdz = (at(5, p + 1, g) - at(5, p - 1, g)) / (2 * dz);
            const double dudz = (at(3, p + 1, g) - at(3, p - 1, g)) / (2 * dz);
            const double dudx = 3 * x * x * c, dwdx = -(6 * x / BETA) * s;
            const double fd_tol = 0.05 * BETA * (x * x * x + 3 * x * x / BETA) + 1e-5;
            EXPECT_NEAR(dudx + dwdz, 0.0, 0.05 * 3 * x * x + 1e-5) << "divergence, plane " << p;
            EXPECT_NEAR(at(7, p, g), dudz - dwdx, fd_tol) << "curl, plane " << p;
        }
    }
    // Plane 1 repeats the last plane bit for bit in the six fields.
    for (int v = 3; v < 9; ++v)
        for (int g = 0; g < NX; ++g) {
            const float a = t.blocks[v][static_cast<size_t>(g)], b = t.blocks[v][static_cast<size_t>(n * NX + g)];
            EXPECT_EQ(std::memcmp(&a, &b, 4), 0) << "variable " << v << " point " << g;
        }
}

// The binary file: its bytes item by item by the independent reader, the
// same values as the text file, and every brick.
TEST_F(FloqMode, BinaryLayoutAndBricks) {
    ASSERT_EQ(run_->status, 0) << run_->err;
    const std::string bytes = tec_test::slurp(path("tec_floq3d.plt"));
    const unsigned char head[12] = {0x23, 0x21, 0x54, 0x44, 0x56, 0x31, 0x30, 0x32, 0x01, 0x00, 0x00, 0x00};
    ASSERT_GE(bytes.size(), 12u);
    EXPECT_EQ(std::memcmp(bytes.data(), head, 12), 0);
    const TecFile b = tec_test::read_binary(path("tec_floq3d.plt"));
    const int n = 12, nelem = 4;
    EXPECT_EQ(b.title, "Tarno 3D Floquet mode reconstruction");
    EXPECT_EQ(b.names, (std::vector<std::string>{"X", "Y", "Z", "U", "V", "W", "vort_yz_plane", "vort_xz_plane",
                                                 "vort_xy_plane"}));
    EXPECT_EQ(b.zone_type, 5);
    ASSERT_EQ(b.npoints, (n + 1) * NX);
    ASSERT_EQ(b.ncells, 16 * n * nelem);
    EXPECT_EQ(bytes.size(), 520u + 36u * static_cast<size_t>(b.npoints) + 32u * static_cast<size_t>(b.ncells));
    const TextFile text = read_floq_text(path("tec_floq3d.dat"));
    EXPECT_EQ(b.blocks, text.t.blocks);
    EXPECT_EQ(b.cells, text.t.cells);
    // Last 32 bytes: the corners of the last brick.
    int32_t last[8];
    std::memcpy(last, bytes.data() + bytes.size() - 32, 32);
    EXPECT_EQ(std::vector<int>(last, last + 8), b.cells.back());
    // Every brick: corners 1..4 a sub-cell of one plane with positive area,
    // 5..8 the same one plane up; the stack of a sub-cell is consecutive.
    const auto& X = b.blocks[0];
    const auto& Y = b.blocks[1];
    bool orientation = false;
    for (int k = 0; k < b.ncells; ++k) {
        const auto& c = b.cells[static_cast<size_t>(k)];
        const int R = k % n;   // layer, 0-based
        double area = 0;
        for (int q = 0; q < 4; ++q) {
            ASSERT_GE(c[q], R * NX + 1);
            ASSERT_LE(c[q], (R + 1) * NX);
            ASSERT_EQ(c[q + 4], c[q] + NX);
            const size_t i = static_cast<size_t>(c[q] - 1), j = static_cast<size_t>(c[(q + 1) % 4] - 1);
            area += X[i] * Y[j] - X[j] * Y[i];
        }
        // One orientation for every sub-cell.
        EXPECT_GT(std::fabs(area), 1e-4) << "brick " << k + 1;
        if (k > 0) { EXPECT_EQ(area > 0, orientation) << "brick " << k + 1; }
        orientation = area > 0;
        if (R > 0) {
            const auto& below = b.cells[static_cast<size_t>(k - 1)];
            for (int q = 0; q < 8; ++q) ASSERT_EQ(c[q], below[q] + NX);
        }
    }
    // Brick 1: the first sub-cell of the element at the origin, corner 1
    // at the origin and corner 3 diagonally across.
    const auto& c1 = b.cells[0];
    auto x_of = [&](int point) { return X[static_cast<size_t>(point - 1)]; };
    auto y_of = [&](int point) { return Y[static_cast<size_t>(point - 1)]; };
    EXPECT_EQ(x_of(c1[0]), 0.0f);
    EXPECT_EQ(y_of(c1[0]), 0.0f);
    EXPECT_GT(x_of(c1[2]), 0.0f);
    EXPECT_GT(y_of(c1[2]), 0.0f);
    EXPECT_LT(x_of(c1[2]), 0.5f);
    EXPECT_LT(y_of(c1[2]), 0.25f);
    EXPECT_EQ(x_of(c1[1]) == 0.0f, y_of(c1[3]) == 0.0f);
    EXPECT_NE(x_of(c1[1]) == 0.0f, x_of(c1[3]) == 0.0f);
}

// Messages, the refusals, field and plane limits, names and the fallback.
TEST(TecFloq, MessagesNamesAndRefusals) {
    e2e::CaseDir dir;
    write_case(dir, CHANNEL, "0.0", "0.0", "0.0");
    std::filesystem::create_directory(dir.path() / "x.plt");
    // Every name of the fallback chain of d/y.plt is a folder.
    std::string chain = "y.plt";
    for (int k = 0; k < 5; ++k, chain = "ioerr_" + chain) std::filesystem::create_directories(dir.path() / "d" / chain);
    const auto r = dir.run(
        "tec_floq\npert 1.5 3\ntec_floq\ninit\n"
        "tec_floq -k 1 -n 0 -f k0.plt\ntec_floq -k 3 -n 1 -f k3.plt\n"
        "tec_floq -s\ntec_floq -s\ntec_floq -k 2 -s\ntec_floq -f flow -s\ntec_floq -s -t\n"
        "tec_floq -t -f RUN.PLT\ntec_floq -t -f run.Plt\ntec_floq -t -f ab\n"
        "tec_floq -f x.plt\ntec_floq -f d/y.plt\ntec_floq -f nodir/z.plt\ntec_floq -n 1 -f after.plt\n"
        "tec_floq -k 0 -f zero.plt\nexit\n");
    ASSERT_EQ(r.status, 3) << r.err;
    const auto out = command_outputs(r, 0);
    ASSERT_GE(out.size(), 18u) << r.out;
    const std::vector<std::string> refused = {
        "     Error! \"TEC_FLOQ\" requires an initialized Floquet mode:",
        "            Call \"PERT\" and \"INIT\" prior to calling \"TEC_FLOQ\"."};
    EXPECT_EQ(out[0], refused);
    EXPECT_EQ(out[2], refused);
    EXPECT_FALSE(dir.exists("tec_floq3d.plt"));
    // Field 1 (wavelength 2 pi / 1.5), -n 0 one interval.
    const TecFile k0 = tec_test::read_binary((dir.path() / "k0.plt").string());
    ASSERT_EQ(k0.npoints, 2 * NX);
    EXPECT_FLOAT_EQ(k0.blocks[2].back(), static_cast<float>(TWO_PI / 1.5));
    // -k 3 with two fields, and -k 0 (the base flow is no Floquet mode), are refused.
    EXPECT_EQ(out[5], (std::vector<std::string>{"     Error! No perturbation field 3: this run has perturbation "
                                                "fields 1 to 2. \"TEC_FLOQ\" command ignored."}));
    EXPECT_FALSE(dir.exists("k3.plt"));
    EXPECT_NE(r.out.find("     Error! Invalid field number 0 (perturbation fields are numbered from 1). "
                         "\"TEC_FLOQ\" command ignored."),
              std::string::npos);
    EXPECT_FALSE(dir.exists("zero.plt"));
    // One counter per field: field 2 starts again at 1.
    const char* names[] = {"tec_floq3d_0001.plt", "tec_floq3d_0002.plt", "tec_floq3d_0001.plt", "flow_0003",
                           "tec_floq3d_0004.dat", "RUN.dat", "run.Plt.dat", "ab.dat"};
    for (size_t k = 0; k < 8; ++k) {
        EXPECT_EQ(out[6 + k].at(1), std::string("     Writing 3D Floquet reconstruction to Tecplot file \"") +
                                        names[k] + "\"...");
        EXPECT_TRUE(dir.exists(names[k])) << names[k];
    }
    // A name that cannot be replaced: written under the fallback name.
    EXPECT_EQ(out[14], (std::vector<std::string>{
                           "     Creating Tecplot data file:", "  Warning: File \"x.plt\" cannot be replaced.",
                           "           Attempting to use filename \"ioerr_x.plt\"...",
                           "     Writing 3D Floquet reconstruction to Tecplot file \"ioerr_x.plt\"..."}));
    EXPECT_EQ(tec_test::read_binary((dir.path() / "ioerr_x.plt").string()).npoints, 17 * NX);
    // No name of the chain can be written: five attempts, each with one more
    // "ioerr_" before the base name in the name's folder, one error line, and
    // the run goes on.
    const auto& blocked = out[15];
    ASSERT_EQ(blocked.size(), 1u + 2 * 4 + 1);
    EXPECT_EQ(blocked[8], "           Attempting to use filename \"d/ioerr_ioerr_ioerr_ioerr_y.plt\"...");
    EXPECT_EQ(blocked.back(),
              "     Error! Error opening file \"d/ioerr_ioerr_ioerr_ioerr_y.plt\". No Tecplot data file written.");
    // A folder that does not exist: the file goes to the working folder.
    EXPECT_EQ(out[16], (std::vector<std::string>{
                           "     Creating Tecplot data file:", "  Warning: File \"nodir/z.plt\" cannot be replaced.",
                           "           Attempting to use filename \"ioerr_z.plt\"...",
                           "     Writing 3D Floquet reconstruction to Tecplot file \"ioerr_z.plt\"..."}));
    EXPECT_EQ(tec_test::read_binary((dir.path() / "ioerr_z.plt").string()).npoints, 17 * NX);
    EXPECT_FALSE(dir.exists("nodir"));
    EXPECT_TRUE(dir.exists("after.plt"));
}

TEST(TecFloq, WavenumberZeroAndMalformedNumbers) {
    e2e::CaseDir dir;
    write_case(dir, CHANNEL, "0.0", "0.0", "0.0");
    const auto r = dir.run("pert 0 2\ninit\ntec_floq\ntec_floq -k 2 -n 2 -f two.plt\nexit\n");
    ASSERT_EQ(r.status, 3) << r.err;
    const auto out = command_outputs(r, 2);
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(out[0], (std::vector<std::string>{
                          "     Creating Tecplot data file:",
                          "     Error! Perturbation field 1 has wavenumber 0: no spanwise wavelength to reconstruct."}));
    EXPECT_FALSE(dir.exists("tec_floq3d.plt"));
    EXPECT_TRUE(dir.exists("two.plt"));
    for (const char* bad : {"tec_floq -n abc\n", "tec_floq -a 1.x\n", "tec_floq -k 99999999999\n"}) {
        const auto m = dir.run(std::string("pert 1\ninit\n") + bad + "exit\n");
        EXPECT_EQ(m.status, 1) << bad << m.out;
    }
    // A plane count whose grid no 32-bit count holds is refused before anything is sized.
    const auto big = dir.run("pert 1\ninit\ntec_floq -n 2000000000\ntec_floq -n 1 -f ok.plt\nexit\n");
    ASSERT_EQ(big.status, 3) << big.err;
    const auto bo = command_outputs(big, 2);
    ASSERT_GE(bo.size(), 1u);
    EXPECT_EQ(bo[0].back(), "     Error! 2000000000 planes per wavelength give more points or bricks than a "
                            "Tecplot file holds. No file written.");
    EXPECT_TRUE(dir.exists("ok.plt"));
}

// Solid-body swirl w = 2 r about the axis (bottom side) with -a 0: axial
// vorticity 4 everywhere, the axis included; Cartesian (V, W) = (-2 Z, 2 Y)
// on every plane for wavenumber 3.
TEST(TecFloq, AxisymmetricSolidBodySwirl) {
    e2e::CaseDir dir;
    write_case(dir, PIPE, "0.0", "0.0", "2*y");
    const auto r = dir.run("axi\nwvel\npert 3\ninit\ntec_floq -a 0 -n 8 -t -f cyl.plt\n"
                           "tec_floq -a 0 -n 8 -t -ca -f cart.plt\nexit\n");
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    const TextFile cyl = read_floq_text((dir.path() / "cyl.dat").string());
    EXPECT_EQ(cyl.lines[1], " VARIABLES = \"X\", \"Y\", \"Z\", \"U_z\", \"U_r\", \"U_theta\", \"vort_r_theta_plane\", "
                            "\"vort_z_theta_plane\", \"vort_zr_plane\"");
    const TextFile cart = read_floq_text((dir.path() / "cart.dat").string());
    EXPECT_EQ(cart.lines[1], " VARIABLES = \"X\", \"Y\", \"Z\", \"U\", \"V\", \"W\", \"vort_r_theta_plane\", "
                             "\"vort_z_theta_plane\", \"vort_zr_plane\"");
    const int n = 8;
    ASSERT_EQ(cyl.t.npoints, (n + 1) * NX);
    ASSERT_EQ(cart.t.npoints, (n + 1) * NX);
    for (int p = 0; p <= n; ++p)
        for (int g = 0; g < NX; ++g) {
            const size_t i = static_cast<size_t>(p * NX + g);
            const double r0 = cyl.t.blocks[1][static_cast<size_t>(g)];
            const double az = (TWO_PI / 3) * p / n;
            EXPECT_NEAR(cyl.t.blocks[1][i], r0 * std::cos(az), 1e-6);
            EXPECT_NEAR(cyl.t.blocks[2][i], r0 * std::sin(az), 1e-6);
            EXPECT_NEAR(cyl.t.blocks[5][i], 2 * r0, 1e-6);
            for (const TextFile* f : {&cyl, &cart}) {
                EXPECT_NEAR(f->t.blocks[6][i], 4.0, 1e-5) << "plane " << p << " radius " << r0;
                EXPECT_NEAR(f->t.blocks[7][i], 0.0, 1e-5);
                EXPECT_NEAR(f->t.blocks[8][i], 0.0, 1e-5);
            }
            EXPECT_NEAR(cart.t.blocks[4][i], -2 * cart.t.blocks[2][i], 1e-5) << "plane " << p;
            EXPECT_NEAR(cart.t.blocks[5][i], 2 * cart.t.blocks[1][i], 1e-5) << "plane " << p;
        }
}

} // namespace
