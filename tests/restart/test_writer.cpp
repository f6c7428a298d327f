// The tagged restart writer: byte layout, record sequences, console lines,
// numbered names and the atomic replacement of the target file.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>

#include "restart/restart_support.hpp"
#include "core/console.hpp"

using namespace restart_test;

namespace {

// These tests read every progress line of a stage; through a pipe the
// console would write at most one a second.
const bool every_progress_line = (core::set_progress_interval(0.0), true);

std::vector<double> base_values(int var, int level) {
    const core::Array<int, 2>* g[5] = {&mesh::GLOBAL_NUMBER_U, &mesh::GLOBAL_NUMBER_V, &mesh::GLOBAL_NUMBER_W,
                                       &mesh::GLOBAL_NUMBER_P, &mesh::GLOBAL_NUMBER_S};
    const core::Array<double, 1>& a = *saveload::FLOW_ARRAYS().BASE[var][level];
    return gathered(*g[var], [&](int d) { return a(d); });
}

// (WHICHVAR, VARTYPE, VARTIME, VARPLANE) of every data record of a file.
using Header = std::array<int, 4>;
std::vector<Header> data_headers(const TaggedFile& f) {
    std::vector<Header> h;
    for (const Record& r : f.records)
        if (r.FIELD_ID == 1) h.push_back({r.WHICHVAR, r.VARTYPE, r.VARTIME, r.VARPLANE});
    return h;
}

// The data records of the variables in file order, each level 3, 2, 1 (p
// once), with one VARTYPE, and `modes` stored modes per level.
std::vector<Header> expected_headers(std::vector<int> vars, int vartype, int modes, int w_type = -1) {
    std::vector<Header> h;
    for (int v : vars)
        for (int t : (v == 3 ? std::vector<int>{3} : std::vector<int>{3, 2, 1}))
            for (int k = 1; k <= modes; ++k) h.push_back({v, v == 2 && w_type >= 0 ? w_type : vartype, t, k});
    return h;
}

} // namespace

// A planar base flow of one element at N = 2: 490 bytes, six parameter
// records, then p, u and v on levels 3, 2, 1, gathered node by node through
// the variables' numberings; byte for byte what the layout prescribes, with
// the first data record at byte 98 and no level 0 anywhere.
TEST(Writer, OneElementBaseFileIsTheLayoutByteForByte) {
    Case c(rectangle_mesh(1, 1), rectangle_cfg(2));
    parameters::TIME = 0.25;
    parameters::DT = 0.01;
    parameters::RKV = 123.5;
    fill_distinct_base();
    captured([] { saveload::SAVE_NEW("  ff_out.dat  ", false, 0, false); });
    const Bytes b = read_file("ff_out.dat");
    ASSERT_EQ(b.size(), 490u);

    TaggedFile expect;
    expect.records = {param(0, 0.25), param(1, 0.01), param(2, 123.5), param(3, 1), param(4, 2), param(5, 1)};
    expect.records.push_back(data(3, 0, 3, 1, base_values(3, 3)));
    for (int var : {0, 1})
        for (int t : {3, 2, 1}) expect.records.push_back(data(var, 0, t, 1, base_values(var, t)));
    EXPECT_EQ(b, encode(expect));
    EXPECT_EQ(std::string(b.begin(), b.begin() + 10), "#!TARNO002");
    EXPECT_EQ(get32(b, 98), 1);
    EXPECT_EQ(get32(b, 102), 3);

    // Read back independently: entry (e-1)*NPEREL + j of u at level 2 is the
    // dof value at GLOBAL_NUMBER_U(j, e), never the level 0 one.
    const TaggedFile f = parse(b);
    const Record& u2 = f.records[6 + 2];
    ASSERT_EQ(u2.values.size(), 4u);
    for (int j = 1; j <= 4; ++j) {
        EXPECT_EQ(u2.values[j - 1], ti_vect::U_G2(mesh::GLOBAL_NUMBER_U(j, 1)));
        EXPECT_NE(u2.values[j - 1], ti_vect::U_G0(mesh::GLOBAL_NUMBER_U(j, 1)));
    }
}

// The record sequence of every kind of run: which variables, levels, value
// types and stored modes, and the announced count equal to the records.
TEST(Writer, RecordSequencesOfEveryKindOfRun) {
    struct Kind {
        const char* name;
        std::string extra_cfg;
        std::function<void()> setup;
        int field;
        bool coords;
        int num_fields;
        std::vector<Header> headers;
    };
    std::unique_ptr<PertFields> pert;
    std::unique_ptr<FourierFields> fourier;
    std::vector<Header> with_coords = expected_headers({3, 0, 1}, 0, 1);
    with_coords.push_back({5, 0, 3, 1});
    with_coords.push_back({6, 0, 3, 1});
    const std::vector<Kind> kinds = {
        {"planar", "", [] {}, 0, false, 13, expected_headers({3, 0, 1}, 0, 1)},
        {"scalar", "gvar_scalar_diff 0.01\n", [] {}, 0, false, 16, expected_headers({4, 3, 0, 1}, 0, 1)},
        {"third component", "",
         [] {
             parameters::WVEL_ACTIVE = true;
             ti_vect::ALLOC_FLOW_VECTORS();
         },
         0, false, 16, expected_headers({3, 0, 1, 2}, 0, 1)},
        {"coordinates", "", [] {}, 0, true, 15, with_coords},
        {"perturbation field", "", [&] { pert = std::make_unique<PertFields>(2, false); }, 2, false, 16,
         expected_headers({3, 0, 1, 2}, 0, 1, 1)},
        {"perturbation field with w", "",
         [&] {
             parameters::WVEL_ACTIVE = true;
             pert = std::make_unique<PertFields>(2, true);
         },
         1, false, 16, expected_headers({3, 0, 1, 2}, 2, 1)},
        {"base flow of a run with perturbation fields", "", [&] { pert = std::make_unique<PertFields>(1, false); },
         0, false, 13, expected_headers({3, 0, 1}, 0, 1)},
        {"field number beyond the perturbation fields", "", [&] { pert = std::make_unique<PertFields>(1, false); },
         3, false, 16, expected_headers({3, 0, 1, 2}, 0, 1, 1)},
        {"Fourier, 4 planes", "", [&] { fourier = std::make_unique<FourierFields>(4); }, 0, false, 36,
         expected_headers({3, 0, 1, 2}, 2, 3)},
        {"Fourier, 5 planes", "", [&] { fourier = std::make_unique<FourierFields>(5); }, 0, false, 36,
         expected_headers({3, 0, 1, 2}, 2, 3)},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        Case c(rectangle_mesh(2, 1), rectangle_cfg(3, k.extra_cfg));
        k.setup();
        fill_distinct_base();
        const std::string out = captured([&] { saveload::SAVE_NEW("f.dat", false, k.field, k.coords); });
        const TaggedFile f = parse(read_file("f.dat"));
        EXPECT_EQ(static_cast<int>(f.records.size()), k.num_fields);
        EXPECT_EQ(data_headers(f), k.headers);
        for (const Record& r : f.records)
            if (r.FIELD_ID == 1) { EXPECT_EQ(r.count(), mesh::NEL_NODES); }
        EXPECT_EQ(out.find("WARNING"), std::string::npos);
        pert.reset();
        fourier.reset();
    }
}

// The values of perturbation records: column FLOQ_MODE of the real parts,
// w without the third component as its imaginary part, coordinates straight
// from the element-node arrays; with the third component each value pairs
// the real part with the imaginary part.
TEST(Writer, PerturbationAndCoordinateValues) {
    Case c(rectangle_mesh(2, 1), rectangle_cfg(3));
    const core::Array<int, 2>& gu = mesh::GLOBAL_NUMBER_U;
    const core::Array<int, 2>& gw = mesh::GLOBAL_NUMBER_W;
    {
        PertFields pert(2, false);
        captured([] { saveload::SAVE_NEW("p.dat", false, 2, true); });
        const TaggedFile f = parse(read_file("p.dat"));
        // Records: 6 parameters, p, u 3 2 1, v 3 2 1, w 3 2 1, x, y.
        EXPECT_EQ(f.records[8].values, gathered(gu, [&](int d) { return pert.re[0][2](d, 2); }));
        EXPECT_EQ(f.records[15].values, gathered(gw, [&](int d) { return pert.im[2][1](d, 2); }));
        EXPECT_EQ(f.records[16].values, std::vector<double>(mesh::LOCAL_X.begin(), mesh::LOCAL_X.end()));
        EXPECT_EQ(f.records[17].values, std::vector<double>(mesh::LOCAL_Y.begin(), mesh::LOCAL_Y.end()));
    }
    parameters::WVEL_ACTIVE = true;
    PertFields pert(2, true);
    captured([] { saveload::SAVE_NEW("p.dat", false, 1, false); });
    const TaggedFile f = parse(read_file("p.dat"));
    std::vector<double> pairs;
    for (double d : gathered(gw, [](int d) { return d; })) {
        pairs.push_back(pert.re[2][3](static_cast<int>(d), 1));
        pairs.push_back(pert.im[2][3](static_cast<int>(d), 1));
    }
    EXPECT_EQ(f.records[13].values, pairs);
}

// A Fourier record holds column K of the level's modal array as stored.
TEST(Writer, FourierModeValues) {
    Case c(rectangle_mesh(2, 1), rectangle_cfg(3));
    FourierFields four(4);
    captured([] { saveload::SAVE_NEW("f.dat", false, 0, false); });
    const TaggedFile f = parse(read_file("f.dat"));
    // u level 3, mode column 2: after p's 3 records.
    const Record& r = f.records[6 + 3 + 1];
    ASSERT_EQ(r.VARPLANE, 2);
    std::vector<double> pairs;
    for (double d : gathered(mesh::GLOBAL_NUMBER_U, [](int d) { return d; })) {
        pairs.push_back(four.f[0][3](static_cast<int>(d), 2).real());
        pairs.push_back(four.f[0][3](static_cast<int>(d), 2).imag());
    }
    EXPECT_EQ(r.values, pairs);
}

// The writer's console: variables line, count line, empty line, a progress
// report after every record and the coordinate lines.
TEST(Writer, ConsoleLines) {
    Case c(rectangle_mesh(1, 1), rectangle_cfg(2));
    Lines lines = split_lines(captured([] { saveload::SAVE_NEW("f.dat", false, 0, false); }));
    const Lines head = {"     Computation contains variables u, v, p.",
                        "     Restart file will contain 13 data fields. Writing file...", ""};
    ASSERT_EQ(lines.size(), 16u);
    EXPECT_EQ(Lines(lines.begin(), lines.begin() + 3), head);
    EXPECT_EQ(lines[3], "+    Writing data fields: 7.69% complete    ");
    EXPECT_EQ(lines[15], "+    Writing data fields: 100% complete    ");

    PertFields pert(1, false);
    lines = split_lines(captured([] { saveload::SAVE_NEW("f.dat", false, 1, true); }));
    EXPECT_EQ(lines[0], "     Computation contains variables u, v, w, p.");
    EXPECT_EQ(lines[1], "     Restart file will contain 18 data fields. Writing file...");
    ASSERT_EQ(lines.size(), 23u);
    EXPECT_EQ(Lines(lines.end() - 4, lines.end()),
              (Lines{"+    Writing data fields: 94.44% complete    ", "       Data field \"x\" written to field 17.",
                     "+    Writing data fields: 100% complete    ", "       Data field \"y\" written to field 18."}));

    lines = split_lines(captured([] { saveload::SAVE_NEW("f.dat", false, 1, false); }));
    ASSERT_EQ(lines.size(), 19u);
    EXPECT_EQ(lines[3 + 3], "+    Writing data fields: 25% complete    ");
    EXPECT_EQ(lines[3 + 5], "+    Writing data fields: 37.5% complete    ");
}

// SAVE's names: numbered files per field, the number before the last "." or
// at the end, five digits past 9999, a counter used up by a failed open, the
// counters growing for a field beyond the first table, case-sensitive option
// letters, and the refusals of the command.
TEST(Writer, NamesThroughTheCommand) {
    Case c(rectangle_mesh(1, 1), rectangle_cfg(2));
    parameters::IS_INITIALISED = true;
    auto exists = [](const char* n) { return std::filesystem::exists(n); };

    command("save -s");
    command("save -s");
    EXPECT_TRUE(exists("ff_out_0001.dat"));
    EXPECT_TRUE(exists("ff_out_0002.dat"));
    command("save -f restart -s");
    EXPECT_TRUE(exists("restart_0003"));
    command("save -f run.old.dat -s");
    EXPECT_TRUE(exists("run.old_0004.dat"));

    const std::string out = command("save -f nowhere/x.dat -s");
    EXPECT_EQ(split_lines(out), Lines{"     Error! Error opening file nowhere/x_0005.dat. \"SAVE\" routine terminating."});
    command("save -s");
    EXPECT_TRUE(exists("ff_out_0006.dat"));

    saveload::FILE_SEQ_NUM_SAVE(0) = 10000;
    command("save -s");
    EXPECT_TRUE(exists("ff_out_10000.dat"));

    // Perturbation fields set up after the first numbered save: the table
    // grows, and a field's count starts after the highest number already in
    // the folder, so no file of the base flow is replaced.
    PertFields pert(2, false);
    command("save -k 2 -s");
    EXPECT_TRUE(exists("ff_out_10001.dat"));
    EXPECT_EQ(parse(read_file("ff_out_10001.dat")).records.size(), 16u);
    EXPECT_EQ(parse(read_file("ff_out_0001.dat")).records.size(), 13u);
    command("save -k 1 -s");
    EXPECT_TRUE(exists("ff_out_10002.dat"));
    EXPECT_EQ(saveload::FILE_SEQ_NUM_SAVE(1), 10003);
    EXPECT_EQ(saveload::FILE_SEQ_NUM_SAVE(2), 10002);
    EXPECT_EQ(saveload::FILE_SEQ_NUM_SAVE(0), 10001);

    command("save -F other.dat");
    EXPECT_FALSE(exists("other.dat"));
    EXPECT_TRUE(exists("ff_out.dat"));
    command("save -file my.dat stray");
    EXPECT_TRUE(exists("my.dat"));

    EXPECT_EQ(command("save -k -1 -f neg.dat"),
              "     Error! Invalid field number -1 (field numbers start at 0). \"SAVE\" command ignored.\n");
    EXPECT_EQ(command("save -o -f old.dat"), "     Saving base flow vectors to file \"old.dat\"\n");
    EXPECT_TRUE(exists("old.dat"));
    // The text field file goes first: no restart file, whatever -o says.
    EXPECT_EQ(command("save -o -q -f q.dat"), "");
    EXPECT_TRUE(exists("q_semtex_ascii.dat"));
    EXPECT_FALSE(exists("neg.dat") || exists("q.dat"));

    parameters::IS_INITIALISED = false;
    EXPECT_EQ(command("save -f early.dat"), "Error! \"SAVE\" command cannot be used before an \"INIT\" command.\n");
    EXPECT_FALSE(exists("early.dat"));
}

// A write that fails part-way (the file size limit) reports the failure,
// leaves the earlier file of that name as it was and no temporary behind;
// the next save succeeds.
TEST(Writer, FailedWriteKeepsTheEarlierFile) {
    Case c(rectangle_mesh(8, 8), rectangle_cfg(5));
    const Bytes old = {'o', 'l', 'd'};
    write_file("ff_out.dat", old);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string out = captured([] { saveload::SAVE_NEW("ff_out.dat", false, 0, false); });
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    const Lines lines = split_lines(out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "     Error! Error writing file ff_out.dat. \"SAVE\" routine terminating.");
    EXPECT_EQ(read_file("ff_out.dat"), old);
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(".")) files += e.is_regular_file();
    EXPECT_EQ(files, 3);  // the case's two files and ff_out.dat

    captured([] { saveload::SAVE_NEW("ff_out.dat", false, 0, false); });
    EXPECT_EQ(read_file("ff_out.dat").size(), 14u + 84u + 7u * (24u + 8u * 1600u));
}
