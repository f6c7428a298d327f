#include "core/safe_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/console.hpp"
#include "core/units.hpp"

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

} // namespace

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
    if (t.direct) return std::fopen(t.target.c_str(), binary ? "wb" : "w");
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
    std::string temp;
    std::FILE* f = open_write_target(t, false, temp);
    if (!f) return WriteCheck::FAILED;
    std::fclose(f);
    ::unlink(temp.c_str());
    return WriteCheck::OK;
}

} // namespace core
