// Overland flow step.
#pragma once

struct run_state;

// The overland step of the time loop (its length less what the infiltration
// step already routed ahead of it, ov_routed_ahead, s).
void route_overland(run_state& rs);

// Makes the work arrays of the run's overland scheme (OVERTYPE) at the set-up,
// once the grid, its neighbours and its boundary types are read: only those
// of that scheme.
void set_up_overland_work(run_state& rs);

// True when the overland step due in this pass may be taken in parts ahead of
// it: the plain surface (no overland boundaries, pumps, lakes, storm drains,
// inflow hydrographs, carried constituents or sediment);
// `constituents_follow`: the caller moves the carried overland constituents
// in the parts (quality/constituent_steps.h), so they do not hold it whole.
bool overland_shares_step(const run_state& rs, bool constituents_follow = false);

// Routes the overland water over the first `seconds` of the overland step
// due in this pass (books an outlet's outflow without a channel network) and
// adds them to ov_routed_ahead.
void route_overland_ahead(run_state& rs, double seconds);
