// Where threads start to pay for the loops of the long-term soil and weather
// steps on this machine: times one call of each on grids of 500 to 256,000
// cells with one thread and with all processors, the parallel path forced at
// every size, and prints the size from which all threads stay faster beside
// the threshold of the loop's kind in use (src/core/parallel.h). Loops:
//   redistribution  infiltrate_redistribution over a 10 s part of a recession
//                   (every profile redistributes: the powers of its parts)
//   absorption      the same under a supply below the conductivity that all
//                   goes in (a few operations a cell)
//   withdrawal      compute_soil_et, the root-zone withdrawal of an hour
//   rates           evapo_trans, the Penman-Monteith rates of a record
//   standing        evaporate_standing_water over a 10 s part
//   frozen          update_frozen_ground_index
//   snow            compute_snow, a 10 s step of temperature-index packs of
//                   0 to 4 mm melting at 6 C
//
// It waits as the program does (see wait_passively_by_default).
//
// Usage: bench_soil_threshold [threads]   (default: all processors)
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "best_time.h"
#include "core/parallel.h"
#include "hydromet/evapo_trans.h"
#include "hydromet/hydromet.h"
#include "hydromet/rain_apply.h"
#include "hydromet/snow.h"
#include "state/run_state.h"
#include "subsurface/redistribution.h"
#include "subsurface/soil_et.h"

namespace {

constexpr double kHour = 1.0 / 24.0;   // days

// A long-term redistribution soil of `cells` cells of 30 m under
// Penman-Monteith rates, a summer noon record.
run_state* make_state(int cells) {
    run_state* rs = create_run_state();
    rs->GNUM = cells;
    rs->cell_size = 30.0;
    rs->long_term = 1;
    rs->latitude = 40.0;
    rs->et_calc_penman = 1;
    rs->inf_redist = 1;
    rs->recharge_computed = 1;
    rs->soil_et = 1;
    rs->soil_moist_depth = 100.0;
    rs->top_layer_depth = 40.0;
    rs->time_tolerance = 1e-6;
    rs->et_clock.days = kHour;
    rs->inf_redist_calls = 5;
    const size_t n = static_cast<size_t>(cells) + 1;
    rs->veg_albedo.assign(n, 0.2);
    rs->veg_height.assign(n, 0.4);
    rs->veg_tcoeff.assign(n, 0.7);
    rs->veg_canopy_rs.assign(n, 60.0);
    rs->ov_slope_x.assign(n, 0.0);
    rs->ov_slope_y.assign(n, 0.0);
    for (size_t c = 1; c < n; ++c) {
        rs->ov_slope_x[c] = 0.01 * static_cast<double>(c % 11) - 0.05;
        rs->ov_slope_y[c] = 0.01 * static_cast<double>(c % 7) - 0.03;
    }
    rs->ov_depth.assign(n, 0.0);
    for (std::vector<double>* v : {&rs->lt_infil_depth, &rs->bottom_flux, &rs->cum_infil, &rs->redist_water,
                                   &rs->redist_theta, &rs->redist_theta_out, &rs->infil_rate, &rs->cfgi})
        v->assign(n, 0.0);
    for (std::vector<int>* v : {&rs->iter_pond_1, &rs->iter_n, &rs->no_wat_prof, &rs->iter_i_less_k})
        v->assign(n, 0);
    rs->ksat.assign(n, 1.0 / 360000.0);
    rs->cap_drive.assign(n, 0.11);
    rs->phi.assign(n, 0.45);
    rs->thr.assign(n, 0.05);
    rs->thi.assign(n, 0.2);
    rs->pore_dist_index.assign(n, 0.3);
    rs->soil_wilting_point.assign(n, 0.1);
    rs->root_zone_upper.assign(n, 0.3 * 40.0);
    rs->root_zone_lower.assign(n, 0.3 * 60.0);
    rs->root_zone_water.assign(n, 0.3 * 100.0);
    rs->pet_rate.assign(n, 2e-5);
    rs->aet_rate.assign(n, 1e-5);
    hmet_record& r = rs->hmet_current;
    r.year = 2010;
    r.month = 7;
    r.day = 15;
    r.hour = 12;
    r.air_temp = 24.0;
    r.rel_humidity = 50.0;
    r.pressure = 1000.0;
    r.cloud_cover = 3.0;
    r.wind_speed = 2.5;
    r.global_rad = 700.0;
    return rs;
}

// A profile of every cell after a wetting: W = 2 cm at 0.38 (recession), or
// a dry profile under a supply of 0.2 Ks that goes in whole (absorption).
void set_profiles(run_state& rs, bool recession) {
    const int n = rs.GNUM;
    for (int i = 1; i <= n; ++i) {
        const size_t c = static_cast<size_t>(i);
        rs.cum_infil[c] = rs.redist_water[c] = 0.02;
        rs.redist_theta[c] = recession ? 0.38 : rs.thi[c];
        rs.iter_n[c] = 4;
        rs.iter_i_less_k[c] = recession ? 0 : 4;
        rs.ov_depth[c] = recession ? 0.0 : 0.2 * rs.ksat[c] * 10.0;
    }
}

struct loop {
    const char* name;
    int threshold;   // of its kind, cells
    std::function<double(int cells, int threads)> time;   // s of one call
};

double time_loop(int cells, int threads, const std::function<void(run_state&)>& reset,
                 const std::function<void(run_state&)>& work) {
    omp_set_num_threads(threads);
    run_state* rs = make_state(cells);
    const double s = best_time([&] { reset(*rs); }, [&] { work(*rs); });
    destroy_run_state(rs);
    return s;
}

void due_withdrawal(run_state& rs) {
    rs.time = 1.0;
    rs.et_clock.last = rs.time - kHour;
    rs.et_clock.next = rs.time;
    for (int i = 1; i <= rs.GNUM; ++i) rs.lt_infil_depth[static_cast<size_t>(i)] = 0.001;
}

// Temperature-index packs on every cell (init_snow_array), melting.
void set_packs(run_state& rs) {
    if (rs.snow_swe.empty()) {
        rs.elevation.assign(static_cast<size_t>(rs.GNUM) + 1, 0.0);
        rs.nwsrfs_snow = 1;
        rs.snow = 1;
        rs.month = 4;
        rs.day = 2;
        init_snow_array(rs);
    }
    rs.hmet_current.air_temp = 6.0;
    for (int k = 1; k <= rs.GNUM; ++k) rs.snow_swe[static_cast<size_t>(k)] = 0.001 * (k % 5);
}

}  // namespace

int main(int argc, char** argv) {
    wait_passively_by_default(argv);
    set_parallel_cells(uniform_parallel_cells(1));   // the parallel path at every size
    const int many = argc >= 2 ? std::max(2, std::atoi(argv[1])) : omp_get_num_procs();
    const parallel_thresholds kinds;                 // the defaults
    const std::vector<loop> loops = {
        {"redistribution", kinds.heavy,
         [](int n, int t) {
             return time_loop(n, t, [](run_state& rs) { set_profiles(rs, true); },
                              [](run_state& rs) { infiltrate_redistribution(rs, 10.0); });
         }},
        {"absorption", kinds.heavy,
         [](int n, int t) {
             return time_loop(n, t, [](run_state& rs) { set_profiles(rs, false); },
                              [](run_state& rs) { infiltrate_redistribution(rs, 10.0); });
         }},
        {"withdrawal", kinds.heavy,
         [](int n, int t) { return time_loop(n, t, due_withdrawal, [](run_state& rs) { compute_soil_et(rs); }); }},
        {"rates", kinds.heavy,
         [](int n, int t) { return time_loop(n, t, [](run_state&) {}, [](run_state& rs) { evapo_trans(rs); }); }},
        {"standing", kinds.overland,
         [](int n, int t) {
             return time_loop(n, t, [](run_state& rs) { std::fill(rs.ov_depth.begin() + 1, rs.ov_depth.end(), 1e-4); },
                              [](run_state& rs) { evaporate_standing_water(rs, 10.0, 0.0); });
         }},
        {"frozen", kinds.light,
         [](int n, int t) {
             return time_loop(n, t, [](run_state&) {}, [](run_state& rs) { update_frozen_ground_index(rs); });
         }},
        {"snow", kinds.medium,
         [](int n, int t) { return time_loop(n, t, set_packs, [](run_state& rs) { compute_snow(rs, 10.0, 0); }); }},
    };
    const char* policy = std::getenv("OMP_WAIT_POLICY");
    std::printf("one call of each loop, 1 and %d threads (OMP_WAIT_POLICY %s); us, and the ratio 1/N\n", many,
                policy != nullptr ? policy : "not set");
    std::printf("%8s", "cells");
    for (const loop& l : loops) std::printf(" %24s", l.name);
    std::printf("\n");
    std::vector<int> from(loops.size(), 0);   // smallest size from which N threads stay faster
    for (int cells = 500; cells <= 256000; cells *= 2) {
        std::printf("%8d", cells);
        for (size_t k = 0; k < loops.size(); ++k) {
            const double one = loops[k].time(cells, 1), all = loops[k].time(cells, many);
            std::printf(" %8.1f %8.1f %6.2f", one * 1e6, all * 1e6, one / all);
            if (all < one) {
                if (from[k] == 0) from[k] = cells;
            } else {
                from[k] = 0;
            }
        }
        std::printf("\n");
    }
    std::printf("threads pay from (cells; 0: not up to 256,000) and the threshold of the loop's kind:\n");
    for (size_t k = 0; k < loops.size(); ++k)
        std::printf("  %-16s %8d   %8d\n", loops[k].name, from[k], loops[k].threshold);
    return 0;
}
