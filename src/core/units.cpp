#include "core/units.hpp"

#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "core/console.hpp"
#include "core/safe_file.hpp"
#include "platform/mpi_processes.hpp"

namespace core {
namespace {
struct UnitEntry {
    std::FILE* f = nullptr;
    std::string name;
    bool partial = false;  // being written; removed if the program ends first
    bool read_failed = false;
    bool reading = false;   // opened for reading
    std::string temp;       // written under this name, renamed over target on close
    std::string target;
    long long append_from = -1;  // size of an appended regular file when opened
    int records = 0;             // records read since the unit was opened or rewound
    bool text = false;           // a text file opened for writing
    bool from_root = false;      // read on rank 0, its records handed to every rank
    std::vector<unsigned char> bytes;  // the file's bytes that a memory stream reads
};
UnitEntry table[MAX_UNIT + 1];
std::mutex table_mutex;
// Records read from the console (unit 5) since start-up.
int console_records = 0;

// Called with the table locked.
void set_entry_locked(int unit, std::FILE* f, const std::string& path, bool reading,
                      const std::string& temp = {}, const std::string& target = {}) {
    table[unit].f = f;
    table[unit].name = path;
    table[unit].partial = false;
    table[unit].read_failed = false;
    table[unit].reading = reading;
    table[unit].temp = temp;
    table[unit].target = target;
    table[unit].append_from = -1;
    table[unit].records = 0;
    table[unit].text = false;
    table[unit].from_root = false;
}

void set_entry(int unit, std::FILE* f, const std::string& path, bool reading) {
    std::lock_guard<std::mutex> lock(table_mutex);
    set_entry_locked(unit, f, path, reading);
}

// The offset just past the last line end in the first size bytes of the file
// open on fd (0 when there is none), or -1 when it cannot be read.
off_t end_of_last_line(int fd, off_t size) {
    char buf[4096];
    for (off_t end = size; end > 0;) {
        const off_t from = end > static_cast<off_t>(sizeof buf) ? end - static_cast<off_t>(sizeof buf) : 0;
        const ssize_t n = ::pread(fd, buf, static_cast<size_t>(end - from), from);
        if (n != end - from) return -1;
        for (ssize_t i = n; i > 0; --i)
            if (buf[i - 1] == '\n') return from + i;
        end = from;
    }
    return 0;
}

// After a failed write: what the stream still holds is dropped, and what
// reached the file is cut back to whole lines.  An appended file loses what
// this opening added (a call's lines go together); a text file written as
// the run goes on (a monitor file) keeps every whole line.  Other files are
// left to their writers.
void keep_whole_lines(const UnitEntry& e) {
    const int fd = ::fileno(e.f);
    __fpurge(e.f);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
    if (e.append_from >= 0) {
        if (st.st_size > e.append_from) (void)!::ftruncate(fd, static_cast<off_t>(e.append_from));
        return;
    }
    if (!e.text || !e.temp.empty() || e.target.empty()) return;
    const off_t keep = end_of_last_line(fd, st.st_size);
    if (keep >= 0 && keep < st.st_size) (void)!::ftruncate(fd, keep);
}

bool usable(int unit, const std::string& path) {
    // A name with a NUL byte names no file: the system would take the part
    // before it, another file.
    return unit_exists(unit) && unit != CONSOLE_IN && unit != CONSOLE_OUT && path.find('\0') == std::string::npos;
}

// Closes the entry's stream; the temporary file of a replacing write is
// renamed over its target when commit is set and everything was written,
// else removed.  Called with the table locked.
bool close_entry(UnitEntry& e, bool commit) {
    bool ok = true;
    if (e.f) {
        ok = std::ferror(e.f) == 0;
        if (!e.reading) {
            // A failed append takes back what it added; a monitor file ends
            // with its last whole line.
            ok = std::fflush(e.f) == 0 && ok;
            if (!ok) keep_whole_lines(e);
        }
        ok = std::fclose(e.f) == 0 && ok;
        e.f = nullptr;
        if (!e.temp.empty()) {
            if (ok && commit)
                ok = commit_write_target(e.temp, e.target);
            else
                std::remove(e.temp.c_str());
        }
        e.name.clear();
        e.temp.clear();
        e.target.clear();
        e.append_from = -1;
        e.records = 0;
        e.partial = false;
        e.reading = false;
        e.text = false;
        e.from_root = false;
        std::vector<unsigned char>().swap(e.bytes);
    }
    return ok;
}

// One more record read from the unit.
void count_record(int unit) {
    if (unit == CONSOLE_IN) {
        ++console_records;
        return;
    }
    if (!unit_exists(unit)) return;
    std::lock_guard<std::mutex> lock(table_mutex);
    ++table[unit].records;
}

void set_read_failed(int unit, bool failed) {
    if (!unit_exists(unit)) return;
    std::lock_guard<std::mutex> lock(table_mutex);
    table[unit].read_failed = failed;
}
} // namespace

bool unit_exists(int unit) { return unit >= MIN_UNIT && unit <= MAX_UNIT; }

bool unit_is_open(int unit) {
    if (unit == CONSOLE_IN || unit == CONSOLE_OUT) return true;
    if (!unit_exists(unit)) return false;
    std::lock_guard<std::mutex> lock(table_mutex);
    return table[unit].f != nullptr;
}

bool unit_open_read(int unit, const std::string& path, bool binary) {
    if (!usable(unit, path)) return false;
    unit_close(unit);
    // Opened without waiting (a pipe would wait for a writer), then kept only
    // when it is a regular file: a device or pipe may never end.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 ||
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return false;
    }
    std::FILE* f = ::fdopen(fd, binary ? "rb" : "r");
    if (!f) {
        ::close(fd);
        return false;
    }
    set_entry(unit, f, path, true);
    return true;
}

bool unit_open_read_on_root(int unit, const std::string& path) {
    if (!processes::several()) return unit_open_read(unit, path);
    bool opened = false;
    if (processes::is_root()) {
        opened = unit_open_read(unit, path);
    } else if (usable(unit, path)) {
        // The other ranks hold the unit open on /dev/null: rank 0's
        // records come in its place.
        unit_close(unit);
        std::FILE* f = std::fopen("/dev/null", "r");
        if (f) {
            set_entry(unit, f, path, true);
            opened = true;
        }
    }
    opened = processes::share_value(opened ? 1 : 0) != 0;
    if (opened && unit_exists(unit)) {
        std::lock_guard<std::mutex> lock(table_mutex);
        if (table[unit].f) table[unit].from_root = true;
    }
    return opened;
}

namespace {
// The whole of the file open on f into bytes (size bytes); false when it
// cannot be read to its end.
bool read_whole(std::FILE* f, std::int64_t size, std::vector<unsigned char>& bytes) {
    try {
        bytes.resize(static_cast<size_t>(size));
    } catch (const std::exception&) {
        return false;
    }
    return size == 0 || std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
}
} // namespace

bool unit_open_read_whole_on_root(int unit, const std::string& path, std::int64_t& size) {
    size = 0;
    if (!processes::several()) {
        if (!unit_open_read(unit, path, true)) return false;
        struct stat st {};
        std::FILE* f = unit_stream(unit);
        if (f == nullptr || ::fstat(::fileno(f), &st) != 0) {
            unit_close(unit);
            return false;
        }
        size = static_cast<std::int64_t>(st.st_size);
        return true;
    }
    // Rank 0 reads the file whole; every rank then reads its bytes from a
    // stream in memory.
    std::vector<unsigned char> bytes;
    std::int64_t got = -1;
    if (processes::is_root() && unit_open_read(unit, path, true)) {
        struct stat st {};
        std::FILE* f = unit_stream(unit);
        if (f != nullptr && ::fstat(::fileno(f), &st) == 0 && read_whole(f, st.st_size, bytes))
            got = static_cast<std::int64_t>(st.st_size);
        unit_close(unit);
    }
    got = static_cast<std::int64_t>(processes::share_value(static_cast<std::uint64_t>(got)));
    if (got < 0 || !processes::share_bytes(bytes, got) || !usable(unit, path)) return false;
    unit_close(unit);
    // An empty file reads as the empty device (a memory stream needs a byte).
    std::FILE* f = got > 0 ? ::fmemopen(bytes.data(), bytes.size(), "rb") : std::fopen("/dev/null", "rb");
    if (processes::any_rank(f == nullptr)) {
        if (f != nullptr) std::fclose(f);
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(table_mutex);
        set_entry_locked(unit, f, path, true);
        table[unit].bytes.swap(bytes);
    }
    size = got;
    return true;
}

std::string not_a_regular_file(const std::string& path) {
    struct stat st {};
    if (path.find('\0') != std::string::npos || ::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return {};
    if (S_ISDIR(st.st_mode)) return "it is a folder, not a file";
    return "it is a device, pipe or socket, not a regular file";
}
bool unit_open_write(int unit, const std::string& path, bool binary, FileKind kind) {
    if (!usable(unit, path)) return false;
    unit_close(unit);
    WriteTarget t;
    if (resolve_write_target(path, kind, t) != WriteCheck::OK) return false;
    // The temporary file is in the table as soon as it exists: a signal's
    // end of the program (which takes the table) removes it.
    std::lock_guard<std::mutex> lock(table_mutex);
    std::string temp;
    std::FILE* f = open_write_target(t, binary, temp);
    if (!f) return false;
    set_entry_locked(unit, f, path, false, temp, t.target);
    table[unit].text = !binary;
    return true;
}
bool unit_open_append(int unit, const std::string& path, bool binary) {
    if (!usable(unit, path)) return false;
    unit_close(unit);
    WriteTarget t;
    if (resolve_write_target(path, FileKind::OTHER, t) != WriteCheck::OK) return false;
    std::FILE* f = open_in_place(t.target, true, binary);
    if (!f) return false;
    std::lock_guard<std::mutex> lock(table_mutex);
    set_entry_locked(unit, f, path, false);
    struct stat st {};
    if (::fstat(::fileno(table[unit].f), &st) == 0 && S_ISREG(st.st_mode))
        table[unit].append_from = static_cast<long long>(st.st_size);
    return true;
}
bool unit_publish(int unit) {
    if (!unit_exists(unit)) return false;
    std::lock_guard<std::mutex> lock(table_mutex);
    UnitEntry& e = table[unit];
    if (!e.f) return false;
    if (e.temp.empty()) return true;
    if (std::fflush(e.f) != 0 || std::ferror(e.f)) return false;
    if (::rename(e.temp.c_str(), e.target.c_str()) != 0) return false;
    e.temp.clear();
    return true;
}

bool unit_try_new_file(const WriteTarget& t) {
    std::lock_guard<std::mutex> lock(table_mutex);
    std::string temp;
    std::FILE* f = open_write_target(t, false, temp);
    if (!f) return false;
    std::fclose(f);
    ::unlink(temp.c_str());
    return true;
}

bool unit_open_scratch(int unit) {
    if (!unit_exists(unit) || unit == CONSOLE_IN || unit == CONSOLE_OUT) return false;
    unit_close(unit);
    std::FILE* f = std::tmpfile();
    if (!f) return false;
    std::lock_guard<std::mutex> lock(table_mutex);
    table[unit].f = f;
    table[unit].name.clear();
    table[unit].partial = false;
    table[unit].read_failed = false;
    table[unit].records = 0;
    return true;
}

bool unit_close(int unit) {
    if (!unit_exists(unit) || unit == CONSOLE_IN || unit == CONSOLE_OUT) return true;
    std::lock_guard<std::mutex> lock(table_mutex);
    return close_entry(table[unit], true);
}

void unit_discard(int unit) {
    if (!unit_exists(unit) || unit == CONSOLE_IN || unit == CONSOLE_OUT) return;
    std::lock_guard<std::mutex> lock(table_mutex);
    close_entry(table[unit], false);
}

bool unit_reads_file(dev_t dev, ino_t ino) {
    std::lock_guard<std::mutex> lock(table_mutex);
    for (int u = MIN_UNIT; u <= MAX_UNIT; ++u) {
        if (!table[u].f || !table[u].reading) continue;
        struct stat st {};
        if (::fstat(::fileno(table[u].f), &st) == 0 && st.st_dev == dev && st.st_ino == ino) return true;
    }
    return false;
}

void unit_rewind(int unit) {
    std::FILE* f = unit_stream(unit);
    if (f && unit != CONSOLE_IN && unit != CONSOLE_OUT) {
        std::rewind(f);
        std::lock_guard<std::mutex> lock(table_mutex);
        table[unit].records = 0;
    }
}

int unit_records_read(int unit) {
    if (unit == CONSOLE_IN) return console_records;
    if (!unit_exists(unit)) return 0;
    std::lock_guard<std::mutex> lock(table_mutex);
    return table[unit].records;
}

int unit_of_file(const std::string& path) {
    std::lock_guard<std::mutex> lock(table_mutex);
    for (int u = MIN_UNIT; u <= MAX_UNIT; ++u)
        if (table[u].f && !table[u].name.empty() && table[u].name == path) return u;
    return 0;
}

std::string unit_file_name(int unit) {
    if (!unit_exists(unit)) return {};
    std::lock_guard<std::mutex> lock(table_mutex);
    return table[unit].name;
}

std::FILE* unit_stream(int unit) {
    if (unit == CONSOLE_IN) return stdin;
    if (unit == CONSOLE_OUT) return stdout;
    if (!unit_exists(unit)) return nullptr;
    std::lock_guard<std::mutex> lock(table_mutex);
    return table[unit].f;
}

namespace {
bool read_record_here(int unit, int width, std::string& record, bool* cut);
}

// In a run across several processes rank 0 reads the console (and the
// units opened by unit_open_read_on_root) and every rank takes its record.
bool unit_read_record(int unit, int width, std::string& record, bool* cut) {
    bool shared = unit == CONSOLE_IN;
    if (!shared && unit_exists(unit)) {
        std::lock_guard<std::mutex> lock(table_mutex);
        shared = table[unit].from_root;
    }
    if (!shared || !processes::several()) return read_record_here(unit, width, record, cut);
    bool got = false, failed = false, dropped = false;
    if (processes::is_root()) {
        got = read_record_here(unit, width, record, &dropped);
        failed = !got && unit_read_failed(unit);
    }
    processes::share_record(record, got, failed, dropped);
    if (!processes::is_root()) {
        if (got) count_record(unit);
        set_read_failed(unit, failed);
    }
    if (cut) *cut = dropped;
    return got;
}

namespace {
bool read_record_here(int unit, int width, std::string& record, bool* cut) {
    record.clear();
    if (cut) *cut = false;
    std::FILE* f = unit_stream(unit);
    if (!f) return false;
    if (unit == CONSOLE_IN) out_flush();
    int c;
    bool any = false;
    while ((c = std::fgetc(f)) != EOF) {
        any = true;
        if (c == '\n') {
            if (!record.empty() && record.back() == '\r') record.pop_back();
            count_record(unit);
            return true;
        }
        if (static_cast<int>(record.size()) < width) record.push_back(static_cast<char>(c));
        else if (cut && c != ' ' && c != '\t' && c != '\r') *cut = true;
    }
    // A failed read is not the end of the file: the caller asks.
    if (std::ferror(f)) {
        std::clearerr(f);
        set_read_failed(unit, true);
        record.clear();
        return false;
    }
    set_read_failed(unit, false);
    // A last record without a line end still counts as a record.
    if (any) {
        if (!record.empty() && record.back() == '\r') record.pop_back();
        count_record(unit);
        return true;
    }
    return false;
}
} // namespace

bool unit_read_failed(int unit) {
    if (!unit_exists(unit)) return false;
    std::lock_guard<std::mutex> lock(table_mutex);
    return table[unit].read_failed;
}

bool unit_write_line(int unit, const std::string& text) {
    if (unit == CONSOLE_OUT) {
        out_line(text);
        return true;
    }
    std::FILE* f = unit_stream(unit);
    if (!f) return false;
    flockfile(f);
    const bool ok = fwrite_unlocked(text.data(), 1, text.size(), f) == text.size() && fputc_unlocked('\n', f) != EOF;
    funlockfile(f);
    return ok && std::ferror(f) == 0;
}

void unit_mark_partial(int unit) {
    if (!unit_exists(unit) || unit == CONSOLE_IN || unit == CONSOLE_OUT) return;
    std::lock_guard<std::mutex> lock(table_mutex);
    if (table[unit].f) table[unit].partial = true;
}

int free_unit_count() {
    std::lock_guard<std::mutex> lock(table_mutex);
    int count = 0;
    for (int u = MIN_UNIT; u <= MAX_UNIT; ++u)
        if (u != CONSOLE_IN && u != CONSOLE_OUT && !table[u].f) ++count;
    return count;
}

void close_all_units() {
    // A file still being written is not put in place: its temporary file is
    // removed and whatever stood at its name stays.
    std::lock_guard<std::mutex> lock(table_mutex);
    for (int u = MIN_UNIT; u <= MAX_UNIT; ++u) close_entry(table[u], !table[u].partial);
}

void flush_all_units() {
    {
        std::lock_guard<std::mutex> lock(table_mutex);
        for (int u = MIN_UNIT; u <= MAX_UNIT; ++u)
            if (table[u].f) std::fflush(table[u].f);
    }
    out_flush();
}

void flush_all_units_for_abort() {
    // The table and every stream stay locked until the process ends: whatever
    // the main thread writes next waits, so no stream takes a further
    // (possibly partial) buffer after its flush.  A writer that a device
    // holds up keeps its lock: the end waits for it two seconds at most
    // (writes into a pipe give up within 0.1 s once the end has begun), then
    // goes on without the lock, and a stream still held is not flushed
    // (its temporary file is removed all the same).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    auto wait_briefly = [deadline](auto&& try_take) {
        for (;;) {
            if (try_take()) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            ::usleep(10000);
        }
    };
    (void)wait_briefly([] { return table_mutex.try_lock(); });
    for (int u = MIN_UNIT; u <= MAX_UNIT; ++u) {
        std::FILE* f = table[u].f;
        if (!f) continue;
        if (!wait_briefly([f] { return ftrylockfile(f) == 0; })) {
            if (!table[u].temp.empty()) std::remove(table[u].temp.c_str());
            continue;
        }
        // A file not yet put in place is dropped: whatever stood at its
        // name stays.  A text file that cannot take its last lines (a full
        // disk) ends with a whole line.
        if (!table[u].temp.empty())
            std::remove(table[u].temp.c_str());
        else if ((std::fflush(f) != 0 || std::ferror(f)) && !table[u].reading)
            keep_whole_lines(table[u]);
    }
}

} // namespace core
