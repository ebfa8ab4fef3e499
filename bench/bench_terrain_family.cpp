// Accuracy of the default overland scheme on a generated family of
// catchments (tests/support/terrain_family.h): fractal ground over a
// meandering valley, 10 to 90 m cells, steep and gentle, pits filled by
// docs/gis/fill_pits.py into flats, some with a 10 to 20 m deep depression
// on the main valley, 10 to 80 mm/h of rain for 60 min, 120 min simulated.
// Each member runs under the default scheme (ADE) at each step asked for and
// under the reference (the explicit scheme at 0.25 s, or another scheme and
// step), each run a process of the program on one thread; the table gives,
// against the reference, the outlet peak of the minute rows, its minute and
// the volume out, the largest jump of the peak between neighbouring steps and
// the largest balance error of the member's runs.
//
// Usage: bench_terrain_family [--pluvo PROGRAM] [--members N] [--cells N]
//                             [--seed S] [--steps 2,5,10,30] [--scheme SCHEME]
//                             [--ref SCHEME:STEP]
//                             [--jobs J] [--only NAME] [--keep DIR]
// SCHEME is explicit, ade (the scheme judged by default) or ade-pc. --keep writes the members' folders
// under DIR (else a temporary folder, removed). Exit status 1 when a run
// failed.
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pluvo_test.h"
#include "terrain_family.h"

namespace fs = std::filesystem;
using namespace pluvo_test;

namespace {

struct options {
    std::string pluvo = PLUVO_BINARY;
    int members = 24;
    int cells = 4000;
    unsigned seed = 2026;
    std::vector<double> steps = {2.0, 5.0, 10.0, 30.0};
    int scheme = 2;   // the scheme judged
    int ref_scheme = 1;
    double ref_step = 0.25;
    int jobs = 4;
    std::string only;
    std::string keep;
};

int scheme_of(const std::string& s) {
    if (s == "explicit") return 1;
    if (s == "ade") return 2;
    if (s == "ade-pc") return 3;
    return 0;
}

std::vector<double> list_of(const std::string& s) {
    std::vector<double> v;
    std::stringstream in(s);
    std::string item;
    while (std::getline(in, item, ',')) v.push_back(std::atof(item.c_str()));
    return v;
}

struct member_result {
    terrain_member m;
    terrain_written w;
    outlet_answer ref;
    std::vector<outlet_answer> runs;
    double run_seconds = 0.0;   // the member's runs, wall s
    bool ok = false;
};

outlet_answer run_one(const options& o, const std::string& dir, const terrain_member& m,
                      const terrain_written& w, double step, int scheme) {
    const std::string name = "run.prj";
    terrain_project(m, w, step, scheme, 1).write(dir + "/" + name);
    fs::remove(dir + "/summ.out");
    fs::remove(dir + "/outlet.hyd");
    const run_result r = run_program(o.pluvo, {name}, dir, "", {"PLUVO_FOLLOW_LOAD=0"});
    if (r.status != 0) return outlet_answer{};
    return read_outlet_answer(dir);
}

double percent(double a, double b) {
    return b != 0.0 ? 100.0 * (a - b) / b : 0.0;
}

}  // namespace

int main(int argc, char** argv) {
    options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string k = argv[i], v = argv[i + 1];
        if (k == "--pluvo") o.pluvo = v;
        else if (k == "--members") o.members = std::atoi(v.c_str());
        else if (k == "--cells") o.cells = std::atoi(v.c_str());
        else if (k == "--seed") o.seed = static_cast<unsigned>(std::atol(v.c_str()));
        else if (k == "--steps") o.steps = list_of(v);
        else if (k == "--jobs") o.jobs = std::max(1, std::atoi(v.c_str()));
        else if (k == "--only") o.only = v;
        else if (k == "--keep") o.keep = v;
        else if (k == "--scheme") o.scheme = scheme_of(v);
        else if (k == "--ref") {
            const size_t colon = v.find(':');
            o.ref_scheme = scheme_of(v.substr(0, colon));
            o.ref_step = colon == std::string::npos ? 0.25 : std::atof(v.c_str() + colon + 1);
        } else {
            std::fprintf(stderr, "bench_terrain_family: unknown option %s\n", k.c_str());
            return 2;
        }
    }
    if (o.ref_scheme == 0 || o.scheme == 0 || o.steps.empty()) {
        std::fprintf(stderr, "bench_terrain_family: bad --scheme, --ref or --steps\n");
        return 2;
    }
    std::vector<member_result> results;
    for (const terrain_member& m : terrain_family(o.members, o.cells, o.seed))
        if (o.only.empty() || m.name == o.only) results.push_back(member_result{m, {}, {}, {}, 0.0, false});
    temp_dir scratch;
    const std::string base = o.keep.empty() ? scratch.path() : o.keep;
    std::atomic<size_t> next{0};
    std::mutex print;
    const auto worker = [&]() {
        for (size_t i = next++; i < results.size(); i = next++) {
            member_result& r = results[i];
            const std::string dir = base + "/" + r.m.name;
            fs::create_directories(dir);
            const auto start = std::chrono::steady_clock::now();
            r.w = write_terrain_member(dir, r.m, PLUVO_FILL_PITS);
            if (!r.w.ok) continue;
            r.ref = run_one(o, dir, r.m, r.w, o.ref_step, o.ref_scheme);
            r.ok = r.ref.ok;
            for (const double s : o.steps) {
                r.runs.push_back(run_one(o, dir, r.m, r.w, s, o.scheme));
                r.ok = r.ok && r.runs.back().ok;
            }
            r.run_seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const std::lock_guard<std::mutex> lock(print);
            std::fprintf(stderr, "%s done in %.1f s\n", r.m.name.c_str(), r.run_seconds);
        }
    };
    std::vector<std::thread> pool;
    for (int j = 0; j < o.jobs; ++j) pool.emplace_back(worker);
    for (std::thread& t : pool) t.join();

    const auto name_of = [](int scheme) {
        return scheme == 1 ? "explicit" : (scheme == 2 ? "ade" : "ade-pc");
    };
    std::printf("reference: %s at %g s; %s at", name_of(o.ref_scheme), o.ref_step, name_of(o.scheme));
    for (const double s : o.steps) std::printf(" %g", s);
    std::printf(" s: peak %%, peak minute difference, volume %% against the reference\n\n");
    std::printf("| member | cells | raised | rain mm/h | ref peak m3/s | at min | ref volume m3 |");
    for (const double s : o.steps) std::printf(" %g s peak / min / vol |", s);
    std::printf(" largest peak jump %% | largest balance |\n");
    std::printf("|---|---|---|---|---|---|---|");
    for (size_t s = 0; s < o.steps.size(); ++s) std::printf("---|");
    std::printf("---|---|\n");
    int failed = 0;
    double worst_peak = 0.0, worst_volume = 0.0, worst_jump = 0.0, worst_balance = 0.0,
           worst_minutes = 0.0;
    for (const member_result& r : results) {
        if (!r.ok) {
            std::printf("| %s | run failed |\n", r.m.name.c_str());
            ++failed;
            continue;
        }
        std::printf("| %s | %d | %d | %.0f | %.3f | %.0f | %.0f |", r.m.name.c_str(), r.w.cells,
                    r.w.raised, r.m.rain_mm_h, r.ref.peak, r.ref.peak_minute, r.ref.volume);
        double jump = 0.0, balance = std::fabs(r.ref.balance);
        for (size_t s = 0; s < r.runs.size(); ++s) {
            const outlet_answer& a = r.runs[s];
            const double dp = percent(a.peak, r.ref.peak), dv = percent(a.volume, r.ref.volume);
            const double dm = a.peak_minute - r.ref.peak_minute;
            std::printf(" %+.2f / %+.0f / %+.2f |", dp, dm, dv);
            worst_peak = std::max(worst_peak, std::fabs(dp));
            worst_volume = std::max(worst_volume, std::fabs(dv));
            worst_minutes = std::max(worst_minutes, std::fabs(dm) / std::max(r.ref.peak_minute, 1.0) * 100.0);
            if (s > 0) jump = std::max(jump, std::fabs(percent(a.peak, r.runs[s - 1].peak)));
            balance = std::max(balance, std::fabs(a.balance));
        }
        worst_jump = std::max(worst_jump, jump);
        worst_balance = std::max(worst_balance, balance);
        std::printf(" %.2f | %.1e |\n", jump, balance);
    }
    std::printf("\nlargest over the family: peak %.2f %%, peak minute %.2f %% of its time, volume %.2f %%, "
                "jump %.2f %%, balance %.1e; %d runs failed\n",
                worst_peak, worst_minutes, worst_volume, worst_jump, worst_balance, failed);
    return failed ? 1 : 0;
}
