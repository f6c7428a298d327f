#include "fuzz/fuzz_runner.hpp"

#include "core/program_end.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fuzz {
namespace {

std::string last_lines(const std::string& path, std::size_t max_bytes) {
    std::ifstream in(path, std::ios::binary);
    std::string s((std::istreambuf_iterator<char>(in)), {});
    if (s.size() > max_bytes) s = "..." + s.substr(s.size() - max_bytes);
    return s;
}

void limit(int resource, long megabytes) {
    rlimit r{};
    r.rlim_cur = r.rlim_max = static_cast<rlim_t>(megabytes) * 1024 * 1024;
    setrlimit(resource, &r);
}

} // namespace

CaseResult run_in_child(Target t, const Bytes& input, const Limits& limits) {
    const std::string out_path = work_folder() + "/child.out";
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
            close(fd);
        }
        limit(RLIMIT_AS, limits.memory_mb);
        limit(RLIMIT_FSIZE, limits.file_mb);
        alarm(static_cast<unsigned>(limits.seconds));
        // An exception that leaves the target ends the program as it would
        // end the real one (and must not unwind into the test framework).
        try {
            run_one(t, input.data(), input.size());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "uncaught exception: %s\n", e.what());
            std::abort();
        } catch (...) {
            std::abort();
        }
        std::fflush(stdout);
        _exit(0);
    }
    CaseResult r;
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) {
        r.status = WEXITSTATUS(status);
        // A run that went on past refused commands ends with its own status.
        r.outcome = r.status == 0 || r.status == core::FAILED_COMMANDS_STATUS ? Outcome::returned
                    : r.status == 1                                       ? Outcome::stopped
                                                                          : Outcome::crashed;
    } else if (WIFSIGNALED(status)) {
        r.status = WTERMSIG(status);
        r.outcome = r.status == SIGALRM ? Outcome::timed_out : r.status == SIGXFSZ ? Outcome::too_much : Outcome::crashed;
    }
    if (!acceptable(r)) r.tail = last_lines(out_path, 1500);
    // A stop must say why: the last line of a stopped child is not empty.
    if (r.outcome == Outcome::stopped) {
        const std::string tail = last_lines(out_path, 400);
        if (tail.find_first_not_of(" \n") == std::string::npos) {
            r.outcome = Outcome::crashed;
            r.tail = "(stopped with status 1 and no message)";
        }
    }
    return r;
}

std::string describe(const CaseResult& r) {
    switch (r.outcome) {
    case Outcome::returned: return "returned";
    case Outcome::stopped: return "stopped with status 1";
    case Outcome::crashed:
        return (r.status > 1 ? "ended with status or signal " + std::to_string(r.status) : std::string("crashed")) +
               "\n" + r.tail;
    case Outcome::timed_out: return "did not end within the time limit\n" + r.tail;
    case Outcome::too_much: return "wrote a file beyond the size limit\n" + r.tail;
    }
    return {};
}

std::vector<Bytes> read_corpus(const std::string& folder) {
    std::vector<std::filesystem::path> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
        if (e.is_regular_file()) names.push_back(e.path());
    std::sort(names.begin(), names.end());
    std::vector<Bytes> corpus;
    for (const auto& p : names) {
        std::ifstream in(p, std::ios::binary);
        corpus.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return corpus;
}

Bytes Mutator::next() {
    Bytes b = corpus_.empty() ? Bytes{} : corpus_[pick(corpus_.size())];
    const std::size_t rounds = 1 + pick(4);
    for (std::size_t k = 0; k < rounds; ++k) mutate_once(b);
    return b;
}

void Mutator::mutate_once(Bytes& b) {
    static const char* const numbers[] = {"0",          "-1",         "1",           "2",        "2000000000",
                                          "2147483647", "-2147483648", "4294967296", "1e308",    "-1e308",
                                          "nan",        "inf",        "1OO",         "0.0.5",    "1e-320",
                                          "100000",     "65536",      "3.5",         "-0",       "99999999999999999999"};
    static const std::int32_t ints[] = {0,          -1,         1,          2,          3,         255,
                                        256,        65535,      0x7fffffff, INT32_MIN, 2130706437, 1000000,
                                        0x01000000, 0x7f000000, 0xffff};
    static const char bytes[] = {'\0', '\n', ' ', '\t', '-', '#', '\'', '"', ',', '(', ')', '+', '0', '9',
                                 'e',  '.',  '*', '^', '\r', '\xff', '\x80', '\x7f'};
    const std::size_t n = b.size();
    switch (pick(10)) {
    case 0: // flip a bit
        if (n) b[pick(n)] ^= static_cast<std::uint8_t>(1u << pick(8));
        break;
    case 1: // a special byte
        if (n) b[pick(n)] = static_cast<std::uint8_t>(bytes[pick(sizeof bytes)]);
        break;
    case 2: { // insert a few bytes
        const std::size_t at = pick(n + 1), len = 1 + pick(8);
        Bytes ins;
        for (std::size_t k = 0; k < len; ++k)
            ins.push_back(pick(2) ? static_cast<std::uint8_t>(bytes[pick(sizeof bytes)])
                                  : static_cast<std::uint8_t>(pick(256)));
        b.insert(b.begin() + static_cast<long>(at), ins.begin(), ins.end());
        break;
    }
    case 3: // remove a run
        if (n) {
            const std::size_t at = pick(n), len = 1 + pick(std::min<std::size_t>(n - at, 16));
            b.erase(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + len));
        }
        break;
    case 4: { // a number replaced by an extreme one
        std::vector<std::size_t> starts;
        for (std::size_t k = 0; k < n; ++k)
            if ((b[k] >= '0' && b[k] <= '9') && (k == 0 || !(b[k - 1] >= '0' && b[k - 1] <= '9') ))
                starts.push_back(k);
        if (starts.empty()) break;
        const std::size_t at = starts[pick(starts.size())];
        std::size_t end = at;
        while (end < n && ((b[end] >= '0' && b[end] <= '9') || b[end] == '.' || b[end] == 'e')) ++end;
        const std::string rep = numbers[pick(std::size(numbers))];
        b.erase(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(end));
        b.insert(b.begin() + static_cast<long>(at), rep.begin(), rep.end());
        break;
    }
    case 5: // a 32-bit integer (binary files) replaced by an extreme one
        if (n >= 4) {
            std::size_t at = pick(n - 3);
            if (pick(2)) at &= ~std::size_t{1};
            const auto v = static_cast<std::uint32_t>(ints[pick(std::size(ints))]);
            for (int k = 0; k < 4; ++k) b[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
        }
        break;
    case 6: { // a line repeated or dropped
        std::vector<std::size_t> starts{0};
        for (std::size_t k = 0; k < n; ++k)
            if (b[k] == '\n') starts.push_back(k + 1);
        const std::size_t i = pick(starts.size());
        const std::size_t s = starts[i], e = i + 1 < starts.size() ? starts[i + 1] : n;
        if (s >= e) break;
        Bytes line(b.begin() + static_cast<long>(s), b.begin() + static_cast<long>(e));
        if (pick(2))
            b.insert(b.begin() + static_cast<long>(s), line.begin(), line.end());
        else
            b.erase(b.begin() + static_cast<long>(s), b.begin() + static_cast<long>(e));
        break;
    }
    case 7: // a run repeated
        if (n) {
            const std::size_t at = pick(n), len = 1 + pick(std::min<std::size_t>(n - at, 32));
            Bytes run(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + len));
            const std::size_t times = 1 + pick(4);
            for (std::size_t k = 0; k < times; ++k) b.insert(b.begin() + static_cast<long>(at), run.begin(), run.end());
        }
        break;
    case 8: // splice in a piece of another input
        if (!corpus_.empty()) {
            const Bytes& o = corpus_[pick(corpus_.size())];
            if (o.empty()) break;
            const std::size_t from = pick(o.size()), len = 1 + pick(std::min<std::size_t>(o.size() - from, 64));
            const std::size_t at = pick(n + 1);
            b.insert(b.begin() + static_cast<long>(at), o.begin() + static_cast<long>(from),
                     o.begin() + static_cast<long>(from + len));
        }
        break;
    default: // a random byte
        if (n) b[pick(n)] = static_cast<std::uint8_t>(pick(256));
        break;
    }
    if (b.size() > 1 << 20) b.resize(1 << 20);
}

std::string escaped(const Bytes& b, std::size_t max_bytes) {
    std::string s;
    char hex[8];
    for (std::size_t k = 0; k < b.size() && k < max_bytes; ++k) {
        const unsigned char c = b[k];
        if (c == '\n' || (c >= 32 && c < 127 && c != '\\')) {
            s.push_back(static_cast<char>(c));
        } else {
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            s += hex;
        }
    }
    if (b.size() > max_bytes) s += "...";
    return s;
}

} // namespace fuzz
