// The Richards soil columns over a moving water table (two-dimensional
// groundwater under inf_richards).
//
// Every column lies on a fixed grid of nodes from the ground down (the
// soil's layers with their spacings, then the aquifer material below the
// soil: layer 3's functions with the aquifer porosity and the spacing
// aquifer_delta_z). Its unsaturated nodes reach the water table, the last
// one cut at the table, and one saturated node below the table holds the
// bottom head. After each groundwater step the column is re-laid to the new
// table:
//   - a table at or above the ground leaves one saturated node; the column's
//     water goes to the aquifer;
//   - every unsaturated node holds the content in equilibrium with the new
//     table (head = -height of its middle above it) plus the departure from
//     equilibrium with the old table that the old nodes' water had where
//     they overlap it: the equilibrium part of the profile follows the table
//     at once, the departure (water infiltrated, not yet drained, taken by
//     roots) stays where it was and moves by the column's own flow; the
//     departure of old nodes now below the table goes with the ground the
//     aquifer takes; contents stay within the residual floor and saturation.
// The aquifer receives exactly the change of the water held in the
// unsaturated nodes, so soil and aquifer together keep their water. When the
// solver steps with the columns following it, a cell's storage coefficient
// is the water the ground and its column together give per unit head change
// (the saturated content of the ground crossed less what the re-laid column
// keeps of it, and the equilibrium water the column above gives up or
// takes), so a still table keeps its water where it is and a falling one
// releases what its column does not keep, in the very step that moves it.
// Depths and thicknesses in cm below the ground, heads in m (aquifer) or cm
// (columns), contents in m3/m3.
#pragma once
#include <vector>

#include "subsurface/subsurface_state.h"

struct run_state;

// Per-thread scratch of the re-layout (old node bounds and contents).
struct richards_relayout_work {
    std::vector<double> top, bottom;           // old nodes: top and bottom, cm
    std::vector<double> theta, equilibrium;    // old nodes: content and content in equilibrium with the old table, m3/m3
    std::vector<double> dz, theta_s, content;  // new nodes 1..: thickness (cm), saturated and new content (m3/m3)
    std::vector<double> equilibrium_new;       // new nodes 1..: content in equilibrium with the new table, m3/m3
    std::vector<richards_node_soil> node;      // new nodes' soil functions
    double table = 0.0;                        // new table's depth as the new nodes reach it, cm
};

// Storage coefficient (-) of cell i for a head going from h0 to h (m): the
// mean saturated content of the ground between the two table depths, on the
// cell's node grid (1 above the ground); at h = h0 the content at the table.
double gw_layer_average(const run_state& rs, int i, double h0, double h);

// True when cell i has a Richards soil column that follows its table.
bool gw_has_richards_column(const run_state& rs, int i);

// Water (cm over the cell) the unsaturated nodes of cell i would gain (+) or
// give (-) when re-laid to head h (m), as gw_soil_profile lays them; 0 for a
// cell without a Richards column. Reads the column only.
double gw_column_gain(const run_state& rs, int i, double h, richards_relayout_work& w);

// Storage coefficient (-) of cell i for a head going from h0 to h (m) when
// its column follows: the water the ground's saturated content and the
// column's re-layout together give per unit head change (the held-depth
// change plus gw_column_gain, over h - h0); at h = h0 over a change of 1 cm
// either way. At least 0.001. Without a Richards column, gw_layer_average.
double gw_column_storage(const run_state& rs, int i, double h0, double h, richards_relayout_work& w);

// The ground of cell i as the solved aquifer's storage sees it under its
// Richards column: the bottoms of the soil's three layers on the node grid
// (base_cm, cm below the ground, deepening) and the saturated contents above
// the ground (1), in layers 1-3 and in the aquifer material below the soil
// (theta_s, m3/m3). False when the cell has no Richards soil.
bool gw_ground_layers(const run_state& rs, int i, double base_cm[3], double theta_s[5]);

// Re-lays the column of cell i to its current head (rs.elevgw). Returns the
// water the unsaturated nodes gave to the aquifer, cm over the cell
// (negative when they took it). Sets yes_exfil of the cell.
double gw_soil_profile(run_state& rs, int i, richards_relayout_work& w);

// Start-up, once the aquifer maps are read: the nodes below the soil take
// the aquifer's material and the content in equilibrium with their head.
void couple_richards_to_aquifer(run_state& rs);

// After a solved groundwater step: every column follows the new head (a
// fixed-head column only when a held head moved it away from gw_head_prev,
// m); the water moved goes to the exchange totals and, less what the solve
// already moved (gw_column_share, which it clears), to gw_unsat_exchange
// (the aquifer takes it at its next step), or across the boundary of a
// fixed-head cell; exfiltration marks are set.
void adjust_richards_to_table(run_state& rs);
