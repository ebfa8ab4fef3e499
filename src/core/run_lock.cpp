// Output locks: one file beside each output, locked with flock.
#include "core/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/file_object.h"

namespace {

struct held_lock {
    std::string path;   // the lock file
    int fd;             // its descriptor, holding the flock
};
std::vector<held_lock> g_locks;
int g_keepers = 0;

constexpr int kAttempts = 8;   // tries when the lock file is replaced between open and lock

// The process id written in the lock file, or 0 when none can be read.
long holder_of(int fd) {
    char text[32] = {};
    const ssize_t n = pread(fd, text, sizeof(text) - 1, 0);
    if (n <= 0) return 0;
    return std::strtol(text, nullptr, 10);
}

void report_lock(int code, const char* lock_path, const char* guards, long holder) {
    char what[60];
    if (holder > 0) {
        std::snprintf(what, sizeof what, "process %ld", holder);
    } else {
        std::snprintf(what, sizeof what, "another process");
    }
    const std::string file = std::string(lock_path) + ", which guards the output " + guards;
    set_error(code, what, file.c_str());
}

}  // namespace

bool take_output_lock(const char* lock_path, const char* guards) {
    if (lock_path == nullptr || lock_path[0] == '\0') return true;
    const std::string path = lock_path;
    if (guards == nullptr) guards = "";
    for (const held_lock& h : g_locks) {
        if (h.path == path) return true;
    }
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
        if (fd < 0) {
            report_lock(kErrorLockNotMade, path.c_str(), guards, 0);
            return false;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            report_lock(kErrorOutputsLocked, path.c_str(), guards, holder_of(fd));
            close(fd);
            return false;
        }
        // The holder before us may have removed the file between our open
        // and our lock: the lock counts only on the file that is there now.
        struct stat locked, present;
        if (fstat(fd, &locked) == 0 && stat(path.c_str(), &present) == 0 &&
            locked.st_dev == present.st_dev && locked.st_ino == present.st_ino) {
            char text[32];
            const int n = std::snprintf(text, sizeof text, "%ld\n", static_cast<long>(getpid()));
            if (ftruncate(fd, 0) != 0 || pwrite(fd, text, static_cast<size_t>(n), 0) != n) {
                // The id only helps the message of a refused run; the lock holds without it.
            }
            g_locks.push_back({path, fd});
            return true;
        }
        close(fd);
    }
    report_lock(kErrorLockNotMade, path.c_str(), guards, 0);
    return false;
}

void release_output_locks() {
    if (g_keepers > 0) return;
    drop_output_locks();
}

void drop_output_locks() {
    for (const held_lock& h : g_locks) {
        // Removed while still locked: a run waiting on the old file sees it
        // replaced and locks the new one.
        unlink(h.path.c_str());
        close(h.fd);
    }
    g_locks.clear();
}

output_lock_keeper::output_lock_keeper() { ++g_keepers; }

output_lock_keeper::~output_lock_keeper() {
    --g_keepers;
    release_output_locks();
}
