// Rain application: the depth of each rain step onto the cells (after
// interception), a channel-network lake, an overland lake's inflow or, in
// long-term runs when the air is cold enough, the snow pack.
#pragma once

struct run_state;


// The snow routine (snow accumulation and melt) for an elapsed time in
// seconds, called from the rain application (from_hmet 0) or the long-term
// hydromet step (from_hmet 1). Returns 1 while some cell holds snow water
// equivalent above 1e-16 m, else 0. Without step_rain no rain falls in the
// time (the cells' rain rates are not the rain of that time).
int compute_snow(run_state& rs, double elapsed_seconds, int from_hmet, bool step_rain = true);

// The snow routine of a rain step of step_seconds ending now: the pack's
// time before the step, since it was last brought up to, has no rain (no
// rain step covered it: the first step of an event); it goes first, then
// the step with its rain.
// Returns compute_snow's result.
int snow_rain_step(run_state& rs, double step_seconds);

// Seconds of the pack's time a caller whose step ends now must pass to
// compute_snow: the time since the pack was last brought up to (by either
// caller), so that the rain application and the hydromet step count every
// second once; the caller's own step of step_seconds when the pack's clock
// was never set. Moves the pack's clock to now.
double snow_step_seconds(run_state& rs, double step_seconds);

// Puts on the surface the melt the packs release (at the pace each set at
// its last closed hour) since the release was last brought up to: called
// by the snow routine and at every rain step, in an event or between
// events, while some pack holds melt to release.
void release_snow_melt(run_state& rs);
