// The one refusal of a long-term model step that the program cannot take:
// the soils share a long step with the overland flow in short parts while
// water stands on the surface or arrives on it, which the plain surface
// allows and a surface whose overland step is taken whole does not (overland
// boundaries, pumps, lakes, storm drains, erosion, overland backwater or
// overbank flow). Such a run is refused at start-up, before its first step,
// above the soil's part, naming the cards and saying why.
#pragma once

struct run_state;

// The soil card of a long-term run's infiltration method, or null when it
// has none of the three long-term soils.
const char* step_limit_soil(const run_state& rs);

// The card that keeps the overland step of a long-term run with one of the
// three soils whole, so that the soil cannot share it in parts with the
// overland flow, or null.
const char* step_limit_whole_surface_card(const run_state& rs);

// The longest step of such a run, s: the part of its soil's shared steps.
double step_limit_whole_surface_longest(const run_state& rs);

// Start-up check of a long-term run once its time step is set: a model step
// (rs.dt, s) longer than the soil's parts where the surface keeps the
// overland step whole leaves code kErrorStepBeyondLimit (the step asked in
// `file`, the longest step in number2, the cards in `what`).
void step_limit_check(run_state& rs);
