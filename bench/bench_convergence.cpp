// Convergence with the time step where flow concentrates, and its cost.
//
// The corner plane: 300 x 250 cells of 10 m whose ground falls 0.005 per m
// to the east and 0.01 per m to the south, the outlet the south-east corner
// cell over a slope of 0.01, Manning n 0.05, 50 mm/h for 30 min, 60 min
// simulated; the south and east edges become gutters that carry the water to
// the corner. Each scheme (explicit, ADE, ADE-PC) runs at each TIMESTEP; the
// report gives the outlet volume (m3) and peak (m3/s) of the summary, their
// departure from the scheme's run at the shortest step, and the wall time.
// Idle threads wait as in the program (see wait_passively_by_default): set
// OMP_WAIT_POLICY or GOMP_SPINCOUNT to time another policy.
//
// The steep plane ("steep"): the same grid falling 0.05 to the east and 0.2
// to the south, outlet slope 0.2, 100 mm/h for 40 min, 40 min simulated: the
// explicit scheme divides its step where the gutters run fast.
//
// Usage: bench_convergence [threads [steps [corner|steep]]]
//   threads  NUM_THREADS of the runs (default: all processors)
//   steps    TIMESTEP values, s, separated by commas (default 5,2,1,0.5;
//            steep: 5)
#include <omp.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/parallel.h"
#include "quiet_run.h"

namespace {

struct plane_setup {
    int rows = 250;
    int cols = 300;
    double cell = 10.0;          // m
    double slope_east = 0.005;   // ground fall per m to the east
    double slope_south = 0.01;   // ground fall per m to the south
    double outslope = 0.01;      // outlet slope
    double rain_mm_h = 50.0;
    int rain_minutes = 30;
    int minutes = 60;
};

void write_maps(const std::filesystem::path& dir, const plane_setup& p) {
    std::ofstream mask(dir / "mask.asc"), elev(dir / "elev.asc");
    for (std::ofstream* f : {&mask, &elev})
        *f << "north: " << p.rows * p.cell << "\nsouth: 0\neast: " << p.cols * p.cell
           << "\nwest: 0\nrows: " << p.rows << "\ncols: " << p.cols << "\n";
    char buf[32];
    for (int r = 1; r <= p.rows; ++r) {
        std::string ones, row;
        for (int c = 1; c <= p.cols; ++c) {
            std::snprintf(buf, sizeof buf, "%.6f",
                          100.0 + p.slope_east * p.cell * (p.cols - c) +
                              p.slope_south * p.cell * (p.rows - r));
            ones += c < p.cols ? "1 " : "1\n";
            row += buf;
            row += c < p.cols ? ' ' : '\n';
        }
        mask << ones;
        elev << row;
    }
}

void write_project(const std::filesystem::path& dir, const plane_setup& p, int scheme,
                   double step, int threads) {
    std::ofstream prj(dir / "plane.prj");
    prj << "PLUVOPROJECT\nWATERSHED_MASK mask.asc\nELEVATION elev.asc\nSUMMARY plane.sum\n"
        << "OUTLET_HYDRO plane.otl\nGRIDSIZE " << p.cell << "\nROWS " << p.rows << "\nCOLS "
        << p.cols << "\nTOT_TIME " << p.minutes << "\nTIMESTEP " << step << "\nOUTROW " << p.rows
        << "\nOUTCOL " << p.cols << "\nOUTSLOPE " << p.outslope << "\nHYD_FREQ 1\nMAP_FREQ "
        << p.minutes << "\nMANNING_N 0.05\nOVERTYPE " << scheme
        << "\nPRECIP_UNIF\nRAIN_INTENSITY " << p.rain_mm_h << "\nRAIN_DURATION " << p.rain_minutes
        << "\nSTART_DATE 2000 6 1\nSTART_TIME 0 0\nSUPER_QUIET\nNUM_THREADS " << threads << "\n";
}

// The number after `label` in the summary text (0 when missing).
double after(const std::string& text, const std::string& label) {
    const size_t pos = text.find(label);
    return pos == std::string::npos ? 0.0 : std::atof(text.c_str() + pos + label.size());
}

struct result {
    double volume = 0.0;   // m3
    double peak = 0.0;     // m3/s
    double seconds = 0.0;  // wall time
    bool failed = false;
};

}  // namespace

int main(int argc, char** argv) {
    wait_passively_by_default(argv);   // idle threads wait as in the program
    const int threads = argc > 1 ? std::atoi(argv[1]) : omp_get_num_procs();
    const bool steep = argc > 3 && std::string(argv[3]) == "steep";
    std::vector<double> steps;
    {
        std::stringstream list(argc > 2 ? argv[2] : (steep ? "5" : "5,2,1,0.5"));
        std::string item;
        while (std::getline(list, item, ',')) steps.push_back(std::atof(item.c_str()));
    }
    plane_setup p;
    if (steep) {
        p.slope_east = 0.05;
        p.slope_south = 0.2;
        p.outslope = 0.2;
        p.rain_mm_h = 100.0;
        p.rain_minutes = 40;
        p.minutes = 40;
    }
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("pluvo_bench_convergence_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    write_maps(dir, p);

    std::printf("%s plane, %d x %d cells of %.0f m, %d threads\n", steep ? "steep" : "corner",
                p.rows, p.cols, p.cell, threads);
    std::printf("%-9s %8s %14s %10s %12s %9s %9s\n", "scheme", "step s", "volume m3", "vs ref",
                "peak m3/s", "vs ref", "wall s");
    const char* names[] = {"", "explicit", "ADE", "ADE-PC"};
    for (int scheme = 1; scheme <= 3; ++scheme) {
        std::vector<result> got;
        for (double step : steps) {
            write_project(dir, p, scheme, step, threads);
            result r;
            r.seconds = run_quietly(dir, "plane.prj", r.failed);
            std::ifstream in(dir / "plane.sum");
            std::stringstream text;
            text << in.rdbuf();
            r.volume = after(text.str(), "volume of discharge:");
            r.peak = after(text.str(), "Event peak discharge (cubic meters per second):");
            got.push_back(r);
        }
        // The reference: the run at the shortest step.
        size_t ref = 0;
        for (size_t i = 1; i < steps.size(); ++i)
            if (steps[i] < steps[ref]) ref = i;
        for (size_t i = 0; i < steps.size(); ++i) {
            const result& r = got[i];
            std::printf("%-9s %8.2f %14.1f %9.2f%% %12.4f %8.2f%% %9.2f%s\n", names[scheme],
                        steps[i], r.volume, 100.0 * (r.volume / got[ref].volume - 1.0), r.peak,
                        100.0 * (r.peak / got[ref].peak - 1.0), r.seconds,
                        r.failed ? "  (run failed)" : "");
        }
    }
    std::filesystem::remove_all(dir);
    return 0;
}
