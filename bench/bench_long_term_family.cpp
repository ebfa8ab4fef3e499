// Benchmark of the generated family of long-term valleys
// (tests/support/long_term_family.h): each member runs at 2 s and at 60, 420,
// 900, 1800 and 3600 s, and each longer step's discharge, infiltration,
// evapotranspiration, final snow water and aquifer volume are compared with
// its own 2 s run (within 1 %, or 0.5 % of the rain when that is larger).
// Prints one line per member and step (the worst figure's miss as a share of
// its tolerance, the figure, its miss in % and the run's wall time), then
// the worst miss of each step and the family's wall time at each step.
//
// Usage: bench_long_term_family [first [count [threads]]]   (defaults: 0, 40, 1)
// Members first .. first + count - 1; PLUVO_FAMILY_BINARY names another
// build of the program to run. Exit status 1 when a member misses.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "long_term_family.h"
#include "pluvo_test.h"

using namespace pluvo_test;

namespace {

struct timed_figures {
    long_term_figures f;
    double seconds = 0.0;   // wall time of the run, s
    int status = 0;
};

timed_figures run_member(const long_term_member& m, double step, int threads) {
    temp_dir dir;
    write_long_term_member(dir.path(), m, step, threads).write(dir.file("lt.prj"));
    const auto t0 = std::chrono::steady_clock::now();
    const char* other = std::getenv("PLUVO_FAMILY_BINARY");
    const run_result r = run_program(other != nullptr ? other : PLUVO_EXE, {"lt.prj"}, dir.path());
    timed_figures t;
    t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    t.status = r.status;
    if (r.status == 0) t.f = read_long_term_figures(read_file(dir.file("lt.sum")));
    if (r.status != 0) {
        const size_t at = r.out.find("Error");
        const std::string why = at == std::string::npos ? r.out.substr(0, 200) : r.out.substr(at, 200);
        std::printf("    %6.0f s: exit %d: %s\n", step, r.status, why.c_str());
    }
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    const int first = argc > 1 ? std::atoi(argv[1]) : 0;
    const int count = argc > 2 ? std::atoi(argv[2]) : 40;
    const int threads = argc > 3 ? std::atoi(argv[3]) : 1;
    const double reference_step = 2.0;   // s
    const std::vector<double> steps = {60.0, 420.0, 900.0, 1800.0, 3600.0};
    std::vector<double> worst(steps.size(), 0.0), wall(steps.size(), 0.0);
    std::vector<std::string> worst_text(steps.size());
    double wall_reference = 0.0;
    int misses = 0;
    for (int k = first; k < first + count; ++k) {
        const long_term_member m = draw_long_term_member(k);
        std::printf("%s\n", describe(m).c_str());
        std::fflush(stdout);
        const timed_figures ref = run_member(m, reference_step, threads);
        wall_reference += ref.seconds;
        if (ref.status != 0 || !ref.f.ok) {
            ++misses;
            continue;
        }
        std::printf("    2 s: rain %.1f discharge %.2f infiltration %.2f ET %.2f snow %.2f aquifer %.2f m3 (%.1f s)\n",
                    ref.f.rain, ref.f.discharge, ref.f.infiltration, ref.f.evapotranspiration, ref.f.snow,
                    ref.f.aquifer, ref.seconds);
        for (size_t s = 0; s < steps.size(); ++s) {
            const timed_figures run = run_member(m, steps[s], threads);
            wall[s] += run.seconds;
            if (run.status != 0 || !run.f.ok) {
                ++misses;
                worst[s] = 1e9;
                continue;
            }
            std::string figure;
            double share = 0.0;
            const double miss = long_term_miss(run.f, ref.f, &figure, &share);
            if (miss > 1.0) ++misses;
            std::printf("    %6.0f s: miss %5.2f (%s %+.2f %%)%s  discharge %.2f infiltration %.2f ET %.2f (%.1f s)\n",
                        steps[s], miss, figure.c_str(), 100.0 * share, miss > 1.0 ? " MISS" : "", run.f.discharge,
                        run.f.infiltration, run.f.evapotranspiration, run.seconds);
            if (miss > worst[s]) {
                worst[s] = miss;
                char text[160];
                std::snprintf(text, sizeof text, "member %d, %s %+.2f %%", k, figure.c_str(), 100.0 * share);
                worst_text[s] = text;
            }
        }
        std::fflush(stdout);
    }
    std::printf("\nstep s   worst miss/tolerance   where                         wall s\n");
    std::printf("%6.0f   %20s   %-28s %8.1f\n", reference_step, "-", "(reference)", wall_reference);
    for (size_t s = 0; s < steps.size(); ++s)
        std::printf("%6.0f   %20.2f   %-28s %8.1f\n", steps[s], worst[s], worst_text[s].c_str(), wall[s]);
    std::printf("members %d..%d: %d runs miss\n", first, first + count - 1, misses);
    return misses > 0 ? 1 : 0;
}
