// Constituent transport steps of the time loop.
#pragma once

struct run_state;

void step_soil_constituents(run_state& rs);
void step_sediment_bound_sources(run_state& rs);
void step_overland_constituent_sources(run_state& rs);
// Called by the processes that move surface water between two cells (or
// between a cell and the outside, cell 0) while overland constituents are
// carried: the next sources step moves the mass of that water at the giving
// side's concentration.
void record_surface_move(run_state& rs, int from, int to, double volume);
void step_overland_constituent_transport(run_state& rs);

// A long-term step that the soil takes in parts under standing or arriving
// surface water (subsurface/infiltration.cpp) moves the overland
// constituents in the same parts, with the water that moves in each:
// - take_rain_load_in_parts: true when the rain of this pass still has its
//   load to bring; its load then comes with its water part by part (the
//   snowfall's joins its packs at once);
// - add_part_rain_load: `volume` m3 of that rain reached cell j in a part;
// - step_overland_constituents_part: after the soil and the overland flow
//   took a part ending `before` s before now, the infiltration loss of the
//   part and the transport over it (the pass's own steps take the rest).
// - hold_part_water: the step holds back `volume` m3 of cell j's water that
//   stood with its mass (run-on that came since the soil's last step), to
//   bring it in its parts: its mass at the cell's concentration is held with it;
// - release_part_water: `volume` m3 of that water came back to cell j in a
//   part, with its share of the held mass (all of it once none is held).
bool take_rain_load_in_parts(run_state& rs);
void add_part_rain_load(run_state& rs, int j, double volume);
void hold_part_water(run_state& rs, int j, double volume);
void release_part_water(run_state& rs, int j, double volume);
void step_overland_constituents_part(run_state& rs, double before);
// After the channel step (or the banks' take of a part of a long step,
// take_bank_inflow_ahead): the cells and the channel nodes exchange the mass
// of the lateral water moved since the last exchange.
void exchange_lateral_constituents(run_state& rs);
// After the channel step, before the point-input record may change: the
// mass of the point inflow that step took in, at its record's concentration.
void price_point_inflows(run_state& rs);
void step_channel_sediment_constituents(run_state& rs);
void add_channel_lateral_constituents(run_state& rs);
void route_channel_constituents(run_state& rs);
// After the last constituent step of a pass: every constituent's stores are
// finite and its whole-watershed book closes within 1e-6 of what came in,
// else the run stops with kErrorConstituentBook (quality/conc_guard.cpp).
void check_constituent_books(run_state& rs);
