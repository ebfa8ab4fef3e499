// Water exchanged by the storm-drain network in one solve: inlets that take
// surface water from their cells, tile inflow, surcharged junctions and
// nodes that return water to their cells, and the outfalls; and the
// per-call flows file "superlink_flows.out".
#pragma once

struct run_state;
struct sd_call_tally;

// Rate one inlet takes from water of depth `depth` (m) on its cell (m3/s):
// weir flow over three sides of a grate of side `grate_side` (m) while the
// depth is 0.4 ft or less, orifice flow through a grate opening of
// diameter `grate_dia` (m) from 1 ft up, the smaller of the two between.
double inlet_capture_rate(double depth, double grate_side, double grate_dia);

// The places where inlets take water from cells (sd_inlets), listed once at
// the set-up: junction inlets in junction order, then interior node inlets in
// superlink and node order.
void list_surface_inlets(run_state& rs);

// After each call and at the set-up, for the next call due in dt seconds:
// the water level inside each inlet's junction or node, held until that
// call, and the water a node's inlets may take until then (what fills it to
// the level it can stand at, with HIGH_HEAD_RELEASE its ground, else its
// cell's water surface, and what it carries away at its outflow of the call).
void hold_inlet_levels(run_state& rs, double dt);

// True while the overland steps take water through the inlets: the network
// is awake or wakes for an event in this pass.
bool inlets_take_water(const run_state& rs);

// An overland sub-step of u seconds: each inlet, in list order, takes from
// the water of its cell in h (cell depths, m) what its rule gives at that
// depth against the level inside, never more than the cell holds nor, at a
// node, more than the room left; the depth and the inlet's water taken in the
// overland step (m3) are updated.
void take_at_inlets(run_state& rs, double* h, double u);

// An overland step that starts again from its start depths: nothing taken.
void restart_inlets(run_state& rs);

// The end of an overland step: what the inlets took in it waits for the next
// call of the network.
void keep_inlet_water(run_state& rs);

// Before the solve, for interval dt (s): the rate at which each junction's
// and node's inlets took water from their cells since the last call (already
// off the cells), each junction's hold level, the tile inflow of each
// junction, and the node inflows.
void exchange_before_solve(run_state& rs, double dt, sd_call_tally& t);

// After the solve: each inlet junction takes its exchange from its cell (or
// spills onto it), each outfall delivers its exchange to its channel node
// (999) or cell (888); the call's tallies are completed.
void exchange_after_solve(run_state& rs, double dt, sd_call_tally& t);

// Creates "superlink_flows.out" with its header; false after a message.
bool open_flows_file(run_state& rs);

// One line of the flows file for the call just made.
void write_flows_line(run_state& rs, double dt, const sd_call_tally& t);
