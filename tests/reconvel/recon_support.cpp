/*
 * Builds snapshot files byte by byte, starts a small box case in-process, runs single command
 * lines through the program's own command lookup, and cuts printed text into lines, numbers and
 * blocks. The snapshot writer calls nothing of the program, so a test that loads its files checks
 * the layout independently. The case helpers rest on extras_test, and element_nodes reads the mesh
 * globals, so a case must have been started before it is called.
 */
#include "reconvel/recon_support.hpp"

#include <bit>
#include <cstdint>
#include <filesystem>
#include <sstream>

#include "app/cmd_interface.hpp"
#include "core/units.hpp"
#include "input/io.hpp"
#include "mesh/geometry.hpp"
#include "mesh/mesh.hpp"
#include "step2d_extras/extras_support.hpp"

// The in-process start-up of the 2D step tests.
#include "step2d_extras/extras_support.cpp"

namespace recon_test {

namespace {
// The least significant byte goes first whatever the host's own order; -1 becomes four bytes ff.
void put_i32(std::string& b, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int k = 0; k < 4; ++k) b.push_back(static_cast<char>((u >> (8 * k)) & 0xff));
}
void put_f64(std::string& b, double v) {
    const auto u = std::bit_cast<std::uint64_t>(v);
    for (int k = 0; k < 8; ++k) b.push_back(static_cast<char>((u >> (8 * k)) & 0xff));
}
} // namespace

std::string snapshot_file(double t0, const std::array<bool, 5>& flags, int nodes, int N,
                          const std::function<double(int, int, int)>& value) {
    std::string b;
    put_f64(b, t0);
    // With the time (8 bytes), five flags, nodes and N, the header takes 36 bytes. Two fields of 3
    // nodes and 2 snapshots add 2 * 3 * 2 * 8 = 96, so that file has 132.
    for (bool f : flags) put_i32(b, f ? -1 : 0);
    put_i32(b, nodes);
    put_i32(b, N);
    for (int f = 0; f < 5; ++f) {
        if (!flags[f]) continue;
        for (int j = 1; j <= N; ++j)
            for (int r = 1; r <= nodes; ++r) put_f64(b, value(f, r, j));
    }
    return b;
}

std::string case_mesh() { return extras_test::rect_mesh(2, 2, 0.0, 2.0, 0.0, 1.0, 1, 1, 1, 1); }

std::string case_cfg(int n, const std::string& extra) {
    return "gvar_n " + std::to_string(n) + "\ngvar_rkv 10.0\ngvar_dt 0.01\nbtag 1 vel 1 0.0 0.0\n" + extra;
}

void start_in_process(int n, const std::string& extra) { extras_test::start_case(case_mesh(), case_cfg(n, extra)); }

std::vector<Point> element_nodes() {
    std::vector<Point> p(static_cast<size_t>(mesh::NEL_NODES));
    for (int r = 1; r <= mesh::NEL_NODES; ++r) p[static_cast<size_t>(r - 1)] = {mesh::LOCAL_X(r), mesh::LOCAL_Y(r)};
    return p;
}

std::string run_in(const e2e::CaseDir& dir, const std::string& line) {
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    dir.write("command.txt", line + "\n");
    int unit = 1;
    io::FIND_IO(unit);
    EXPECT_TRUE(core::unit_open_read(unit, "command.txt"));
    bool eof = false;
    io::READ_LINE(unit, eof);
    // Capture starts after the line has been read, so the result holds the command's output and
    // nothing printed while opening or reading the file.
    testing::internal::CaptureStdout();
    std::string word;
    io::READL(word, 80);
    if (auto handler = cmd_interface::find_command(word)) handler();
    else ADD_FAILURE() << word;
    core::unit_close(unit);
    std::filesystem::current_path(old);
    return testing::internal::GetCapturedStdout();
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> v;
    std::istringstream s(text);
    for (std::string l; std::getline(s, l);) v.push_back(l);
    return v;
}

std::vector<std::vector<double>> monitor_rows(const std::string& text) {
    std::vector<std::vector<double>> rows;
    const auto all = lines(text);
    for (size_t i = 1; i < all.size(); ++i) {
        std::istringstream s(all[i]);
        std::vector<double> row;
        for (std::string item; s >> item;) row.push_back(std::stod(item));
        rows.push_back(row);
    }
    return rows;
}

std::vector<std::string> block_from(const std::string& out, const std::string& first, size_t count) {
    const auto all = lines(out);
    for (size_t i = 0; i < all.size(); ++i) {
        // The prompt has no line end: a reply may follow it on its line.
        const std::string& l = all[i];
        const size_t at = l.find(first);
        // The match must reach the end of its line: a longer line that merely contains the text is
        // passed over.
        if (at == std::string::npos || l.substr(at) != first) continue;
        if (at != 0 && l.substr(0, at).find("Enter command: >") == std::string::npos) continue;
        // The stored first line drops a prompt in front of it and counts towards count.
        std::vector<std::string> b{first};
        for (size_t k = i + 1; k < all.size() && b.size() < count; ++k) b.push_back(all[k]);
        return b;
    }
    return {};
}

} // namespace recon_test
