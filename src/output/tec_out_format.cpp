// The Tecplot file layouts: binary header, blocks and cells, the text lines
// and blocks, the text-variant name and the trial open of every writer.
#include <sys/stat.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "core/console.hpp"
#include "core/number_format.hpp"
#include "core/text.hpp"
#include "core/safe_file.hpp"
#include "core/units.hpp"
#include "input/io.hpp"
#include "output/tec_out.hpp"

namespace tec_out {

core::Array<double, 2> TEC_INTERPOLATION;
core::Array<int, 1> FILE_SEQ_NUM_TECP;
int FILE_SEQ_NUM_PTCLS = 1;

namespace {

constexpr int VALUES_PER_LINE = 100;

// Little-endian byte images of the binary items.
class Bytes {
public:
    void i32(std::int32_t v) {
        const auto u = static_cast<std::uint32_t>(v);
        for (int k = 0; k < 4; ++k) b_.push_back(static_cast<unsigned char>((u >> (8 * k)) & 0xFFu));
    }
    void f32(float v) {
        std::uint32_t u = 0;
        std::memcpy(&u, &v, sizeof u);
        i32(static_cast<std::int32_t>(u));
    }
    // One int32 per character code, then int32 0.
    void text(std::string_view s) {
        for (char c : s) i32(static_cast<unsigned char>(c));
        i32(0);
    }
    void raw(std::string_view s) {
        for (char c : s) b_.push_back(static_cast<unsigned char>(c));
    }
    void flush_to(std::FILE* f) {
        if (!b_.empty()) std::fwrite(b_.data(), 1, b_.size(), f);
        b_.clear();
    }

private:
    std::vector<unsigned char> b_;
};

bool is_finite_element(int zone_type) { return zone_type != ZONE_ORDERED; }

} // namespace

std::string text_file_name(std::string_view name) {
    std::string s = core::rtrim(name);
    const size_t L = s.size();
    if (L >= 4) {
        const std::string_view tail = std::string_view(s).substr(L - 4);
        if (tail == ".plt" || tail == ".PLT") return s.substr(0, L - 4) + ".dat";
        // A name that already ends in the text extension is taken as it is.
        if (tail == ".dat" || tail == ".DAT") return s;
    }
    return s + ".dat";
}

std::string numbered_name(std::string_view name, int number) {
    const std::string insert = "_" + io::INT_TO_STR_LEADING_ZEROS(4, number);
    return core::ltrim(io::ADD_STRING_BEFORE_EXTENSION(core::trim(name), insert));
}

// Nine significant digits: all that a single value carries (the shortest
// count that reads back to every float), in the 20 columns of the layout.
std::string text_field(float value) { return core::e_field(value, 20, 9); }

void WRITE_TEXT_DATA(int FILE_UNIT, core::View1<const float> DATA_ARRAY, int N) {
    if (N <= 0) return;
    const core::View1<const float> data(DATA_ARRAY.data(), N, DATA_ARRAY.stride());
    std::string line;
    line.reserve(20 * VALUES_PER_LINE);
    for (int first = 1; first <= N; first += VALUES_PER_LINE) {
        const int last = std::min(N, first + VALUES_PER_LINE - 1);
        line.clear();
        for (int i = first; i <= last; ++i) line += text_field(data(i));
        core::unit_write_line(FILE_UNIT, line);
    }
}

void write_binary_header(std::FILE* f, std::string_view title,
                         const std::vector<std::string>& names, int zone_type, int npoints,
                         int ncells) {
    Bytes b;
    b.raw("#!TDV102");
    b.i32(1);
    b.text(core::rtrim(title));
    b.i32(static_cast<std::int32_t>(names.size()));
    for (const std::string& name : names) b.text(name);
    b.f32(299.0f);
    b.text("Data zone");
    b.i32(-1);         // zone colour: automatic
    b.i32(zone_type);
    b.i32(0);          // block packing
    b.i32(0);          // values at the points
    b.i32(0);          // no user-defined face neighbours
    if (is_finite_element(zone_type)) {
        b.i32(npoints);
        b.i32(ncells);
        b.i32(0);
        b.i32(0);
        b.i32(0);
    } else {
        b.i32(npoints);
        b.i32(1);
        b.i32(1);
    }
    b.i32(0);          // no auxiliary data
    b.f32(357.0f);
    b.f32(299.0f);
    for (size_t v = 0; v < names.size(); ++v) b.i32(1);  // single precision
    b.i32(0);          // no shared variables
    b.i32(-1);         // no shared connectivity
    b.flush_to(f);
}

void write_binary_block(std::FILE* f, core::View1<const float> block, int n) {
    if (n <= 0) return;
    if constexpr (std::endian::native == std::endian::little) {
        if (block.contiguous()) {
            std::fwrite(block.data(), sizeof(float), static_cast<size_t>(n), f);
            return;
        }
    }
    Bytes b;
    const core::View1<const float> data(block.data(), n, block.stride());
    for (int i = 1; i <= n; ++i) b.f32(data(i));
    b.flush_to(f);
}

void write_binary_cells(std::FILE* f, const core::Array<int, 2>& CONNECTIVITY, int ncells) {
    const long corners = CONNECTIVITY.extent(1);
    if constexpr (std::endian::native == std::endian::little && sizeof(int) == 4) {
        if (ncells <= 0) return;
        if (ncells <= CONNECTIVITY.extent(2)) {
            std::fwrite(CONNECTIVITY.data(), sizeof(int), static_cast<size_t>(corners * ncells), f);
            return;
        }
    }
    Bytes b;
    for (int j = 1; j <= ncells; ++j)
        for (long k = 1; k <= corners; ++k) b.i32(CONNECTIVITY(k, j));
    b.flush_to(f);
}

void write_text_header(int FILE_UNIT, std::string_view title,
                       const std::vector<std::string>& names, int zone_type, int npoints,
                       int ncells, bool blank_before_variables) {
    core::unit_write_line(FILE_UNIT, " TITLE = \"" + core::rtrim(title) + "\"");
    std::string vars = blank_before_variables ? " VARIABLES = " : "VARIABLES = ";
    for (size_t v = 0; v < names.size(); ++v) {
        if (v > 0) vars += ", ";
        vars += "\"" + names[v] + "\"";
    }
    core::unit_write_line(FILE_UNIT, vars);
    std::string zone;
    if (zone_type == ZONE_ORDERED) {
        zone = " ZONE I=" + std::to_string(npoints) + ", DATAPACKING=BLOCK";
    } else {
        zone = " ZONE N=" + std::to_string(npoints) + ", E=" + std::to_string(ncells) +
               (zone_type == ZONE_FEBRICK ? ", DATAPACKING=BLOCK, ZONETYPE=FEBRICK"
                                          : ", DATAPACKING=BLOCK, ZONETYPE=FEQUADRILATERAL");
    }
    core::unit_write_line(FILE_UNIT, zone);
}

void write_text_cells(int FILE_UNIT, const core::Array<int, 2>* CONNECTIVITY, int ncells) {
    core::unit_write_line(FILE_UNIT, "");
    if (CONNECTIVITY == nullptr) return;
    const long corners = CONNECTIVITY->extent(1);
    std::string line;
    for (int j = 1; j <= ncells; ++j) {
        line.clear();
        for (long k = 1; k <= corners; ++k) {
            line += ' ';
            line += std::to_string((*CONNECTIVITY)(k, j));
        }
        core::unit_write_line(FILE_UNIT, line);
    }
}

bool close_written_file(int unit, const std::string& FILENAME) {
    std::FILE* f = core::unit_stream(unit);
    bool ok = f != nullptr && std::fflush(f) == 0 && !std::ferror(f);
    if (ok)
        ok = core::unit_close(unit);
    else
        core::unit_discard(unit);
    if (ok) return true;
    // The incomplete file is dropped: whatever stood at the name stays.
    core::out_line("     Error! Error writing file \"" + FILENAME + "\". No Tecplot data file written.");
    return false;
}

// A missing folder would fail the fallback as well: the working folder
// takes its place.
std::string fallback_name(const std::string& name) {
    const size_t slash = name.find_last_of('/');
    if (slash == std::string::npos) return "ioerr_" + name;
    const std::string folder = slash == 0 ? "/" : name.substr(0, slash);
    const std::string base = name.substr(slash + 1);
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return name.substr(0, slash + 1) + "ioerr_" + base;
    return "ioerr_" + base;
}

bool probe_open(std::string& FILENAME, std::string_view warning_indent, std::string_view attempt_indent,
                int attempts) {
    FILENAME = core::trim(FILENAME);
    for (int attempt = 0; attempt < attempts; ++attempt) {
        // Nothing at the name changes here: the file is written later.
        const core::WriteCheck c = core::probe_write(FILENAME);
        if (c == core::WriteCheck::OK) {
            // The file goes under another name than the one asked for: the
            // command counts as failed, though the data are written.
            if (attempt > 0) core::note_command_failure();
            return true;
        }
        // A name that must not be replaced gets no other name either.
        if (c == core::WriteCheck::REFUSED) break;
        if (attempt == attempts - 1) break;
        core::out_line(std::string(warning_indent) + "Warning: File \"" + FILENAME + "\" cannot be replaced.");
        FILENAME = fallback_name(FILENAME);
        core::out_line(std::string(attempt_indent) + "Attempting to use filename \"" + FILENAME + "\"...");
    }
    core::out_line("     Error! Error opening file \"" + FILENAME + "\". No Tecplot data file written.");
    return false;
}

} // namespace tec_out
