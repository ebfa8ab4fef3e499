// Rain application: the depth of each rain step onto the cells (after
// interception), a channel-network lake, an overland lake's inflow or, in
// long-term runs when the air is cold enough, the snow pack.
#pragma once

struct run_state;


// The snow routine (snow accumulation and melt) for an elapsed time in
// seconds, called from the rain application (from_hmet 0) or the long-term
// hydromet step (from_hmet 1). Returns 1 while some cell holds snow water
// equivalent above 1e-16 m, else 0.
int compute_snow(run_state& rs, double elapsed_seconds, int from_hmet);

// Seconds of the pack's time a caller whose own step of step_seconds ends now
// must pass to compute_snow: the part of that step not yet given to the pack
// by the other caller, so that the rain application and the hydromet step
// never count the same time twice. Moves the pack's clock to now.
double snow_step_seconds(run_state& rs, double step_seconds);
