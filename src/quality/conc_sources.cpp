// Overland constituent sources and sinks: rain load, infiltration loss,
// soil-surface exchange, first-order decay, the overland outlet and the
// lateral exchange with the channel nodes. Rain and the lateral exchange
// move mass at once; the others queue amounts that the cell budget of the
// transport step applies.
#include <algorithm>
#include <cmath>

#include "channel/channel_records.h"
#include "core/index.h"
#include "hydromet/snow.h"
#include "quality/conc_channel.h"
#include "quality/conc_lakes.h"
#include "quality/conc_transport.h"
#include "quality/constituent_setup.h"
#include "quality/constituent_steps.h"
#include "quality/nutrients.h"
#include "state/clock.h"
#include "state/run_state.h"

namespace {

// Elapsed seconds of a block and its new last time.
double block_seconds(const run_state& rs, double& last) {
    const double s = (rs.time - last) * kConSecondsPerDay;
    last = rs.time;
    return s > 0.0 ? s : 0.0;
}

// `volume` m3 of rain whose load is queued came on cell j (negative: rain
// whose load was taken out of the queue left it).
void add_queued_rain(run_state& rs, int j, double volume) {
    if (volume == 0.0) return;
    std::vector<double>& came = rs.con.rain_queued;
    if (came.size() <= ix(rs.GNUM)) came.assign(ix(rs.GNUM) + 1, 0.0);
    came[ix(j)] += volume;
}

// Seconds from `last` (Julian days) to `end` (Julian days), snapped to the
// millisecond, and `last` moved on to `end`
// (`last` stays where it is when it is not before `end`).
double block_seconds_to(double end, double& last) {
    const double s = snap_to_millisecond((end - last) * kConSecondsPerDay);
    if (!(s > 0.0)) return 0.0;
    last = end;
    return s;
}

// Rain load: the effective rain volume of the step (m3) at the rain
// concentration, queued so that the transport adds it at the rate the water
// came (added at once, the cells would run about a Courant number of the
// step below the rain concentration at equilibrium).
// `rain`: the rain's load too (else the rain comes in the parts of a long
// step, add_part_rain_load, and only the snowfall's is taken here).
void add_precipitation_load(run_state& rs, bool rain = true) {
    const int n = rs.num_constituents, cells = rs.GNUM;
    // The volumes of the last rain step (the step that ends the rain
    // included), taken once: a pass without a new rain step takes none.
    if (rs.rain_cell_volume.size() <= ix(cells) || rs.con_rain_loaded == rs.rain_cell_volume_writes) return;
    rs.con_rain_loaded = rs.rain_cell_volume_writes;
    // Snowfall's load joins the pack (the melt brings it to the surface).
    const bool snowfall = rs.snow_cell_volume.size() > ix(cells);
    // The rain's water beside its queued load: the infiltration loss is
    // priced at the concentration of the water the soil drew from (the soil
    // takes a step from the water that stood and the step's rain; a cell dry
    // before the rain has no concentration of its own).
    if (rain) {
        for (int j = 1; j <= cells; ++j) add_queued_rain(rs, j, rs.rain_cell_volume[ix(j)]);
    }
    for (int i = 1; i <= n; ++i) {
        const double c0 = rs.precip_conc.size >= i ? rs.precip_conc[i] : 0.0;   // g/m3
        if (!(c0 > 0.0)) continue;
        std::vector<double>& P = rs.con.pend_precip[ix(i)];
        double fell = 0.0;   // g of snowfall load, in cell order
        for (int j = 1; j <= cells; ++j) {
            const double p = rs.rain_cell_volume[ix(j)] * c0;
            if (rain && p > 0.0) P[ix(j)] += p;
            if (snowfall && rs.snow_cell_volume[ix(j)] > 0.0) {
                const double s = rs.snow_cell_volume[ix(j)] * c0;
                rs.con.snow[ix(i)][ix(j)] += s;
                fell += s;
            }
        }
        // Precipitation that fell, in the whole-watershed book, whatever
        // share of it the packs have melted yet.
        rs.con_tot.snowfall[ix(i)] += fell / 1000.0;
    }
}

// Infiltration: a wet cell queues Cw x V; a cell that fell dry hands all of
// its mass to the soil at once. The soil took its water from what the cell
// held when the step (or the part of a long step) began and the rain that
// came since (whose mass is still queued). In an event it takes the water
// that stood first, at the cell's concentration, then the rain, at the
// rain's, then run-on: priced at the cell's own concentration, a soil that
// took more than a thin film held (a film the rain keeps up) made the
// film's next concentration run off by the ratio of the two, step after
// step, alternating and growing; a cell dry at the step's start has no
// concentration of its own. A long-term step takes the whole pool of the
// two at once.
void queue_infiltration_loss(run_state& rs) {
    const int n = rs.num_constituents, cells = rs.GNUM;
    if (rs.ov_con_infil_volume.size() <= ix(cells)) return;
    const double area = rs.cell_size * rs.cell_size;   // m2
    const bool pooled = rs.con.rain_queued.size() > ix(cells);
    for (int i = 1; i <= n; ++i) {
        std::vector<double>& M = rs.con.mass[ix(i)];
        std::vector<double>& C = rs.con.conc[ix(i)];
        std::vector<double>& P = rs.con.pend_infil[ix(i)];
        std::vector<double>& S = rs.con.pend_soil_in[ix(i)];
        const std::vector<double>& rain = rs.con.pend_precip[ix(i)];
        double handed = 0.0;   // g
        for (int j = 1; j <= cells; ++j) {
            const double V = rs.ov_con_infil_volume[ix(j)];   // m3
            const double h = rs.ov_depth[ix(j)];
            if (h < kConDry && M[ix(j)] > kConDry && V > kConDry) {
                S[ix(j)] += M[ix(j)];
                handed += M[ix(j)];
                M[ix(j)] = 0.0;
                C[ix(j)] = 0.0;
                rs.con_h_last[ix(j)] = h;   // no mass left in the water it held
                // The queued load of the rain it took goes too (the budget
                // brings it and hands it on).
                if (pooled && rain[ix(j)] > 0.0) P[ix(j)] += rain[ix(j)];
            } else if (V > 0.0) {
                const double stood = std::max(rs.con_h_last[ix(j)], 0.0) * area;   // m3
                const double came = pooled ? std::max(rs.con.rain_queued[ix(j)], 0.0) : 0.0;   // m3 of rain
                if (pooled && rs.long_term) {
                    const double pool = stood + came;   // m3
                    P[ix(j)] += pool > kConDry ? (std::max(M[ix(j)], 0.0) + std::max(rain[ix(j)], 0.0)) / pool * V
                                               : C[ix(j)] * V;
                } else if (came > kConDry && V > stood) {
                    // The water that stood at the cell's concentration, then
                    // the rain at the rain's, then run-on at the cell's (at the
                    // rain's in a cell that held none: the transport starts it there).
                    const double c_rain = std::max(rain[ix(j)], 0.0) / came;   // g/m3
                    const double c_cell = stood > kConDry ? C[ix(j)] : c_rain;   // g/m3
                    P[ix(j)] += C[ix(j)] * stood + c_rain * std::min(V - stood, came) +
                                c_cell * std::max(V - stood - came, 0.0);
                } else {
                    P[ix(j)] += C[ix(j)] * V;
                }
            }
        }
        rs.con_tot.infil[ix(i)] += handed / 1000.0;
    }
    std::fill(rs.ov_con_infil_volume.begin(), rs.ov_con_infil_volume.end(), 0.0);
    if (pooled) rs.con.rain_queued.clear();
}

// Exchange with the surface soil (no soil layers): the water takes up to its
// surface-soil concentration t at rate a (m/s) x (t - Cw), from the land mass.
void exchange_soil_surface(run_state& rs, double dt) {
    const int n = rs.num_constituents, cells = rs.GNUM;
    const double area = rs.cell_size * rs.cell_size;
    for (int i = 1; i <= n; ++i) {
        std::vector<double>& C = rs.con.conc[ix(i)];
        std::vector<double>& land = rs.con.land[ix(i)];
        std::vector<double>& pend = rs.con.pend_exchange[ix(i)];
        const std::vector<double>& a = rs.con.uptake[ix(i)];
        const std::vector<double>& t = rs.con.soil_conc[ix(i)];
        for (int j = 1; j <= cells; ++j) {
            const double h = rs.ov_depth[ix(j)];
            if (h < kConDry || land[ix(j)] < kConDry || !(t[ix(j)] > C[ix(j)])) continue;
            const double W = h * area;   // m3
            double o = (t[ix(j)] - C[ix(j)]) * a[ix(j)] * area * dt;
            o = std::min(o, land[ix(j)]);
            // The water never passes the soil concentration.
            const double excess = (C[ix(j)] * W + o) / W - t[ix(j)];
            if (excess > kConDry) o -= excess * W;
            if (!(o > 0.0)) continue;
            pend[ix(j)] += o;
            land[ix(j)] -= o;
        }
    }
}

// Exchange with the soil layer: the water moves towards the pore-water
// concentration w of layer 1 at rate a (m/s) x (w - Cw), never past the
// common concentration of the two and never more than the dissolved mass of
// the side it leaves.
void exchange_soil_layer(run_state& rs, double dt) {
    const int n = rs.num_constituents, cells = rs.GNUM;
    const double area = rs.cell_size * rs.cell_size;
    for (int i = 1; i <= n; ++i) {
        if (rs.constituent_type[ix(i)] != 1) continue;
        std::vector<double>& C = rs.con.conc[ix(i)];
        std::vector<double>& M = rs.con.mass[ix(i)];
        std::vector<double>& land = rs.con.land[ix(i)];
        std::vector<double>& pend = rs.con.pend_exchange[ix(i)];
        const std::vector<double>& a = rs.con.uptake[ix(i)];
        for (int j = 1; j <= cells; ++j) {
            const double h = rs.ov_depth[ix(j)];
            const double t = layer_water_depth(rs, j);   // m
            if (h < kConDry || !(t > kConDry) || !(a[ix(j)] > 0.0) || !(dt > 0.0)) continue;
            const double f = layer_dissolved_fraction(rs, i, j);
            if (!(f > 0.0)) continue;
            const double W = h * area;                              // m3
            const double held = layer1_free_mass(rs, i, j);         // g in layer 1, not queued
            const double w = held * f / (t * area);                 // pore water, g/m3
            const double c = C[ix(j)] + pend[ix(j)] / W;            // water with what is queued
            double o = (w - c) * a[ix(j)] * area * dt;
            // The common concentration both sides reach when o has moved.
            const double even = (w - c) / (1.0 / W + f / (t * area));
            o = o > 0.0 ? std::min({o, even, f * held}) : std::max({o, even, -std::max(M[ix(j)] + pend[ix(j)], 0.0)});
            if (o == 0.0) continue;
            pend[ix(j)] += o;
            land[ix(j)] -= o;
        }
    }
}

// First-order decay over the step with the mean of the old and new depths,
// at most the mass held in the smaller of the two.
void queue_overland_decay(run_state& rs, double dt) {
    const int n = rs.num_constituents, cells = rs.GNUM;
    const double area = rs.cell_size * rs.cell_size;
    for (int i = 1; i <= n; ++i) {
        const std::vector<double>& C = rs.con.conc[ix(i)];
        const std::vector<double>& k = rs.con.decay[ix(i)];
        std::vector<double>& pend = rs.con.pend_decay[ix(i)];
        for (int j = 1; j <= cells; ++j) {
            const double h = rs.ov_depth[ix(j)], hl = rs.con_h_last[ix(j)];
            const double c = C[ix(j)];
            if (h < kConDry || c < kConDry) continue;
            pend[ix(j)] += c * k[ix(j)] * 0.5 * (h + hl) * area * dt;
            pend[ix(j)] = std::min(pend[ix(j)], c * std::min(h, hl) * area);
        }
    }
}

// Overland outlet (no channel routing): the outlet cell's water that left
// since the block last ran carries its concentration.
void queue_outlet_mass(run_state& rs) {
    const int o = rs.outlet_cell;
    if (o >= 1 && o <= rs.GNUM) {
        if (!(std::max(rs.con_h_last[ix(o)], 0.0) * rs.cell_size * rs.cell_size > kConDry)) {
            rs.con.exit_volume += rs.ov_con_outlet_volume;
        } else {
            for (int i = 1; i <= rs.num_constituents; ++i)
                rs.con.exit_mass[ix(i)] += rs.con.conc[ix(i)][ix(o)] * rs.ov_con_outlet_volume;
        }
    }
    rs.ov_con_outlet_volume = 0.0;
}

// Water that came into cell j at once (`volume` m3) bringing `mass` g of
// constituent i (added to its mass by the caller): the cell's mass stands in
// more water now. Sets the concentrations of every constituent of the cell.
void settle_cell(run_state& rs, int j, double area) {
    const double h0 = rs.con_h_last[ix(j)];
    for (int i = 1; i <= rs.num_constituents; ++i) {
        const double M = rs.con.mass[ix(i)][ix(j)];
        rs.con.conc[ix(i)][ix(j)] = h0 > kConDry && M > 0.0 ? M / (h0 * area) : 0.0;
    }
}

// Takes the mass of `volume` m3 of cell j's water at its concentration (at
// most what it holds), g, for constituent i.
double take_cell_water_mass(run_state& rs, int i, int j, double volume) {
    double& M = rs.con.mass[ix(i)][ix(j)];
    const double take = std::min(volume * rs.con.conc[ix(i)][ix(j)], std::max(M, 0.0));
    M -= take;
    return take;
}

// Lake store of cell j (0 none).
int lake_of_cell(const run_state& rs, int j) {
    const int* lake = lake_cell_ids(rs);
    return lake != nullptr && j >= 1 && j <= rs.GNUM ? lake[j] : 0;
}

// The surface water the processes moved between cells since the last
// sources step, in the order they moved it: each move takes the giving
// side's concentration (a lake side its lake's) and never more than it
// holds; water from outside carries nothing, water to outside takes its
// mass out of the watershed (booked with the boundary outflow).
void apply_surface_moves(run_state& rs) {
    std::vector<con_move>& moves = rs.con.moves;
    if (moves.empty()) return;
    const double area = rs.cell_size * rs.cell_size;
    constituent_lakes& cl = rs.con_lake;
    for (const con_move& mv : moves) {
        const double V = mv.volume;
        if (!(V > 0.0)) continue;
        const int from_lake = lake_of_cell(rs, mv.from), to_lake = lake_of_cell(rs, mv.to);
        rs.con.moved_volume += V;
        for (int i = 1; i <= rs.num_constituents; ++i) {
            if (rs.constituent_type[ix(i)] == 3) continue;
            double moved = 0.0;   // g
            if (from_lake > 0) {
                double& M = cl.mass[ix(i)][ix(from_lake)];
                moved = std::min(V * cl.conc[ix(i)][ix(from_lake)], std::max(M, 0.0));
                M -= moved;
                if (cl.channel) rs.con_tot.ov_to_lake[ix(i)] -= moved / 1000.0;
            } else if (mv.from >= 1 && mv.from <= rs.GNUM) {
                moved = take_cell_water_mass(rs, i, mv.from, V);
            }
            rs.con_tot.surface_moved[ix(i)] += moved / 1000.0;
            if (to_lake > 0) {
                cl.mass[ix(i)][ix(to_lake)] += moved;
                if (cl.channel) rs.con_tot.ov_to_lake[ix(i)] += moved / 1000.0;
            } else if (mv.to >= 1 && mv.to <= rs.GNUM) {
                rs.con.mass[ix(i)][ix(mv.to)] += moved;
            } else {
                rs.con_tot.bc_out[ix(i)] += moved / 1000.0;
            }
        }
        if (from_lake == 0 && mv.from >= 1 && mv.from <= rs.GNUM) {
            double& h0 = rs.con_h_last[ix(mv.from)];
            h0 = std::max(h0 - V / area, 0.0);
            if (!(h0 > kConDry)) settle_cell(rs, mv.from, area);
        }
        if (to_lake == 0 && mv.to >= 1 && mv.to <= rs.GNUM) {
            rs.con_h_last[ix(mv.to)] += V / area;
            settle_cell(rs, mv.to, area);
        }
        for (int u : {from_lake, to_lake})
            if (u > 0)
                for (int i = 1; i <= rs.num_constituents; ++i) set_lake_conc(rs, i, u);
    }
    moves.clear();
}

// Water the overland point sources gave (at their concentrations) or took
// (at the cell's) and the water the table exchanged with the surface
// (from the aquifer at its groundwater concentration, to it at the cell's),
// since the last sources step: the mass moves at once, booked as point and
// exfiltration mass.
void apply_point_and_table_water(run_state& rs) {
    const double area = rs.cell_size * rs.cell_size;
    const int n = rs.num_constituents;
    std::vector<double>* volumes[2] = {&rs.con.point_volume, &rs.ov_con_exchange_volume};
    for (int k = 0; k < 2; ++k) {
        std::vector<double>& vol = *volumes[k];
        if (vol.size() <= ix(rs.GNUM)) continue;
        for (int j = 1; j <= rs.GNUM; ++j) {
            const double V = vol[ix(j)];   // m3, + into the cell
            if (V == 0.0) continue;
            vol[ix(j)] = 0.0;
            if (lake_of_cell(rs, j) > 0) continue;   // a lake's water is the lake's
            // A sink takes the water the cell held at the end of the last
            // transport step (m3) first, then the rain that fell on it since,
            // whose load the transport still has to add.
            const double held = std::max(rs.con_h_last[ix(j)], 0.0) * area;
            double rain_taken = 0.0;   // m3
            if (V < 0.0 && -V > held) {
                double rain = 0.0;   // m3 of rain whose load is queued or still to come
                if (rs.rain_cell_volume.size() > ix(rs.GNUM) && rs.con_rain_loaded != rs.rain_cell_volume_writes)
                    rain = std::max(rs.rain_cell_volume[ix(j)], 0.0);
                rain_taken = std::min(-V - held, rain);
            }
            for (int i = 1; i <= n; ++i) {
                if (rs.constituent_type[ix(i)] == 3) continue;
                double moved = 0.0;   // g, + into the cell
                if (V > 0.0) {
                    const double c = k == 0 ? (ix(i) < rs.con.point_conc.size() ? rs.con.point_conc[ix(i)][ix(j)] : 0.0)
                                            : groundwater_conc(rs, i, j);
                    moved = V * c;
                    rs.con.mass[ix(i)][ix(j)] += moved;
                } else {
                    moved = -take_cell_water_mass(rs, i, j, std::min(-V, held));
                    if (rain_taken > 0.0) {
                        // The rest of the water taken was rain of the step that
                        // has not reached the cell's mass yet: it leaves at the
                        // rain's concentration, out of the rain's load.
                        const double c0 = rs.precip_conc.size >= i ? rs.precip_conc[i] : 0.0;   // g/m3
                        const double m = rain_taken * c0;   // g
                        rs.con.pend_precip[ix(i)][ix(j)] -= m;
                        rs.con_tot.precip[ix(i)] += m / 1000.0;
                        moved -= m;
                    }
                }
                (k == 0 ? rs.con_tot.ov_point : rs.con_tot.ov_exfil)[ix(i)] += moved / 1000.0;
            }
            add_queued_rain(rs, j, -rain_taken);
            double& h0 = rs.con_h_last[ix(j)];
            h0 = std::max(h0 + V / area, 0.0);
            if (V > 0.0 || !(h0 > kConDry)) settle_cell(rs, j, area);
        }
    }
}

// Melt water the packs put on the surface since the last sources step (m3
// per cell) carries the pack's concentration: the share V / (V + W) of the
// pack's mass, W the water the pack still holds (m3), all of it when the
// pack is gone. The mass joins the cell's water at once, booked as
// precipitation that reached the surface water (what the sky's water brought
// it) and as melt (the whole-watershed book took it in as snowfall).
void apply_snow_melt(run_state& rs) {
    std::vector<double>& melt = rs.melt_cell_total;
    if (melt.size() <= ix(rs.GNUM)) return;
    const double area = rs.cell_size * rs.cell_size;   // m2
    const bool packs = rs.snow_swe.size() > ix(rs.GNUM);
    for (int j = 1; j <= rs.GNUM; ++j) {
        const double V = melt[ix(j)];   // m3
        if (!(V > 0.0)) continue;
        melt[ix(j)] = 0.0;
        const double W = packs ? std::max(snow_cell_water(rs, ix(j)), 0.0) * area : 0.0;   // m3
        const double share = W > kConDry ? V / (V + W) : 1.0;
        for (int i = 1; i <= rs.num_constituents; ++i) {
            if (rs.constituent_type[ix(i)] == 3) continue;
            double& P = rs.con.snow[ix(i)][ix(j)];
            const double m = share < 1.0 ? P * share : P;   // g
            P -= m;
            rs.con.mass[ix(i)][ix(j)] += m;
            rs.con_tot.precip[ix(i)] += m / 1000.0;
            rs.con_tot.melt[ix(i)] += m / 1000.0;
        }
        rs.con_h_last[ix(j)] = std::max(rs.con_h_last[ix(j)], 0.0) + V / area;
        settle_cell(rs, j, area);
    }
}

}  // namespace

bool take_rain_load_in_parts(run_state& rs) {
    if (!rs.overland_constituents || rs.num_constituents < 1) return false;
    if (rs.rain_cell_volume.size() <= ix(rs.GNUM) || rs.con_rain_loaded == rs.rain_cell_volume_writes) return false;
    add_precipitation_load(rs, false);
    return true;
}

void add_part_rain_load(run_state& rs, int j, double volume) {
    if (!(volume > 0.0)) return;
    add_queued_rain(rs, j, volume);
    for (int i = 1; i <= rs.num_constituents; ++i) {
        const double c0 = rs.precip_conc.size >= i ? rs.precip_conc[i] : 0.0;   // g/m3
        if (c0 > 0.0) rs.con.pend_precip[ix(i)][ix(j)] += volume * c0;
    }
}

void hold_part_water(run_state& rs, int j, double volume) {
    if (!rs.overland_constituents || !(volume > 0.0)) return;
    constituent_cells& c = rs.con;
    const size_t cells = ix(rs.GNUM) + 1;
    if (c.held_volume.size() < cells) c.held_volume.assign(cells, 0.0);
    if (c.held_mass.size() <= ix(rs.num_constituents)) c.held_mass.assign(ix(rs.num_constituents) + 1, {});
    const double area = rs.cell_size * rs.cell_size;   // m2
    for (int i = 1; i <= rs.num_constituents; ++i) {
        if (rs.constituent_type[ix(i)] == 3) continue;
        std::vector<double>& held = c.held_mass[ix(i)];
        if (held.size() < cells) held.assign(cells, 0.0);
        held[ix(j)] += take_cell_water_mass(rs, i, j, volume);
    }
    c.held_volume[ix(j)] += volume;
    double& h0 = rs.con_h_last[ix(j)];
    h0 = std::max(h0 - volume / area, 0.0);
    settle_cell(rs, j, area);
}

void release_part_water(run_state& rs, int j, double volume) {
    constituent_cells& c = rs.con;
    if (!(volume > 0.0) || c.held_volume.size() <= ix(j) || !(c.held_volume[ix(j)] > 0.0)) return;
    double& W = c.held_volume[ix(j)];   // m3
    const double share = volume < W ? volume / W : 1.0;
    for (int i = 1; i <= rs.num_constituents; ++i) {
        if (ix(i) >= c.held_mass.size() || c.held_mass[ix(i)].size() <= ix(j)) continue;
        double& held = c.held_mass[ix(i)][ix(j)];
        const double m = share < 1.0 ? held * share : held;   // g
        held -= m;
        rs.con.mass[ix(i)][ix(j)] += m;
    }
    W = share < 1.0 ? W - volume : 0.0;
    const double area = rs.cell_size * rs.cell_size;   // m2
    rs.con_h_last[ix(j)] = std::max(rs.con_h_last[ix(j)], 0.0) + volume / area;
    settle_cell(rs, j, area);
}

void step_overland_constituents_part(run_state& rs, double before) {
    if (!rs.overland_constituents || rs.num_constituents < 1) return;
    const double end = rs.time - before / kConSecondsPerDay;   // Julian days, the part's end
    const double dt = snap_to_millisecond((end - rs.ov_con_transport_last) * kConSecondsPerDay);   // s
    if (!(dt > 0.0)) return;
    // The part's rain load and infiltration loss, both over the part.
    rs.con_pending_interval[kConBlockRain] = dt;
    rs.con_pending_interval[kConBlockInfil] = dt;
    queue_infiltration_loss(rs);
    // Exchange with the soil and decay over the part since they last acted,
    // at the part's water (over the whole step they took the water of its
    // end for all of it).
    const bool table = rs.contaminant_table_option == 1 && rs.mapping_table_given;
    if (table) {
        const double exchange = block_seconds_to(end, rs.ov_con_exchange_last);   // s
        rs.con_pending_interval[kConBlockExchange] = exchange;
        if (exchange > 0.0) (rs.soil_con_trans ? exchange_soil_layer : exchange_soil_surface)(rs, exchange);
        const double decay = block_seconds_to(end, rs.ov_con_decay_last);   // s
        rs.con_pending_interval[kConBlockDecay] = decay;
        if (decay > 0.0) queue_overland_decay(rs, decay);
    }
    if (!rs.chan_explic) queue_outlet_mass(rs);
    transport_overland_constituents(rs, dt);
    // The pass's own blocks and transport take the rest of the step.
    rs.ov_con_transport_last = rs.ov_con_clock.last = rs.ov_con_infil_last = end;
    if (!rs.chan_explic) rs.ov_con_outlet_last = end;
}

void record_surface_move(run_state& rs, int from, int to, double volume) {
    if (!rs.overland_constituents || !(volume > 0.0) || from == to) return;
    rs.con.moves.push_back(con_move{from, to, volume});
}

void step_overland_constituent_sources(run_state& rs) {
    if (!rs.overland_constituents || rs.num_constituents < 1) return;
    // Water moved at once with its mass first: the blocks below and the
    // transport then see the cells as that water left them.
    apply_surface_moves(rs);
    apply_point_and_table_water(rs);
    const bool table = rs.contaminant_table_option == 1 && rs.mapping_table_given;
    const double interval_days = rs.ov_con_clock.days;
    if (process_due(rs, rs.ov_con_clock)) {
        rs.con_pending_interval[kConBlockRain] = block_seconds(rs, rs.ov_con_clock.last);
        add_precipitation_load(rs);
        rs.ov_con_clock.next = rs.rain_clock.next;
    }
    // After the step's snowfall joined its pack: the melt with the pack's mass.
    apply_snow_melt(rs);
    if (process_due(rs, rs.ov_con_infil_next)) {
        rs.con_pending_interval[kConBlockInfil] = block_seconds(rs, rs.ov_con_infil_last);
        queue_infiltration_loss(rs);
        rs.ov_con_infil_next = rs.infil_clock.next > rs.time + rs.time_tolerance
                                   ? rs.infil_clock.next
                                   : rs.time + interval_days;
    }
    if (table && process_due(rs, rs.ov_con_exchange_next)) {
        const double dt = block_seconds(rs, rs.ov_con_exchange_last);
        rs.con_pending_interval[kConBlockExchange] = dt;
        if (rs.soil_con_trans) {
            exchange_soil_layer(rs, dt);
            rs.ov_con_exchange_next = rs.time + interval_days;
        } else {
            exchange_soil_surface(rs, dt);
            rs.ov_con_exchange_next = rs.time + interval_days * kinetics_factor(rs);
        }
    }
    if (table && process_due(rs, rs.ov_con_decay_next)) {
        const double dt = block_seconds(rs, rs.ov_con_decay_last);
        rs.con_pending_interval[kConBlockDecay] = dt;
        queue_overland_decay(rs, dt);
        rs.ov_con_decay_next = rs.time + interval_days * kinetics_factor(rs);
    }
    step_nutrient_uptake(rs);
    if (!rs.chan_explic && process_due(rs, rs.ov_con_outlet_next)) {
        rs.con_pending_interval[kConBlockOutlet] = block_seconds(rs, rs.ov_con_outlet_last);
        queue_outlet_mass(rs);
        rs.ov_con_outlet_next = rs.time + interval_days;
    }
}

namespace {

// The water the bank faces of overbank flow moved between cells in the
// channel step just made, as surface moves (con.moves), the faces whose
// giving cell stands higher first, so that water passed down a line of
// cells takes the mass the cell above gave it.
void record_bank_face_moves(run_state& rs) {
    std::vector<const bank_face*> faces;
    for (bank_face& f : rs.bank_faces) {
        if (f.volume != 0.0) faces.push_back(&f);
    }
    auto level = [&](const bank_face* f) {   // surface of the giving cell, m
        const size_t c = ix(f->volume > 0.0 ? f->cell : f->next);
        return rs.elevation[c] + rs.ov_depth[c];
    };
    std::stable_sort(faces.begin(), faces.end(),
                     [&](const bank_face* a, const bank_face* b) { return level(a) > level(b); });
    for (const bank_face* f : faces) {
        if (f->volume > 0.0) record_surface_move(rs, f->cell, f->next, f->volume);
        else record_surface_move(rs, f->next, f->cell, -f->volume);
    }
    for (bank_face& f : rs.bank_faces) f.volume = 0.0;
}

}  // namespace

// Lateral exchange with the channel nodes over the water each grid-stream
// segment passed in the channel step just made (m3, + from cell to
// channel), so that the mass reaches the node in the step its water does.
// The mass moves at once and never exceeds what the giving side holds, so
// both sides book the same amount; the cell's mass stands in the water it
// kept (con_h_last follows the water the exchange moved). With overbank flow
// the cells first take what the nodes gave them, then pass on what the bank
// faces moved between them, and last give the nodes theirs.
void exchange_lateral_constituents(run_state& rs) {
    if (!rs.overland_constituents || rs.num_constituents < 1 || !rs.chan_explic) return;
    const bool nodes = rs.chan_con_trans && rs.con_chan.stride > 0;
    const double area = rs.cell_size * rs.cell_size;
    const int stride = rs.con_chan.stride;
    bool drew = false;   // some node gave water to its cell
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1 && !rs.bank_faces.empty()) {
            record_bank_face_moves(rs);
            apply_surface_moves(rs);
        }
        for (int s = 1; s <= rs.num_stream_cells; ++s) {
            if (ix(s) >= rs.gst_Vlat.size()) break;
            for (int k = 1; k <= rs.gst_ncellsingrid[ix(s)]; ++k) {
                if (ix(k) >= rs.gst_Vlat[ix(s)].size()) break;
                const double V = rs.gst_Vlat[ix(s)][ix(k)];
                if (pass == 0 && !(V < 0.0)) continue;   // the first pass: water from the nodes
                rs.gst_Vlat[ix(s)][ix(k)] = 0.0;
                const int link = rs.gst_link[ix(s)][ix(k)], node = rs.gst_node[ix(s)][ix(k)];
                const int cell = rs.gst_gnum[ix(s)][ix(k)];
                if (cell < 1 || cell > rs.GNUM || link < 1 || link > rs.links) continue;
                // A cell of a channel-network lake gives the channel nothing of its own.
                if (rs.channel_lakes && ix(cell) < rs.lake_mask.size() && rs.lake_mask[ix(cell)] >= 1)
                    continue;
                if (!con_transport_link(rs.ltype[ix(link)]) || node < 1 || node > rs.nx[ix(link)])
                    continue;
                if (V == 0.0) continue;
                const size_t f = static_cast<size_t>(stride * link + node);
                double& h0 = rs.con_h_last[ix(cell)];
                const double kept = std::max(h0 - V / area, 0.0);   // m
                for (int i = 1; i <= rs.num_constituents; ++i) {
                    if (rs.constituent_type[ix(i)] == 3) continue;
                    double& M = rs.con.mass[ix(i)][ix(cell)];
                    double& C = rs.con.conc[ix(i)][ix(cell)];
                    double moved = 0.0;   // g, + from cell to channel
                    if (V > 0.0) {
                        // Without channel transport the mass leaves the watershed with the water.
                        moved = std::min(V * C, std::max(M, 0.0));
                        M -= moved;
                        if (!(kept > kConDry)) C = 0.0;   // the cell gave all its water
                        if (nodes) rs.con_chan.qlat_mass[ix(i)][f] += moved;
                    } else if (nodes) {
                        drew = true;
                        // The node's mass stands in the water it held when the
                        // channel step began, less what it already gave over the
                        // banks: the water leaves at that concentration.
                        double& nm = rs.con_chan.mass[ix(i)][f];
                        const double held = node_start_volume(rs, link, node);   // m3
                        const double share = held > kConDry ? std::min(-V / held, 1.0) : 1.0;
                        const double take = std::max(nm, 0.0) * share;
                        nm -= take;
                        M += take;
                        moved = -take;
                        C = kept > kConDry && M > 0.0 ? M / (kept * area) : 0.0;
                    }
                    if (moved != 0.0) rs.con_tot.qlat[ix(i)] += moved / 1000.0;
                }
                if (V < 0.0 && nodes) rs.con_chan.draw_bank[f] += -V;
                h0 = kept;
            }
        }
    }
    // Node concentrations follow the masses taken from them.
    if (nodes && drew) {
        for (int i = 1; i <= rs.num_constituents; ++i) {
            for (int l = 1; l <= rs.links; ++l) {
                if (!con_transport_link(rs.ltype[ix(l)])) continue;
                for (int j = 1; j <= rs.nx[ix(l)]; ++j) {
                    const size_t f = static_cast<size_t>(stride * l + j);
                    const double v = rs.area(ix(j), ix(l)) * rs.dx[ix(l)];
                    double& nm = rs.con_chan.mass[ix(i)][f];
                    rs.con_chan.conc[ix(i)][f] = v > kConDry && nm > 0.0 ? nm / v : 0.0;
                }
            }
        }
    }
}
