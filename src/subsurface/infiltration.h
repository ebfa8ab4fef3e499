// The infiltration step: at each infiltration update it calls the one method
// the project chose, exchanges water between a shallow water table and the
// surface for the methods that know a water table, and books the step's
// infiltration into the run totals. Depths in m, volumes in m3, times in
// Julian days, intervals in s.
#pragma once
#include <vector>

#include "subsurface/point_sources.h"

struct run_state;

// Parts of at most this length (s) in which a long-term step of Richards
// columns under standing or arriving surface water shares its time with the
// overland flow: a dry top that ponds under a storm takes less the longer
// it is left without routing, so the parts are as short as the steps that
// agree with 3 s steps on the shed water.
inline constexpr double kColumnsSharedPart = 15.0;
// Longest part (s) of a long-term Green-Ampt step under surface water,
// shared likewise: the ponded soil's rate falls fast at the start of a
// ponding, so the parts are short (60 s parts left 1.5 %
// more runoff than 3 s steps on a test valley, 10 s parts 0.4 %).
inline constexpr double kGreenAmptSharedPart = 10.0;

// Time-loop step (acts only when run_state.infil_clock.next is due).
void compute_infiltration(run_state& rs);

// Creates the per-cell arrays of the infiltration step that the cell
// allocation does not create (theta_all, infil_rate, infil_depth,
// exfil_depth, and those of the long-term, constituent and point-source
// hand-offs when they are on); arrays already of GNUM + 1 slots keep their values.
void init_infiltration_arrays(run_state& rs);

// True when the long-term soil accounting (evapotranspiration withdrawal from
// the soil between events) is on.
bool soil_accounting_on(const run_state& rs);

// Water-table exchange of one infiltration update over `seconds` (s) for the
// cells whose water table reaches the surface (yes_exfil); positive moves
// water up onto the surface, and never more than the cell holds is taken.
void exchange_water_table(run_state& rs, double seconds);

// At an event's beginning `t` (Julian days, not after now) while the
// overland flow routes surface water from before it: the soil from its last
// time to t, in the parts it shares with that routing as any long-term step
// does (the routing goes on from its own last time). The Green-Ampt family
// books its infiltration and moves its clock to t; for Richards columns it
// returns the evaporation depth summed over the cells (m) and the caller
// books the step and moves their clock.
double infiltrate_until(run_state& rs, double t);

// Surface water put on the cells after the soil's step of this pass (the
// melt that the hourly snow step drops at the hour's close) stands on them
// from now: the soil's next step takes it as water standing from its start,
// not as water arriving over the step. `before` holds each cell's surface
// depth before the water was put there (m, slots 1..GNUM). A pass in which
// the soil did not step leaves it as arrived water.
void stand_water_put_after_soil_step(run_state& rs, const std::vector<double>& before);

// Books the increments cum_infil - cum_infil_prev of every cell into the run
// totals, in cell order, and sets cum_infil_prev = cum_infil.
void add_infiltration_totals(run_state& rs);

// End of the run: the water that drained out of the bottom of the Richards
// columns (gw_recharge_depth, cm) or of the root zone of the redistribution
// and layered soils (bottom_flux, cm) since the last event end, which no
// aquifer takes when groundwater is not simulated, is booked as downward flux
// (vol_unsat_downward, m3) and cleared; a second call adds nothing.
void book_pending_drainage(run_state& rs);
