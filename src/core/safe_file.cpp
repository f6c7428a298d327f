#include "core/safe_file.hpp"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/console.hpp"
#include "core/interrupts.hpp"
#include "core/program_end.hpp"
#include "core/units.hpp"
#include "platform/mpi_processes.hpp"

namespace core {
namespace {

struct ProtectedFile {
    std::string path;  // absolute
};
std::vector<ProtectedFile> protected_files;
std::mutex protected_mutex;

// The folder part of a path ("." for a bare name).
std::string folder_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string base_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows symbolic links from path to the file they stand for (which need
// not exist).  False for a chain that does not end.
bool follow_links(const std::string& path, std::string& target) {
    target = path;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        std::vector<char> buf(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        const ssize_t n = ::readlink(target.c_str(), buf.data(), buf.size());
        if (n < 0 || static_cast<size_t>(n) >= buf.size()) return false;
        const std::string link(buf.data(), static_cast<size_t>(n));
        if (link.empty()) return false;
        target = link.front() == '/' ? link : folder_of(target) + "/" + link;
    }
    return false;
}

mode_t creation_mask() {
    static const mode_t mask = [] {
        const mode_t m = ::umask(022);
        ::umask(m);
        return m;
    }();
    return mask;
}

bool same_file(const struct stat& a, dev_t dev, ino_t ino) { return a.st_dev == dev && a.st_ino == ino; }

const char* kind_magic(FileKind kind) {
    switch (kind) {
    case FileKind::FLOW_RESTART: return "#!TARNO";
    case FileKind::PARTICLE_RESTART: return "#!TPTCL";
    case FileKind::EIGEN_CHECKPOINT: return "#!TARNA";
    default: return nullptr;
    }
}

// ---- writing into a pipe --------------------------------------------------------------------

// One write(2) into the pipe with SIGPIPE held back in this thread: a reader
// that has gone makes the write fail with EPIPE instead of ending the
// process (a SIGPIPE it raises is taken back, one already pending is left).
ssize_t write_without_sigpipe(int fd, const char* buf, size_t size) {
    sigset_t pipe_only, old;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_only, &old);
    sigset_t pending;
    sigemptyset(&pending);
    const bool was_pending = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    const ssize_t n = ::write(fd, buf, size);
    const int saved = errno;
    if (n < 0 && saved == EPIPE && !was_pending) {
        const timespec none{0, 0};
        while (sigtimedwait(&pipe_only, nullptr, &none) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = saved;
    return n;
}

// The pipes that a writer gave up on (their reader stopped taking data): a
// pipe is written no more in the command that gave up on it, nor later while
// it still holds what the given-up stream left for its reader (that reader
// has not reached the end of it: a later stream would follow it there).
struct GivenUpPipe {
    dev_t dev;
    ino_t ino;
    bool this_command;
};
std::vector<GivenUpPipe> given_up_pipes;
std::mutex given_up_mutex;

void note_given_up(dev_t dev, ino_t ino) {
    std::lock_guard<std::mutex> lock(given_up_mutex);
    for (GivenUpPipe& g : given_up_pipes)
        if (g.dev == dev && g.ino == ino) {
            g.this_command = true;
            return;
        }
    given_up_pipes.push_back({dev, ino, true});
}

// Whether the pipe open for writing on fd (identity st) may take a new
// stream: not when a writer gave up on it in this command, nor while it still
// holds bytes of the stream given up on.
bool pipe_takes_new_stream(int fd, const struct stat& st) {
    std::lock_guard<std::mutex> lock(given_up_mutex);
    for (auto g = given_up_pipes.begin(); g != given_up_pipes.end(); ++g) {
        if (g->dev != st.st_dev || g->ino != st.st_ino) continue;
        if (g->this_command) return false;
        int unread = 0;
        if (::ioctl(fd, FIONREAD, &unread) == 0 && unread > 0) return false;
        given_up_pipes.erase(g);
        return true;
    }
    return true;
}

// A pipe opened without waiting (the descriptor stays non-blocking).  Its
// writes go out in pieces that end at a record's end: a text stream's
// records are its lines, and a piece of whole lines no longer than PIPE_BUF
// reaches the pipe whole or not at all; a binary stream is one record.  A
// write waits in slices of 100 ms for room while the reader takes data; once
// it gives up (or finds the reader gone) nothing more is written on the
// stream, so that what the reader received is a beginning of the output
// without a gap, and the pipe is noted as given up on.
struct PipeStream {
    int fd = -1;
    dev_t dev = 0;
    ino_t ino = 0;
    bool text = false;
    bool failed = false;
    std::string tail;  // text: the start of a line not yet ended
};

// Writes size bytes at buf whole, waiting for room; false when the write
// gives up or the reader has gone (what went before stays written).
bool write_waiting(PipeStream& s, const char* buf, size_t size) {
    using clock = std::chrono::steady_clock;
    size_t done = 0;
    clock::time_point progress = clock::now();
    bool waited = false;
    while (done < size) {
        const ssize_t n = write_without_sigpipe(s.fd, buf + done, size - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            progress = clock::now();
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;  // the reader has gone
        // A Ctrl-C that asks the stepping to end shortens the wait: the step
        // in progress is not held up by a reader that has stopped.
        const auto limit = interrupt_pending() ? std::chrono::seconds(PIPE_STALL_SECONDS_INTERRUPTED)
                                               : std::chrono::seconds(PIPE_STALL_SECONDS);
        if (program_aborting() || clock::now() - progress >= limit) {
            note_given_up(s.dev, s.ino);
            return false;
        }
        if (!waited) {
            // The console shows how far the output has come before the wait.
            waited = true;
            out_before_wait();
        }
        pollfd p{s.fd, POLLOUT, 0};
        (void)::poll(&p, 1, 100);
    }
    return true;
}

// The pieces of a text stream: whole lines, at most PIPE_BUF bytes a piece
// unless one line is longer; the start of an unended line stays in tail.
bool write_lines(PipeStream& s, const char* buf, size_t size) {
    std::string_view rest(buf, size);
    if (!s.tail.empty()) {
        const size_t end = rest.find('\n');
        if (end == std::string_view::npos) {
            s.tail.append(rest);
            return true;
        }
        s.tail.append(rest.substr(0, end + 1));
        rest.remove_prefix(end + 1);
        if (!write_waiting(s, s.tail.data(), s.tail.size())) return false;
        s.tail.clear();
    }
    while (!rest.empty()) {
        const size_t last = rest.substr(0, std::min(rest.size(), static_cast<size_t>(PIPE_BUF))).rfind('\n');
        const size_t piece = last == std::string_view::npos ? rest.find('\n') : last;
        if (piece == std::string_view::npos) {
            s.tail.assign(rest);
            return true;
        }
        if (!write_waiting(s, rest.data(), piece + 1)) return false;
        rest.remove_prefix(piece + 1);
    }
    return true;
}

ssize_t pipe_write(void* cookie, const char* buf, size_t size) {
    PipeStream& s = *static_cast<PipeStream*>(cookie);
    if (s.failed) return 0;
    const bool ok = s.text ? write_lines(s, buf, size) : write_waiting(s, buf, size);
    if (ok) return static_cast<ssize_t>(size);
    // Less than asked marks the stream as failed.
    s.failed = true;
    s.tail.clear();
    return 0;
}

int pipe_close(void* cookie) {
    auto* s = static_cast<PipeStream*>(cookie);
    // A last line without its line end goes out as it is.
    bool ok = true;
    if (!s->failed && !s->tail.empty()) ok = write_waiting(*s, s->tail.data(), s->tail.size());
    const int r = ::close(s->fd);
    delete s;
    return ok ? r : -1;
}

} // namespace

namespace {
// In a run across several processes the files are rank 0's: another rank
// writes what it would write into /dev/null.
std::FILE* file_of_other_rank(bool binary) { return std::fopen("/dev/null", binary ? "wb" : "w"); }
} // namespace

std::FILE* open_in_place(const std::string& target, bool append, bool binary) {
    if (!processes::is_root()) return file_of_other_rank(binary);
    const int flags = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (append ? O_APPEND | O_CREAT : 0);
    const int fd = ::open(target.c_str(), flags, 0666);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || (!append && S_ISREG(st.st_mode))) {
        // A regular file that took the place of the device or pipe resolved
        // before: it is not overwritten in place.
        ::close(fd);
        return nullptr;
    }
    if (S_ISFIFO(st.st_mode)) {
        if (!pipe_takes_new_stream(fd, st)) {
            ::close(fd);
            return nullptr;
        }
        auto* cookie = new PipeStream;
        cookie->fd = fd;
        cookie->dev = st.st_dev;
        cookie->ino = st.st_ino;
        cookie->text = !binary;
        std::FILE* f = ::fopencookie(cookie, append ? "a" : "w", cookie_io_functions_t{nullptr, pipe_write, nullptr,
                                                                                   pipe_close});
        if (!f) {
            ::close(fd);
            delete cookie;
        }
        return f;
    }
    // A regular file or a device: ordinary blocking writes.
    const int now = ::fcntl(fd, F_GETFL);
    if (now < 0 || ::fcntl(fd, F_SETFL, now & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return nullptr;
    }
    std::FILE* f = ::fdopen(fd, append ? (binary ? "ab" : "a") : (binary ? "wb" : "w"));
    if (!f) ::close(fd);
    return f;
}

bool pipe_given_up(const std::string& name) {
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) return false;
    std::lock_guard<std::mutex> lock(given_up_mutex);
    for (const GivenUpPipe& g : given_up_pipes)
        if (g.dev == st.st_dev && g.ino == st.st_ino && g.this_command) return true;
    return false;
}

void begin_command_for_pipes() {
    std::lock_guard<std::mutex> lock(given_up_mutex);
    for (GivenUpPipe& g : given_up_pipes) g.this_command = false;
}

FileKind file_kind_of(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return FileKind::OTHER;
    struct stat st {};
    char head[7] = {};
    ssize_t got = 0;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) got = ::read(fd, head, sizeof head);
    ::close(fd);
    if (got != static_cast<ssize_t>(sizeof head)) return FileKind::OTHER;
    for (FileKind k : {FileKind::FLOW_RESTART, FileKind::PARTICLE_RESTART, FileKind::EIGEN_CHECKPOINT})
        if (std::memcmp(head, kind_magic(k), sizeof head) == 0) return k;
    return FileKind::OTHER;
}

void protect_input_file(const std::string& path) {
    ProtectedFile p;
    p.path = path;
    if (!path.empty() && path.front() != '/') {
        std::vector<char> cwd(4096);
        if (::getcwd(cwd.data(), cwd.size())) p.path = std::string(cwd.data()) + "/" + path;
    }
    std::lock_guard<std::mutex> lock(protected_mutex);
    protected_files.push_back(p);
}

void clear_protected_inputs() {
    std::lock_guard<std::mutex> lock(protected_mutex);
    protected_files.clear();
}

bool is_input_file(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    {
        std::lock_guard<std::mutex> lock(protected_mutex);
        // The file now at a protected name (the identity of a removed file
        // may be given to a new one: it is not kept).
        for (const ProtectedFile& p : protected_files) {
            struct stat now {};
            if (::stat(p.path.c_str(), &now) == 0 && same_file(st, now.st_dev, now.st_ino)) return true;
        }
    }
    struct stat in {};
    if (::fstat(0, &in) == 0 && S_ISREG(in.st_mode) && same_file(st, in.st_dev, in.st_ino)) return true;
    return unit_reads_file(st.st_dev, st.st_ino);
}

WriteCheck resolve_write_target(const std::string& name, FileKind kind, WriteTarget& t) {
    t = WriteTarget();
    t.name = name;
    if (name.empty() || name.find('\0') != std::string::npos) return WriteCheck::FAILED;
    if (!follow_links(name, t.target)) return WriteCheck::FAILED;
    struct stat st {};
    if (::stat(t.target.c_str(), &st) != 0) return WriteCheck::OK;  // a new file
    if (S_ISDIR(st.st_mode)) return WriteCheck::FAILED;
    t.exists = true;
    t.direct = !S_ISREG(st.st_mode);
    t.mode = st.st_mode & 07777;
    t.uid = st.st_uid;
    t.gid = st.st_gid;
    if (t.direct) return WriteCheck::OK;
    if (is_input_file(t.target)) {
        out_line("     File \"" + name + "\" is an input of this run and is not replaced.");
        return WriteCheck::REFUSED;
    }
    const FileKind held = file_kind_of(t.target);
    if (held != FileKind::OTHER && held != kind) {
        out_line("     File \"" + name + "\" is a restart file and is not replaced by a file of another kind.");
        return WriteCheck::REFUSED;
    }
    return WriteCheck::OK;
}

std::FILE* open_write_target(const WriteTarget& t, bool binary, std::string& temp) {
    temp.clear();
    if (!processes::is_root()) return file_of_other_rank(binary);
    if (t.direct) return open_in_place(t.target, false, binary);
    std::string pattern = folder_of(t.target) + "/." + base_of(t.target) + ".tarno-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    const int fd = ::mkostemp(buf.data(), O_CLOEXEC);
    if (fd < 0) return nullptr;
    const std::string made(buf.data());
    if (t.exists) {
        // The new file takes the place of the old one: its owner (as far as
        // the process may set it) and its permission bits.
        if (::geteuid() == 0) (void)!::fchown(fd, t.uid, t.gid);
        (void)!::fchmod(fd, t.mode);
    } else {
        (void)!::fchmod(fd, 0666 & ~creation_mask());
    }
    std::FILE* f = ::fdopen(fd, binary ? "wb" : "w");
    if (!f) {
        ::close(fd);
        ::unlink(made.c_str());
        return nullptr;
    }
    temp = made;
    return f;
}

bool commit_write_target(const std::string& temp, const std::string& target) {
    if (temp.empty()) return true;
    if (::rename(temp.c_str(), target.c_str()) == 0) return true;
    ::unlink(temp.c_str());
    return false;
}

WriteCheck probe_write(const std::string& name, FileKind kind) {
    WriteTarget t;
    const WriteCheck c = resolve_write_target(name, kind, t);
    if (c != WriteCheck::OK) return c;
    if (t.direct) return ::access(t.target.c_str(), W_OK) == 0 ? WriteCheck::OK : WriteCheck::FAILED;
    return unit_try_new_file(t) ? WriteCheck::OK : WriteCheck::FAILED;
}

} // namespace core
