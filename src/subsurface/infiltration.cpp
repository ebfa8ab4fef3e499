// The infiltration step: method dispatch, water-table exchange, run totals
// and the infiltration clock.
#include "core/index.h"
#include "subsurface/infiltration.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "channel/lateral_inflow.h"
#include "core/error.h"
#include "overland/overland.h"
#include "quality/constituent_steps.h"
#include "state/clock.h"
#include "state/run_state.h"
#include "subsurface/green_ampt.h"
#include "subsurface/gw_soil.h"
#include "subsurface/multilayer.h"
#include "subsurface/redistribution.h"
#include "subsurface/richards.h"
#include "subsurface/soil_et.h"

namespace {

constexpr double kSecondsPerHour = 3600.0;
constexpr double kCmPerMetre = 100.0;
constexpr double kCmPerHourPerMetrePerSecond = 360000.0;

template <class Array>
void ensure_cells(Array& v, int n) {
    using value = typename Array::value_type;
    if (static_cast<int>(v.size()) <= n) v.resize(static_cast<size_t>(n) + 1, value{});
}

bool any_method_on(const run_state& rs) {
    return rs.green_ampt || rs.inf_redist || rs.inf_layered_soil || rs.inf_richards;
}

bool in_overland_lake(const run_state& rs, int i) {
    return rs.lakes && spans(rs.oland_lake_new, i) && rs.oland_lake_new[static_cast<size_t>(i)] > 0;
}

bool in_wetland(const run_state& rs, int i) {
    return rs.wetlands && spans(rs.wetland_mask, i) && rs.wetland_mask[static_cast<size_t>(i)] > 0;
}

bool any_cell_exfiltrates(const run_state& rs) {
    const int n = std::min(rs.GNUM, static_cast<int>(rs.yes_exfil.size()) - 1);
    for (int i = 1; i <= n; ++i) {
        if (rs.yes_exfil[static_cast<size_t>(i)] >= 1) return true;
    }
    return false;
}

// Exchange depth M (m, positive up) of one cell over t seconds; d is the
// height of the water table above the water surface (m).
double exchange_depth(run_state& rs, int i, double d, double t) {
    const double leakage = rs.gw_leakage_rate / -kCmPerHourPerMetrePerSecond * t;
    if (rs.inf_redist) {
        const double depth = rs.soil_moist_depth / kCmPerMetre;   // m
        if (!(depth > 0.0) || !spans(rs.ksat, i)) return 0.0;
        const double m = d * rs.ksat[static_cast<size_t>(i)] / depth * t;
        if (rs.gw_simulation) return d > 0.0 ? m : leakage;
        return std::max(m, 0.0);
    }
    if (rs.inf_layered_soil) {
        if (!spans(rs.soiltype, i)) return 0.0;
        const int id = rs.soiltype[static_cast<size_t>(i)];
        if (id < 1 || id >= subsurface_state::kSoilTableSize) return 0.0;
        const soil_layer_record& soil = rs.soil_table[id];
        const double k = soil.ksat[0];                               // cm/h
        const double depth = soil.thickness[0] + soil.thickness[1];  // cm
        rs.soil_moist_depth = depth;
        if (!(depth > 0.0)) return 0.0;
        const double m = d * k / depth * t / kSecondsPerHour;
        if (rs.gw_simulation) return d > 0.0 ? m : leakage;
        return std::max(m, 0.0);
    }
    if (rs.inf_richards) {
        if (rs.gw_simulation && d <= 0.0) return leakage;
        if (!spans(rs.avgks, i) || !spans(rs.totaldz, i)) return 0.0;
        const double depth = rs.totaldz[static_cast<size_t>(i)];      // cm
        if (!(depth > 0.0)) return 0.0;
        // A water table above the water surface pushes water up through the
        // column at its average conductivity (with or without the groundwater model).
        return d * rs.avgks[static_cast<size_t>(i)] / depth * t / kSecondsPerHour;
    }
    return 0.0;
}

constexpr double kSharedPart = kColumnsSharedPart;       // s
constexpr double kGreenAmptPart = kGreenAmptSharedPart;   // s

// Parts of an infiltration step of t seconds that the columns share with the
// overland flow: 1 (the step whole) unless a long-term run routes the plain
// surface in this pass and some column has surface water.
// `constituents_follow`: the caller moves the overland constituents in the parts.
int shared_parts(const run_state& rs, double t, double longest = kSharedPart, bool constituents_follow = false) {
    if (!rs.long_term || !(t > longest) || !overland_shares_step(rs, constituents_follow)) return 1;
    // The channel banks take the plain weir flow.
    if (rs.chan_explic && (rs.overland_backwater || rs.overbank_flow)) return 1;
    const int n = rs.GNUM;
    if (!spans(rs.ov_depth, n)) return 1;
    bool wet = false;
    for (int i = 1; i <= n && !wet; ++i) wet = rs.ov_depth[static_cast<size_t>(i)] > 0.0;
    return wet ? static_cast<int>(std::ceil(t / longest - 1e-9)) : 1;
}

// How the arrived water and the rain time of an infiltration step of t
// seconds in `parts` equal parts fall on the parts: the water in proportion
// to the rain booked since the columns' last step (each stretch's intensity
// x its time in the part; rain booked before the step began stands from its
// start), the rain time as it falls. Without booked rain, evenly (the dry
// time as solve_richards shares it).
struct part_shares {
    std::vector<double> water;   // share of the arrived water, each part
    std::vector<double> wet;     // s of rain in each part (< 0: not known)
    double wet_step = 0.0;       // s of rain in the step
};

part_shares shares_of_parts(const run_state& rs, double t, int parts, double ahead = 0.0) {
    part_shares p;
    p.water.assign(static_cast<size_t>(parts), 1.0 / parts);
    p.wet.assign(static_cast<size_t>(parts), -1.0);
    double total = 0.0;   // m/s x s, the weight of all the booked rain
    for (const rain_stretch& r : rs.column_rain) total += r.rate * (r.to - r.from);
    if (!(total > 0.0)) return p;
    const double now = snap_to_millisecond((rs.time - rs.julian_start) * 86400.0) - ahead;   // s after the start
    const double start = now - t;                                                             // s after the start
    const double part = t / parts;                                                    // s
    std::fill(p.water.begin(), p.water.end(), 0.0);
    std::fill(p.wet.begin(), p.wet.end(), 0.0);
    for (const rain_stretch& r : rs.column_rain) {
        // Rain before the step comes in its first part, rain after its end
        // in its last.
        const double before = std::max(0.0, std::min(r.to, start) - r.from);   // s
        const double after = std::max(0.0, r.to - std::max(r.from, now));     // s
        p.water.front() += r.rate * before / total;
        p.water.back() += r.rate * after / total;
        const int first = std::clamp(static_cast<int>((r.from - start) / part), 0, parts - 1);
        const int last = std::clamp(static_cast<int>((r.to - start) / part), 0, parts - 1);
        for (int k = first; k <= last; ++k) {
            const double begin = start + k * part, end = start + (k + 1) * part;   // s after the start
            const double wet = std::min(r.to, end) - std::max(r.from, begin);      // s
            if (!(wet > 0.0)) continue;
            p.water[static_cast<size_t>(k)] += r.rate * wet / total;
            p.wet[static_cast<size_t>(k)] += wet;
            p.wet_step += wet;
        }
    }
    return p;
}

// Melt booked on cell c since the soil's last step, m (column_melt).
double booked_melt(const run_state& rs, size_t c) {
    return c < rs.column_melt.size() ? std::max(rs.column_melt[c], 0.0) : 0.0;
}

// Share of the melt booked on cell c that arrives in part k of an
// infiltration step of t seconds in `parts` equal parts ending `ahead` s
// before now: its stretch of melting spread evenly, melt from before the
// step in its first part, from after its end in its last.
double melt_part_share(const run_state& rs, size_t c, double t, int parts, int k, double ahead) {
    const double now = snap_to_millisecond((rs.time - rs.julian_start) * 86400.0) - ahead;   // s after the start
    const double start = now - t;                                                             // s after the start
    const double part = t / parts;                                                            // s
    const double from = rs.column_melt_from[c], to = rs.column_melt_to[c];                    // s after the start
    const double begin = k == 0 ? -1e300 : start + k * part;                                  // s after the start
    const double end = k == parts - 1 ? 1e300 : start + (k + 1) * part;                       // s after the start
    if (!(to - from > 1e-9)) return from >= begin && from < end ? 1.0 : 0.0;
    return std::max(0.0, std::min(to, end) - std::max(from, begin)) / (to - from);
}

// The booked melt is taken with the step.
void clear_column_melt(run_state& rs) {
    std::fill(rs.column_melt.begin(), rs.column_melt.end(), 0.0);
}

// Of `water` m arrived on cell i since the soil's last step, a step in
// parts brings all over its parts (returned, m). With carried constituents
// the rain whose load is still to come (`rain_held`,
// take_rain_load_in_parts) brings its load as it comes: `rain_share` gets
// its share of the water held; the load of rain the cell no longer holds
// apart (it ran off or soaked in since) comes at the step's start. The rest
// of the water stood with its mass, which is held back with it
// (hold_part_water). The water is the same with and without constituents.
double water_to_hold(run_state& rs, int i, double water, bool carried, bool rain_held, double& rain_share) {
    rain_share = 0.0;
    if (!carried) return water;
    const double area = rs.cell_size * rs.cell_size;   // m2
    double held = 0.0;                                  // m of rain held
    if (rain_held) {
        // Where less water came than the rain brought (the flow took more
        // from the cell since), all of the rain's load comes now.
        const double rain = std::max(rs.rain_cell_volume[static_cast<size_t>(i)], 0.0) / area;   // m
        held = std::max(std::min(water, rain), 0.0);
        add_part_rain_load(rs, i, (rain - held) * area);
    }
    if (!(water > 0.0)) return water;
    rain_share = held / water;
    hold_part_water(rs, i, (water - held) * area);
    return water;
}

// Brings `add` m of the water held back on cell i in a part: the rain's
// share with its load, the rest with its held mass.
void bring_part_water(run_state& rs, int i, double add, bool carried, double rain_share) {
    rs.ov_depth[static_cast<size_t>(i)] += add;
    if (!carried || !(add > 0.0)) return;
    const double area = rs.cell_size * rs.cell_size;   // m2
    add_part_rain_load(rs, i, add * rain_share * area);
    release_part_water(rs, i, add * (1.0 - rain_share) * area);
}

// After the overland flow took `routed` s of a part ending `end` s before
// now: with carried constituents the part's infiltration loss and transport;
// then what reached the channel banks leaves for the channel as in short
// steps, carried constituents with the cells' water of the part's end.
void follow_part(run_state& rs, bool carried, double routed, double end) {
    if (carried) {
        add_infiltration_totals(rs);
        step_overland_constituents_part(rs, end);
    }
    if (rs.chan_explic) {
        take_bank_inflow_ahead(rs, routed);
        if (carried) exchange_lateral_constituents(rs);
    }
}

// The Richards columns over an infiltration step of t seconds that ends
// `ahead` s before now (0: it ends now; > 0: at an event's beginning, the
// drying up to it, solve_richards' event_start); returns the evaporation
// depth summed over the cells (m). Under standing or arriving
// surface water a long-term step is taken in parts of at most 15 s, the
// overland flow routed between them and what reaches the channel banks handed
// on: the water the tops cannot take runs off while they pond, as it does in
// short steps, instead of standing on them for the whole step (a one-hour step
// let the dry sand of a test valley take all of a rain that shed a tenth as
// runoff at 7 s). The water arrived since the columns' last step comes when
// its rain fell, and the step's dry time goes to the parts without rain. The
// last part's routing is the overland step's own, unless the step ends
// before now. Carried overland constituents move in the same parts, as under
// the Green-Ampt family.
double infiltrate_richards(run_state& rs, double t, double ahead = 0.0) {
    const bool carried = rs.overland_constituents != 0;   // the constituents move in the parts
    const int event_start = ahead > 0.0 ? 1 : 0;
    const int n = rs.GNUM;
    if (!(t > 0.0)) {
        // A step of no time (the columns were brought up to now at an
        // event's beginning): the water on the cells now stands there from
        // the next step's start.
        if (spans(rs.richards_pond_left, n)) rs.richards_pond_left.assign(rs.ov_depth.begin(), rs.ov_depth.end());
        rs.column_rain.clear();
        clear_column_melt(rs);
        return 0.0;
    }
    const int parts = shared_parts(rs, t, kSharedPart, true);
    if (parts == 1) {
        rs.column_rain.clear();   // taken
        clear_column_melt(rs);
        exchange_water_table(rs, t);
        return solve_richards(rs, t, event_start);
    }
    const part_shares shares = shares_of_parts(rs, t, parts, ahead);
    rs.column_rain.clear();   // taken
    const double part = t / parts;   // s
    const double overland = process_elapsed_seconds(rs, rs.rain_clock);   // s, the overland step due
    std::vector<double> came(static_cast<size_t>(n) + 1, 0.0);    // m arrived since the last step
    std::vector<double> held(static_cast<size_t>(n) + 1, 0.0);    // m not yet arrived
    std::vector<double> melt(static_cast<size_t>(n) + 1, 0.0);    // m of the arrived water that is melt
    const bool known = spans(rs.richards_pond_left, n);
    const bool rain_held = carried && take_rain_load_in_parts(rs);
    std::vector<double> rain_share(static_cast<size_t>(n) + 1, 0.0);   // share of the held water that is rain
    for (int i = 1; i <= n; ++i) {
        const size_t c = static_cast<size_t>(i);
        const double water = water_to_hold(rs, i, known ? rs.ov_depth[c] - rs.richards_pond_left[c] : 0.0,
                                           carried, rain_held, rain_share[c]);   // m
        if (!(water > 0.0)) continue;
        came[c] = held[c] = water;
        melt[c] = std::min(booked_melt(rs, c), water);
        rs.ov_depth[c] -= water;
    }
    clear_column_melt(rs);   // taken (its stretches stay for the parts)
    double evaporation = 0.0;   // m
    for (int k = 0; k < parts; ++k) {
        for (int i = 1; i <= n; ++i) {
            const size_t c = static_cast<size_t>(i);
            if (known) rs.richards_pond_left[c] = rs.ov_depth[c];   // standing water: what routing left
            const double share = shares.water[static_cast<size_t>(k)];
            const double due = (came[c] - melt[c]) * share +
                               (melt[c] > 0.0 ? melt[c] * melt_part_share(rs, c, t, parts, k, ahead) : 0.0);   // m
            const double add = k == parts - 1 ? held[c] : std::min(due, held[c]);   // m
            held[c] -= add;
            bring_part_water(rs, i, add, carried, rain_share[c]);
        }
        exchange_water_table(rs, part);
        const richards_share split{k, parts, shares.wet[static_cast<size_t>(k)], shares.wet_step};
        evaporation += solve_richards(rs, part, event_start, split);
        if (error_record.code > 0) return evaporation;
        if (k == parts - 1 && !(ahead > 0.0)) break;
        // The overland flow steps over the part's time within its own step
        // (the overland step due may begin later than the infiltration step).
        const double end = t - (k + 1) * part + ahead;                        // s before now
        const double routed = std::min(t - k * part + ahead, overland) - end; // s
        if (!(routed > 0.0)) continue;
        route_overland_ahead(rs, routed);
        if (error_record.stop) return evaporation;
        follow_part(rs, carried, routed, end);
    }
    return evaporation;
}

// One part of `seconds` of the Green-Ampt method in use, with the water-table
// exchange of the methods that know a water table.
void infiltrate_green_ampt_part(run_state& rs, double seconds) {
    if (rs.inf_redist) {
        infiltrate_redistribution(rs, seconds);
        ++rs.inf_redist_calls;
        exchange_water_table(rs, seconds);
    } else if (rs.green_ampt) {
        infiltrate_green_ampt(rs, seconds);
    } else if (rs.inf_layered_soil) {
        infiltrate_multilayer(rs, seconds);
        exchange_water_table(rs, seconds);
    }
}

// The Green-Ampt family over an infiltration step of t seconds. Under
// standing or arriving surface water a long-term step is taken in parts of
// at most 10 s with the overland flow routed between them, as the Richards
// columns do: the water arrived since the soil's last step (rain, run-on)
// comes over the parts as its rain fell, and the water the soil cannot take
// runs off while it ponds instead of standing on the cell for the whole
// step, where the soil's capacity over the whole step took it (a 900 s step
// took far more of a rain than 3 s steps did).
//
// Carried overland constituents move in the same parts: the rain of the step
// comes part by part with its load (run-on that stood at the step's start
// stands with its mass), and after each part's routing the part's
// infiltration loss and transport follow at the concentration of the water
// that moved, so a long step neither takes a cell's mass with water it no
// longer holds nor clips a negative mass into existence. The channel banks
// then take their lateral water over the whole step, as without parts.
//
// A step that ends `ahead` s before now (an event's beginning) routes its
// last part ahead too; a step of no time leaves the water on the cells
// standing from the next step's start.
void infiltrate_green_ampt_family(run_state& rs, double t, double ahead = 0.0) {
    const bool carried = rs.overland_constituents != 0;
    const int n = rs.GNUM;
    // Before the soil's first step no water stood on it: all has come since.
    if (!spans(rs.soil_pond_left, n)) rs.soil_pond_left.assign(static_cast<size_t>(n) + 1, 0.0);
    if (!(t > 0.0)) {
        rs.column_rain.clear();
        clear_column_melt(rs);
        if (rs.long_term) rs.soil_pond_left.assign(rs.ov_depth.begin(), rs.ov_depth.end());
        return;
    }
    if (rs.long_term) {
        // What stood when the step began: the water the soil left at its last
        // step, less what the routing took since.
        rs.soil_step_began = rs.time - (t + ahead) / 86400.0;
        ensure_cells(rs.soil_step_standing, n);
        for (int i = 1; i <= n; ++i) {
            const size_t c = static_cast<size_t>(i);
            rs.soil_step_standing[c] = std::max(0.0, std::min(rs.ov_depth[c], rs.soil_pond_left[c]));
        }
    }
    const int parts = shared_parts(rs, t, kGreenAmptPart, true);
    if (parts == 1) {
        rs.column_rain.clear();   // taken
        clear_column_melt(rs);
        infiltrate_green_ampt_part(rs, t);
    } else {
        const part_shares shares = shares_of_parts(rs, t, parts, ahead);
        rs.column_rain.clear();   // taken
        const double part = t / parts;                                       // s
        const double overland = process_elapsed_seconds(rs, rs.rain_clock);   // s, the overland step due
        std::vector<double> came(static_cast<size_t>(n) + 1, 0.0);   // m arrived since the last step
        std::vector<double> held(static_cast<size_t>(n) + 1, 0.0);   // m not yet arrived
        std::vector<double> melt(static_cast<size_t>(n) + 1, 0.0);   // m of the arrived water that is melt
        // With constituents the rain whose load is still to come brings
        // its load part by part; other water brings the mass it stood with.
        const bool rain_held = carried && take_rain_load_in_parts(rs);
        std::vector<double> rain_share(static_cast<size_t>(n) + 1, 0.0);   // share of the held water that is rain
        for (int i = 1; i <= n; ++i) {
            const size_t c = static_cast<size_t>(i);
            const double water =
                water_to_hold(rs, i, rs.ov_depth[c] - rs.soil_pond_left[c], carried, rain_held, rain_share[c]);   // m
            if (!(water > 0.0)) continue;
            came[c] = held[c] = water;
            melt[c] = std::min(booked_melt(rs, c), water);
            rs.ov_depth[c] -= water;
        }
        clear_column_melt(rs);   // taken (its stretches stay for the parts)
        for (int k = 0; k < parts; ++k) {
            const double share = shares.water[static_cast<size_t>(k)];
            for (int i = 1; i <= n; ++i) {
                const size_t c = static_cast<size_t>(i);
                const double due = (came[c] - melt[c]) * share +
                                   (melt[c] > 0.0 ? melt[c] * melt_part_share(rs, c, t, parts, k, ahead) : 0.0);   // m
                const double add = k == parts - 1 ? held[c] : std::min(due, held[c]);   // m
                held[c] -= add;
                bring_part_water(rs, i, add, carried, rain_share[c]);
            }
            infiltrate_green_ampt_part(rs, part);
            if (error_record.code > 0) break;
            // The water that stands after the part's infiltration evaporates
            // over the part's dry time before it moves on, as in short steps.
            evaporate_standing_water(rs, part, std::max(shares.wet[static_cast<size_t>(k)], 0.0));
            if (k == parts - 1 && !(ahead > 0.0)) break;
            // The overland flow steps over the part's time within its own step.
            const double end = t - (k + 1) * part + ahead;                          // s before now
            const double routed = std::min(t - k * part + ahead, overland) - end;   // s
            if (!(routed > 0.0)) continue;
            route_overland_ahead(rs, routed);
            if (error_record.stop) return;
            follow_part(rs, carried, routed, end);
        }
    }
    // What the soil left standing: the water that comes before its next step
    // is told from it.
    if (!rs.long_term) return;
    rs.soil_pond_left.assign(rs.ov_depth.begin(), rs.ov_depth.end());
}

}  // namespace

bool soil_accounting_on(const run_state& rs) {
    return rs.long_term && (rs.inf_redist || rs.inf_layered_soil);
}

void init_infiltration_arrays(run_state& rs) {
    const int n = rs.GNUM;
    if (n <= 0) return;
    for (std::vector<double>* v : {&rs.theta_all, &rs.infil_rate, &rs.infil_depth,
                                   &rs.exfil_depth, &rs.cum_infil, &rs.cum_infil_prev}) {
        ensure_cells(*v, n);
    }
    if (soil_accounting_on(rs)) ensure_cells(rs.lt_infil_depth, n);
    if (rs.overland_constituents) {
        ensure_cells(rs.ov_con_exchange_volume, n);
        ensure_cells(rs.ov_con_infil_volume, n);
        if (rs.ov_point_source) ensure_cells(rs.ov_point_source_rate, n);
    }
}

void exchange_water_table(run_state& rs, double seconds) {
    if (rs.exfiltration != 1) return;
    const int n = rs.GNUM;
    if (n <= 0 || !spans(rs.yes_exfil, n) || !spans(rs.elevgw, n) || !spans(rs.elevation, n)) {
        return;
    }
    ensure_cells(rs.ov_depth, n);
    ensure_cells(rs.exfil_depth, n);
    if (rs.overland_constituents) ensure_cells(rs.ov_con_exchange_volume, n);
    const double area = rs.cell_size * rs.cell_size;
    for (int i = 1; i <= n; ++i) {
        const int mark = rs.yes_exfil[static_cast<size_t>(i)];
        if (rs.inf_richards ? mark != 1 : mark < 1) continue;
        if (in_overland_lake(rs, i) || in_wetland(rs, i)) continue;
        double& depth = rs.ov_depth[static_cast<size_t>(i)];
        const double d = gw_coupling_head(rs, i) - (rs.elevation[static_cast<size_t>(i)] + depth);
        double m = exchange_depth(rs, i, d, seconds);
        if (m < -depth) {   // never more than the cell holds
            m = -depth;
            depth = 0.0;
        } else {
            depth += m;
        }
        rs.exfil_depth[static_cast<size_t>(i)] += m;
        rs.vol_exfiltration += m * area;
        take_exfiltration_from_aquifer(rs, i, m);
        if (rs.overland_constituents) rs.ov_con_exchange_volume[static_cast<size_t>(i)] += m * area;
    }
}

double infiltrate_until(run_state& rs, double t) {
    const double seconds = snap_to_millisecond((t - rs.infil_clock.last) * 86400.0);   // s
    const double ahead = std::max(process_elapsed_seconds(rs, t), 0.0);          // s
    if (!(seconds > 0.0)) return 0.0;
    if (rs.inf_richards) return infiltrate_richards(rs, seconds, ahead);
    if (!(rs.inf_redist || rs.green_ampt || rs.inf_layered_soil)) return 0.0;
    infiltrate_green_ampt_family(rs, seconds, ahead);
    if (error_record.code > 0) return 0.0;
    add_infiltration_totals(rs);
    rs.infil_clock.last = t;
    return 0.0;
}

void stand_water_put_after_soil_step(run_state& rs, const std::vector<double>& before) {
    if (!rs.long_term || !any_method_on(rs)) return;
    if (std::fabs(rs.infil_clock.last - rs.time) > rs.time_tolerance) return;   // the soil did not step now
    std::vector<double>& left = rs.inf_richards ? rs.richards_pond_left : rs.soil_pond_left;   // m
    const int n = rs.GNUM;
    if (!spans(left, n) || !spans(before, n) || !spans(rs.ov_depth, n)) return;
    for (int i = 1; i <= n; ++i) {
        const size_t c = static_cast<size_t>(i);
        const double added = rs.ov_depth[c] - before[c];   // m
        if (added > 0.0) left[c] += added;
    }
}

void add_infiltration_totals(run_state& rs) {
    const int n = rs.GNUM;
    if (n <= 0 || !spans(rs.cum_infil, n)) return;
    ensure_cells(rs.cum_infil_prev, n);
    ensure_cells(rs.infil_depth, n);
    const bool long_term = soil_accounting_on(rs);
    const bool constituents = rs.overland_constituents != 0;
    if (long_term) ensure_cells(rs.lt_infil_depth, n);
    if (constituents) ensure_cells(rs.ov_con_infil_volume, n);
    // Without the long-term accounting nothing drains or dries the soil
    // column of the redistribution and layered schemes: it holds what infiltrates.
    const bool column = rs.recharge_computed && !long_term;
    if (column) {
        ensure_cells(rs.root_zone_upper, n);
        ensure_cells(rs.root_zone_water, n);
    }
    const double area = rs.cell_size * rs.cell_size;
    // Serial, in cell order: the totals come out the same for any thread count.
    for (int i = 1; i <= n; ++i) {
        const size_t c = static_cast<size_t>(i);
        const double inc = rs.cum_infil[c] - rs.cum_infil_prev[c];
        rs.vol_infiltration += inc * area;
        rs.infil_depth[c] += inc;
        if (rs.sacramento) rs.sac_infiltration += inc;
        if (long_term) rs.lt_infil_depth[c] += inc;
        if (constituents) rs.ov_con_infil_volume[c] += inc * area;
        if (constituents && c < rs.ov_con_soil_infil.size()) rs.ov_con_soil_infil[c] += inc;
        if (column) {
            rs.root_zone_upper[c] += inc * kCmPerMetre;
            rs.root_zone_water[c] += inc * kCmPerMetre;
        }
        rs.cum_infil_prev[c] = rs.cum_infil[c];
    }
}

void compute_infiltration(run_state& rs) {
    if (!any_method_on(rs) || !process_due(rs, rs.infil_clock)) return;
    const double t = process_elapsed_seconds(rs, rs.infil_clock);

    if (rs.inf_redist || rs.green_ampt || rs.inf_layered_soil) {
        infiltrate_green_ampt_family(rs, t);
    } else if (rs.inf_richards) {
        const double evaporation = infiltrate_richards(rs, t);   // m over the cell area
        const double volume = evaporation * rs.cell_size * rs.cell_size;
        rs.richards_evap_depth = evaporation;
        rs.vol_evaporation += volume;
        rs.event_vol_total_evaporation += volume;
        const int n = rs.GNUM;
        if (spans(rs.richards_theta, n)) {
            ensure_cells(rs.theta_all, n);
            for (int i = 1; i <= n; ++i) {
                const std::vector<double>& column = rs.richards_theta[static_cast<size_t>(i)];
                if (in_overland_lake(rs, i) || column.size() < 2) continue;
                rs.theta_all[static_cast<size_t>(i)] = column[1];
            }
        }
    }
    if (error_record.code > 0) return;

    add_infiltration_totals(rs);

    advance_process_clock(rs, rs.infil_clock);
    // Long-term run between events: infiltration waits for the next event,
    // unless the overland flow still runs (water stands or arrives on the
    // surface): then it goes on at its step until the surface is dry.
    const bool surface_awake =
        rs.rain_clock.next > 0.0 && rs.rain_clock.next <= rs.time + rs.rain_clock.days + rs.time_tolerance;
    if (soil_accounting_on(rs) && !any_cell_exfiltrates(rs) && !rs.event_active && !rs.rain_on &&
        !rs.event_runoff && !surface_awake && !rs.melt_spell) {
        if (rs.inf_redist) rs.inf_redist_ready = 0;
        if (rs.event_index >= 0) {
            const double start = event_start_time(rs, rs.event_index + 1);
            rs.infil_clock.next = start < kNeverDue ? start + rs.rain_clock.days : kNeverDue;
            if (rs.overland_constituents) rs.ov_point_source_next = rs.infil_clock.next;
        }
    }
}

void book_pending_drainage(run_state& rs) {
    if (rs.groundwater) return;
    // The Richards columns' drainage, or the root-zone drainage of the
    // redistribution and layered schemes (booked otherwise only at an event end).
    std::vector<double>& pending = rs.inf_richards ? rs.gw_recharge_depth : rs.bottom_flux;   // cm
    if (!rs.inf_richards && !rs.recharge_computed) return;
    const int n = rs.GNUM;
    if (n <= 0 || !spans(pending, n)) return;
    const double area = rs.cell_size * rs.cell_size;   // m2
    // Serial, in cell order: the total is the same for any thread count.
    for (int i = 1; i <= n; ++i) {
        double& depth = pending[static_cast<size_t>(i)];   // cm
        rs.vol_unsat_downward += depth / kCmPerMetre * area;
        depth = 0.0;
    }
}
