// Longest model steps of long-term runs. Each combination of a long-term
// soil with a snow pack or a solved aquifer moves the water of the short-step
// run (discharge, infiltration, evapotranspiration and the snow water left,
// each within 1 %) only up to some step; a run asking for a longer TIMESTEP
// is refused at start-up, before its first step, naming the cards and the
// longest step held. The limits of every combination are in one table here.
#pragma once

struct run_state;

// What, beside the soil, holds a long-term run to a shorter step.
enum class step_limit_cause {
    snow_without_pack,   // snow that may fall or lie without a pack card (energy-budget melt)
    temperature_index,   // NWSRFS_SNOW
    hybrid,              // EB_NWSRFS_SNOW
    solved_aquifer,      // GW_SIMULATION
};

// One row of the table: a soil card, a cause and the longest step held.
struct step_limit_row {
    const char* soil;          // soil card: INF_REDIST, INF_LAYERED_SOIL or INF_RICHARDS
    step_limit_cause cause;    // the pack or aquifer that, with the soil, sets the limit
    double longest;            // longest model step that holds the short-step answer, s
};

// The whole table (for the check and the tests), and its length.
const step_limit_row* step_limit_table(int* count);

// The soil card of a long-term run's infiltration method, or null when it
// has none of the three.
const char* step_limit_soil(const run_state& rs);

// True when snow may lie or fall in a run without a pack card: a pack at the
// start (INIT_SWE_DEPTH), per-cell air temperatures (gridded or orographic
// records), or a record of the hydromet file at or below SNOW_TEMP_BASE, C.
// The hydromet file must have been counted.
bool step_limit_snow_possible(const run_state& rs);

// The row of the table whose limit binds `rs` (the shortest of the rows its
// soil, pack and aquifer meet), or null when none does.
const step_limit_row* step_limit_binding(const run_state& rs);

// The card that keeps the overland step of a long-term run with one of the
// three soils whole, so that the soil cannot share it in parts with the
// overland flow (overland boundaries, pumps, lakes, storm drains, erosion,
// overland backwater or overbank flow), or null. Such a run holds
// the short-step answer only at steps no longer than the soil's parts.
const char* step_limit_whole_surface_card(const run_state& rs);

// The longest step of such a run, s: the part of its soil's shared steps.
double step_limit_whole_surface_longest(const run_state& rs);

// Start-up check of a long-term run once its time step is set and its hydromet
// file counted: a model step (rs.dt, s) longer than the binding row's limit,
// or than the soil's parts where the surface keeps the overland step whole,
// leaves code kErrorStepBeyondLimit (the step asked in `file`, the limit in
// number2, the cards in `what`).
void step_limit_check(run_state& rs);
