// The particle restart file: its byte layout read back by a reader written
// here from the layout alone, the numbered names, a saved and reloaded run
// that continues bit for bit like one that never stopped, the load report,
// and refusals of foreign, damaged and mismatching files that leave the
// tracker exactly as it was.
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>

#include "output/ptcl_restart.hpp"
#include "particles/ptcl_step.hpp"
#include "particles_support.hpp"
#include "timeint/ti_vect.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ptcl_test;
using namespace ptcl_tracking_data;
using ptcl_tracking::PTCL_RESTART_HEADER;

std::string quiet(const std::function<void()>& f) {
    testing::internal::CaptureStdout();
    f();
    core::out_flush();
    return testing::internal::GetCapturedStdout();
}

geometry_test::Mesh squares(int nx, int ny) {
    geometry_test::Mesh m;
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i) m.verts.push_back({double(i) / nx, double(j) / ny});
    auto id = [nx](int i, int j) { return 1 + i + (nx + 1) * j; };
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i)
            m.elems.push_back({{id(i, j), id(i + 1, j), id(i + 1, j + 1), id(i, j + 1)}, {0, 0, 0, 0}});
    return m;
}

// A planar run on nx x ny unit-square elements at order n, the velocity
// numbered node by node, the tracker set up empty.
void start(int nx, int ny, int n) {
    geometry_test::build(squares(nx, ny), n);
    mesh::NUMBER_U = mesh::NUMBER_V = static_cast<int>(mesh::NEL_NODES);
    mesh::NUMBER_W = 0;
    for (auto* g : {&mesh::GLOBAL_NUMBER_U, &mesh::GLOBAL_NUMBER_V}) {
        g->deallocate();
        g->allocate(mesh::NPEREL, mesh::NELEM);
        for (int e = 1; e <= mesh::NELEM; ++e)
            for (int j = 1; j <= mesh::NPEREL; ++j) (*g)(j, e) = (e - 1) * mesh::NPEREL + j;
    }
    parameters::FOURIER_ACTIVE = false;
    parameters::NPLANES = 1;
    parameters::INJECTION_ACTIVE = false;
    parameters::INJECT_STEP_COUNTER = 0;
    PTCL_DIFFUSION = false;
    NUM_INJECTORS = 0;
    INJECT_STEPS = 5;
    NUM_PTCLS = 0;
    PTCL_RESTART_SEQ_NUM = 1;
    set_interval(0.01, 1);
    quiet([] { ptcl_tracking::TRACK_PARTICLES_INIT(); });
    NUM_STORED_VEL_FIELDS = 0;
    parameters::TRACK_STEP_COUNTER = 0;
    ptcl_tracking::DISCARD_DIFFUSION_STREAM();
}

void set_injectors(const std::vector<Ptcl>& p) {
    NUM_INJECTORS = static_cast<int>(p.size());
    for (auto* a : {&INJECT_XI1, &INJECT_XI2, &INJECT_XI3}) {
        a->deallocate();
        a->allocate(NUM_INJECTORS);
    }
    INJECT_ELEM.deallocate();
    INJECT_ELEM.allocate(NUM_INJECTORS);
    for (int i = 1; i <= NUM_INJECTORS; ++i) {
        INJECT_ELEM(i) = p[size_t(i - 1)].e;
        INJECT_XI1(i) = p[size_t(i - 1)].xi1;
        INJECT_XI2(i) = p[size_t(i - 1)].xi2;
        INJECT_XI3(i) = p[size_t(i - 1)].xi3;
    }
}

// A rotating flow about the centre of the unit square whose speed changes
// with `phase`, so that every history level differs.
void set_flow(double phase) {
    ti_vect::U_G3.deallocate();
    ti_vect::V_G3.deallocate();
    ti_vect::U_G3.allocate(mesh::NUMBER_U);
    ti_vect::V_G3.allocate(mesh::NUMBER_V);
    const double s = 1.0 + 0.3 * std::sin(phase);
    for (int e = 1; e <= mesh::NELEM; ++e)
        for (int j = 1; j <= mesh::NPEREL; ++j) {
            const long k = static_cast<long>(e - 1) * mesh::NPEREL + j;
            ti_vect::U_G3(mesh::GLOBAL_NUMBER_U(j, e)) = -s * (mesh::LOCAL_Y(k) - 0.5);
            ti_vect::V_G3(mesh::GLOBAL_NUMBER_V(j, e)) = s * (mesh::LOCAL_X(k) - 0.5);
        }
}

// Every value the tracker holds, as raw bytes: equal images are equal bit
// for bit.
template <typename A>
void append(std::string& s, const A& a) {
    if (!a.is_allocated()) {
        s += "[none]";
        return;
    }
    s += "[" + std::to_string(a.size()) + "]";
    s.append(reinterpret_cast<const char*>(a.data()), sizeof(*a.data()) * size_t(a.size()));
}
std::string tracker_image() {
    std::string s;
    for (int v : {NUM_PTCLS, NUM_INJECTORS, PTCL_RESTART_SEQ_NUM, int(parameters::INJECTION_ACTIVE),
                  parameters::INJECT_STEP_COUNTER, parameters::TRACK_STEPS, INJECT_STEPS, NUM_STORED_VEL_FIELDS})
        s += std::to_string(v) + ",";
    for (auto* a : {&PTCL_ELEM, &PTCL_ID, &INJECT_ELEM}) append(s, *a);
    // Planar runs hold no third particle coordinate of their own.
    if (mesh::NDIM == 3 || parameters::FOURIER_ACTIVE) append(s, PTCL_XI3);
    for (auto* a : {&PTCL_XI1, &PTCL_XI2, &INJECT_XI1, &INJECT_XI2, &INJECT_XI3, &U_XI1_N1, &U_XI2_N1,
                    &U_XI1_N2, &U_XI2_N2, &U_XI1_N3, &U_XI2_N3, &U_FIELD, &U_FIELD_OLD, &U_FIELD_OLDER,
                    &U_FIELD_OLDEST, &V_FIELD, &V_FIELD_OLD, &V_FIELD_OLDER, &V_FIELD_OLDEST, &PTCL_TIME_WEIGHTS_HALF,
                    &PTCL_TIME_WEIGHTS_FULL})
        append(s, *a);
    for (auto* a : {&UF_XI1_N1, &UF_XI3_N3, &UF_FIELD, &VF_FIELD_OLD, &WF_FIELD_OLDEST}) append(s, *a);
    // Where the stepping stands between particle steps, and the random stream.
    s += "steps " + std::to_string(parameters::TRACK_STEP_COUNTER) + ",";
    if (const std::mt19937* g = ptcl_tracking::DIFFUSION_STREAM()) {
        std::ostringstream t;
        t << *g;
        s += "stream " + t.str();
    } else {
        s += "no stream";
    }
    return s;
}

class Folder {
public:
    Folder() {
        char t[] = "/tmp/ptclrestartXXXXXX";
        dir_ = ::mkdtemp(t);
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string at(const std::string& name) const { return dir_ + "/" + name; }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    std::string dir_;
};

std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}
void write_bytes(const std::string& path, const std::string& b) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << b;
}

// A reader of the file written from its layout: little-endian int32 and
// doubles at byte offsets.
std::int32_t i32_at(const std::string& b, size_t at) {
    std::uint32_t u = 0;
    for (int k = 0; k < 4; ++k) u |= std::uint32_t(static_cast<unsigned char>(b[at + size_t(k)])) << (8 * k);
    return static_cast<std::int32_t>(u);
}
double f64_at(const std::string& b, size_t at) {
    std::uint64_t u = 0;
    for (int k = 0; k < 8; ++k) u |= std::uint64_t(static_cast<unsigned char>(b[at + size_t(k)])) << (8 * k);
    double d;
    std::memcpy(&d, &u, 8);
    return d;
}
void put_i32_at(std::string& b, size_t at, std::int32_t v) {
    for (int k = 0; k < 4; ++k) b[at + size_t(k)] = static_cast<char>((std::uint32_t(v) >> (8 * k)) & 0xff);
}

// Distinct values in every history level and stage array.
void fill_storage() {
    int k = 0;
    for (auto* a : {&U_FIELD, &U_FIELD_OLD, &U_FIELD_OLDER, &U_FIELD_OLDEST, &V_FIELD, &V_FIELD_OLD, &V_FIELD_OLDER,
                    &V_FIELD_OLDEST, &U_XI1_N1, &U_XI2_N1, &U_XI1_N2, &U_XI2_N2, &U_XI1_N3, &U_XI2_N3}) {
        ++k;
        for (long i = 1; i <= a->size(); ++i) (*a)(i) = k * 1000.0 + double(i) + 0.125;
    }
}

// The unit square as one element at N = 3, four particles of a 0.5 grid.
void four_particles() {
    start(1, 1, 3);
    set_particles({{1, -0.5, -0.5, 0}, {1, 0.5, -0.5, 0}, {1, -0.5, 0.5, 0}, {1, 0.5, 0.5, 0}});
    NUM_STORED_VEL_FIELDS = 2;
    parameters::INJECT_STEP_COUNTER = 4;
    parameters::TRACK_STEPS = 3;
    parameters::TRACK_STEP_COUNTER = 2;
    fill_storage();
}

TEST(ParticleRestartFile, ByteLayoutReadBackFromTheLayoutAlone) {
    Folder d;
    four_particles();
    const std::string path = d.at("restart_ptcls.dat");
    EXPECT_EQ(quiet([&] { ptcl_tracking::TRACK_RESTART_FILE_SAVE(path, false); }), "");
    const std::string b = read_bytes(path);
    ASSERT_EQ(b.size(), 1390u + 18u);  // 70 + 4 x 24 + 72 x 9 + 32 x (9 + 9), the run state
    EXPECT_EQ(b.substr(0, 10), "#!TPTCL001");
    const std::int32_t header[15] = {2, 9, 1, 0, 9, 9, 0, 4, 0, 1, 0, 4, 3, 5, 2};
    for (int k = 0; k < 15; ++k) EXPECT_EQ(i32_at(b, size_t(10 + 4 * k)), header[k]) << "header value " << k + 1;
    // Particles: xi1, xi2 (no xi3 on a planar mesh), element, identifier.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(f64_at(b, size_t(70 + 8 * i)), PTCL_XI1(i + 1));
        EXPECT_EQ(f64_at(b, size_t(102 + 8 * i)), PTCL_XI2(i + 1));
        EXPECT_EQ(i32_at(b, size_t(134 + 4 * i)), 1);
        EXPECT_EQ(i32_at(b, size_t(150 + 4 * i)), i + 1);
    }
    // Nine stage records of 9 nodes, the xi3 ones zero; then u and v, four
    // levels each, newest first.
    const RealLevel* stages[9] = {&U_XI1_N1, &U_XI2_N1, nullptr, &U_XI1_N2, &U_XI2_N2,
                                  nullptr,   &U_XI1_N3, &U_XI2_N3, nullptr};
    size_t at = 166;
    for (const RealLevel* s : stages)
        for (long i = 1; i <= 9; ++i, at += 8) EXPECT_EQ(f64_at(b, at), s ? (*s)(i) : 0.0);
    for (const RealLevel* s : {&U_FIELD, &U_FIELD_OLD, &U_FIELD_OLDER, &U_FIELD_OLDEST, &V_FIELD, &V_FIELD_OLD,
                               &V_FIELD_OLDER, &V_FIELD_OLDEST})
        for (long i = 1; i <= 9; ++i, at += 8) EXPECT_EQ(f64_at(b, at), (*s)(i));
    // The run state: its tag, 2 flow steps since the last particle step, no
    // random stream.
    EXPECT_EQ(b.substr(at, 10), "#!TPRUN001");
    EXPECT_EQ(i32_at(b, at + 10), 2);
    EXPECT_EQ(i32_at(b, at + 14), 0);
    EXPECT_EQ(at + 18, b.size());

    // Two injectors, injection on: 56 more bytes, true stored as all bits set.
    set_injectors({{1, 0.1, 0.2, 0.3}, {1, -0.1, -0.2, 0.7}});
    parameters::INJECTION_ACTIVE = true;
    quiet([&] { ptcl_tracking::TRACK_RESTART_FILE_SAVE(path, false); });
    const std::string c = read_bytes(path);
    ASSERT_EQ(c.size(), 1390u + 18u + 56u);
    EXPECT_EQ(c.substr(50, 4), std::string(4, '\xff'));
    EXPECT_EQ(i32_at(c, 42), 2);
    EXPECT_EQ(f64_at(c, 166 + 16), 0.2);   // INJECT_XI2(1), after INJECT_XI1
    EXPECT_EQ(f64_at(c, 166 + 40), 0.7);   // INJECT_XI3(2), written on a planar mesh
    EXPECT_EQ(i32_at(c, 166 + 48 + 4), 1);  // INJECT_ELEM(2)
    EXPECT_EQ(c.substr(222), b.substr(166));
}

TEST(ParticleRestartFile, LengthOfEveryKindOfRun) {
    struct Case {
        int ndim, e, nplanes;
        bool fourier;
        int nu, nv, nw, n, m;
        std::int64_t bytes;
    };
    const Case cases[] = {
        {2, 400, 1, false, 300, 300, 0, 10, 2, 48366},
        {2, 9, 1, false, 9, 9, 9, 4, 0, 1390},  // a w numbering on a planar mesh adds nothing
        {2, 9, 1, false, 9, 9, 0, 0, 0, 70 + 72 * 9 + 32 * 18},
        {3, 27, 1, false, 20, 20, 20, 3, 1, 70 + 96 + 28 + 72 * 27 + 32 * 60},
        {2, 9, 4, true, 5, 6, 7, 2, 1, 70 + 64 + 28 + 16 * 3 * (81 + 4 * 18)},
        {2, 9, 5, true, 5, 6, 7, 2, 1, 70 + 64 + 28 + 16 * 3 * (81 + 4 * 18)},
        {2, 9, 1, true, 5, 6, 7, 1, 0, 70 + 32 + 16 * 1 * (81 + 4 * 18)},
        {2, std::numeric_limits<int>::max(), std::numeric_limits<int>::max(), true, 1, 1, 1, 0, 0, -1},
    };
    for (const Case& c : cases) {
        PTCL_RESTART_HEADER h;
        h.NDIM = c.ndim;
        h.NEL_NODES = c.e;
        h.NPLANES = c.nplanes;
        h.FOURIER_ACTIVE = c.fourier;
        h.NUMBER_U = c.nu;
        h.NUMBER_V = c.nv;
        h.NUMBER_W = c.nw;
        h.NUM_PTCLS = c.n;
        h.NUM_INJECTORS = c.m;
        EXPECT_EQ(ptcl_tracking::RESTART_FILE_BYTES(h), c.bytes) << c.ndim << " " << c.e << " " << c.nplanes;
        if (c.bytes < 0) continue;
        std::int64_t sum = ptcl_tracking::PTCL_RESTART_HEADER_BYTES;
        for (const auto& r : ptcl_tracking::RESTART_RECORDS(h))
            sum += r.COUNT * ptcl_tracking::RECORD_ENTRY_BYTES(r.TYPE);
        EXPECT_EQ(sum, c.bytes);
    }
}

TEST(ParticleRestartFile, NumberedNames) {
    Folder d;
    four_particles();
    auto save = [&](const std::string& name, bool seq) {
        return quiet([&] { ptcl_tracking::TRACK_RESTART_FILE_SAVE(d.at(name), seq); });
    };
    save("restart_ptcls.dat", true);
    save("restart_ptcls.dat", true);
    EXPECT_EQ(i32_at(read_bytes(d.at("restart_ptcls_0001.dat")), 46), 2);
    EXPECT_EQ(i32_at(read_bytes(d.at("restart_ptcls_0002.dat")), 46), 3);
    save("run", true);
    save("run.a.dat", true);
    // Without numbering the counter is stored as it stands.
    save("plain.dat", false);
    EXPECT_EQ(i32_at(read_bytes(d.at("plain.dat")), 46), 5);
    EXPECT_EQ(d.names(), (std::vector<std::string>{"plain.dat", "restart_ptcls_0001.dat", "restart_ptcls_0002.dat",
                                                   "run.a_0004.dat", "run_0003"}));
    // A numbered save that cannot open its file has used up its number.
    EXPECT_EQ(save("no/such/folder/x.dat", true),
              "     Error! Error opening file " + d.at("no/such/folder/x_0005.dat") +
                  ". \"TRACK SAVE\" routine terminating.\n");
    EXPECT_EQ(PTCL_RESTART_SEQ_NUM, 6);
    PTCL_RESTART_SEQ_NUM = 9999;
    save("big.dat", true);
    EXPECT_TRUE(fs::exists(d.at("big_9999.dat")));
    save("big.dat", true);
    EXPECT_TRUE(fs::exists(d.at("big_10000.dat")));
    EXPECT_EQ(d.names().size(), 7u);  // no temporary file left behind
}

// Run 1 saves after 100 tracking updates and goes on for 50; run 2 starts
// afresh, loads and does the same 50: the trackers are identical bit for
// bit.  The flow changes at every update, so all four history levels
// matter, and two injectors with injection every 5 updates are armed in
// mid-period.
TEST(ParticleRestartFile, SavedAndLoadedRunContinuesBitForBit) {
    Folder d;
    const std::string path = d.at("restart_ptcls.dat");
    auto set_up = [] {
        start(2, 2, 5);
        set_interval(0.01, 2);
        set_particles({{1, -0.5, -0.5, 0}, {2, 0.5, -0.5, 0}, {3, -0.5, 0.5, 0}, {4, 0.5, 0.5, 0}});
        set_injectors({{1, 0.3, 0.3, 0}, {4, -0.3, -0.2, 0}});
        parameters::INJECTION_ACTIVE = true;
        quiet([] { ptcl_tracking::TRACK_PARTICLES_INIT(); });
    };
    auto updates = [](int from, int count) {
        quiet([&] {
            for (int s = from; s < from + count; ++s) {
                set_flow(0.1 * s);
                ptcl_tracking::TRACK_STEP();
            }
        });
    };
    set_up();
    updates(0, 100);
    ASSERT_EQ(quiet([&] { ptcl_tracking::TRACK_RESTART_FILE_SAVE(path, false); }), "");
    const std::string saved = tracker_image();
    const std::string b = read_bytes(path);
    EXPECT_EQ(i32_at(b, 54), 2);  // updates since the last injection
    EXPECT_EQ(i32_at(b, 66), 3);
    updates(100, 50);
    const std::string one = tracker_image();
    ASSERT_NE(one, saved);
    ASSERT_GT(NUM_PTCLS, 4);

    set_up();
    parameters::TRACK_STEPS = 7;  // replaced by the file's
    const std::string out = quiet([&] { ptcl_tracking::TRACK_RESTART_FILE_LOAD(path); });
    EXPECT_EQ(out,
              "     Loading particle transport restart file...\n"
              "       Tarno particle transport restart file version 1 detected. Reading contents...\n"
              "       Parameter values in file:\n"
              "         Dimension of spectral-element mesh = 2\n"
              "         Nodes/element * number of elements = 100\n"
              "         Number of Fourier planes (SE-Fourier 3D) = 1\n"
              "         SE-Fourier 3D computation active? = NO \n"
              "         Number of global velocity modes = 100\n"
              "         Number of global velocity modes = 100\n"
              "         Number of global velocity modes = 0\n"
              "\n");
    EXPECT_EQ(tracker_image(), saved);
    updates(100, 50);
    EXPECT_EQ(tracker_image(), one);
}

// Files that must be refused, each made from a good one.
struct Damage {
    const char* what;
    std::function<void(std::string&)> edit;
    std::string line;  // printed in the report
};

TEST(ParticleRestartFile, DamagedAndForeignFilesChangeNothing) {
    Folder d;
    four_particles();
    set_injectors({{1, 0.1, 0.2, 0.3}});
    const std::string good_path = d.at("good.dat"), bad_path = d.at("bad.dat");
    quiet([&] { ptcl_tracking::TRACK_RESTART_FILE_SAVE(good_path, false); });
    const std::string good = read_bytes(good_path);
    // The tracker the loads must leave alone.
    set_particles({{1, 0.25, 0.25, 0}});
    NUM_STORED_VEL_FIELDS = 1;
    parameters::TRACK_STEPS = 6;
    parameters::TRACK_STEP_COUNTER = 1;
    PTCL_RESTART_SEQ_NUM = 4;
    const std::mt19937 stream(99u);
    ptcl_tracking::SET_DIFFUSION_STREAM(&stream);
    const std::string before = tracker_image();
    const size_t run_state = good.size() - 18;  // offset of the run-state record

    const std::string corrupt = "     Error! Particle restart file " + bad_path +
                                " is truncated or corrupt. \"TRACK LOAD\" routine terminating.";
    const std::string incompatible =
        "     Error reading file header! File is incompatible with current restart file format.";
    const std::string not_finite = "     Error! Particle restart file " + bad_path +
                                   " holds velocities that are not finite numbers. \"TRACK LOAD\" routine terminating.";
    const std::string nan("\0\0\0\0\0\0\xf8\x7f", 8), inf("\0\0\0\0\0\0\xf0\x7f", 8);
    const std::vector<Damage> cases = {
        {"signature", [](std::string& b) { b[2] = 'X'; }, incompatible},
        {"version 2", [](std::string& b) { b[9] = '2'; }, incompatible},
        {"version not digits", [](std::string& b) { b[8] = 'x'; }, incompatible},
        {"empty", [](std::string& b) { b.clear(); }, incompatible},
        {"one byte more", [](std::string& b) { b += '\0'; }, corrupt},
        {"negative particle count", [](std::string& b) { put_i32_at(b, 38, -1); }, corrupt},
        {"particle count one more", [](std::string& b) { put_i32_at(b, 38, 5); }, corrupt},
        {"huge particle count", [](std::string& b) { put_i32_at(b, 38, 0x7fffffff); }, corrupt},
        {"negative injector count", [](std::string& b) { put_i32_at(b, 42, -3); }, corrupt},
        {"tracking interval 0", [](std::string& b) { put_i32_at(b, 58, 0); }, corrupt},
        {"four stored fields", [](std::string& b) { put_i32_at(b, 66, 4); }, corrupt},
        {"particle element NELEM + 1", [](std::string& b) { put_i32_at(b, 70 + 64 + 8, 2); }, corrupt},
        {"particle element 0", [](std::string& b) { put_i32_at(b, 70 + 64, 0); }, corrupt},
        {"injector element NELEM + 1", [](std::string& b) { put_i32_at(b, 70 + 96 + 24, 2); }, corrupt},
        {"coordinate not a number", [](std::string& b) { b.replace(70 + 8, 8, std::string("\0\0\0\0\0\0\xf8\x7f", 8)); },
         corrupt},
        {"injector coordinate infinite",
         [](std::string& b) { b.replace(70 + 96 + 16, 8, std::string("\0\0\0\0\0\0\xf0\x7f", 8)); }, corrupt},
        {"stage rate infinite", [&](std::string& b) { b.replace(70 + 96 + 28, 8, inf); }, not_finite},
        {"oldest history value not a number", [&](std::string& b) { b.replace(run_state - 8, 8, nan); },
         not_finite},
        {"run-state tag", [&](std::string& b) { b[run_state + 4] = 'X'; }, corrupt},
        {"steps since the particle step beyond its length",
         [&](std::string& b) { put_i32_at(b, run_state + 10, 4); }, corrupt},
        {"negative steps since the particle step", [&](std::string& b) { put_i32_at(b, run_state + 10, -1); },
         corrupt},
        {"stream flag 2", [&](std::string& b) { put_i32_at(b, run_state + 14, 2); }, corrupt},
        {"stream flag without a state", [&](std::string& b) { put_i32_at(b, run_state + 14, 1); }, corrupt},
        {"stream state of no length",
         [&](std::string& b) {
             put_i32_at(b, run_state + 14, 1);
             b += std::string(4, '\0');
         },
         corrupt},
        {"stream state that is not one",
         [&](std::string& b) {
             put_i32_at(b, run_state + 14, 1);
             b += std::string("\x05\0\0\0", 4) + "1 2 x";
         },
         corrupt},
        {"Nelemental", [](std::string& b) { put_i32_at(b, 14, 25); },
         "         ***** Error! Mismatch in \"Nelemental\" parameter between restart file and this simulation. *****"},
        {"isFourier3D", [](std::string& b) { put_i32_at(b, 22, -1); },
         "         ***** Error! Mismatch in \"isFourier3D\" parameter between restart file and this simulation. *****"},
    };
    auto load_bad = [&](const std::string& bytes) {
        write_bytes(bad_path, bytes);
        return quiet([&] { ptcl_tracking::TRACK_RESTART_FILE_LOAD(bad_path); });
    };
    for (const Damage& c : cases) {
        std::string b = good;
        c.edit(b);
        const std::string out = load_bad(b);
        EXPECT_NE(out.find(c.line + "\n"), std::string::npos) << c.what << ":\n" << out;
        EXPECT_EQ(tracker_image(), before) << c.what;
    }
    // Version 2 is named before the refusal.
    std::string v2 = good;
    v2[9] = '2';
    EXPECT_NE(load_bad(v2).find("       Tarno particle transport restart file version 2 detected. Reading contents...\n" +
                                incompatible),
              std::string::npos);
    // Every truncation but the one that leaves a file without its run state.
    for (size_t len = 0; len < good.size(); ++len) {
        if (len == run_state) continue;
        const std::string out = load_bad(good.substr(0, len));
        EXPECT_TRUE(out.find(corrupt) != std::string::npos || out.find(incompatible) != std::string::npos) << len;
        ASSERT_EQ(tracker_image(), before) << "cut to " << len;
    }
    // A missing file.
    EXPECT_EQ(quiet([&] { ptcl_tracking::TRACK_RESTART_FILE_LOAD(" " + d.at("missing.dat") + "  "); }),
              "     Loading particle transport restart file...\n"
              "     Error! Error opening file " +
                  d.at("missing.dat") + ". \"TRACK LOAD\" routine terminating.\n");
    EXPECT_EQ(tracker_image(), before);
    // A file that ends with the history, as written before the run state was
    // stored, loads and leaves the step count and the stream as they were.
    load_bad(good.substr(0, run_state));
    EXPECT_EQ(NUM_PTCLS, 4);
    EXPECT_EQ(parameters::TRACK_STEPS, 3);
    EXPECT_EQ(parameters::TRACK_STEP_COUNTER, 1);
    ASSERT_NE(ptcl_tracking::DIFFUSION_STREAM(), nullptr);
    EXPECT_TRUE(*ptcl_tracking::DIFFUSION_STREAM() == stream);
    // The good file still loads, its run state with it.
    load_bad(good);
    EXPECT_EQ(NUM_PTCLS, 4);
    EXPECT_EQ(PTCL_RESTART_SEQ_NUM, 1);
    EXPECT_EQ(parameters::TRACK_STEP_COUNTER, 2);
    EXPECT_EQ(ptcl_tracking::DIFFUSION_STREAM(), nullptr);
}

// Byte offsets of every double of a particle restart file of the header h,
// with the names of their records.
std::vector<std::pair<size_t, std::string>> file_values(const PTCL_RESTART_HEADER& h) {
    std::vector<std::pair<size_t, std::string>> at;
    size_t p = 70;
    for (const ptcl_tracking::PTCL_RECORD& r : ptcl_tracking::RESTART_RECORDS(h)) {
        const size_t bytes = static_cast<size_t>(r.COUNT * ptcl_tracking::RECORD_ENTRY_BYTES(r.TYPE));
        if (r.TYPE != ptcl_tracking::PtclRecordType::INT32)
            for (size_t k = 0; k < bytes; k += 8) at.emplace_back(p + k, std::string(r.NAME));
        p += bytes;
    }
    return at;
}

// A NaN and an infinity in turn in every double of a planar and of a
// Fourier file (positions, stage rates, history) are refused and the tracker
// stays as the good file left it; only the xi3 stage records of planar runs,
// which no particle step reads, load, and they load as zeros.
TEST(ParticleRestartFile, EveryValueThatIsNotFiniteIsRefused) {
    Folder d;
    const std::string good_path = d.at("good.dat"), bad_path = d.at("bad.dat");
    const double bad[2] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()};
    for (const bool fourier : {false, true}) {
        SCOPED_TRACE(fourier ? "Fourier run" : "planar run");
        four_particles();
        set_injectors({{1, 0.1, 0.2, 0.3}});
        if (fourier) {
            parameters::FOURIER_ACTIVE = true;
            parameters::NPLANES = 4;
            mesh::NUMBER_W = mesh::NUMBER_U;
            quiet([] { ptcl_tracking::TRACK_PARTICLES_INIT(); });
            set_particles({{1, 0.5, -0.25, 1.5}, {1, -0.5, 0.25, 2.5}});
            for (ModalLevel* a : {&UF_XI1_N1, &UF_XI3_N2, &UF_FIELD, &VF_FIELD_OLDER, &WF_FIELD_OLDEST})
                for (long k = 0; k < a->size(); ++k) a->data()[k] = {1.0 + k, -0.5 * k};
        }
        quiet([&] { ptcl_tracking::TRACK_RESTART_FILE_SAVE(good_path, false); });
        const std::string good = read_bytes(good_path);
        // A load is refused with the "routine terminating" line.
        auto load = [](const std::string& path) {
            return quiet([&] { ptcl_tracking::TRACK_RESTART_FILE_LOAD(path); }).find("routine terminating") ==
                   std::string::npos;
        };
        ASSERT_TRUE(load(good_path));
        const std::string before = tracker_image();
        const auto values = file_values(ptcl_tracking::CURRENT_RESTART_HEADER());
        ASSERT_GT(values.size(), 150u);
        write_bytes(bad_path, good);
        // One double of the bad file replaced in place.
        auto put = [&](size_t at, const char* bytes) {
            std::FILE* f = std::fopen(bad_path.c_str(), "r+b");
            ASSERT_NE(f, nullptr);
            std::fseek(f, static_cast<long>(at), SEEK_SET);
            std::fwrite(bytes, 1, 8, f);
            std::fclose(f);
        };
        std::vector<std::string> faults;
        for (const auto& [at, record] : values)
            for (double v : bad) {
                char bytes[8];
                std::memcpy(bytes, &v, 8);
                put(at, bytes);
                const bool loaded = load(bad_path);
                const bool unused = !fourier && record.starts_with("U_XI3");
                const std::string which = record + " at byte " + std::to_string(at);
                if (loaded != unused) faults.push_back(which + (loaded ? ": taken" : ": refused"));
                if (tracker_image() != before) faults.push_back(which + ": the tracker changed");
                if (unused)
                    for (auto* a : {&U_XI3_N1, &U_XI3_N2, &U_XI3_N3})
                        for (long k = 1; k <= a->size(); ++k)
                            if ((*a)(k) != 0.0) faults.push_back(which + ": an xi3 rate is not zero");
                put(at, good.data() + at);
                if (faults.size() >= 10) break;
            }
        EXPECT_TRUE(faults.empty()) << values.size() << " values; " << testing::PrintToString(faults);
    }
}

TEST(ParticleRestartFile, FileOfAnotherOrderReportsEveryMismatch) {
    Folder d;
    start(1, 1, 5);
    set_particles({{1, 0.0, 0.0, 0}});
    quiet([&] { ptcl_tracking::TRACK_RESTART_FILE_SAVE(d.at("n5.dat"), false); });
    four_particles();
    const std::string before = tracker_image();
    const std::string out = quiet([&] { ptcl_tracking::TRACK_RESTART_FILE_LOAD(d.at("n5.dat")); });
    auto mismatch = [](const char* name) {
        return std::string("         ***** Error! Mismatch in \"") + name +
               "\" parameter between restart file and this simulation. *****\n";
    };
    EXPECT_EQ(out, "     Loading particle transport restart file...\n"
                   "       Tarno particle transport restart file version 1 detected. Reading contents...\n"
                   "       Parameter values in file:\n"
                   "         Dimension of spectral-element mesh = 2\n"
                   "         Nodes/element * number of elements = 25\n" +
                       mismatch("Nelemental") +
                       "         Number of Fourier planes (SE-Fourier 3D) = 1\n"
                       "         SE-Fourier 3D computation active? = NO \n"
                       "         Number of global velocity modes = 25\n" +
                       mismatch("Nglobal_u") + "         Number of global velocity modes = 25\n" +
                       mismatch("Nglobal_v") + "         Number of global velocity modes = 0\n");
    EXPECT_EQ(tracker_image(), before);
}

// Storage that was never set up is written as zeros of the run's shapes and
// loads; a planar load leaves the third particle coordinate at zero.
TEST(ParticleRestartFile, StorageNeverCreatedIsWrittenAsZeros) {
    Folder d;
    four_particles();
    for (auto* a : {&U_XI1_N1, &U_XI2_N1, &U_XI3_N1, &U_XI1_N2, &U_XI2_N2, &U_XI3_N2, &U_XI1_N3, &U_XI2_N3, &U_XI3_N3})
        a->deallocate();
    ptcl_tracking::DEALLOCATE_VEL_FIELD_STORAGE();
    const std::string path = d.at("empty.dat");
    quiet([&] { ptcl_tracking::TRACK_RESTART_FILE_SAVE(path, false); });
    const std::string b = read_bytes(path);
    ASSERT_EQ(b.size(), 1390u + 18u);
    EXPECT_EQ(b.substr(166, 1390 - 166), std::string(1390 - 166, '\0'));
    PTCL_XI3.fill(0.75);
    quiet([&] { ptcl_tracking::TRACK_RESTART_FILE_LOAD(path); });
    ASSERT_TRUE(U_FIELD_OLDEST.is_allocated());
    EXPECT_EQ(U_FIELD_OLDEST.size(), 9);
    for (long i = 1; i <= 4; ++i) EXPECT_EQ(PTCL_XI3(i), 0.0);
}

// A write that fails part-way (the file-size limit) keeps the earlier file,
// leaves no temporary file and returns with one line.
TEST(ParticleRestartFile, FailedWriteKeepsTheEarlierFile) {
    Folder d;
    four_particles();
    const std::string path = d.at("keep.dat");
    write_bytes(path, "earlier");
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    auto* previous = ::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 1000;
    ::setrlimit(RLIMIT_FSIZE, &small);
    const std::string out = quiet([&] { ptcl_tracking::TRACK_RESTART_FILE_SAVE(path, false); });
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, previous);
    EXPECT_EQ(out, "     Error! Error writing file " + path + ". \"TRACK SAVE\" routine terminating.\n");
    EXPECT_EQ(read_bytes(path), "earlier");
    EXPECT_EQ(d.names(), std::vector<std::string>{"keep.dat"});
}

// Spectral-element/Fourier runs: complex records, element node fastest and
// mode outer, the w history always; the file loads back exactly, and a
// planar run refuses it with "YES" in its report.
TEST(ParticleRestartFile, FourierLayoutAndRoundTrip) {
    Folder d;
    start(1, 1, 3);
    parameters::FOURIER_ACTIVE = true;
    parameters::NPLANES = 4;
    mesh::NUMBER_W = mesh::NUMBER_U;
    quiet([] { ptcl_tracking::TRACK_PARTICLES_INIT(); });
    set_particles({{1, 0.5, -0.25, 1.5}, {1, -0.5, 0.25, 2.5}});
    ModalLevel* modal[] = {&UF_XI1_N1, &UF_XI2_N1, &UF_XI3_N1, &UF_XI1_N2, &UF_XI2_N2, &UF_XI3_N2,
                           &UF_XI1_N3, &UF_XI2_N3, &UF_XI3_N3, &UF_FIELD,  &UF_FIELD_OLD, &UF_FIELD_OLDER,
                           &UF_FIELD_OLDEST, &VF_FIELD, &VF_FIELD_OLD, &VF_FIELD_OLDER, &VF_FIELD_OLDEST,
                           &WF_FIELD, &WF_FIELD_OLD, &WF_FIELD_OLDER, &WF_FIELD_OLDEST};
    int r = 0;
    for (ModalLevel* a : modal) {
        ++r;
        ASSERT_EQ(a->ubound(2), 3);
        for (long k = 1; k <= 3; ++k)
            for (long i = 1; i <= a->ubound(1); ++i) (*a)(i, k) = {r * 100.0 + i + 0.5, -(k * 10.0 + r)};
    }
    const std::string path = d.at("sef.dat");
    quiet([&] { ptcl_tracking::TRACK_RESTART_FILE_SAVE(path, false); });
    const std::string b = read_bytes(path);
    ASSERT_EQ(b.size(), size_t(70 + 2 * 32 + 16 * 3 * (9 * 9 + 12 * 9) + 18));
    EXPECT_EQ(i32_at(b, 18), 4);
    EXPECT_EQ(i32_at(b, 22), -1);
    EXPECT_EQ(f64_at(b, 70 + 32), 1.5);  // PTCL_XI3(1)
    size_t at = 70 + 64;
    for (ModalLevel* a : modal)
        for (long k = 1; k <= 3; ++k)
            for (long i = 1; i <= 9; ++i, at += 16) {
                ASSERT_EQ(f64_at(b, at), (*a)(i, k).real());
                ASSERT_EQ(f64_at(b, at + 8), (*a)(i, k).imag());
            }
    EXPECT_EQ(b.substr(at, 10), "#!TPRUN001");
    EXPECT_EQ(at + 18, b.size());

    const std::string saved = tracker_image();
    set_particles({{1, 0, 0, 0}});
    quiet([] { ptcl_tracking::TRACK_PARTICLES_INIT(); });
    quiet([&] { ptcl_tracking::TRACK_RESTART_FILE_LOAD(path); });
    EXPECT_EQ(tracker_image(), saved);
    EXPECT_EQ(WF_FIELD_OLDER(4, 2), std::complex<double>(20 * 100.0 + 4.5, -(2 * 10.0 + 20)));

    start(1, 1, 3);
    const std::string before = tracker_image();
    const std::string out = quiet([&] { ptcl_tracking::TRACK_RESTART_FILE_LOAD(path); });
    EXPECT_NE(out.find("         SE-Fourier 3D computation active? = YES\n"
                       "         ***** Error! Mismatch in \"isFourier3D\" parameter between restart file and this "
                       "simulation. *****\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\"Nfourier_planes\""), std::string::npos);
    EXPECT_EQ(tracker_image(), before);
}

} // namespace
