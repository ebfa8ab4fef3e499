// Benchmark of the default overland scheme on a catchment of real-terrain
// shape: the ridges and valleys of the ridge-catchment test case
// (tests/cases/ridge_catchment/make_dem.py) drawn over a large grid of 30 m
// cells: an egg-shaped watershed narrowing to one outlet cell in the south, a
// meandering main valley running north-south whose floor falls 0.4 %, four
// tributary valleys running diagonally from both sides (so that water
// concentrates along x and along y), side slopes of some 8 %, a rough surface
// of random waves of 0.5 to 2 m, its depressions filled towards the outlet
// (priority flood over the four face neighbours, 1 mm rise per cell on the
// filled flats), as a DEM is prepared for a run.
//
// Sizes: "300k" (the default), 800 x 587 cells of which some 340,000 are in
// the watershed, and "90k", 420 x 308 cells, some 94,000 in the watershed.
// The run: Manning n 0.05, 25 mm/h of uniform rain for 1 h, 3 h simulated
// (or `minutes`), the default scheme (ADE) at TIMESTEP 5 s, the outlet over a
// slope of 0.05, quiet.
//
// The run goes through the model library as the program runs it; the report
// gives the wall time, the overland steps and ADE sub-steps per step (and how
// many of them the one-pass sub-step took while solving lines of stiff faces), the wall time of each part of the
// step (rain, the overland scan, the ADE step, the rest of the overland step,
// the rest of the run), the outlet peak and volume and the mass balance of the
// summary. Idle threads wait as in the program (see wait_passively_by_default).
//
// Usage: bench_terrain [threads [300k|90k [minutes]]]
//        bench_terrain write DIR [300k|90k [minutes [threads]]]
//        bench_terrain project DIR PROJECT SUMMARY [PEAK VOLUME]
// The second form only writes the case (mask.asc, elev.asc, terrain.prj) into
// DIR, so that a program binary can run it ("pluvo terrain.prj" in DIR). The
// third runs a project of one's own (a real DEM, say) in DIR, its threads as
// its cards say, and reports on it as on the generated case, from the summary
// file SUMMARY the project writes; with the converged outlet PEAK (m3/s, the
// summary's event peak) and VOLUME (m3, its total discharge) it also checks
// the run against them: exit status 1 when the peak or the volume is off by
// more than 0.3 % or the overall balance's relative error passes 1e-12.
#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <queue>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "core/parallel.h"
#include "core/processor_share.h"
#include "core/team_barrier.h"
#include "quiet_run.h"
#include "state/run_state.h"

namespace {

using bench_clock = std::chrono::steady_clock;

struct terrain_case {
    int rows = 800;
    int cols = 587;
    double cell = 30.0;        // m
    int minutes = 180;         // simulated, min
    int rain_minutes = 60;     // min
    double rain_mm_h = 25.0;   // mm/h
    double step = 5.0;         // TIMESTEP, s
    double outslope = 0.05;    // outlet slope, m/m
    int threads = 8;
};

// The grid of the case: ground (m) and watershed flag per cell, row by row
// from the north; the outlet's row and column (0-based).
struct terrain_grid {
    std::vector<double> z;
    std::vector<char> in;
    int outlet_row = 0;
    int outlet_col = 0;
    int active = 0;
};

terrain_grid make_terrain(const terrain_case& t) {
    const int R = t.rows;
    const int C = t.cols;
    const double cell = t.cell;
    // The features scale with the extent (the test case's 60 rows of 20 m give 0.2).
    const double S = R * cell / 6000.0;
    std::mt19937_64 random(20261212);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    struct wave {
        double a, px, py, amp;
    };
    std::vector<wave> waves(24);
    for (wave& w : waves) {
        w.a = 0.05 + 0.30 * unit(random);
        w.px = 2.0 * M_PI * unit(random);
        w.py = 2.0 * M_PI * unit(random);
        w.amp = 0.5 + 1.5 * unit(random);
    }
    terrain_grid g;
    g.z.assign(static_cast<size_t>(R) * C, 0.0);
    g.in.assign(static_cast<size_t>(R) * C, 0);
    for (int r = 0; r < R; ++r) {
        // An irregular outline: an egg narrowing to the outlet.
        const double y01 = static_cast<double>(r) / (R - 1);   // 0 north .. 1 south
        double half = (C / 2.0 - 1.0) *
                      (0.05 + 0.95 * std::pow(std::sin(M_PI * (0.02 + 0.9 * (1.0 - y01))), 0.7));
        half *= 1.0 + 0.08 * std::sin(7.0 * y01 + 1.3) + 0.05 * std::sin(17.0 * y01);
        for (int c = 0; c < C; ++c) {
            const size_t k = static_cast<size_t>(r) * C + c;
            g.in[k] = std::fabs(c - (C - 1) / 2.0) <= half;
            const double x = c * cell;
            const double y = (R - 1 - r) * cell;   // m from the outlet row
            const double centre = (C - 1) / 2.0 * cell + 300.0 * S * std::sin(y / (870.0 * S));
            double z = 300.0 + 0.004 * y;                        // main valley floor
            z += 0.08 * std::pow(std::fabs(x - centre), 0.95);   // valley sides
            const double y0s[4] = {1150.0 * S, 2300.0 * S, 3500.0 * S, 4650.0 * S};
            for (int j = 0; j < 4; ++j) {   // tributaries from both sides
                const double side = j % 2 == 0 ? 1.0 : -1.0;
                const double d = std::fabs((y - y0s[j]) - 0.55 * side * (x - centre));
                z -= 30.0 * S * std::exp(-d / (150.0 * S)) *
                     std::min(1.0, std::fabs(x - centre) / (400.0 * S));
            }
            for (const wave& w : waves)
                z += w.amp * std::sin(w.a * x / cell + w.px) * std::sin(w.a * 0.8 * y / cell + w.py);
            g.z[k] = z;
        }
    }
    g.outlet_row = R - 1;
    g.outlet_col = (C - 1) / 2;
    const size_t out = static_cast<size_t>(g.outlet_row) * C + g.outlet_col;
    g.in[out] = 1;
    g.z[out] -= 1.0;
    // Priority flood from the outlet over the four face neighbours.
    std::vector<double> filled(g.z.size(), std::nan(""));
    using item = std::tuple<double, long long, size_t>;   // level, order, cell
    std::priority_queue<item, std::vector<item>, std::greater<item>> heap;
    filled[out] = g.z[out];
    heap.emplace(g.z[out], 0, out);
    long long order = 1;
    while (!heap.empty()) {
        const auto [level, seq, k] = heap.top();
        (void)seq;
        heap.pop();
        const int r = static_cast<int>(k / C);
        const int c = static_cast<int>(k % C);
        const int dr[4] = {1, -1, 0, 0};
        const int dc[4] = {0, 0, 1, -1};
        for (int i = 0; i < 4; ++i) {
            const int rr = r + dr[i];
            const int cc = c + dc[i];
            if (rr < 0 || rr >= R || cc < 0 || cc >= C) continue;
            const size_t kk = static_cast<size_t>(rr) * C + cc;
            if (!g.in[kk] || !std::isnan(filled[kk])) continue;
            filled[kk] = std::max(g.z[kk], level + 0.001);
            heap.emplace(filled[kk], order++, kk);
        }
    }
    // Cells of the outline that no face path joins to the outlet leave the mask.
    for (size_t k = 0; k < g.z.size(); ++k) {
        if (std::isnan(filled[k])) g.in[k] = 0;
        g.z[k] = g.in[k] ? filled[k] : 0.0;
        g.active += g.in[k];
    }
    return g;
}

void write_case(const std::filesystem::path& dir, const terrain_case& t, const terrain_grid& g) {
    std::filesystem::create_directories(dir);
    std::ofstream mask(dir / "mask.asc"), elev(dir / "elev.asc");
    for (std::ofstream* f : {&mask, &elev})
        *f << "north: " << t.rows * t.cell << "\nsouth: 0\neast: " << t.cols * t.cell
           << "\nwest: 0\nrows: " << t.rows << "\ncols: " << t.cols << "\n";
    char buf[32];
    for (int r = 0; r < t.rows; ++r) {
        std::string ones, row;
        for (int c = 0; c < t.cols; ++c) {
            const size_t k = static_cast<size_t>(r) * t.cols + c;
            const char* gap = c + 1 < t.cols ? " " : "\n";
            ones += g.in[k] ? "1" : "0";
            ones += gap;
            std::snprintf(buf, sizeof buf, "%.3f", g.z[k]);
            row += buf;
            row += gap;
        }
        mask << ones;
        elev << row;
    }
    std::ofstream prj(dir / "terrain.prj");
    prj << "PLUVOPROJECT\nWATERSHED_MASK mask.asc\nELEVATION elev.asc\nSUMMARY terrain.sum\n"
        << "OUTLET_HYDRO terrain.otl\nGRIDSIZE " << t.cell << "\nROWS " << t.rows << "\nCOLS "
        << t.cols << "\nTOT_TIME " << t.minutes << "\nTIMESTEP " << t.step << "\nOUTROW "
        << g.outlet_row + 1 << "\nOUTCOL " << g.outlet_col + 1 << "\nOUTSLOPE " << t.outslope
        << "\nHYD_FREQ 1\nMAP_FREQ " << t.minutes << "\nMANNING_N 0.05\n"
        << "PRECIP_UNIF\nRAIN_INTENSITY " << t.rain_mm_h << "\nRAIN_DURATION " << t.rain_minutes
        << "\nSTART_DATE 2000 6 1\nSTART_TIME 0 0\nSUPER_QUIET\nNUM_THREADS " << t.threads << "\n";
}

terrain_case case_of(const char* size, const char* minutes, const char* threads) {
    terrain_case t;
    if (size != nullptr && std::string(size) == "90k") {
        t.rows = 420;
        t.cols = 308;
    }
    if (minutes != nullptr) t.minutes = std::max(1, std::atoi(minutes));
    if (threads != nullptr) t.threads = std::max(1, std::atoi(threads));
    return t;
}

// Wall time of the parts of the step, s, and counts.
double rain_seconds = 0.0;       // rates to the cells and their application
double scan_seconds = 0.0;       // the overland step's scan of the surface before ADE
double ade_seconds = 0.0;        // the ADE steps
double overland_seconds = 0.0;   // whole overland steps (scan and ADE included)
long long ade_steps = 0;         // ADE steps
long long substeps = 0;          // ADE sub-steps of the run
long long line_substeps = 0;     // one-pass sub-steps of the run that solved lines of stiff faces
long long held_steps = 0;       // overland steps that held their threads in one region

double since(bench_clock::time_point t0) {
    return std::chrono::duration<double>(bench_clock::now() - t0).count();
}

}  // namespace

extern "C" void __real__Z19distribute_rainfallR9run_state(run_state& rs);
extern "C" void __real__Z14apply_rainfallR9run_state(run_state& rs);
extern "C" void __real__Z14route_overlandR9run_state(run_state& rs);
extern "C" double __real__Z18route_overland_adeR9run_statedii(run_state& rs, double dt, int scheme,
                                                              int order);
extern "C" bool __real__Z20scan_surface_for_adeR9run_statedRiS1_S1_(run_state& rs, double dt,
                                                                   int& water, int& flow, int& bad);

extern "C" void __wrap__Z19distribute_rainfallR9run_state(run_state& rs) {
    const auto t0 = bench_clock::now();
    __real__Z19distribute_rainfallR9run_state(rs);
    rain_seconds += since(t0);
}

extern "C" void __wrap__Z14apply_rainfallR9run_state(run_state& rs) {
    const auto t0 = bench_clock::now();
    __real__Z14apply_rainfallR9run_state(rs);
    rain_seconds += since(t0);
}

extern "C" void __wrap__Z14route_overlandR9run_state(run_state& rs) {
    const auto t0 = bench_clock::now();
    __real__Z14route_overlandR9run_state(rs);
    overland_seconds += since(t0);
    held_steps = rs.ov_held_steps;
}

extern "C" double __wrap__Z18route_overland_adeR9run_statedii(run_state& rs, double dt, int scheme,
                                                              int order) {
    const long long before = rs.ade_substeps;
    const auto t0 = bench_clock::now();
    const double out = __real__Z18route_overland_adeR9run_statedii(rs, dt, scheme, order);
    ade_seconds += since(t0);
    ++ade_steps;
    substeps += rs.ade_substeps - before;
    line_substeps = rs.ade_line_substeps;
    return out;
}

extern "C" bool __wrap__Z20scan_surface_for_adeR9run_statedRiS1_S1_(run_state& rs, double dt,
                                                                   int& water, int& flow, int& bad) {
    const auto t0 = bench_clock::now();
    const bool got = __real__Z20scan_surface_for_adeR9run_statedRiS1_S1_(rs, dt, water, flow, bad);
    scan_seconds += since(t0);
    return got;
}

namespace {

// The whole text of a file ("" when it cannot be read).
std::string read_text(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The run's wall time (s), its parts, sub-steps, and the outlet and balance
// of its summary text.
void report(double wall, const std::string& sum) {
    std::printf("wall time of the run        %9.2f s\n", wall);
    std::printf("  rain steps                %9.2f s\n", rain_seconds);
    std::printf("  overland scan             %9.2f s\n", scan_seconds);
    std::printf("  ADE steps                 %9.2f s\n", ade_seconds);
    std::printf("  rest of the overland step %9.2f s\n",
                overland_seconds - scan_seconds - ade_seconds);
    std::printf("  rest of the run           %9.2f s\n", wall - overland_seconds - rain_seconds);
    std::printf("ADE steps %lld, sub-steps %lld (%.2f per step), one-pass sub-steps solving lines %lld\n",
                ade_steps, substeps, ade_steps > 0 ? static_cast<double>(substeps) / ade_steps : 0.0,
                line_substeps);
    std::printf("overland steps that held their threads in one region: %lld\n", held_steps);
    const barrier_spin_record& spin = barrier_spin();
    std::printf("barrier waits: %lld windows of %d, %lld of them spinning (up to %d us); "
                "%lld spins, %lld ran out\n",
                spin.windows(), kSpinWindow, spin.spinning_windows(), team_barrier_spin(),
                spin.spins(), spin.spins_run_out());
    const processor_share& share = follow_load_share();
    if (share.looks() > 0)
        std::printf("threads following the load: %lld looks, %lld changes, mean %.2f of %d "
                    "(other work at the end %.1f threads)\n",
                    share.looks(), share.changes(), share.mean_threads(), share.configured(),
                    share.others());
    else
        std::printf("threads following the load: off\n");
    std::printf("outlet peak                 %12.4f m3/s\n",
                summary_number_after(sum, "Event peak discharge (cubic meters per second):"));
    std::printf("outlet volume               %12.1f m3\n", summary_number_after(sum, "volume of discharge:"));
    std::printf("rain volume                 %12.1f m3\n",
                summary_number_after(sum, "volume of rainfall to overland:"));
    std::printf("mass conservation error     %12.6f %%\n",
                summary_number_after(sum, "mass conservation error:"));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "write") {
        const terrain_case t =
            case_of(argc > 3 ? argv[3] : nullptr, argc > 4 ? argv[4] : nullptr,
                    argc > 5 ? argv[5] : nullptr);
        const terrain_grid g = make_terrain(t);
        write_case(argv[2], t, g);
        std::printf("%s: %d x %d cells of %.0f m, %d in the watershed, outlet row %d col %d\n",
                    argv[2], t.rows, t.cols, t.cell, g.active, g.outlet_row + 1,
                    g.outlet_col + 1);
        return 0;
    }
    wait_passively_by_default(argv);   // idle threads wait as in the program
    if (argc >= 5 && std::string(argv[1]) == "project") {
        bool failed = false;
        const double wall = run_quietly(argv[2], argv[3], failed);
        std::printf("project %s in %s%s\n", argv[3], argv[2], failed ? "  (RUN FAILED)" : "");
        const std::string sum = read_text(std::filesystem::path(argv[2]) / argv[4]);
        report(wall, sum);
        if (argc >= 7 && !failed) {
            const double peak = std::atof(argv[5]), volume = std::atof(argv[6]);
            const double got_peak =
                summary_number_after(sum, "Event peak discharge (cubic meters per second):");
            const double got_volume = summary_number_after(sum, "Total amount of discharge=");
            const double balance = summary_number_after(sum, "Overall balance, relative error =");
            const double dp = 100.0 * (got_peak - peak) / peak;
            const double dv = 100.0 * (got_volume - volume) / volume;
            const bool ok = std::fabs(dp) <= 0.3 && std::fabs(dv) <= 0.3 &&
                            std::fabs(balance) <= 1e-12;
            std::printf("against the converged answer: peak %+.3f %%, volume %+.3f %%, balance "
                        "%.3e: %s\n",
                        dp, dv, balance, ok ? "within 0.3 % and 1e-12" : "NOT within 0.3 % and 1e-12");
            if (!ok) failed = true;
        }
        return failed ? 1 : 0;
    }
    const char* threads_text = argc > 1 ? argv[1] : nullptr;
    terrain_case t = case_of(argc > 2 ? argv[2] : nullptr, argc > 3 ? argv[3] : nullptr,
                             threads_text);
    if (threads_text == nullptr) t.threads = omp_get_num_procs();
    const auto t_make = bench_clock::now();
    const terrain_grid g = make_terrain(t);
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("pluvo_bench_terrain_" + std::to_string(getpid()));
    write_case(dir, t, g);
    const double make_seconds = since(t_make);

    bool failed = false;
    const double wall = run_quietly(dir, "terrain.prj", failed);
    const std::string sum = read_text(dir / "terrain.sum");
    std::filesystem::remove_all(dir);

    std::printf("terrain catchment %d x %d cells of %.0f m, %d active, %d threads, TIMESTEP %.0f s, "
                "%d min (rain %.0f mm/h for %d min)%s\n",
                t.rows, t.cols, t.cell, g.active, t.threads, t.step, t.minutes, t.rain_mm_h,
                t.rain_minutes, failed ? "  (RUN FAILED)" : "");
    std::printf("case made and written in %.1f s (not counted)\n", make_seconds);
    report(wall, sum);
    return failed ? 1 : 0;
}
