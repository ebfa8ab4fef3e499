// Storm-drain and tile-drain network.
#pragma once

struct run_state;

void setup_superlink(run_state& rs);
void connect_superlink_outlets(run_state& rs);
void run_superlink_coupling(run_state& rs);

// One call of the network over dt seconds: the surface and tile exchange
// before the solve, the solve, the exchange with cells and channels after
// it, and the call's flows line; the volumes of the call go to
// rs.superlink_tally, the per-inlet and per-outfall volumes to the
// junctions and nodes. Returns 0, or -1 with the error record set by the
// solve (codes 134, 260, 261).
int superlink_step(run_state& rs, double dt);

// Channel step: adds the water each channel outfall delivered since the last
// channel step to its node's lateral inflow over the step of dt_c seconds,
// and clears it.
void add_superlink_outflow_to_channels(run_state& rs, double dt_c);
