#include "fuzz/fuzz_targets.hpp"

#include <unistd.h>

#include <bit>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/cmd_interface.hpp"
#include "core/hash.hpp"
#include "core/parameters.hpp"
#include "core/program_end.hpp"
#include "core/units.hpp"
#include "input/io.hpp"
#include "input/user_vars.hpp"
#include "mesh/mesh.hpp"
#include "output/saveload.hpp"

namespace fuzz {
namespace {

std::string folder;       // the private working folder
std::filesystem::path top; // the temporary folder that holds it (removed whole)
std::filesystem::path started_in;

void write_file(const std::string& name, const void* data, std::size_t size) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}
void write_file(const std::string& name, const std::string& text) { write_file(name, text.data(), text.size()); }

// Standard input from an empty file: a prompt for a file name meets the end
// of its input at once.
void quiet_console_input() {
    write_file("empty.txt", "");
    if (!std::freopen("empty.txt", "r", stdin)) std::abort();
}

// The start-up state as at program start (what the configuration and mesh
// readers add to, rather than set).
void reset_start_up_state() {
    for (int k = io::INCLUDE_LEVEL; k >= 1; --k) core::unit_close(io::UNIT(k));
    io::INCLUDE_LEVEL = 0;
    core::close_all_units();
    io::INPUT_OPTIONS({.DEFAULTS = true});
    using namespace parameters;
    DT = 0.005;
    RKV = 100.0;
    N = 5;
    SCALAR_DIFF = 1.0;
    TIME = 0.0;
    MESH_FILE_TYPE = 1;
    SCALAR_ACTIVE = SCALAR_LOADED = LORENZ_ACTIVE = MOVREF_ACTIVE = false;
    INIT_FIELD_FN_GIVEN = INIT_SCALAR_FN_GIVEN = false;
    NUM_KINKS = NUM_BOUNDARY_FOR_CURVATURE = NUM_BNDRYS = 0;
    IS_INITIALISED = AXISYMMETRIC = WVEL_ACTIVE = AXIROTATE_ACTIVE = BOUSS_ACTIVE = FOURIER_ACTIVE = false;
    user_vars::NUM_USRVARS = 0;
    user_vars::USRVAR_NAMES.deallocate();
    user_vars::USRVAR_FN.deallocate();
    mesh::USRVAR_NUM.deallocate();
    mesh::BOUNDARY_FOR_CURVATURE.deallocate();
    mesh::NDIM = 0;
    mesh::NELEM = 0;
    mesh::INIT_FN_NUM_U = mesh::INIT_FN_NUM_V = mesh::INIT_FN_NUM_W = mesh::INIT_FN_NUM_P = 0;
}

// Runs f; a program end (fuzzing build) comes back here.
template <typename F>
void guarded(F&& f) {
    try {
        f();
    } catch (const core::ProgramEnd&) {
    }
    std::fflush(stdout);
}

void start_up() {
    reset_start_up_state();
    guarded([] { mesh::GET_CFG_INFO(); });
}

// Runs f with standard output sent to a file of the working folder.
template <typename F>
void output_aside(F&& f) {
    std::fflush(stdout);
    const int saved = dup(1);
    if (!std::freopen("prepare.out", "w", stdout)) std::abort();
    f();
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
}

// ---- the restart target's invariants: a refused file leaves the run as it was ----
std::uint64_t run_state_hash() {
    using namespace parameters;
    core::Fnv1a h;
    h.value(TIME).value(DT).value(RKV).value(FIELDS_LOADED).value(SCALAR_LOADED);
    const saveload::FLOW_ARRAY_SET& A = saveload::FLOW_ARRAYS();
    for (int v = 0; v < 5; ++v)
        for (int l = 0; l < 4; ++l)
            if (const auto* a = A.BASE[v][l]; a && a->is_allocated()) h.array(*a);
    return h.get();
}

// ---- and an accepted file brings no value that is not a finite number ----
double f64_at(const std::uint8_t* p) {
    std::uint64_t u = 0;
    for (int k = 0; k < 8; ++k) u |= static_cast<std::uint64_t>(p[k]) << (8 * k);
    return std::bit_cast<double>(u);
}
std::int32_t i32_at(const std::uint8_t* p) {
    std::uint32_t u = 0;
    for (int k = 0; k < 4; ++k) u |= static_cast<std::uint32_t>(p[k]) << (8 * k);
    return static_cast<std::int32_t>(u);
}
// Whether a file of the tagged layout holds a double (t, dt, RKV or a data
// value) that is not finite, read from the layout alone; false for bytes
// that are not of the layout (the reader refuses those).
bool tagged_file_holds_non_finite(const std::uint8_t* b, std::size_t size) {
    if (size < 14) return false;
    std::size_t p = 14;
    for (std::int32_t i = 0, n = i32_at(b + 10); i < n; ++i) {
        if (p + 8 > size) return false;
        const std::int32_t id = i32_at(b + p), which = i32_at(b + p + 4);
        if (id == 0) {
            const std::size_t len = which >= 0 && which <= 2 ? 16 : 12;
            if (p + len > size) return false;
            if (len == 16 && !std::isfinite(f64_at(b + p + 8))) return true;
            p += len;
            continue;
        }
        if (p + 24 > size) return false;
        const std::int64_t count = static_cast<std::int64_t>(i32_at(b + p + 20)) * (i32_at(b + p + 8) == 2 ? 2 : 1);
        if (count < 0 || static_cast<std::uint64_t>(count) > (size - p - 24) / 8) return false;
        for (std::int64_t k = 0; k < count; ++k)
            if (!std::isfinite(f64_at(b + p + 24 + 8 * static_cast<std::size_t>(k)))) return true;
        p += 24 + 8 * static_cast<std::size_t>(count);
    }
    return false;
}
bool run_holds_non_finite() {
    using namespace parameters;
    if (!std::isfinite(TIME) || !std::isfinite(DT) || !std::isfinite(RKV)) return true;
    const saveload::FLOW_ARRAY_SET& A = saveload::FLOW_ARRAYS();
    for (int v = 0; v < 5; ++v)
        for (int l = 0; l < 4; ++l)
            if (const auto* a = A.BASE[v][l]; a && a->is_allocated())
                for (long k = 0; k < a->size(); ++k)
                    if (!std::isfinite(a->data()[k])) return true;
    return false;
}

// The LOAD command's readers: the tagged one, and the legacy one on a file
// the tagged one refuses with a status.  A refused file must leave the run as
// it was; an accepted one must hold no value that is not finite (nor leave
// one in the run).
void run_restart(const std::uint8_t* data, std::size_t size) {
    write_file("fuzz.dat", data, size);
    const std::uint64_t before = run_state_hash();
    bool loaded = false;
    int status = 0;
    guarded([&] { loaded = saveload::LOAD_NEW("fuzz.dat", 0, 1.0, true, false, status); });
    if (!loaded && run_state_hash() != before) {
        std::fprintf(stderr, "refused restart file (status %d) changed the run\n", status);
        std::abort();
    }
    if (loaded && tagged_file_holds_non_finite(data, size)) {
        std::fprintf(stderr, "accepted restart file holds a value that is not finite\n");
        std::abort();
    }
    core::close_all_units();
    if (!loaded && status != 0) {
        guarded([&] { loaded = saveload::LOAD_FIELD("fuzz.dat", 0, false); });
        if (!loaded && run_state_hash() != before) {
            std::fprintf(stderr, "refused legacy restart file changed the run\n");
            std::abort();
        }
        core::close_all_units();
    }
    if (loaded && run_holds_non_finite()) {
        std::fprintf(stderr, "accepted restart file left a value that is not finite in the run\n");
        std::abort();
    }
}

void run_command(const std::uint8_t* data, std::size_t size) {
    const std::string capped = cap_step_counts(std::string_view(reinterpret_cast<const char*>(data), size));
    write_file("fuzz.cmd", capped);
    if (!std::freopen("fuzz.cmd", "r", stdin)) std::abort();
    // The command loop as it starts: the console alone on the input stack.
    for (int k = cmd_interface::INPUT_LEVEL; k >= 2; --k) core::unit_close(cmd_interface::INPUT_UNIT_NUMBERS(k));
    cmd_interface::INPUT_LEVEL = 1;
    for (int k = io::INCLUDE_LEVEL; k >= 1; --k) core::unit_close(io::UNIT(k));
    io::INCLUDE_LEVEL = 0;
    guarded([] { cmd_interface::READ_COMMANDS(); });
    core::close_all_units();
}

} // namespace

std::string cap_step_counts(std::string_view input) {
    std::string out;
    out.reserve(input.size());
    std::size_t p = 0;
    while (p < input.size()) {
        std::size_t end = input.find('\n', p);
        if (end == std::string_view::npos) end = input.size();
        const std::string_view line = input.substr(p, end - p);
        // The first word, lower case.
        std::size_t w = 0;
        while (w < line.size() && (line[w] == ' ' || line[w] == '\t')) ++w;
        std::size_t we = w;
        std::string word;
        while (we < line.size() && line[we] != ' ' && line[we] != '\t' && line[we] != '\r') {
            word += static_cast<char>(std::tolower(static_cast<unsigned char>(line[we])));
            ++we;
        }
        const bool counted = word == "step" || word == "loop";
        if (!counted) {
            out += line;
        } else {
            out += line.substr(0, we);
            // Every number of the rest above the cap becomes the cap.
            std::size_t q = we;
            while (q < line.size()) {
                const char c = line[q];
                const bool word_start = q == 0 || !std::isalnum(static_cast<unsigned char>(line[q - 1]));
                if (word_start && (std::isdigit(static_cast<unsigned char>(c)) || c == '.')) {
                    std::size_t r = q;
                    while (r < line.size() && (std::isdigit(static_cast<unsigned char>(line[r])) || line[r] == '.' ||
                                               line[r] == 'e' || line[r] == 'E' || line[r] == 'd' || line[r] == 'D' ||
                                               ((line[r] == '+' || line[r] == '-') && r > q &&
                                                std::strchr("eEdD", line[r - 1]) != nullptr)))
                        ++r;
                    std::string number(line.substr(q, r - q));
                    for (char& ch : number)
                        if (ch == 'd' || ch == 'D') ch = 'e';
                    const double v = std::strtod(number.c_str(), nullptr);
                    if (!(v <= MAX_FUZZ_COUNT)) out += std::to_string(MAX_FUZZ_COUNT);
                    else out += line.substr(q, r - q);
                    q = r;
                } else {
                    out += c;
                    ++q;
                }
            }
        }
        if (end < input.size()) out += '\n';
        p = end + 1;
    }
    return out;
}

bool target_from_name(std::string_view name, Target& t) {
    for (Target c : {Target::mesh, Target::config, Target::restart, Target::command})
        if (name == target_name(c)) {
            t = c;
            return true;
        }
    return false;
}

const char* target_name(Target t) {
    switch (t) {
    case Target::mesh: return "mesh";
    case Target::config: return "config";
    case Target::restart: return "restart";
    case Target::command: return "command";
    }
    return "";
}

const std::string& work_folder() { return folder; }

std::string channel_mesh() {
    return "9\n"
           "0.0 0.0 1\n1.0 0.0 2\n2.0 0.0 3\n"
           "0.0 0.5 4\n1.0 0.5 5\n2.0 0.5 6\n"
           "0.0 1.0 7\n1.0 1.0 8\n2.0 1.0 9\n"
           "4\n"
           "1 1 2 5 4 2 0 0 1 1\n"
           "2 2 3 6 5 2 3 0 0 1\n"
           "3 4 5 8 7 0 0 2 1 1\n"
           "4 5 6 9 8 0 3 2 0 1\n";
}

std::string channel_cfg(const std::string& mesh_name) {
    return "mesh_file " + mesh_name +
           "\n"
           "gvar_n 3\n"
           "btag 1 vel 1 '4*y*(1-y)' 0.0\n"
           "btag 2 vel 1 0.0 0.0\n"
           "btag 3 p 1 0.0\n";
}

void prepare(Target t) {
    started_in = std::filesystem::current_path();
    // Two levels below the removed folder, so that a name such as "../x" in
    // an input still lands inside it.
    std::string tmpl = (std::filesystem::temp_directory_path() / "tarno-fuzz-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    top = tmpl;
    const std::filesystem::path work = top / "a" / "b";
    std::filesystem::create_directories(work);
    std::filesystem::current_path(work);
    folder = work.string();
    quiet_console_input();

    write_file("channel.msh", channel_mesh());
    switch (t) {
    case Target::mesh:
        write_file("tarno.cfg", channel_cfg("fuzz.msh"));
        break;
    case Target::config:
        break;
    case Target::restart:
    case Target::command:
        write_file("tarno.cfg", channel_cfg("channel.msh"));
        output_aside([] {
            start_up();
            // A valid restart file of the case for LOAD to find.
            guarded([] { saveload::SAVE_NEW("ff_in.dat", false, 0, false); });
        });
        quiet_console_input();
        break;
    }
}

void run_one(Target t, const std::uint8_t* data, std::size_t size) {
    switch (t) {
    case Target::mesh:
        write_file("fuzz.msh", data, size);
        start_up();
        break;
    case Target::config:
        write_file("tarno.cfg", data, size);
        start_up();
        break;
    case Target::restart:
        run_restart(data, size);
        return;
    case Target::command:
        run_command(data, size);
        return;
    }
    core::close_all_units();
}

void finish() {
    core::close_all_units();
    std::error_code ec;
    if (!started_in.empty()) std::filesystem::current_path(started_in, ec);
    if (!top.empty()) std::filesystem::remove_all(top, ec);
    folder.clear();
    top.clear();
}

} // namespace fuzz
