// The snow routine: every cell's pack for one call (melt onto the cell's
// surface water), from the rain application or the hourly hydromet step.
//
// The per-cell work runs in a parallel loop in which each iteration reads and
// writes only its own cell; the melt volume is summed afterwards in cell
// order, so results do not depend on the number of threads.
#include <algorithm>
#include <cstdio>

#include "core/error.h"
#include "core/parallel.h"
#include "hydromet/rain_apply.h"
#include "hydromet/snow_melt.h"
#include "state/clock.h"
#include "state/run_state.h"

namespace {

constexpr double kTiny = 1e-16;          // m
constexpr double kMmPerHourPerMs = 3.6e6;   // mm/h in 1 m/s

bool snow_arrays_ready(const run_state& rs, size_t slots) {
    return rs.snow_swe.size() >= slots && rs.snow_ice.size() >= slots && rs.snow_ati.size() >= slots &&
           rs.snow_heat_deficit.size() >= slots && rs.snow_liquid.size() >= slots &&
           rs.snow_density.size() >= slots && rs.snow_pack_temp.size() >= slots &&
           rs.tsnow_p.size() >= slots && rs.tsnow_t.size() >= slots && rs.qlr.size() >= slots &&
           rs.snow_par.size() >= slots && rs.snow_lag_storage.size() >= slots &&
           rs.snow_new_density.size() >= slots && rs.snow_prev_temp.size() >= slots &&
           rs.snow_precip_hours.size() >= slots && rs.snow_release.size() >= slots &&
           rs.snow_release_rate.size() >= slots && rs.ov_depth.size() >= slots;
}

snow_cell gather(const run_state& rs, size_t k) {
    snow_cell c;
    c.swe = rs.snow_swe[k];
    c.ati = rs.snow_ati[k];
    c.deficit = rs.snow_heat_deficit[k];
    c.liquid = rs.snow_liquid[k];
    c.ice = rs.snow_ice[k];
    c.lag = rs.snow_lag_storage[k];
    c.density = rs.snow_density[k];
    c.new_density = rs.snow_new_density[k];
    c.pack_temp = rs.snow_pack_temp[k];
    c.prev_temp = rs.snow_prev_temp[k];
    c.hours = rs.snow_precip_hours[k];
    c.part_p = rs.tsnow_p[k];
    c.part_t = rs.tsnow_t[k];
    c.qlr = rs.qlr[k];
    return c;
}

void scatter(run_state& rs, size_t k, const snow_cell& c) {
    rs.snow_swe[k] = c.swe;
    rs.snow_ati[k] = c.ati;
    rs.snow_heat_deficit[k] = c.deficit;
    rs.snow_liquid[k] = c.liquid;
    rs.snow_ice[k] = c.ice;
    rs.snow_lag_storage[k] = c.lag;
    rs.snow_density[k] = c.density;
    rs.snow_new_density[k] = c.new_density;
    rs.snow_pack_temp[k] = c.pack_temp;
    rs.snow_prev_temp[k] = c.prev_temp;
    rs.snow_precip_hours[k] = c.hours;
    rs.tsnow_p[k] = c.part_p;
    rs.tsnow_t[k] = c.part_t;
    rs.qlr[k] = c.qlr;
}

void print_warnings(unsigned w) {
    if (w & kSnowBothMelts) std::printf("ERROR, Can't have melting form non-precip and precip functions\n\n");
    if (w & kSnowNegativeDeficit) std::printf("\nThe Heat Deficit(s) are below 0, THIS IS A PROBLEM!!!\n");
    if (w & kSnowRetention) std::printf("Running into problems with the Retention in the snow melt \n");
}

// Soils that take a long-term step in parts bring the melt that reached a
// cell's surface since their last step over the stretch of time in which it
// arrived (column_melt), not with the rain of the step.
bool melt_booked_for_soil(const run_state& rs) {
    return rs.long_term && (rs.inf_richards || rs.green_ampt || rs.inf_redist || rs.inf_layered_soil);
}

void ensure_column_melt(run_state& rs, size_t slots) {
    if (rs.column_melt.size() >= slots) return;
    rs.column_melt.assign(slots, 0.0);
    rs.column_melt_from.assign(slots, 0.0);
    rs.column_melt_to.assign(slots, 0.0);
}

// Adds `melt` m arriving on cell k from `from` to `to` (s after the run's
// start) to the melt booked since the soil's last step.
void book_column_melt(run_state& rs, size_t k, double melt, double from, double to) {
    if (rs.column_melt[k] > 0.0) {
        from = std::min(from, rs.column_melt_from[k]);
        to = std::max(to, rs.column_melt_to[k]);
    }
    rs.column_melt[k] += melt;
    rs.column_melt_from[k] = from;
    rs.column_melt_to[k] = to;
}

}  // namespace

void release_snow_melt(run_state& rs) {
    const int n = rs.GNUM;
    const size_t slots = static_cast<size_t>(n) + 1;
    const double from = rs.melt_release_last >= 0.0 ? rs.melt_release_last : rs.time;   // Julian days
    rs.melt_release_last = rs.time;
    if (!rs.melt_pending || n < 1 || rs.snow_release.size() < slots || rs.snow_release_rate.size() < slots ||
        rs.ov_depth.size() < slots)
        return;
    const double seconds = snap_to_millisecond((rs.time - from) * 86400.0);   // s
    if (!(seconds > 0.0)) return;
    if (rs.melt_cell_volume.size() < slots) rs.melt_cell_volume.assign(slots, 0.0);
    double* volume = rs.melt_cell_volume.data();   // m3
    if (rs.ov_con_trans && rs.melt_cell_total.size() < slots) rs.melt_cell_total.assign(slots, 0.0);
    double* total = rs.ov_con_trans ? rs.melt_cell_total.data() : nullptr;
    const double area = rs.cell_size * rs.cell_size;   // m2
    // The release comes at its rate from the start of the interval until the
    // held melt runs out: booked for the soil over that stretch, a closed
    // hour's melt released after a storm's rain comes after it in the soil's
    // parts too (brought with the step's rain, it ran off under the storm).
    // A soil whose clock waits for a later time takes the water as it finds it.
    const bool book = melt_booked_for_soil(rs) && rs.infil_clock.last <= rs.time + rs.time_tolerance;
    if (book) ensure_column_melt(rs, slots);
    const double start = snap_to_millisecond((from - rs.julian_start) * 86400.0);   // s after the start
    int pending = 0;
#pragma omp parallel for schedule(static) reduction(| : pending) if (n >= kParallelCells)
    for (int j = 1; j <= n; ++j) {
        const size_t k = static_cast<size_t>(j);
        volume[k] = 0.0;
        if (!(rs.snow_release[k] > 0.0)) continue;
        const double rate = rs.snow_release_rate[k];   // m/s
        const double out = snow_release_step(rs.snow_release[k], rate, seconds);   // m
        if (book && out > 0.0) {
            const double lasted = rate > 0.0 ? std::min(out / rate, seconds) : seconds;   // s
            book_column_melt(rs, k, out, start, start + lasted);
        }
        rs.ov_depth[k] += out;
        volume[k] = out * area;
        if (total != nullptr) total[k] += out * area;
        if (rs.snow_release[k] > 0.0) pending = 1;
    }
    double released = 0.0;   // m3
    for (int j = 1; j <= n; ++j) released += volume[j];
    rs.vol_snow_melt += released;
    rs.melt_pending = pending;
    if (rs.long_term && (released > 0.0 || pending)) rs.surface_water_present = 1;
}

double snow_step_seconds(run_state& rs, double step_seconds) {
    const double start = rs.time - step_seconds / 86400.0;   // Julian days
    // From the time the pack was last brought up to, not from the step's own
    // start: the first rain step of an event takes the time since the last
    // hourly call too (the melt of up to an hour).
    const double from = rs.snow_last >= 0.0 ? rs.snow_last : start;
    rs.snow_last = rs.time;
    const double seconds = snap_to_millisecond((rs.time - from) * 86400.0);
    return seconds > 0.0 ? seconds : 0.0;
}

int snow_rain_step(run_state& rs, double step_seconds) {
    const double start = rs.time - step_seconds / 86400.0;   // Julian days
    if (rs.snow_last >= 0.0 && start > rs.snow_last) {
        const double gap = snap_to_millisecond((start - rs.snow_last) * 86400.0);   // s
        rs.snow_last = start;
        if (gap > 0.0) {
            rs.snow = compute_snow(rs, gap, 0, false);
            if (!rs.snow) {
                rs.snow_last = rs.time;
                return 0;
            }
        }
    }
    return compute_snow(rs, snow_step_seconds(rs, step_seconds), 0);
}

int compute_snow(run_state& rs, double elapsed_seconds, int from_hmet, bool step_rain) {
    const int n = rs.GNUM;
    const size_t slots = static_cast<size_t>(n) + 1;
    if (n < 1 || rs.snow_swe.size() < slots) return 0;
    if (!snow_arrays_ready(rs, slots)) {
        std::printf("Error: the snow arrays do not hold the %d watershed cells\n", n);
        set_error(kErrorPrinted);
        return rs.snow;
    }
    const snow_method method = rs.nwsrfs_snow      ? snow_method::temp_index
                               : rs.eb_nwsrfs_snow ? snow_method::hybrid
                                                   : snow_method::energy_budget;
    // The seasonal melt factor needs the calendar date of the model clock.
    if (method != snow_method::energy_budget && melt_day_number(rs.month, rs.day) < 0) {
        std::printf("WE HAVE A PROBLEM WITH THE DATES!!!\n");
        std::printf("Error: the snow melt factor has no day number for month %d, day %d\n", rs.month,
                    rs.day);
        set_error(kErrorPrinted);
        return rs.snow;
    }

    // The melt of hours closed before reaches the surface up to now first.
    release_snow_melt(rs);

    snow_forcing base;
    base.air_temp = rs.hmet_current.air_temp;
    base.wind = rs.hmet_current.wind_speed;
    base.rel_humidity = rs.hmet_current.rel_humidity;
    base.pressure = rs.hmet_current.pressure;
    base.seconds = elapsed_seconds;
    base.from_hmet = from_hmet != 0;
    base.records_close = rs.long_term && rs.hmet_clock.next >= 0.0;
    base.event_rain = rs.rain_state == 1;
    base.month = rs.month;
    base.day = rs.day;
    base.temp_base = rs.cards.snow_temp_base;
    base.latent_heat = rs.snow_const_a;
    base.longwave_offset = rs.snow_const_b;
    const bool per_cell_temp = (rs.orogvar_hmet || rs.hmet_ascii) && rs.hmet_cell_temp.size >= n;
    const bool per_cell_air = rs.hmet_ascii && rs.hmet_cell_wind.size >= n &&
                              rs.hmet_cell_rel_humidity.size >= n && rs.hmet_cell_pressure.size >= n;
    const double* rate = rs.interception && rs.ri_eff.size() >= slots ? rs.ri_eff.data()
                         : rs.cell_rain_rate.size() >= slots     ? rs.cell_rain_rate.data()
                                                                  : nullptr;   // m/s
    const bool chan_lakes = rs.channel_lakes && rs.lake_mask.size() >= slots;
    const bool ov_lakes = rs.lakes && rs.oland_lake_new.size() >= slots;
    const bool retention = rs.nwsrfs_retention != 0;

    if (rs.melt_cell_volume.size() < slots) rs.melt_cell_volume.assign(slots, 0.0);
    double* melt_volume = rs.melt_cell_volume.data();
    // With overland constituents the melt of each cell is kept until they
    // move the pack's mass with it.
    if (rs.ov_con_trans && rs.melt_cell_total.size() < slots) rs.melt_cell_total.assign(slots, 0.0);
    double* melt_total = rs.ov_con_trans ? rs.melt_cell_total.data() : nullptr;
    const double area = rs.cell_size * rs.cell_size;   // m2
    // The seconds each pack lies on its cell, for the evapotranspiration
    // withdrawal (which takes no demand under a pack).
    if (rs.cell_snow_seconds.size() < slots) rs.cell_snow_seconds.resize(slots, 0.0);
    double* covered = rs.cell_snow_seconds.data();
    // Long-term soils that take the step in parts bring the energy-budget
    // melt of a rain step over the stretch it left the pack in: a pack that
    // runs out early in a long step released all of it by then, as short
    // steps do. The hourly call's melt is dropped at the hour's close at any
    // step and comes with the rest of the water that arrived.
    const bool book_melt = method == snow_method::energy_budget && !from_hmet && melt_booked_for_soil(rs);
    if (book_melt) ensure_column_melt(rs, slots);
    // The call covers the time up to the pack's clock, s after the run's start.
    const double call_end = snap_to_millisecond((rs.snow_last - rs.julian_start) * 86400.0);
    const double call_start = call_end - elapsed_seconds;
    unsigned warnings = 0;
    int snow_left = 0;
    int pending = 0;   // some pack holds melt still to reach the surface
    // A pack's step (its hourly bookkeeping and melt, some 25 ns a cell): a
    // medium loop.
#pragma omp parallel for schedule(static) reduction(| : warnings, snow_left, pending) if (n >= kParallelMediumCells)
    for (int j = 1; j <= n; ++j) {
        const size_t k = static_cast<size_t>(j);
        melt_volume[k] = 0.0;
        if ((chan_lakes && rs.lake_mask[k] >= 1) || (ov_lakes && rs.oland_lake_new[k] >= 1)) continue;
        snow_forcing f = base;
        if (per_cell_temp) f.air_temp = rs.hmet_cell_temp[j];
        if (per_cell_air) {
            f.wind = rs.hmet_cell_wind[j];
            f.rel_humidity = rs.hmet_cell_rel_humidity[j];
            f.pressure = rs.hmet_cell_pressure[j];
        }
        f.rain_rate = rate != nullptr && step_rain ? rate[k] * kMmPerHourPerMs : 0.0;
        snow_cell c = gather(rs, k);
        if (c.swe > kTiny) covered[k] += elapsed_seconds;
        unsigned w = 0;
        double melt = snow_cell_step(c, rs.snow_par[k], f, method, retention, w);   // m
        scatter(rs, k, c);
        if (method != snow_method::energy_budget) {
            // A closed hour's melt (with what is left of the hour before: a
            // rounding residue, or the part of a step that passed the close)
            // is released over as long a time as it was melted in.
            rs.snow_release[k] += melt;
            if (c.closed_hours > 0.0) rs.snow_release_rate[k] = rs.snow_release[k] / (c.closed_hours * 3600.0);
            melt = 0.0;
        }
        if (melt > 0.0 && book_melt) book_column_melt(rs, k, melt, call_start, call_start + c.melt_seconds);
        if (melt > 0.0) {
            rs.ov_depth[k] += melt;
            melt_volume[k] = melt * area;
            if (melt_total != nullptr) melt_total[k] += melt * area;
        }
        warnings |= w;
        if (c.swe > kTiny || rs.snow_release[k] > 0.0) snow_left = 1;
        if (rs.snow_release[k] > 0.0) pending = 1;
    }
    double melted = 0.0;   // m3
    for (int j = 1; j <= n; ++j) melted += melt_volume[j];
    rs.vol_snow_melt += melted;
    rs.melt_pending = pending;
    // Melt on the surface, or on its way there, keeps the surface processes
    // stepping at the rain step.
    if ((melted > 0.0 || pending) && rs.long_term) rs.surface_water_present = 1;
    print_warnings(warnings);
    return snow_left;
}
