/*
 * Runs the tarno binary as a child process inside a temporary case folder and turns what it prints
 * and writes into lines and numbers that tests can compare. Case files go in before the run, and
 * result files have to be read while the CaseDir lives, since its destructor deletes the folder.
 * Standard input, output and error pass through files in that folder, which run() reads back once
 * the child has ended.
 */
#include "support/e2e.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

namespace e2e {

std::vector<std::string> RunResult::lines() const {
    std::vector<std::string> v;
    std::string cur;
    for (char c : out) {
        if (c == '\n') { v.push_back(cur); cur.clear(); }
        else cur.push_back(c);
    }
    // Only an unfinished last line is added here, so "a\n\nb\n" gives "a", "" and "b" with no
    // empty line at the end.
    if (!cur.empty()) v.push_back(cur);
    return v;
}

CaseDir::CaseDir() {
    std::random_device rd;
    auto base = std::filesystem::temp_directory_path();
    for (;;) {
        dir_ = base / ("tarno_case_" + std::to_string(rd()) + std::to_string(getpid()));
        // False means the name is already taken, and another one is drawn; other errors throw, so
        // they can't keep the loop going.
        if (std::filesystem::create_directory(dir_)) break;
    }
}

CaseDir::~CaseDir() {
    // With an error code remove_all reports a failed deletion here instead of throwing out of the
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

void CaseDir::write(const std::string& name, const std::string& content) const {
    auto p = dir_ / name;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary);
    f << content;
}

std::string CaseDir::read(const std::string& name) const {
    std::ifstream f(dir_ / name, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Elements list their vertices counter-clockwise (positive Jacobians).
void CaseDir::write_default_case() const {
    // An element line holds its number, four vertices, the tags of its bottom, right, top and left
    // sides, and a closing 1. Element 1 has a wall below (2) and the inflow at its left (1); 0
    // marks a side inside the mesh.
    write("channel.msh",
          "9\n"
          "0.0 0.0 1\n1.0 0.0 2\n2.0 0.0 3\n"
          "0.0 0.5 4\n1.0 0.5 5\n2.0 0.5 6\n"
          "0.0 1.0 7\n1.0 1.0 8\n2.0 1.0 9\n"
          "4\n"
          "1 1 2 5 4 2 0 0 1 1\n"
          "2 2 3 6 5 2 3 0 0 1\n"
          "3 4 5 8 7 0 0 2 1 1\n"
          "4 5 6 9 8 0 3 2 0 1\n");
    // Run settings keep their defaults.
    write("tarno.cfg",
          "mesh_file channel.msh\n"
          "btag 1 vel 1 '4*y*(1-y)' 0.0\n"
          "btag 2 vel 1 0.0 0.0\n"
          "btag 3 p 1 0.0\n");
}

bool CaseDir::exists(const std::string& name) const { return std::filesystem::exists(dir_ / name); }

static std::string slurp_fd(int fd) {
    std::string s;
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
    return s;
}

RunResult CaseDir::run(const std::string& stdin_text, int threads, double timeout_s,
                       const std::vector<std::string>& arguments, long address_space_mb) const {
    // Files, unlike pipes, can't fill up and block the child while the parent only polls for its
    // end.
    auto in_path = dir_ / ".stdin";
    auto out_path = dir_ / ".stdout";
    auto err_path = dir_ / ".stderr";
    { std::ofstream f(in_path, std::ios::binary); f << stdin_text; }
    pid_t pid = fork();
    if (pid == 0) {
        // The child leaves through _exit so that it runs none of the test program's exit handlers
        // and flushes none of its copied buffers. Status 127 means the folder or the binary could
        // not be entered or started, 126 that the memory limit was refused.
        if (chdir(dir_.c_str()) != 0) _exit(127);
        int in = open(in_path.c_str(), O_RDONLY);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0); dup2(out, 1); dup2(err, 2);
        setenv("OMP_NUM_THREADS", std::to_string(threads).c_str(), 1);
        if (address_space_mb > 0) {
            struct rlimit lim {};
            // The limit is in bytes, 512 MB being 536870912, and survives execv.
            lim.rlim_cur = lim.rlim_max = static_cast<rlim_t>(address_space_mb) * 1024 * 1024;
            if (setrlimit(RLIMIT_AS, &lim) != 0) _exit(126);
        }
        std::vector<char*> argv{const_cast<char*>("tarno")};
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(TARNO_BINARY, argv.data());
        _exit(127);
    }
    RunResult r;
    int st = 0;
    auto start = std::chrono::steady_clock::now();
    for (;;) {
        pid_t w = waitpid(pid, &st, WNOHANG);
        if (w == pid) break;
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > timeout_s) {
            kill(pid, SIGKILL);
            // The killed child still has to be reaped; st then holds the signal, so a timeout
            // gives status -1.
            waitpid(pid, &st, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    int fo = open(out_path.c_str(), O_RDONLY);
    r.out = slurp_fd(fo);
    close(fo);
    if (!keep_team_lines_) {
        for (const char* team : {"     Team cut to ", "     Team grown to ", "     Team back to ", "     Team kept at "}) {
            for (size_t at = r.out.find(team); at != std::string::npos; at = r.out.find(team, at)) {
                // A match inside a line is stepped over. After an erase, the next line begins at
                // the same position, so the search resumes there and catches team lines that
                // follow one another.
                if (at > 0 && r.out[at - 1] != '\n') { ++at; continue; }
                const size_t end = r.out.find('\n', at);
                r.out.erase(at, end == std::string::npos ? std::string::npos : end - at + 1);
            }
        }
    }
    int fe = open(err_path.c_str(), O_RDONLY);
    r.err = slurp_fd(fe);
    close(fe);
    return r;
}

std::vector<std::string> after_welcome(const RunResult& r) {
    auto all = r.lines();
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i] == "     .-----------------------------------------------------------------------.")
            return std::vector<std::string>(all.begin() + static_cast<long>(i), all.end());
    }
    return {};
}

size_t expect_divergence_banner(const std::vector<std::string>& lines) {
    const auto banner = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l == DIVERGENCE_LINE || l == FOURIER_DIVERGENCE_LINE;
    });
    const size_t d = static_cast<size_t>(banner - lines.begin());
    // Guards the indexing below and asks for three lines after the banner: of 10 lines, index 6
    // passes and 7 fails. Callers must check for lines.size() before using the result as an index.
    if (d == lines.size() || d < 2 || d + 4 > lines.size()) {
        ADD_FAILURE() << "no divergence banner between a progress line and the lines after it";
        return lines.size();
    }
    EXPECT_EQ(lines[d - 2].rfind("+  ", 0), 0u) << lines[d - 2];
    EXPECT_EQ(lines[d - 1], "");
    EXPECT_EQ(lines[d + 1], "");
    return d;
}

std::string diverged_file_line(const std::string& time) {
    return "   Flow at the start of these steps (t = " + time +
           ") saved in restart file \"tarno_diverged.dat\": LOAD it, set a smaller time step and STEP on.";
}

std::vector<std::string> file_lines(const CaseDir& dir, const std::string& name) {
    std::istringstream in(dir.read(name));
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

std::string file_text(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

double number_in(const std::string& text, const std::string& pattern, int group) {
    std::smatch m;
    if (!std::regex_search(text, m, std::regex(pattern))) {
        ADD_FAILURE() << "no \"" << pattern << "\" in the text";
        return 0.0;
    }
    return std::stod(m[group].str());
}

std::vector<double> numbers(const std::string& line) {
    std::istringstream in(line);
    std::vector<double> v;
    // Reading ends at the first word that isn't a number, so "1 2 x 3" gives 1 and 2.
    for (double x; in >> x;) v.push_back(x);
    return v;
}

std::vector<double> fields(const std::string& line) {
    std::vector<double> v;
    // Cutting by width also separates values that touch without a blank. A line of 60 characters
    // gives two values.
    for (size_t i = 0; i + 25 <= line.size(); i += 25) v.push_back(std::strtod(line.substr(i, 25).c_str(), nullptr));
    return v;
}

double integral_in(const CaseDir& dir, const std::string& name) {
    const auto l = file_lines(dir, name);
    // A missing file reads as empty and ends here too, as does one with a single line, taken as a
    // heading.
    if (l.size() < 2) return std::numeric_limits<double>::quiet_NaN();
    const auto v = numbers(l.back());
    return v.size() >= 2 ? v[1] : std::numeric_limits<double>::quiet_NaN();
}

} // namespace e2e
