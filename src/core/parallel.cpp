#include "core/parallel.h"

#if defined(__linux__)
#include <sys/prctl.h>
#include <unistd.h>   // execv, readlink
#endif

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "core/text.h"

namespace {

// A whole number of cells from 1 to INT_MAX, else 0.
int cells_from_text(const char* text) {
    int value = 0;
    if (text == nullptr || !parse_int_text(text, 1, INT_MAX, value)) return 0;
    return value;
}

parallel_thresholds& thresholds_of_process() {
    static parallel_thresholds thresholds =
        thresholds_from_text(std::getenv("PLUVO_PARALLEL_CELLS"));
    return thresholds;
}

}  // namespace

parallel_thresholds thresholds_from_text(const char* text) {
    const int cells = cells_from_text(text);
    return cells > 0 ? uniform_parallel_cells(cells) : parallel_thresholds{};
}

const parallel_thresholds& parallel_cells() {
    return thresholds_of_process();
}

void set_parallel_cells(const parallel_thresholds& thresholds) {
    thresholds_of_process() = thresholds;
}

void wait_passively_by_default(char** argv) {
#ifdef __linux__
    if (argv == nullptr || argv[0] == nullptr) return;
    for (const char* name : {"OMP_WAIT_POLICY", "GOMP_SPINCOUNT"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return;   // the user's choice
    }
    if (setenv("OMP_WAIT_POLICY", "PASSIVE", 1) != 0) return;
    // The kernel names a process after the file it executes: executed as
    // /proc/self/exe it would be called "exe" (in top, ps and for pkill).
    // The link resolved first keeps the program's own name.
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n > 0) {
        self[n] = '\0';
        execv(self, argv);
    }
    execv("/proc/self/exe", argv);   // the file was moved or replaced meanwhile
    // Not executed again: go on with the runtime's own policy, and leave the
    // environment as it was.
    unsetenv("OMP_WAIT_POLICY");
#else
    (void)argv;
#endif
}

void keep_process_name(const char* argv0) {
#ifdef __linux__
    char comm[32] = {};
    if (prctl(PR_GET_NAME, comm) != 0 || std::strcmp(comm, "exe") != 0) return;
    if (argv0 == nullptr || *argv0 == '\0') return;
    const char* base = std::strrchr(argv0, '/');
    base = base != nullptr ? base + 1 : argv0;
    char name[16];   // the kernel keeps 15 characters
    std::snprintf(name, sizeof name, "%s", base);
    prctl(PR_SET_NAME, name);
#else
    (void)argv0;
#endif
}
