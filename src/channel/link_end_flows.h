// Node flows of the channel network for one state of its nodes: the
// diffusive-wave flow between neighbouring nodes, the flow across junctions,
// into lakes and through hydraulic-structure links, and the outlet flow.
#pragma once
#include <cmath>
#include "channel/node_array.h"

struct run_state;

// A node shallower than this holds a film: a wave front creeping into a dry
// channel, or backwater climbing one, whose velocity Q/A would be noise of a
// division by an area of 1e-7 m2 or less. A film passes no water on (its
// water stays booked where it lies) and sets no Courant limit.
constexpr double kFilmDepth = 1e-4;   // m

// The diffusive wave spreads a bump in the water surface with the
// diffusivity D = K / (2 T sqrt(|S|)) (m2/s; K the conveyance of the node the
// water leaves, T the top width, S the water-surface slope); an explicit
// sub-step is stable while D dt / dx2 stays at or below 1/2. On faces at
// least kDiffusionSlopeFloor steep the sub-step keeps it below
// kMaxDiffusionNumber. On flatter (level) faces D grows without bound as S
// vanishes: a face whose diffusion number passes kMaxDiffusionNumber at the
// sub-step takes its flow implicitly (channel/stiff_faces.h), so level water
// settles without rocking and sets no vanishing sub-step.
constexpr double kMaxDiffusionNumber = 0.4;     // largest D dt / dx2 of a sub-step, -
constexpr double kDiffusionSlopeFloor = 1e-4;   // faces this steep limit the sub-step, m/m

// True when routed node `node` of link `link` holds only a film.
bool film_node(const run_state& rs, int node, int link);


// Fills flows[j][link] (m3/s) for every node of every routed and structure
// link: the flow from node j to node j+1, or out of the link at its last
// node. Links are processed from the highest number down, so a structure
// link's flow is ready for the links that drain into it. Lake links and
// overtaken links are left as they are. Levels are bed + chan_node_depth of
// the current state; dt is the sub-step (s), limiting what a structure may
// draw from a node, and time and end (Julian days) the start and end of the
// sub-step: a scheduled release gives the mean of its series over the
// sub-step (end <= time: its value at time).
// Returns 0, or -1 after a negative outlet slope or a failed structure
// evaluation (message printed, code 4000 raised).
int compute_link_end_flows(run_state& rs, node_array& flows, double dt, double time, double end = 0.0);

// The parts of compute_link_end_flows, for a sweep that shares the nodes
// among threads. special_link_flows: the flows of the structure links and
// the lake links, which read only the state (0, or -1 after a failed
// structure evaluation, reported). channel_node_flows: the flows of nodes
// first..last of routed link `link`, the last node's junction or outlet flow
// when `last` is the link's last node (which then needs the structure flows
// and, at a held outlet, the node before it in the same call or before);
// writes only those nodes' flows. False on a negative outlet slope, which
// report_outlet_slope reports.
int special_link_flows(run_state& rs, node_array& flows, double dt, double time, double end);
bool channel_node_flows(const run_state& rs, node_array& flows, int link, int first, int last);
void report_outlet_slope();

// The last node of each routed link that drains into a structure link takes
// the structure's flow (flows[1][structure], from special_link_flows): for
// node flows taken before the structures' were.
void structure_inflows(const run_state& rs, node_array& flows);

// Flow (m3/s) through the elements of structure link `link` for the
// upstream level hw and the downstream level tw (m); sets the culvert inlet
// coefficients on the way. Sets `failed` after a failed element evaluation
// (message printed, code 4000 raised). `upstream_bed` (m) is the bed of the
// channel node the link draws from (none: -infinity): a weir crest or a
// culvert invert set below it passes water as if raised to it, since the
// water under that bed lies still in the structure's sump. A scheduled
// release gives the mean of its series over the sub-step of dt seconds from
// Julian time `time` to `end` (days; end <= time: its value at time).
double structure_link_flow(run_state& rs, int link, double hw, double tw, double time,
                           bool& failed, double upstream_bed = -HUGE_VAL, double end = 0.0,
                           double dt = 0.0);
